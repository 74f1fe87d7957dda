#include "ravok_object_model/_visual/construction.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>

#include "ravok_object_model/_visual/corpus_visuals.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace construction = ravok_object_model::_visual::construction;
using construction::CloneIdGenerators;
using construction::NewVisualOptions;
using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;

std::string dump(const Json& value) { return value.dump(); }

Json literal(const std::string& value) { return Json{{"expr", {{"Literal", {{"Value", value}}}}}}; }

Field column(const std::string& table, const std::string& name) { return Field(table, name, std::nullopt, Json(0)); }
Field measure(const std::string& table, const std::string& name) { return Field(table, name, std::nullopt, Json(1)); }

// ---- creation ------------------------------------------------------------------------

TEST(VisualNew, NamesFromTitlesAndTypes) {
  struct Case {
    const char* type;
    std::optional<std::string> title;
    std::optional<std::string> name;
    const char* pattern;
    const char* stored_type;
  };
  const Case cases[] = {
      {"clusteredBarChart", "Sales by Region", {}, "^sales-by-region-clusteredBarChart-[0-9a-f]{6}$",
       "clusteredBarChart"},
      {"card", {}, {}, "^card-[0-9a-f]{8}$", "card"},
      {"card", "Year-over-Year %", {}, "^yearoveryear-card-[0-9a-f]{6}$", "card"},
      {"card", "Q1   2024 -- Results", {}, "^q1-2024-results-card-[0-9a-f]{6}$", "card"},
      {"card", "Monthly revenue trend for top products", {}, "^monthly-revenue-trend-for-top-card-[0-9a-f]{6}$",
       "card"},
      {"card", "Umsätze je Region", {}, "^umsätze-je-region-card-[0-9a-f]{6}$", "card"},
      {"card", "  Revenue: Q1!  ", {}, "^revenue-q1-card-[0-9a-f]{6}$", "card"},
      {"matrix", {}, {}, "^matrix-[0-9a-f]{8}$", "pivotTable"},
      {"card", "   ", {}, "^card-[0-9a-f]{8}$", "card"},
      {"card", "!!!", {}, "^card-[0-9a-f]{8}$", "card"},
      {"card", "", {}, "^card-[0-9a-f]{8}$", "card"},
      {"card", "Revenue", "kpi-1", "^kpi-1$", "card"},
  };
  for (const auto& c : cases) {
    core::ScopedWarningCapture warnings;
    auto visual = Visual::new_(c.type, {.title = c.title, .name = c.name});
    EXPECT_TRUE(RE2::FullMatch(visual->name(), c.pattern)) << visual->name();
    EXPECT_EQ(visual->_data()["name"], Json(visual->name()));
    EXPECT_EQ(visual->visual_type(), c.stored_type);
    EXPECT_EQ(visual->_data()["visual"]["visualType"], Json(c.stored_type));
    const bool titled = c.title && !c.title->empty();
    EXPECT_EQ(visual->is_dirty(), titled) << visual->name();
    // Only the name with letters outside ASCII draws the name warning.
    EXPECT_EQ(warnings.messages().size(), std::string_view(c.pattern).starts_with("^ums") ? 1U : 0U)
        << visual->name();
    if (titled) {
      EXPECT_EQ(visual->get_stored_property("title.text"), literal("'" + *c.title + "'")) << visual->name();
    }
  }
}

TEST(VisualNew, SlugRules) {
  EXPECT_EQ(construction::_title_slug("Net_Sales\tTotal\n2024"), "net_salestotal2024");
  EXPECT_EQ(construction::_title_slug("ÀÉ Ⅻ ²"), "àé-ⅻ-²");
  // Full lower-casing gives "i" and a combining dot, which is no letter.
  EXPECT_EQ(construction::_title_slug("İstanbul"), "istanbul");
  EXPECT_EQ(construction::_title_slug("a---b"), "ab");
  EXPECT_EQ(construction::_title_slug("ab cd ef gh ij kl mn op qr st uv"), "ab-cd-ef-gh-ij-kl-mn-op-qr-st");
}

TEST(VisualNew, TheInitialDocumentOfAPlainCard) {
  auto visual = Visual::new_("card");
  const auto size = core::get_visual_defaults("card");
  const std::string expected =
      R"({"name":")" + visual->name() +
      R"(","visual":{"visualType":"card","query":{"queryState":{}},"objects":{},"drillFilterOtherVisuals":true},)"
      R"("position":{"x":20,"y":20,"z":0,"width":)" + std::to_string(size.width) +
      R"(,"height":)" + std::to_string(size.height) + R"(,"tabOrder":0},"$schema":")" +
      ravok_object_model::schemas::get_latest_schema_url_for_type("visualContainer") + R"("})";
  EXPECT_EQ(dump(visual->_data()), expected);
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_FALSE(visual->parent());
  EXPECT_FALSE(visual->path());
  EXPECT_FALSE(visual->_mobile_data());

  auto placed = Visual::new_("card", {.x = 0, .y = 7.5, .width = 123, .height = Json(45)});
  EXPECT_EQ(dump(placed->_data()["position"]), R"({"x":0,"y":7.5,"z":0,"width":123,"height":45,"tabOrder":0})");
  // Every visual gets its own query object.
  placed->_data()["visual"]["query"]["queryState"]["x"] = 1;
  EXPECT_EQ(dump(Visual::new_("card")->_data()["visual"]["query"]), R"({"queryState":{}})");
}

TEST(VisualNew, TheTitleIsShownAndTheSubtitleHidden) {
  auto visual = Visual::new_("card", {.title = "  Revenue  ", .name = "kpi"});
  EXPECT_EQ(visual->get_stored_property("title.show"), literal("true"));
  EXPECT_EQ(visual->get_stored_property("title.text"), literal("'  Revenue  '"));
  EXPECT_EQ(visual->get_stored_property("subTitle.show"), literal("false"));
}

TEST(VisualNew, Refusals) {
  struct Case {
    const char* label;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"unknown type", [] { Visual::new_("noSuchVisual"); }, *core::buildable_visual_type_error("noSuchVisual")},
      {"width 0", [] { Visual::new_("card", {.width = 0}); }, "width must be greater than 0, got 0"},
      {"x below 0", [] { Visual::new_("card", {.x = -1}); }, "x must not be negative, got -1"},
      {"text height", [] { Visual::new_("card", {.height = Json("tall")}); }, "height must be a number, got str"},
      {"unknown role",
       [] { Visual::new_("clusteredColumnChart", {.fields = {{"Nope", {column("Sales", "Region")}}}}); },
       "Role 'Nope' not valid for clusteredColumnChart. Available: Category, Y, Series, Rows, Tooltips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_throw_msg<core::ValueError>(c.call, c.message);
  }
}

TEST(VisualNew, FieldsBindInOrderAndTheFirstMeasureIsSortedDescending) {
  auto visual = Visual::new_("clusteredColumnChart",
                             {.fields = {{"Category", {column("Sales", "Region")}},
                                         {"Y", {measure("Sales", "Revenue"), measure("Sales", "Profit")}}}});
  const Json& query = visual->_data()["visual"]["query"];
  ASSERT_EQ(query["queryState"]["Y"]["projections"].size(), 2U);
  EXPECT_EQ(query["queryState"]["Y"]["projections"][0]["queryRef"], Json("Sales.Revenue"));
  EXPECT_EQ(query["queryState"]["Y"]["projections"][1]["queryRef"], Json("Sales.Profit"));
  EXPECT_EQ(query["sortDefinition"]["sort"][0]["direction"], Json("Descending"));
  EXPECT_EQ(query["sortDefinition"]["sort"][0]["field"]["Measure"]["Property"], Json("Revenue"));

  auto columns = Visual::new_("clusteredColumnChart", {.fields = {{"Category", {column("Sales", "Region")}}}});
  EXPECT_FALSE(columns->_data()["visual"]["query"].contains("sortDefinition"));

  auto empty = Visual::new_("card", {.fields = {}});
  EXPECT_EQ(dump(empty->_data()["visual"]["query"]), R"({"queryState":{}})");

  auto extension = Visual::new_("card", {.fields = {{"Values", {Field("_Measures", "Margin", "extension")}}}});
  EXPECT_EQ(extension->_data()["visual"]["query"]["sortDefinition"]["sort"][0]["direction"], Json("Descending"));
}

TEST(VisualNew, ACreatedCardSavesStrictly) {
  ravok_test::TempDir tmp;
  auto visual = Visual::new_("card", {.title = "Revenue", .fields = {{"Values", {measure("Sales", "Revenue")}}}});
  const fs::path folder = tmp / "visuals" / visual->name();
  fs::create_directories(folder);
  visual->save(folder, {.validation_mode = std::string("strict")});
  EXPECT_EQ(core::read_json_file(folder / "visual.json"), visual->_data());
  EXPECT_FALSE(visual->is_dirty());
}

// ---- cloning ---------------------------------------------------------------------------

/// A page and report that answer cloning's questions from plain lists.
class IdPage final : public core::DirtyTracker, public construction::ClonePageIds {
public:
  explicit IdPage(std::weak_ptr<core::DirtyTracker> report) : DirtyTracker(std::move(report)) {}
  std::string class_name() const override { return "Page"; }
  std::vector<std::string> _page_filter_names() override { return filter_names; }
  std::vector<std::shared_ptr<Visual>> _page_visual_list() override { return visuals; }
  void add(const std::shared_ptr<Visual>& visual) {
    visuals.push_back(visual);
    visual->set_parent(std::static_pointer_cast<core::DirtyTracker>(shared_from_this()));
  }
  std::vector<std::string> filter_names;
  std::vector<std::shared_ptr<Visual>> visuals;
};

class IdReport final : public core::DirtyTracker, public construction::CloneReportIds {
public:
  std::string class_name() const override { return "Report"; }
  const Json* _report_document() override { return &document; }
  std::vector<std::string> _report_filter_names() override { return filter_names; }
  std::optional<std::vector<std::shared_ptr<construction::ClonePageIds>>> _report_pages() override {
    return std::vector<std::shared_ptr<construction::ClonePageIds>>(pages.begin(), pages.end());
  }
  std::shared_ptr<IdPage> add_page() {
    pages.push_back(std::make_shared<IdPage>(std::static_pointer_cast<core::DirtyTracker>(shared_from_this())));
    return pages.back();
  }
  Json document = Json::object();
  std::vector<std::string> filter_names;
  std::vector<std::shared_ptr<IdPage>> pages;
};

/// Hands out the given ids in turn, then the last one again; counts calls.
struct Sequence {
  std::vector<std::string> ids;
  int calls = 0;
  std::function<std::string()> generator() {
    return [this] {
      const auto& id = ids[std::min<std::size_t>(static_cast<std::size_t>(calls), ids.size() - 1)];
      ++calls;
      return id;
    };
  }
};

std::shared_ptr<Visual> filtered_visual(const std::string& name, const std::string& filters) {
  auto visual = Visual::create(name, "card");
  visual->_data()["position"] = Json::parse(R"({"x":1,"y":2,"z":3000,"width":4,"height":5,"tabOrder":7})");
  visual->_data()["filterConfig"] = Json::parse(filters);
  return visual;
}

TEST(VisualClone, FilterConfigurationIsCheckedBeforeAnyIdIsDrawn) {
  struct Case {
    const char* config;
    const char* message;
  };
  const Case cases[] = {
      {R"("x")", "source visual filterConfig must be an object"},
      {R"({"filters": {}})", "source visual filterConfig.filters must be a list"},
      {R"({"filters": [1]})", "source visual filterConfig.filters[0] must be an object"},
      {R"({"filters": [{"type": "Categorical"}]})", "source visual filterConfig.filters[0].name must be a non-empty string"},
      {R"({"filters": [{"name": "a"}, {"name": ""}]})",
       "source visual filterConfig.filters[1].name must be a non-empty string"},
      {R"({"filters": [{"name": "a"}, {"name": 5}]})",
       "source visual filterConfig.filters[1].name must be a non-empty string"},
  };
  for (const auto& c : cases) {
    auto visual = filtered_visual("v1", c.config);
    const std::string before = dump(visual->_data());
    Sequence ids{{"n1"}};
    expect_throw_msg<core::ValueError>([&] { visual->clone({ids.generator(), ids.generator()}); }, c.message);
    EXPECT_EQ(ids.calls, 0) << c.config;
    EXPECT_EQ(dump(visual->_data()), before);
  }
  for (const char* config : {"null", "{}", R"({"filters": null})", R"({"filters": []})"}) {
    auto visual = filtered_visual("v1", config);
    auto copy = visual->clone();
    Json expected = visual->_data();
    expected["name"] = copy->name();
    EXPECT_EQ(dump(copy->_data()), dump(expected)) << config;
  }
}

TEST(VisualClone, AGeneratorGivesUpAfterAHundredDraws) {
  for (const char* id : {"v1", ""}) {
    auto visual = filtered_visual("v1", "{}");
    Sequence ids{{id}};
    expect_throw_msg<core::ValueError>([&] { visual->clone({ids.generator(), ids.generator()}); },
                                       "Unable to generate a unique visual ID");
    EXPECT_EQ(ids.calls, 100);
  }
  auto visual = filtered_visual("v1", R"({"filters": [{"name": "f1"}]})");
  Sequence visual_ids{{"n1"}}, filter_ids{{"f1"}};
  expect_throw_msg<core::ValueError>([&] { visual->clone({visual_ids.generator(), filter_ids.generator()}); },
                                     "Unable to generate a unique visual filter ID");
  EXPECT_EQ(filter_ids.calls, 100);
}

TEST(VisualClone, ADetachedSourceReservesOnlyItsOwnIds) {
  auto visual = filtered_visual("v1", R"({"filters": [{"name": "f1"}, {"name": "f2"}]})");
  Sequence visual_ids{{"v1", "n1"}}, filter_ids{{"f2", "f1", "g1", "g1", "g2"}};
  auto copy = visual->clone({visual_ids.generator(), filter_ids.generator()});
  EXPECT_EQ(copy->name(), "n1");
  EXPECT_EQ(dump(copy->_data()["filterConfig"]), R"({"filters":[{"name":"g1"},{"name":"g2"}]})");
  EXPECT_EQ(dump(visual->_data()["filterConfig"]), R"({"filters":[{"name":"f1"},{"name":"f2"}]})");
  EXPECT_EQ(dump(copy->_data()["position"]), dump(visual->_data()["position"]));
}

TEST(VisualClone, TheReportsVisualAndFilterIdsAreReserved) {
  auto report = std::make_shared<IdReport>();
  report->filter_names = {"r1"};
  auto page = report->add_page();
  page->filter_names = {"p1"};
  auto source = filtered_visual("v1", R"({"filters": [{"name": "f1"}]})");
  page->add(source);
  page->add(filtered_visual("taken", R"({"filters": [{"name": "vf"}]})"));
  auto other_page = report->add_page();
  other_page->add(filtered_visual("taken2", "{}"));

  Sequence visual_ids{{"taken", "taken2", "n1"}}, filter_ids{{"r1", "p1", "vf", "f1", "g1"}};
  auto copy = source->clone({visual_ids.generator(), filter_ids.generator()});
  EXPECT_EQ(copy->name(), "n1");
  EXPECT_EQ(copy->_data()["filterConfig"]["filters"][0]["name"], Json("g1"));

  // A report document that is no object keeps its filters out, but the pages still count.
  report->document = Json::array();
  Sequence again_visual{{"taken2", "n2"}}, again_filter{{"r1"}};
  copy = source->clone({again_visual.generator(), again_filter.generator()});
  EXPECT_EQ(copy->name(), "n2");
  EXPECT_EQ(copy->_data()["filterConfig"]["filters"][0]["name"], Json("r1"));
}

TEST(VisualClone, TheCopyIsDetachedCleanAndOwnsItsState) {
  auto report = std::make_shared<IdReport>();
  auto page = report->add_page();
  auto source = filtered_visual("v1", "{}");
  page->add(source);
  source->_mobile_data() = Json::parse(R"({"position":{"x":1}})");
  source->_visual_overrides().insert("position.x");
  source->_visual_path() = fs::path("/r/visual.json");
  source->mark_dirty("position");

  auto copy = source->clone();
  EXPECT_TRUE(RE2::FullMatch(copy->name(), "^[0-9a-f]{16}$"));
  EXPECT_FALSE(copy->parent());
  EXPECT_FALSE(copy->path());
  EXPECT_FALSE(copy->is_dirty());
  EXPECT_FALSE(copy->_mobile_path());
  EXPECT_EQ(copy->_visual_overrides(), std::set<std::string>{"position.x"});
  copy->_mobile_data()->at("position")["x"] = 9;
  copy->_visual_overrides().insert("isHidden");
  EXPECT_EQ(dump(*source->_mobile_data()), R"({"position":{"x":1}})");
  EXPECT_EQ(source->_visual_overrides(), std::set<std::string>{"position.x"});

  auto bare = filtered_visual("v2", "{}");
  bare->_mobile_data() = Json::object();
  auto bare_copy = bare->clone();
  EXPECT_FALSE(bare_copy->_mobile_data());
  EXPECT_TRUE(bare_copy->_visual_overrides().empty());
}

TEST(VisualCorpus, CloningAVisualOfTheSalesReport) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path report_dir =
      *ravok_test::shared_dir() / "corpus" / "RuiRomano__workshops-pbinextstep2025" / "src" / "Sales.Report";
  if (!fs::exists(report_dir)) GTEST_SKIP() << "the corpus lacks " << report_dir;
  core::ScopedWarningCapture warnings;

  auto names_of = [](const Json* document) {
    std::vector<std::string> names;
    if (const Json* filters = document ? core::find_path(*document, {"filterConfig", "filters"}) : nullptr) {
      for (const auto& entry : *filters) names.push_back(entry["name"].get<std::string>());
    }
    return names;
  };
  auto report = std::make_shared<IdReport>();
  report->document = core::read_json_file(report_dir / "definition" / "report.json");
  report->filter_names = names_of(&report->document);
  std::set<std::string> used_visual_ids, used_filter_ids(report->filter_names.begin(), report->filter_names.end());
  std::shared_ptr<Visual> source;
  for (const auto& page_dir : fs::directory_iterator(report_dir / "definition" / "pages")) {
    if (!page_dir.is_directory()) continue;
    auto page = report->add_page();
    const Json page_json = core::read_json_file(page_dir.path() / "page.json");
    page->filter_names = names_of(&page_json);
    used_filter_ids.insert(page->filter_names.begin(), page->filter_names.end());
    if (!fs::exists(page_dir.path() / "visuals")) continue;
    for (const auto& visual_dir : fs::directory_iterator(page_dir.path() / "visuals")) {
      auto visual = Visual::load(visual_dir.path(), {.apply_theme = false});
      page->add(visual);
      used_visual_ids.insert(visual->name());
      const auto filter_names = names_of(&visual->_data());
      used_filter_ids.insert(filter_names.begin(), filter_names.end());
      if (!source && filter_names.size() >= 2) source = visual;
    }
  }
  ASSERT_TRUE(source);
  const std::string source_bytes = dump(source->_data());

  auto copy = source->clone();
  EXPECT_EQ(dump(source->_data()), source_bytes);
  EXPECT_TRUE(RE2::FullMatch(copy->name(), "^[0-9a-f]{16}$"));
  EXPECT_FALSE(used_visual_ids.count(copy->name()));
  const auto old_names = names_of(&source->_data());
  const auto new_names = names_of(&copy->_data());
  ASSERT_EQ(new_names.size(), old_names.size());
  Json restored = copy->_data();
  restored["name"] = source->name();
  for (std::size_t i = 0; i < new_names.size(); ++i) {
    EXPECT_TRUE(RE2::FullMatch(new_names[i], "^[0-9a-f]{20}$")) << new_names[i];
    EXPECT_FALSE(used_filter_ids.count(new_names[i])) << new_names[i];
    restored["filterConfig"]["filters"][i]["name"] = old_names[i];
  }
  EXPECT_EQ(std::set<std::string>(new_names.begin(), new_names.end()).size(), new_names.size());
  EXPECT_EQ(dump(restored), source_bytes);
}

}  // namespace
