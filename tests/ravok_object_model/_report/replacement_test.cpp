// Report-wide field and table replacement on small written reports: source
// matching, the refusals (each leaving every document as it was), the
// destination's resolution through extension measures and a TMDL model, the
// scopes and the order of the change records.

#include <gtest/gtest.h>

#include "field_work_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/model/field_resolver.hpp"

namespace ravok_object_model {
namespace {

using namespace field_work;
using model::FieldReplacementChange;

const std::string kUnbind = "; explicitly unbind the source field and rebind the target field.";

class ReplacementTest : public ReportTest {
protected:
  /// Report filters on Sales.Amount and Sales.Region; page "Overview" with a
  /// page filter on Sales.Amount, a card on Sales.Amount and a table on
  /// Sales.Region; page "Detail" with a card on Sales.Amount.
  std::shared_ptr<Report> sales_report() {
    const Json report_json{{"themeCollection", Json::object()},
                           {"filterConfig", filter_config({filter_item("rf_amount", column("Sales", "Amount")),
                                                           filter_item("rf_region", column("Sales", "Region"))})}};
    write_pbir(report_dir(), report_json,
               {PageFiles{"p1",
                          Json{{"name", "p1"},
                               {"displayName", "Overview"},
                               {"filterConfig", filter_config({filter_item("pf_amount", column("Sales", "Amount"))})}},
                          {{"v1", visual_doc("v1", "card", {projection(column("Sales", "Amount"), "Sales.Amount")})},
                           {"v2", visual_doc("v2", "tableEx", {projection(column("Sales", "Region"), "Sales.Region")})}}},
                PageFiles{"p2",
                          Json{{"name", "p2"}, {"displayName", "Detail"}},
                          {{"v3", visual_doc("v3", "card", {projection(column("Sales", "Amount"), "Sales.Amount")})}}}});
    return Report::load_from_dir(report_dir());
  }

  /// One page "Overview" whose visuals cite the given fields, one visual each.
  std::shared_ptr<Report> report_citing(const std::vector<std::pair<Json, std::string>>& fields) {
    PageFiles page{"p1", Json{{"name", "p1"}, {"displayName", "Overview"}}};
    int n = 0;
    for (const auto& [field, query_ref] : fields) {
      const std::string name = std::string("v").append(std::to_string(++n));
      page.visuals.emplace_back(name, visual_doc(name, "card", {projection(field, query_ref)}));
    }
    write_pbir(report_dir(), Json{{"themeCollection", Json::object()}}, {page});
    return Report::load_from_dir(report_dir());
  }

  void write_extension_measure(const std::string& entity, const std::string& name) {
    ravok_test::write_json(
        definition() / "reportExtensions.json",
        Json{{"name", "extension"},
             {"entities", Json::array({Json{{"name", entity},
                                            {"measures", Json::array({Json{{"name", name}, {"expression", "1"}}})}}})}});
  }

  /// A TMDL model beside the report that definition.pbir points at.
  void write_model(const std::string& table_file, const std::string& tmdl) {
    ravok_test::write_json(report_dir() / "definition.pbir",
                           Json{{"version", "4.0"},
                                {"datasetReference", Json{{"byPath", Json{{"path", "../Sales.SemanticModel"}}}}}});
    ravok_test::write_file(report_dir().parent_path() / "Sales.SemanticModel" / "definition" / "tables" / table_file,
                           tmdl);
  }
};

template <typename Call>
void expect_value_error(Call&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no ValueError; expected: " << message;
  } catch (const core::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST_F(ReplacementTest, WholeReportRenameRewritesEachCitationAndListsOneRecordPerChangedSetInPageOrder) {
  auto report = sales_report();
  Json expected = documents(*report);
  for (const char* pointer : {"/report/filterConfig/filters/0/field/Column/Property",
                              "/pages/0/page/filterConfig/filters/0/field/Column/Property",
                              "/pages/0/visuals/0/visual/query/queryState/Values/projections/0/field/Column/Property",
                              "/pages/0/visuals/0/visual/query/queryState/Values/projections/0/nativeQueryRef",
                              "/pages/1/visuals/0/visual/query/queryState/Values/projections/0/field/Column/Property",
                              "/pages/1/visuals/0/visual/query/queryState/Values/projections/0/nativeQueryRef"}) {
    expected[Json::json_pointer(pointer)] = "Revenue";
  }
  for (const char* pointer : {"/pages/0/visuals/0/visual/query/queryState/Values/projections/0/queryRef",
                              "/pages/1/visuals/0/visual/query/queryState/Values/projections/0/queryRef"}) {
    expected[Json::json_pointer(pointer)] = "Sales.Revenue";
  }

  const auto changes = report->replace_field("Sales.Amount", "Sales.Revenue");

  EXPECT_EQ(changes, (std::vector<FieldReplacementChange>{
                         {"visual", "Overview", "card", "v1", {"queryState.Values"}},
                         {"page", "Overview", "", "", {"filterConfig"}},
                         {"visual", "Detail", "card", "v3", {"queryState.Values"}},
                         {"report", "", "", "", {"filterConfig"}},
                     }));
  EXPECT_EQ(documents(*report), expected);
  EXPECT_TRUE(report->dirty_fields().contains("field_replacement"));
  EXPECT_TRUE(report->dirty_fields().contains("child.field_replacement"));
  EXPECT_TRUE(report->dirty_fields().contains("child.child.field_replacement"));
  EXPECT_FALSE(report->get_page("Overview")->get_visual("v2")->is_dirty());
}

TEST_F(ReplacementTest, TheReportOverloadOfTheSiteWalkListsReportThenPageThenVisualSites) {
  auto report = sales_report();
  std::vector<std::string> paths;
  for (const auto& site : model::enumerate_report_field_reference_sites(*report)) {
    if (site.path.ends_with(".field")) paths.push_back(site.scope + " " + site.page_name + " " + site.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "report Sales definition/report.json/filterConfig.filters[0].field",
                       "report Sales definition/report.json/filterConfig.filters[1].field",
                       "page Overview definition/pages/p1/page.json/filterConfig.filters[0].field",
                       "visual Overview definition/pages/p1/visuals/v1/visual.json/"
                       "visual.query.queryState.Values.projections[0].field",
                       "visual Overview definition/pages/p1/visuals/v2/visual.json/"
                       "visual.query.queryState.Values.projections[0].field",
                       "visual Detail definition/pages/p2/visuals/v3/visual.json/"
                       "visual.query.queryState.Values.projections[0].field",
                   }));
}

TEST_F(ReplacementTest, RefusalsGiveTheirMessagesBeforeAnyChange) {
  auto report = report_citing({{column("Sales", "Amount"), "Sales.Amount"},
                               {measure("Sales", "Total"), "Sales.Total"},
                               {column("Mixed", "Kind"), "Mixed.Kind"},
                               {measure("Mixed", "Kind"), "Mixed.Kind"},
                               {hierarchy_level("Date", "Calendar", "Year"), "Date.Calendar.Year"},
                               {column("Case", "Amount"), "Case.Amount"},
                               {column("CASE", "Amount"), "CASE.Amount"}});
  const Json before = documents(*report);
  struct Case {
    std::string from, to;
    bool is_extension;
    _report::ReplacementScope scope;
    std::string message;
  };
  const std::vector<Case> cases{
      {"SalesAmount", "Nodot", false, {}, "from_ref must be 'Table.Field' format, got: 'SalesAmount'"},
      {"Sales.Amount", "Revenue", false, {}, "to_ref must be 'Table.Field' format, got: 'Revenue'"},
      {"Sales.Amount", "Sales.Revenue", false, {.visual_name = "v1"}, "visual_name requires page_name"},
      {"case.amount", "Case.Value", false, {},
       "Ambiguous source field reference 'case.amount'; report sites match 'CASE'.'Amount', 'Case'.'Amount'"},
      {"Sales.Amount", "Fin. Data.Amount", false, {},
       "Cannot unambiguously resolve dotted destination 'Fin. Data.Amount'. Connect a semantic model or define "
       "the extension measure; --skip-validation cannot guess dotted table/field boundaries."},
      {"Mixed.Kind", "Sales.Other", false, {},
       "Source field 'Mixed.Kind' has heterogeneous serialized kinds (Column, Measure)" + kUnbind},
      {"Date.Calendar.Year", "Date.Other", false, {},
       "Hierarchy field replacement cannot safely rename 'Date.Calendar.Year'" + kUnbind},
      {"Sales.Amount", "Sales.Revenue", true, {},
       "Cannot replace Column field 'Sales.Amount' with Measure field 'Sales.Revenue'" + kUnbind},
      {"O'Brien.Amount", "Sales.Total", false, {},
       "Cannot replace unknown field \"O'Brien.Amount\" with Hierarchy field 'Sales.Total'" + kUnbind},
  };
  // The last case needs a hierarchy destination, which only the model can prove.
  write_model("Sales.tmdl", "table Sales\n\tcolumn Amount\n\t\tdataType: decimal\n"
                            "\thierarchy Total\n\t\tlevel Year\n\t\t\tcolumn: Amount\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_value_error([&] { report->replace_field(c.from, c.to, c.is_extension, c.scope); }, c.message);
    EXPECT_EQ(documents(*report), before);
    EXPECT_FALSE(report->is_dirty());
  }
}

TEST_F(ReplacementTest, ADottedDestinationThatNothingProvesCarriesTheResolverErrorAsCause) {
  auto report = report_citing({{measure("Sales", "Total"), "Sales.Total"}});
  // "Fin" + "Data.Amount" is an extension measure and "Fin.Data" + "Amount" a model column.
  write_extension_measure("Fin", "Data.Amount");
  write_model("Fin.Data.tmdl", "table 'Fin.Data'\n\tcolumn Amount\n\t\tdataType: decimal\n");
  try {
    report->replace_field("Sales.Total", "Fin.Data.Amount");
    ADD_FAILURE() << "no ValueError";
  } catch (const core::ValueError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot unambiguously resolve dotted destination"));
    ASSERT_TRUE(e.cause());
    EXPECT_THROW(std::rethrow_exception(e.cause()), FieldValidationError);
  }
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(ReplacementTest, ADottedDestinationTakesTheExtensionMeasureInItsStoredCasing) {
  auto report = report_citing({{measure("Sales", "Total"), "Sales.Total"}});
  write_extension_measure("Fin. Data", "Amount");
  const auto changes = report->replace_field("Sales.Total", "fin. data.AMOUNT");
  ASSERT_EQ(changes.size(), 1u);
  const Json& field = report->pages()[0]->visuals()[0]->_data()["visual"]["query"]["queryState"]["Values"]
                          ["projections"][0]["field"];
  EXPECT_EQ(field, (Json{{"Measure", Json{{"Expression", Json{{"SourceRef", Json{{"Entity", "Fin. Data"},
                                                                                  {"Schema", "extension"}}}}},
                                          {"Property", "Amount"}}}}));
}

TEST_F(ReplacementTest, ADottedDestinationTakesTheModelTableInItsStoredCasing) {
  auto report = report_citing({{column("Sales", "Amount"), "Sales.Amount"}});
  write_model("Fin. Data.tmdl", "table 'Fin. Data'\n\tcolumn Amount\n\t\tdataType: decimal\n");
  ASSERT_EQ(report->replace_field("Sales.Amount", "FIN. DATA.amount").size(), 1u);
  const Json& field = report->pages()[0]->visuals()[0]->_data()["visual"]["query"]["queryState"]["Values"]
                          ["projections"][0]["field"];
  EXPECT_EQ(field, column("Fin. Data", "Amount"));
}

TEST_F(ReplacementTest, SourceMatchingPrefersExactSitesAndFallsBackToCaseFolding) {
  // "STRASSE" folds to "strasse", as "Straße" does: only full case folding matches them.
  auto report = report_citing({{column("Geo", "Straße"), "Geo.Straße"}});
  const auto changes = report->replace_field("GEO.STRASSE", "Geo.Street");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(report->pages()[0]->visuals()[0]->_data()["visual"]["query"]["queryState"]["Values"]["projections"][0]
                ["field"],
            column("Geo", "Street"));

  // An exact site hides the case variants, so the two spellings do not clash.
  auto both = report_citing({{column("Case", "Amount"), "Case.Amount"}, {column("CASE", "Amount"), "CASE.Amount"}});
  EXPECT_FALSE(both->replace_field("Case.Amount", "Case.Value").empty());
}

TEST_F(ReplacementTest, AnUncitedSourceIsNoErrorAndChangesNothing) {
  auto report = sales_report();
  const Json before = documents(*report);
  EXPECT_TRUE(report->replace_field("Nowhere.Field", "Nowhere.Other").empty());
  EXPECT_EQ(documents(*report), before);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(ReplacementTest, ScopedRunsLeaveReportFiltersAlone) {
  auto report = sales_report();
  const Json report_filters = report->_json()["filterConfig"];

  const auto page_changes = report->replace_field("Sales.Amount", "Sales.Revenue", false, {.page_name = "p1"});
  EXPECT_EQ(page_changes, (std::vector<FieldReplacementChange>{{"visual", "Overview", "card", "v1", {"queryState.Values"}},
                                                               {"page", "Overview", "", "", {"filterConfig"}}}));
  EXPECT_EQ(report->_json()["filterConfig"], report_filters);
  EXPECT_FALSE(report->get_page("Detail")->is_dirty());

  const auto visual_changes =
      report->replace_field("Sales.Amount", "Sales.Revenue", false, {.page_name = "Detail", .visual_name = "v3"});
  EXPECT_EQ(visual_changes, (std::vector<FieldReplacementChange>{{"visual", "Detail", "card", "v3", {"queryState.Values"}}}));
  EXPECT_TRUE(
      report->replace_field("Sales.Amount", "Sales.Revenue", false, {.page_name = "Detail", .visual_name = "v3"})
          .empty());
  EXPECT_EQ(report->_json()["filterConfig"], report_filters);
  EXPECT_FALSE(report->dirty_fields().contains("field_replacement"));
}

TEST_F(ReplacementTest, AScopedRunMatchesOnlyTheSitesInsideItsScope) {
  auto report = report_citing({{column("Case", "Amount"), "Case.Amount"}});
  report->_json()["filterConfig"] = filter_config({filter_item("rf", column("CASE", "Amount"))});
  expect_value_error([&] { report->replace_field("case.amount", "Case.Value"); },
                     "Ambiguous source field reference 'case.amount'; report sites match 'CASE'.'Amount', "
                     "'Case'.'Amount'");
  const auto changes = report->replace_field("case.amount", "Case.Value", false, {.page_name = "Overview"});
  EXPECT_EQ(changes, (std::vector<FieldReplacementChange>{{"visual", "Overview", "card", "v1", {"queryState.Values"}}}));
  EXPECT_EQ(report->_json()["filterConfig"]["filters"][0]["field"], column("CASE", "Amount"));
}

TEST_F(ReplacementTest, UnknownPagesAndVisualsRaiseTheirNotFoundErrors) {
  auto report = sales_report();
  EXPECT_THROW(report->replace_field("Sales.Amount", "Sales.Revenue", false, {.page_name = "Nope"}),
               PageNotFoundError);
  EXPECT_THROW(report->replace_field("Sales.Amount", "Sales.Revenue", false, {.page_name = "p1", .visual_name = "x"}),
               VisualNotFoundError);
  EXPECT_THROW(report->replace_table("Sales", "Orders", {.page_name = "Nope"}), PageNotFoundError);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(ReplacementTest, ReportFiltersOfTheWrongShapeCountAsEmpty) {
  auto report = sales_report();
  for (const Json& config : {Json(nullptr), Json::array(), Json{{"filters", nullptr}}, Json{{"filters", "x"}},
                             Json{{"filters", Json::array({1, "text"})}}}) {
    report->_json()["filterConfig"] = config;
    EXPECT_NO_THROW(report->replace_field("Sales.Region", "Sales.Area"));
    EXPECT_NO_THROW(report->replace_table("Sales", "Orders"));
    EXPECT_NO_THROW(report->get_all_field_renamings());
    EXPECT_NO_THROW(report->clear_field_display_names());
    EXPECT_EQ(report->_json()["filterConfig"], config);
  }
}

TEST_F(ReplacementTest, ReplaceTableChecksItsNamesFirst) {
  auto report = sales_report();
  const Json before = documents(*report);
  const std::string bare =
      "replace_table expects bare table names without '.'; use replace_field for 'Table.Field' renames";
  struct Case {
    std::string from, to;
    _report::ReplacementScope scope;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{"Sales", "", {}, "table names must be non-empty"},
                                         {"", "A.B", {}, "table names must be non-empty"},
                                         {"Sales.Amount", "Orders", {}, bare},
                                         {"Sales", "Orders.x", {}, bare},
                                         {"Sales", "Orders", {.visual_name = "v1"}, "visual_name requires page_name"}}) {
    SCOPED_TRACE(c.message);
    expect_value_error([&] { report->replace_table(c.from, c.to, c.scope); }, c.message);
  }
  EXPECT_EQ(documents(*report), before);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(ReplacementTest, ReplaceTableMatchesAnyCaseAndWritesTheNameAsPassed) {
  auto report = report_citing({{column("sales", "Amount"), "sales.Amount"}, {column("Other", "X"), "Other.X"}});
  report->_json()["filterConfig"] = filter_config({filter_item("rf", column("SALES", "Region"))});
  const auto changes = report->replace_table("Sales", "Orders");
  EXPECT_EQ(changes, (std::vector<FieldReplacementChange>{{"visual", "Overview", "card", "v1", {"queryState.Values"}},
                                                          {"report", "", "", "", {"filterConfig"}}}));
  EXPECT_EQ(report->pages()[0]->visuals()[0]->_data()["visual"]["query"]["queryState"]["Values"]["projections"][0]
                ["field"],
            column("Orders", "Amount"));
  EXPECT_EQ(report->_json()["filterConfig"]["filters"][0]["field"], column("Orders", "Region"));
  EXPECT_TRUE(report->dirty_fields().contains("table_replacement"));

  auto untouched = sales_report();
  EXPECT_TRUE(untouched->replace_table("Nowhere", "Orders").empty());
  EXPECT_FALSE(untouched->is_dirty());

  const Json report_filters = untouched->_json()["filterConfig"];
  const auto page_changes = untouched->replace_table("Sales", "Orders", {.page_name = "Overview"});
  EXPECT_EQ(page_changes.size(), 3u);
  EXPECT_EQ(untouched->_json()["filterConfig"], report_filters);
  const auto visual_changes = untouched->replace_table("Sales", "Orders", {.page_name = "Detail", .visual_name = "v3"});
  EXPECT_EQ(visual_changes, (std::vector<FieldReplacementChange>{{"visual", "Detail", "card", "v3", {"queryState.Values"}}}));
}

TEST(NormalizeKind, MapsSerializedAndCataloguedKindsToThree) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
      {"Column", "Column"},       {"Aggregation", "Column"},        {"Measure", "Measure"},
      {"ExtensionMeasure", "Measure"}, {"Extension Measure", "Measure"}, {"Hierarchy", "Hierarchy"},
      {"HierarchyLevel", "Hierarchy"}, {"Visual Calculation", std::nullopt}, {"column", std::nullopt},
      {std::nullopt, std::nullopt}};
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(_report::normalize_kind(input ? std::optional<std::string_view>(*input) : std::nullopt), output)
        << input.value_or("<none>");
  }
}

}  // namespace
}  // namespace ravok_object_model
