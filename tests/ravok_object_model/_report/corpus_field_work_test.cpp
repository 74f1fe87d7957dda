// Report-wide field work, outlines and schema upgrades on copies of the
// shared corpus reports.

#include <gtest/gtest.h>

#include <map>

#include "field_work_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace ravok_object_model {
namespace {

using namespace field_work;

constexpr const char* kCicd = "RuiRomano__fabric-cli-powerbi-cicd-sample/src";

class CorpusFieldWorkTest : public ReportTest {
protected:
  /// A copy of the corpus folder `relative` (with its siblings, so that its
  /// model stays reachable) and the copied report folder in it.
  fs::path copy_of(const std::string& relative) {
    const fs::path source = *ravok_test::shared_dir() / "corpus" / relative;
    const fs::path parent = tmp_ / ("copy" + std::to_string(++copies_));
    fs::create_directories(parent);
    fs::copy(source.parent_path(), parent, fs::copy_options::recursive);
    return parent / source.filename();
  }

  fs::path report01() { return copy_of(std::string(kCicd) + "/RP_Report01.Report"); }

  /// Adds report filters on Product.Category and Sales.Sales Amount.
  static void add_report_filters(const fs::path& report) {
    const fs::path file = report / "definition" / "report.json";
    Json data = core::read_json_file(file);
    data["filterConfig"] = filter_config({filter_item("rcat", column("Product", "Category")),
                                          filter_item("ramount", measure("Sales", "Sales Amount"))});
    ravok_test::write_json(file, data);
  }

  int copies_ = 0;
};

// The (scope, page, visual) of each record, to compare with what the sites predict.
std::vector<std::string> record_keys(const std::vector<model::FieldReplacementChange>& changes) {
  std::vector<std::string> keys;
  for (const auto& change : changes) keys.push_back(change.scope + "|" + change.page_name + "|" + change.visual_name);
  return keys;
}

TEST_F(CorpusFieldWorkTest, AFieldRenameChangesExactlyTheCitationsOfThatField) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path folder = report01();
  add_report_filters(folder);
  auto report = Report::load_from_dir(folder);

  const auto cites = [](const model::FieldReferenceSite& site, const std::string& ref) {
    return _report::source_references(site).contains(ref);
  };
  const auto before = model::enumerate_report_field_reference_sites(*report);
  // What the sites predict: per page its visuals, then its filters; the report filters last.
  std::vector<std::string> expected_keys;
  bool report_level = false;
  for (const auto& page : report->pages()) {
    const std::string label = page->display_name().empty() ? page->name() : page->display_name();
    bool page_level = false;
    for (const auto& visual : page->visuals()) {
      for (const auto& site : before) {
        if (site.scope == "visual" && site.visual_name == visual->name() && site.page_name == label &&
            cites(site, "Product.Category")) {
          expected_keys.push_back("visual|" + label + "|" + visual->name());
          break;
        }
      }
    }
    for (const auto& site : before) {
      if (site.scope == "page" && site.page_name == label && cites(site, "Product.Category")) page_level = true;
    }
    if (page_level) expected_keys.push_back("page|" + label + "|");
  }
  for (const auto& site : before) report_level = report_level || (site.scope == "report" && cites(site, "Product.Category"));
  ASSERT_TRUE(report_level);
  expected_keys.push_back("report||");
  ASSERT_GE(expected_keys.size(), 3u);

  const auto changes = report->replace_field("Product.Category", "Product.Segment");
  EXPECT_EQ(record_keys(changes), expected_keys);

  const auto after = model::enumerate_report_field_reference_sites(*report);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].path);
    EXPECT_EQ(after[i].path, before[i].path);
    if (cites(before[i], "Product.Category")) {
      EXPECT_TRUE(cites(after[i], "Product.Segment"));
    } else {
      EXPECT_EQ(after[i].field_ref, before[i].field_ref);
    }
  }
}

TEST_F(CorpusFieldWorkTest, RefusalsOnACorpusReportLeaveEveryDocumentAsItWas) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path folder = report01();
  // The projection of Product.Category cites its table in upper case; the page filter does not.
  const fs::path visual = folder / "definition/pages/ReportSection89a9619c7025093ade1c/visuals/5acb1caf298449a8acb4/visual.json";
  Json data = core::read_json_file(visual);
  Json& projection = data["visual"]["query"]["queryState"]["Category"]["projections"][0];
  ASSERT_EQ(projection["queryRef"], "Product.Category");
  projection["field"]["Column"]["Expression"]["SourceRef"]["Entity"] = "PRODUCT";
  ravok_test::write_json(visual, data);
  auto report = Report::load_from_dir(folder);
  const Json before = documents(*report);

  const std::string unbind = "; explicitly unbind the source field and rebind the target field.";
  const std::vector<std::pair<std::function<void()>, std::string>> refusals{
      {[&] { report->replace_field("product.category", "Product.Segment"); },
       "Ambiguous source field reference 'product.category'; report sites match 'PRODUCT'.'Category', "
       "'Product'.'Category'"},
      {[&] { report->replace_field("Customer.Gender", "Sales.Margin Total", true); },
       "Cannot replace Column field 'Customer.Gender' with Measure field 'Sales.Margin Total'" + unbind},
  };
  for (const auto& [call, message] : refusals) {
    SCOPED_TRACE(message);
    try {
      call();
      ADD_FAILURE() << "no ValueError";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(documents(*report), before);
    EXPECT_FALSE(report->is_dirty());
  }
}

TEST_F(CorpusFieldWorkTest, ASourceCitedOnlyInAnotherCaseIsMatchedByFolding) {
  RAVOK_REQUIRE_SHARED("corpus");
  auto report = Report::load_from_dir(report01());
  const auto changes = report->replace_field("CUSTOMER.GENDER", "Customer.Sex");
  ASSERT_EQ(changes.size(), 1u);
  std::size_t rebound = 0;
  for (const auto& site : model::enumerate_report_field_reference_sites(*report)) {
    EXPECT_NE(site.field_ref, "Customer.Gender") << site.path;
    rebound += site.field_ref == "Customer.Sex" ? 1 : 0;
  }
  EXPECT_EQ(rebound, 1u);
}

TEST_F(CorpusFieldWorkTest, ReplaceTableRenamesEveryCitationOfTheTable) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path folder = report01();
  add_report_filters(folder);
  auto report = Report::load_from_dir(folder);
  const auto before = model::enumerate_report_field_reference_sites(*report);
  const auto changes = report->replace_table("product", "Item");
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().scope, "report");
  const auto after = model::enumerate_report_field_reference_sites(*report);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].path);
    EXPECT_EQ(after[i].field.table, before[i].field.table == "Product" ? "Item" : before[i].field.table);
  }
}

TEST_F(CorpusFieldWorkTest, OutlinesOfTheCorpusReportsArePinned) {
  RAVOK_REQUIRE_SHARED("corpus");
  std::map<std::string, std::string> outlines;
  const auto reports = ravok_test::corpus_pbir_reports(*ravok_test::shared_dir() / "corpus");
  ASSERT_FALSE(reports.empty());
  for (const fs::path& folder : reports) {
    auto report = Report::load_from_dir(folder);
    const std::string key = fs::relative(folder, *ravok_test::shared_dir() / "corpus").generic_string();
    outlines[key] = report->describe();
    EXPECT_FALSE(report->is_dirty());
  }
  const std::map<std::string, std::string> pinned{
      {"GuttoF__powerbi-sales-example/Sales.Report",
        "# Sales (6 pages)\n"
        "- **Página 2** (1280x720) - no visuals\n"
        "- **Página 1** (1280x720) - no visuals\n"
        "- **Página 3** (1280x720) - no visuals\n"
        "- **Página 4** (1280x720) - no visuals\n"
        "- **Página 5** (1280x720) - no visuals\n"
        "- **Página 6** (1280x720) - no visuals"},
      {"RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report01.Report",
        "# RP_Report01 (2 pages)\n"
        "- **Sales** (1280x720) - 9 visuals: 1 barChart, 1 card, 1 areaChart, 1 scatterChart, ...\n"
        "- **Sales Detail** (1280x720) (hidden) [Drillthrough] - 6 visuals: 1 tableEx, 1 image, 1 actionButton, 1 textbox, ..."},
      {"RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report02.Report",
        "# RP_Report02 (1 pages)\n"
        "- **KPI** (1280x720) - 3 visuals: 1 pivotTable, 1 textbox, 1 image"},
      {"RuiRomano__workshops-pbinextstep2025/.labs/lab1/resources/templateReport",
        "# templateReport (1 pages)\n"
        "- **Page 1** (1280x720) - 8 visuals: 2 barCharts, 1 clusteredBarChart, 1 cardVisual, 1 image, ..."},
      {"RuiRomano__workshops-pbinextstep2025/src/Sales.Report",
        "# Sales (5 pages)\n"
        "- **Sales** (1280x720) - 13 visuals: 6 cards, 1 image, 1 barChart, 1 lineClusteredColumnComboChart, ...\n"
        "- **Sales Geo** (1280x720) - 10 visuals: 6 cards, 1 image, 1 textbox, 1 slicer, ...\n"
        "- **Dynamic Measure** (1280x720) - 12 visuals: 4 cards, 2 slicers, 2 lineCharts, 1 textbox, ...\n"
        "- **Sales Detail** (1280x720) (hidden) - 6 visuals: 2 slicers, 1 tableEx, 1 image, 1 textbox, ...\n"
        "- **KPI** (1280x720) - 3 visuals: 1 pivotTable, 1 image, 1 textbox"},
      {"rkapp22__PortfolioTracker/Dashboard.Report",
        "# Dashboard (1 pages)\n"
        "- **Page 1** (1500x720) - 3 visuals: 2 slicers, 1 lineChart"},
  };
  EXPECT_EQ(outlines, pinned);
}

TEST_F(CorpusFieldWorkTest, UpgradingReport02RewritesFiveDeclarationsOnce) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto previous = set_report_validator([](Report&, const ReportValidateOptions&) {
    return ReportValidationResult{};
  });
  auto report = Report::load_from_dir(copy_of(std::string(kCicd) + "/RP_Report02.Report"));
  const Json result = report->upgrade_schemas();
  std::vector<std::string> moves;
  for (const Json& update : result["updates"]) {
    const std::string location = update["location"];
    moves.push_back(location.substr(location.rfind('/') + 1) + " " + update["schema_type"].get<std::string>() + " " +
                    update["from"].get<std::string>() + ">" + update["to"].get<std::string>());
  }
  EXPECT_EQ(moves, (std::vector<std::string>{
                       "report.json report 1.2.0>3.3.0", "page.json page 1.3.0>2.1.0",
                       "visual.json visualContainer 1.6.0>2.9.0", "visual.json visualContainer 1.6.0>2.9.0",
                       "visual.json visualContainer 1.6.0>2.9.0"}));
  EXPECT_TRUE(report->dirty_fields().contains("$schema"));
  for (const auto& page : report->pages()) {
    EXPECT_TRUE(page->dirty_fields().contains("$schema"));
    for (const auto& visual : page->visuals()) EXPECT_TRUE(visual->dirty_fields().contains("$schema"));
  }
  EXPECT_EQ(report->upgrade_schemas()["upgraded"], 0);

  // A visual that declares a newer version than the known latest keeps it.
  auto newer = Report::load_from_dir(copy_of(std::string(kCicd) + "/RP_Report02.Report"));
  const auto visual = newer->pages()[0]->visuals()[0];
  visual->_data()["$schema"] = schemas::build_schema_url("visualContainer", "2.10.0");
  EXPECT_EQ(newer->upgrade_schemas()["upgraded"], 4);
  EXPECT_EQ(visual->_data()["$schema"], schemas::build_schema_url("visualContainer", "2.10.0"));
  EXPECT_FALSE(visual->is_dirty());
  set_report_validator(previous);
}

}  // namespace
}  // namespace ravok_object_model
