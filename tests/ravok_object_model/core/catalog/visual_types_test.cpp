#include "ravok_object_model/core/catalog/visual_types.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using core::VisualCategory;
using ravok_object_model::Json;
using ravok_test::ScopedEnv;
using ravok_test::TempDir;
using ravok_test::write_file;

namespace {

std::vector<std::string> ids_of(const std::vector<const core::VisualType*>& rows) {
  std::vector<std::string> out;
  for (const auto* row : rows) out.emplace_back(row->id);
  return out;
}

std::string id_or_none(std::string_view name) {
  const core::VisualType* row = core::get_visual_type(name);
  return row != nullptr ? std::string(row->id) : "<none>";
}

}  // namespace

// ---- registry ----------------------------------------------------------------

TEST(VisualTypeRegistry, RowsCategoriesAndSizes) {
  ASSERT_EQ(core::VISUAL_TYPES_REGISTRY.size(), 51u);
  const core::VisualType& first = core::VISUAL_TYPES_REGISTRY.front();
  EXPECT_EQ(first.id, "lineChart");
  EXPECT_EQ(first.displayName, "Line Chart");
  EXPECT_EQ(first.category, VisualCategory::CHART);
  EXPECT_EQ(first.category, "chart");
  EXPECT_EQ(core::VISUAL_TYPES_REGISTRY.back().id, "rdlVisual");

  std::map<std::string, std::size_t> per_category;
  std::set<std::string> ids;
  for (const auto& row : core::VISUAL_TYPES_REGISTRY) {
    ++per_category[std::string(core::value(row.category))];
    ids.emplace(row.id);
    EXPECT_EQ(row.template_function, nullptr);
  }
  EXPECT_EQ(ids.size(), 51u);
  EXPECT_EQ(per_category, (std::map<std::string, std::size_t>{{"chart", 22}, {"custom", 8}, {"card", 5},
                                                              {"slicer", 4}, {"map", 4}, {"container", 4},
                                                              {"table", 2}, {"media", 2}}));

  struct SizeCase {
    const char* id;
    std::int64_t width, height;
  };
  for (const SizeCase& c : {SizeCase{"funnel", 300, 400}, {"pieChart", 300, 300}, {"keyDriversVisual", 500, 400},
                            {"timeline", 600, 100}, {"actionButton", 150, 50}, {"card", 280, 140},
                            {"cardVisual", 290, 140}, {"multiRowCard", 300, 200}, {"slicer", 200, 300},
                            {"qnaVisual", 400, 200}}) {
    const core::VisualType* row = core::get_visual_type(c.id);
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(row->default_width, c.width) << c.id;
    EXPECT_EQ(row->default_height, c.height) << c.id;
  }
  EXPECT_TRUE(core::get_visual_type("treemap")->aliases.empty());
  const auto& r_aliases = core::get_visual_type("scriptVisual")->aliases;
  EXPECT_EQ(std::vector<std::string_view>(r_aliases.begin(), r_aliases.end()),
            (std::vector<std::string_view>{"R", "rscript", "r"}));
}

TEST(VisualTypeRegistry, CategoryTextsAndJson) {
  EXPECT_EQ(core::visual_category_from_value("container"), VisualCategory::CONTAINER);
  EXPECT_EQ(core::visual_category_from_value("Map"), std::nullopt);
  Json j = VisualCategory::MEDIA;
  EXPECT_EQ(j, "media");
}

TEST(VisualTypeRegistry, LookupByIdDisplayNameAndAlias) {
  struct Case {
    const char* input;
    const char* id;  // "<none>" for no row
  };
  const Case cases[] = {
      {"lineChart", "lineChart"},
      {"linechart", "<none>"},
      {"LineChart", "<none>"},
      {"Line Chart", "lineChart"},
      {"LINE CHART", "lineChart"},
      {"line chart", "lineChart"},
      {"line", "lineChart"},
      {"Table", "tableEx"},
      {"table", "tableEx"},
      {"Matrix", "pivotTable"},
      {"matrix", "pivotTable"},
      {"tableEx", "tableEx"},
      {"pivotTable", "pivotTable"},
      {"bar", "clusteredBarChart"},
      {"BAR", "clusteredBarChart"},
      {"Stacked Bar Chart", "barChart"},
      {"stacked bar chart", "barChart"},
      {"stackedBarChart", "barChart"},
      {"STACKEDBARCHART", "barChart"},
      {"stackedbar", "barChart"},
      {"StackedBar", "barChart"},
      {"column", "clusteredColumnChart"},
      {"timeline", "timeline"},
      {"Timeline", "<none>"},
      {"Timeline Slicer", "timeline"},
      {"TIMELINE SLICER", "timeline"},
      {"gauge", "gauge"},
      {"Gauge", "<none>"},
      {"gaugeChart", "gauge"},
      {"GaugeChart", "gauge"},
      {"Gauge Chart", "gauge"},
      {"funnel", "funnel"},
      {"Funnel", "<none>"},
      {"funnelChart", "funnel"},
      {"FUNNELCHART", "funnel"},
      {"textbox", "textbox"},
      {"text", "textbox"},
      {"Text Box", "textbox"},
      {"Textbox", "<none>"},
      {"textBox", "<none>"},
      {"R", "scriptVisual"},
      {"r", "scriptVisual"},
      {"Q&A Visual", "qnaVisual"},
      {"qna", "qnaVisual"},
      {"qa", "qnaVisual"},
      {"Q&A", "<none>"},
      {"", "<none>"},
      {" lineChart", "<none>"},
      {"line ", "<none>"},
      // Ids whose lower-cased form is also a name of their row, in any case.
      {"TREEMAP", "treemap"},
      {"Card", "card"},
      {"KPI", "kpi"},
      {"SLICER", "slicer"},
      {"MAP", "map"},
      {"shapemap", "shapeMap"},
      {"SHAPEMAP", "shapeMap"},
      {"Shape", "shape"},
      {"IMAGE", "image"},
      {"ScoreCard", "scorecard"},
      {"button", "actionButton"},
      {"Button", "actionButton"},
  };
  for (const Case& c : cases) EXPECT_EQ(id_or_none(c.input), c.id) << "input: '" << c.input << "'";
  // Rows are handed out, never copied.
  EXPECT_EQ(core::get_visual_type("Line Chart"), &core::VISUAL_TYPES_REGISTRY[0]);
}

TEST(VisualTypeRegistry, ListingByCategory) {
  EXPECT_EQ(ids_of(core::list_visual_types(VisualCategory::MAP)),
            (std::vector<std::string>{"map", "filledMap", "shapeMap", "azureMap"}));
  EXPECT_EQ(ids_of(core::list_visual_types(VisualCategory::CUSTOM)),
            (std::vector<std::string>{"chicletSlicer", "timeline", "hierarchySlicer", "scriptVisual", "pythonVisual",
                                      "aiNarratives", "qnaVisual", "rdlVisual"}));
  EXPECT_EQ(ids_of(core::list_visual_types(std::string_view("map"))), ids_of(core::list_visual_types(VisualCategory::MAP)));
  EXPECT_TRUE(core::list_visual_types(std::string_view("Map")).empty());

  auto all = core::list_visual_types();
  ASSERT_EQ(all.size(), 51u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], &core::VISUAL_TYPES_REGISTRY[i]);
  all.clear();
  EXPECT_EQ(core::list_visual_types().size(), 51u);
}

TEST(VisualTypeRegistry, SuggestionsBySubstringInRegistryOrder) {
  struct Case {
    std::string partial;
    std::int64_t limit;
    std::vector<std::string> ids;
  };
  const std::vector<std::string> first_five = {"lineChart", "lineClusteredColumnComboChart",
                                               "lineStackedColumnComboChart", "clusteredBarChart",
                                               "clusteredColumnChart"};
  const std::vector<Case> cases = {
      {"map", 5, {"treemap", "map", "filledMap", "shapeMap", "azureMap"}},
      {"slicer", 5, {"slicer", "chicletSlicer", "timeline", "hierarchySlicer", "advancedSlicerVisual"}},
      {"line", 5, {"lineChart", "lineClusteredColumnComboChart", "lineStackedColumnComboChart", "timeline"}},
      {"bar", 5, {"clusteredBarChart", "hundredPercentStackedBarChart", "barChart"}},
      {"BAR", 5, {"clusteredBarChart", "hundredPercentStackedBarChart", "barChart"}},
      {"zzz", 5, {}},
      {"", 5, first_five},
      {"R", 5, first_five},
      {"map", 0, {}},
      {"map", 2, {"treemap", "map"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids_of(core::suggest_visual_types(c.partial, c.limit)), c.ids) << "'" << c.partial << "'";
  }
  EXPECT_EQ(core::suggest_visual_types("R", 100).size(), 42u);
  EXPECT_EQ(core::suggest_visual_types("slicer", 100).size(), 7u);
}

// ---- size guidance -------------------------------------------------------------

class SizeGuidance : public ::testing::Test {
protected:
  void SetUp() override { core::_reset_visual_size_guidance_cache(); }
  void TearDown() override { core::_reset_visual_size_guidance_cache(); }

  // Points the lookups at a data folder holding `content` as the guidance file.
  void use_guidance(const std::string& content) {
    write_file(dir_ / "core" / "visual_size_guidance.json", content);
    env_.set("RAVOK_DATA_DIR", dir_.path().string());
  }

  std::string load_error(const std::string& content) {
    use_guidance(content);
    try {
      core::get_visual_defaults("lineChart");
    } catch (const core::RuntimeError& e) {
      return e.what();
    }
    return "<no error>";
  }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(SizeGuidance, PackagedFileCoversEveryRegistryRow) {
  for (const auto& row : core::VISUAL_TYPES_REGISTRY) {
    auto entry = core::get_visual_size_guidance(row.id);
    ASSERT_TRUE(entry.has_value()) << row.id;
    EXPECT_EQ(entry->visual_type, row.id);
    EXPECT_EQ(core::get_visual_defaults(row.id), (core::VisualSize{row.default_width, row.default_height})) << row.id;
    auto min = core::get_visual_recommended_min_size(row.id);
    ASSERT_TRUE(min.has_value());
    EXPECT_LE(min->width, row.default_width) << row.id;
    EXPECT_LE(min->height, row.default_height) << row.id;
  }
  EXPECT_EQ(core::get_visual_defaults("no such visual"), (core::VisualSize{200, 150}));
  EXPECT_EQ(core::get_visual_recommended_min_size("no such visual"), std::nullopt);
}

TEST_F(SizeGuidance, AliasesResolveBeforeLookupUnknownNamesAreExact) {
  use_guidance(R"([
    {"visual_type": "pivotTable", "source": "s", "default_width": 410, "default_height": 310,
     "recommended_min_width": 100, "recommended_min_height": 90, "extra": "dropped"},
    {"visual_type": "table", "source": "s", "default_width": 1, "default_height": 1,
     "recommended_min_width": 1, "recommended_min_height": 1},
    {"visual_type": "myCustomVisual", "source": "s", "default_width": 500, "default_height": 120,
     "recommended_min_width": 600, "recommended_min_height": 130},
    {"visual_type": "pivotTable", "source": "later", "default_width": 420, "default_height": 320,
     "recommended_min_width": 110, "recommended_min_height": 95}
  ])");
  auto entry = core::get_visual_size_guidance("matrix");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->to_json().dump(),
            R"({"visual_type":"pivotTable","default_width":420,"default_height":320,)"
            R"("recommended_min_width":110,"recommended_min_height":95,"source":"later"})");
  // "table" resolves to tableEx, so the entry written under the alias is never found.
  EXPECT_EQ(core::get_visual_size_guidance("table"), std::nullopt);
  EXPECT_EQ(core::get_visual_defaults("table"), (core::VisualSize{400, 300}));
  EXPECT_EQ(core::get_visual_defaults("myCustomVisual"), (core::VisualSize{500, 120}));
  EXPECT_EQ(core::get_visual_defaults("mycustomvisual"), (core::VisualSize{200, 150}));
  // A minimum above the default is accepted as written.
  EXPECT_EQ(core::get_visual_recommended_min_size("myCustomVisual"), (core::VisualSize{600, 130}));
  EXPECT_EQ(core::get_visual_recommended_min_size("lineChart"), std::nullopt);
  EXPECT_EQ(core::get_visual_defaults("Line Chart"), (core::VisualSize{400, 300}));

  // Loaded once: a later change to the file is not seen.
  use_guidance("[]");
  EXPECT_EQ(core::get_visual_defaults("myCustomVisual"), (core::VisualSize{500, 120}));
}

TEST_F(SizeGuidance, EmptyListLoadsAsEmptyTable) {
  use_guidance("[]");
  EXPECT_EQ(core::get_visual_defaults("funnel"), (core::VisualSize{300, 400}));
  EXPECT_EQ(core::get_visual_size_guidance("funnel"), std::nullopt);
  std::filesystem::remove(dir_ / "core" / "visual_size_guidance.json");
  EXPECT_EQ(core::get_visual_defaults("funnel"), (core::VisualSize{300, 400}));
}

TEST_F(SizeGuidance, MalformedFilesAreRefusedWithTheEntryNumber) {
  const std::string good = R"({"visual_type": "a", "source": "s", "default_width": 1, "default_height": 2,
                               "recommended_min_width": 3, "recommended_min_height": 4})";
  auto with_dimension = [](const std::string& value) {
    return R"([{"visual_type": "a", "source": "s", "default_width": )" + value +
           R"(, "default_height": 2, "recommended_min_width": 3, "recommended_min_height": 4}])";
  };
  struct Case {
    std::string content;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"{}", "Invalid visual size guidance catalog: expected a list"},
      {"[1]", "Invalid visual size guidance catalog entry #1: expected an object"},
      {"[" + good + ", " + good + R"(, {"visual_type": "x", "default_width": 1, "recommended_min_width": 1,
          "recommended_min_height": 1}])",
       "Invalid visual size guidance catalog entry #3: missing default_height, source"},
      {R"([{"visual_type": "", "source": "s", "default_height": 1, "recommended_min_width": 1,
           "recommended_min_height": 1}])",
       "Invalid visual size guidance catalog entry #1: missing default_width"},
      {R"([{"visual_type": "", "source": "s", "default_width": 1, "default_height": 1,
           "recommended_min_width": 1, "recommended_min_height": 1}])",
       "Invalid visual size guidance catalog entry #1: bad visual_type"},
      {R"([{"visual_type": 5, "source": "s", "default_width": 1, "default_height": 1,
           "recommended_min_width": 1, "recommended_min_height": 1}])",
       "Invalid visual size guidance catalog entry #1: bad visual_type"},
      {R"([{"visual_type": "a", "source": "", "default_width": 1, "default_height": 1,
           "recommended_min_width": 1, "recommended_min_height": 1}])",
       "Invalid visual size guidance catalog entry #1: bad source"},
      {with_dimension("0"), "Invalid visual size guidance catalog entry #1: dimensions must be positive integers"},
      {with_dimension("-5"), "Invalid visual size guidance catalog entry #1: dimensions must be positive integers"},
      {with_dimension("200.0"), "Invalid visual size guidance catalog entry #1: dimensions must be positive integers"},
      {with_dimension("2e2"), "Invalid visual size guidance catalog entry #1: dimensions must be positive integers"},
      {with_dimension("true"), "Invalid visual size guidance catalog entry #1: dimensions must be positive integers"},
      {with_dimension("null"), "Invalid visual size guidance catalog entry #1: dimensions must be positive integers"},
      {with_dimension("\"200\""), "Invalid visual size guidance catalog entry #1: dimensions must be positive integers"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.content), c.message) << c.content;

  // Blanks pass; only the empty text is refused.
  use_guidance(R"([{"visual_type": "  ", "source": " ", "default_width": 7, "default_height": 8,
                    "recommended_min_width": 1, "recommended_min_height": 1}])");
  EXPECT_EQ(core::get_visual_defaults("  "), (core::VisualSize{7, 8}));
}

TEST_F(SizeGuidance, FailedLoadIsRetriedAndKeepsNothing) {
  EXPECT_EQ(load_error("[1]"), "Invalid visual size guidance catalog entry #1: expected an object");
  EXPECT_EQ(load_error("[1]"), "Invalid visual size guidance catalog entry #1: expected an object");
  use_guidance(R"([{"visual_type": "lineChart", "source": "s", "default_width": 9, "default_height": 9,
                    "recommended_min_width": 1, "recommended_min_height": 1}])");
  EXPECT_EQ(core::get_visual_defaults("lineChart"), (core::VisualSize{9, 9}));
}

TEST_F(SizeGuidance, MissingFileIsWrappedWithItsCause) {
  env_.set("RAVOK_DATA_DIR", (dir_ / "nowhere").string());
  try {
    core::get_visual_defaults("lineChart");
    FAIL() << "no error";
  } catch (const core::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Unable to load visual size guidance catalog");
    ASSERT_TRUE(e.cause());
    EXPECT_THROW(std::rethrow_exception(e.cause()), core::FileNotFoundError);
  }
}

TEST_F(SizeGuidance, DecodeErrorsPassThroughUnwrapped) {
  use_guidance("[NaN]");
  EXPECT_THROW(core::get_visual_size_guidance("lineChart"), core::JSONDecodeError);
  use_guidance("[\xFF]");
  EXPECT_THROW(core::get_visual_recommended_min_size("lineChart"), core::UnicodeDecodeError);
}

// ---- validity and buildability ---------------------------------------------------

class VisualTypeValidity : public ::testing::Test {
protected:
  void SetUp() override { use_catalog({}); }
  void TearDown() override {
    core::set_catalog_visual_type_lister({});
    core::clear_validity_cache();
  }

  void use_catalog(std::vector<std::string> ids) {
    core::set_catalog_visual_type_lister([ids] { return ids; });
    core::clear_validity_cache();
  }
};

TEST_F(VisualTypeValidity, UnionHoldsCanonicalIdsOnly) {
  use_catalog({"heatMap", "matrix", "table", "lineChart", "Line Chart"});
  auto ids = core::valid_visual_type_ids();
  EXPECT_EQ(ids->size(), 52u);
  EXPECT_EQ(ids->count("heatMap"), 1u);
  EXPECT_EQ(ids->count("matrix"), 0u);
  EXPECT_EQ(ids->count("table"), 0u);
  EXPECT_EQ(ids->count("Line Chart"), 0u);

  EXPECT_EQ(core::resolve_visual_type_id("matrix"), "pivotTable");
  EXPECT_TRUE(core::is_buildable_visual_type("matrix"));
  EXPECT_EQ(core::buildable_visual_type_error("matrix"), std::nullopt);
  EXPECT_EQ(core::validate_visual_type("matrix"), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
}

TEST_F(VisualTypeValidity, CatalogOnlyBuiltInIsValidButNotBuildable) {
  use_catalog({"heatMap"});
  EXPECT_TRUE(core::is_valid_visual_type("heatMap"));
  EXPECT_FALSE(core::is_buildable_visual_type("heatMap"));
  EXPECT_EQ(core::resolve_visual_type_id("heatMap"), "heatMap");
  const std::string message =
      "'heatMap' is a built-in Power BI visual ('heatMap') but ravok has no creation template for it yet. Create "
      "it in Power BI Desktop, or pick a buildable type (run 'ravok add visual --list').";
  EXPECT_EQ(core::buildable_visual_type_error("heatMap"), message);
  EXPECT_EQ(core::validate_visual_type("heatMap"), (std::pair<bool, std::optional<std::string>>{false, message}));

  // Another case is neither valid nor resolved; the substring step still offers it.
  EXPECT_FALSE(core::is_valid_visual_type("HEATMAP"));
  EXPECT_EQ(core::resolve_visual_type_id("HEATMAP"), std::nullopt);
  EXPECT_EQ(core::buildable_visual_type_error("HEATMAP"), "Unknown visual type 'HEATMAP'. Did you mean: 'heatMap'?");
}

TEST_F(VisualTypeValidity, CallerTrustedIdsCountForValidityOnly) {
  core::VisualTypeValidityOptions trusted{.extra = std::set<std::string, std::less<>>{"qqzz"}};
  EXPECT_TRUE(core::is_valid_visual_type("qqzz", trusted));
  EXPECT_FALSE(core::is_valid_visual_type("QQZZ", trusted));
  EXPECT_FALSE(core::is_valid_visual_type("qqzz"));
  EXPECT_FALSE(core::is_valid_visual_type("qqzz", {.extra = std::set<std::string, std::less<>>{}}));
  EXPECT_EQ(core::buildable_visual_type_error("qqzz"),
            "Unknown visual type 'qqzz'. Run 'ravok add visual --list' to see buildable types.");
}

TEST_F(VisualTypeValidity, SuggestionsForUnknownTypes) {
  struct Case {
    std::string input;
    std::vector<std::string> suggestions;
  };
  const std::vector<Case> cases = {
      {"lineChar", {"lineChart", "pieChart", "ribbonChart"}},
      {"piechart", {"pieChart", "lineChart"}},
      {"slicr", {"slicer", "listSlicer"}},
      {"heatMap", {"shapeMap"}},
      {"", {"actionButton", "advancedSlicerVisual", "aiNarratives"}},
      {"zzzz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(core::_suggest_union_type_ids(c.input), c.suggestions) << c.input;
  EXPECT_EQ(core::_suggest_union_type_ids("lineChar", 1), (std::vector<std::string>{"lineChart"}));
  EXPECT_THROW(core::_suggest_union_type_ids("x", 0), core::ValueError);

  EXPECT_FALSE(core::is_valid_visual_type(""));
  EXPECT_EQ(core::buildable_visual_type_error("lineChar"),
            "Unknown visual type 'lineChar'. Did you mean: 'lineChart', 'pieChart', 'ribbonChart'?");
  EXPECT_EQ(core::buildable_visual_type_error("zzzz"),
            "Unknown visual type 'zzzz'. Run 'ravok add visual --list' to see buildable types.");
  EXPECT_EQ(core::validate_visual_type("zzzz").first, false);
}

TEST_F(VisualTypeValidity, ClearingRebuildsFromTheChangedCatalog) {
  auto before = core::valid_visual_type_ids();
  EXPECT_EQ(*before, (std::set<std::string, std::less<>>([] {
              std::set<std::string, std::less<>> ids;
              for (const auto& row : core::VISUAL_TYPES_REGISTRY) ids.emplace(row.id);
              return ids;
            }())));
  core::set_catalog_visual_type_lister([] { return std::vector<std::string>{"heatMap"}; });
  EXPECT_EQ(core::valid_visual_type_ids(), before);  // built once until cleared
  core::clear_validity_cache();
  EXPECT_EQ(core::valid_visual_type_ids()->count("heatMap"), 1u);
  EXPECT_EQ(before->count("heatMap"), 0u);  // an old handle keeps its set
}

TEST_F(VisualTypeValidity, RegistryAnswersNeverBuildTheUnion) {
  int calls = 0;
  core::set_catalog_visual_type_lister([&calls] {
    ++calls;
    return std::vector<std::string>{};
  });
  core::clear_validity_cache();
  EXPECT_EQ(core::resolve_visual_type_id("Line Chart"), "lineChart");
  EXPECT_TRUE(core::is_valid_visual_type("matrix"));
  EXPECT_EQ(core::buildable_visual_type_error("bar"), std::nullopt);
  EXPECT_EQ(calls, 0);
  core::is_valid_visual_type("unknownThing");
  core::is_valid_visual_type("otherThing");
  EXPECT_EQ(calls, 1);
}

TEST_F(VisualTypeValidity, CatalogFailureLeavesUnionUnbuilt) {
  int calls = 0;
  core::set_catalog_visual_type_lister([&calls]() -> std::vector<std::string> {
    if (++calls == 1) throw core::ValueError("broken catalog");
    return {"heatMap"};
  });
  core::clear_validity_cache();
  EXPECT_THROW(core::valid_visual_type_ids(), core::ValueError);
  EXPECT_TRUE(core::is_valid_visual_type("heatMap"));
}
