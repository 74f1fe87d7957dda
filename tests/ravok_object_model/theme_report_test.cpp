// The report theme cascade: where a report's themes are found, which one an
// edit addresses, and the merged layers visuals resolve their formatting from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/theme.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace io = ravok_object_model::io;
using ravok_object_model::Json;
using ravok_object_model::Theme;
using ravok_test::expect_throw_msg;
using ravok_test::TempDir;
using ravok_test::write_file;

namespace {

std::vector<std::string> file_names(const std::vector<std::shared_ptr<Theme>>& themes) {
  std::vector<std::string> names;
  for (const auto& theme : themes) names.push_back(theme->path().filename().string());
  return names;
}

void write_json(const fs::path& path, const Json& value) {
  fs::create_directories(path.parent_path());
  write_file(path, value.dump(2));
}

Json theme_doc(const std::string& name, const Json& styles = Json::object()) {
  return Json{{"name", name}, {"visualStyles", styles}};
}

/// A report folder inside a temporary folder, with its theme references.
class ReportThemes : public ::testing::Test {
protected:
  fs::path report() const { return tmp / "Sales.Report"; }
  void references(const Json& report_json) { write_json(report() / "definition" / "report.json", report_json); }
  void collection(const std::string& base, const std::string& custom) {
    Json themes = Json::object();
    if (!base.empty()) themes["baseTheme"] = {{"name", base}, {"type", "SharedResources"}};
    if (!custom.empty()) themes["customTheme"] = {{"name", custom}, {"type", "RegisteredResources"}};
    references(Json{{"themeCollection", themes}});
  }
  fs::path base_file(const std::string& name) const {
    return report() / "StaticResources" / "SharedResources" / "BaseThemes" / (name + ".json");
  }
  fs::path registered_file(const std::string& name) const {
    return report() / "StaticResources" / "RegisteredResources" / (name + ".json");
  }

  TempDir tmp;
};

}  // namespace


TEST_F(ReportThemes, BaseAndCustomFoundInTheirPlaces) {
  collection("CY24SU10", "MyTheme");
  write_json(base_file("CY24SU10"), theme_doc("CY24SU10"));
  write_json(registered_file("MyTheme"), theme_doc("MyTheme"));
  EXPECT_EQ(file_names(Theme::cascade_from_report(report())),
            (std::vector<std::string>{"CY24SU10.json", "MyTheme.json"}));
  const auto edited = Theme::from_report(report());
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->path(), registered_file("MyTheme"));
  EXPECT_EQ(edited->name(), "MyTheme");

  fs::remove(registered_file("MyTheme"));
  EXPECT_EQ(file_names(Theme::cascade_from_report(report())), std::vector<std::string>{"CY24SU10.json"});
  ASSERT_NE(Theme::from_report(report()), nullptr);
  EXPECT_EQ(Theme::from_report(report())->path(), base_file("CY24SU10"));
}

TEST_F(ReportThemes, SearchPlacesInOrder) {
  const std::vector<fs::path> places = {
      report() / "StaticResources" / "RegisteredResources" / "T1.json",
      report() / "StaticResources" / "SharedResources" / "BaseThemes" / "T1.json",
      report() / "StaticResources" / "SharedResources" / "BuiltInThemes" / "T1.json",
      report() / "definition" / "RegisteredResources" / "T1.json",
      report() / "definition" / "BaseThemes" / "T1.json",
      report() / "definition" / "BuiltInThemes" / "T1.json",
      tmp / "T1.json",
  };
  // each place is found once every place before it is gone
  for (const auto& place : places) write_json(place, theme_doc(place.parent_path().filename().string()));
  for (const auto& place : places) {
    const auto theme = Theme::_load_named_theme(report(), "T1.json");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->path(), place);
    fs::remove(place);
  }
  EXPECT_EQ(Theme::_load_named_theme(report(), "T1"), nullptr);
}

TEST_F(ReportThemes, ThemeFoldersBesideTheReport) {
  write_json(tmp / "Corporate.Theme" / "_config.json", Json{{"name", "Corporate"}});
  write_json(tmp / "Corporate.Theme" / "_wildcards.json", Json{{"title", Json::array({{{"show", true}}})}});
  auto theme = Theme::_load_named_theme(report(), "Corporate2024_01");
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->name(), "Corporate");
  EXPECT_EQ(theme->get_visual_formatting("*", "title"), Json::array({{{"show", true}}}));

  // a file of that name is a theme file, not a folder to unfold
  write_json(tmp / "Plain.Theme", theme_doc("Plain"));
  theme = Theme::_load_named_theme(report(), "Plain");
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->path(), tmp / "Plain.Theme");
  EXPECT_EQ(theme->name(), "Plain");
}

TEST_F(ReportThemes, ExistingCandidateDecidesEvenWhenBroken) {
  write_file(tmp / "Broken.json", "{not json");
  write_json(tmp / "Broken.Theme" / "_config.json", theme_doc("Broken"));
  EXPECT_THROW(Theme::_load_named_theme(report(), "Broken"), core::JSONDecodeError);
}

TEST_F(ReportThemes, UnsafeNamesRefusedBeforeAnyFile) {
  write_json(tmp / "x.json", theme_doc("x"));
  for (const std::string name : {"a/x", "..", "../x"}) {
    SCOPED_TRACE(name);
    try {
      Theme::_load_named_theme(report(), name);
      ADD_FAILURE() << "expected a ValueError";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("theme name", 0), 0u) << e.what();
    }
  }
}

TEST(ThemeBaseName, TrailingNumberCut) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Corporate2024_01", "Corporate"}, {"CY24SU10", "CY24SU"}, {"Theme_2", "Theme_"},
      {"Plain", "Plain"},                {"2024", "2"},          {"A_1_", "A_"},
      {"x", "x"},                        {"", ""},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(Theme::_base_theme_name(name), base) << name;
}

TEST_F(ReportThemes, NamesFromReportJson) {
  using Names = std::pair<std::optional<std::string>, std::optional<std::string>>;
  EXPECT_EQ(Theme::_theme_names_from_report(report()), Names{});
  EXPECT_TRUE(Theme::cascade_from_report(report()).empty());
  EXPECT_EQ(Theme::from_report(report()), nullptr);
  EXPECT_EQ(Theme::formatting_layers_for_report(report(), "card"), std::pair(Json::object(), Json::object()));

  const std::vector<std::pair<std::string, Names>> cases = {
      {R"({"themeCollection": {"baseTheme": {"name": "B"}, "customTheme": {"name": "C"}}})", {"C", "B"}},
      {R"({"theme": {"x": 1, "y": {"name": "Old"}, "z": {"name": "Later"}}})", {"Old", std::nullopt}},
      // the older member is read only when the collection names nothing
      {R"({"themeCollection": {"baseTheme": {"name": "B"}}, "theme": {"y": {"name": "Old"}}})", {std::nullopt, "B"}},
      {R"({"themeCollection": {"baseTheme": {"name": ""}, "customTheme": {"name": null}},
           "theme": {"y": {"name": "Old"}}})", {"Old", std::nullopt}},
      {R"({"themeCollection": {"customTheme": {"name": 7}}})", {"7", std::nullopt}},
      {R"({"themeCollection": {}, "theme": {}})", {}},
  };
  for (const auto& [text, names] : cases) {
    references(core::parse_json(text));
    EXPECT_EQ(Theme::_theme_names_from_report(report()), names) << text;
  }

  write_file(report() / "definition" / "report.json", "[1]");
  EXPECT_THROW(Theme::_theme_names_from_report(report()), core::ValueError);
}

TEST_F(ReportThemes, SuffixedCustomNameFindsItsFile) {
  collection("", "MyTheme.json");
  write_json(registered_file("MyTheme"), theme_doc("MyTheme"));
  const auto theme = Theme::from_report(report());
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->path(), registered_file("MyTheme"));
}

TEST(ThemeLayerMerge, ByPositionOnly) {
  struct Case {
    const char* label;
    const char* base;
    const char* custom;
    const char* merged;
  };
  const std::vector<Case> cases = {
      {"single entry refines", R"({"title": [{"show": true, "fontSize": 10}]})", R"({"title": [{"fontSize": 12}]})",
       R"({"title": [{"show": true, "fontSize": 12}]})"},
      {"whatever the state id",
       R"({"title": [{"$id": "default", "fontSize": 10}, {"$id": "hover", "fontSize": 11}]})",
       R"({"title": [{"fontSize": 12}]})",
       R"({"title": [{"$id": "default", "fontSize": 12}, {"$id": "hover", "fontSize": 11}]})"},
      {"two entries replace", R"({"title": [{"fontSize": 10}]})",
       R"({"title": [{"$id": "default", "fontSize": 12}, {"$id": "hover", "fontSize": 14}]})",
       R"({"title": [{"$id": "default", "fontSize": 12}, {"$id": "hover", "fontSize": 14}]})"},
      {"empty list keeps the base", R"({"title": [{"fontSize": 10}]})", R"({"title": [], "legend": 3})",
       R"({"title": [{"fontSize": 10}]})"},
      {"new card added", R"({"title": [{"fontSize": 10}]})", R"({"legend": [{"show": false}]})",
       R"({"title": [{"fontSize": 10}], "legend": [{"show": false}]})"},
      {"non-object first entry replaced", R"({"title": [5]})", R"({"title": [{"show": true}]})",
       R"({"title": [{"show": true}]})"},
  };
  for (const auto& c : cases) {
    Json acc = Json::object();
    Theme::_merge_theme_layer(acc, core::parse_json(c.base));
    Theme::_merge_theme_layer(acc, core::parse_json(c.custom));
    EXPECT_EQ(acc, core::parse_json(c.merged)) << c.label;
  }
}

TEST(ThemeLayerMerge, AccumulatorSharesNothingWithTheLayers) {
  const Json base = core::parse_json(R"({"title": [{"fontSize": 10}, {"$id": "hover"}]})");
  const Json custom = core::parse_json(R"({"legend": [{"show": true}]})");
  Json acc = Json::object();
  Theme::_merge_theme_layer(acc, base);
  Theme::_merge_theme_layer(acc, custom);
  acc["title"][0]["fontSize"] = 99;
  acc["legend"][0]["show"] = false;
  EXPECT_EQ(base["title"][0]["fontSize"], 10);
  EXPECT_EQ(custom["legend"][0]["show"], true);
}

TEST_F(ReportThemes, LayersMergeBaseThenCustom) {
  collection("Base", "Custom");
  write_json(base_file("Base"),
             theme_doc("Base", core::parse_json(R"({"*": {"*": {"title": [{"show": true, "fontSize": 10}]}},
                                                  "card": {"*": {"labels": [{"color": "#111111", "fontSize": 9}]}}})")));
  write_json(registered_file("Custom"),
             theme_doc("Custom", core::parse_json(R"({"*": {"*": {"title": [{"fontSize": 12}]}},
                                                     "card": {"*": {"labels": [{"fontSize": 20}]}}})")));
  const auto [wildcard, type_layer] = Theme::formatting_layers_for_report(report(), "card");
  EXPECT_EQ(wildcard, core::parse_json(R"({"title": [{"show": true, "fontSize": 12}]})"));
  EXPECT_EQ(type_layer, core::parse_json(R"({"labels": [{"color": "#111111", "fontSize": 20}]})"));
  // reading never changes the theme files
  EXPECT_EQ(core::read_json_file(registered_file("Custom"))["visualStyles"]["card"]["*"]["labels"],
            core::parse_json(R"([{"fontSize": 20}])"));
}

TEST(ReportThemesCorpus, EveryPbirReportFindsItsThemes) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path corpus = *ravok_test::shared_dir() / "corpus";
  struct Case {
    const char* report;
    std::vector<std::string> cascade;
    const char* edited;
  };
  const std::vector<Case> cases = {
      {"RuiRomano__workshops-pbinextstep2025/src/Sales.Report",
       {"CY23SU04.json", "Light4437032645752863.json"},
       "Light4437032645752863.json"},
      {"RuiRomano__workshops-pbinextstep2025/.labs/lab1/resources/templateReport", {"theme.json"}, "theme.json"},
      {"RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report01.Report",
       {"CY24SU10.json", "Temperature.json"},
       "Temperature.json"},
      {"RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report02.Report",
       {"CY24SU10.json", "Temperature.json"},
       "Temperature.json"},
      {"GuttoF__powerbi-sales-example/Sales.Report",
       {"CY24SU10.json", "ThemeA4714082790818882.json"},
       "ThemeA4714082790818882.json"},
      {"rkapp22__PortfolioTracker/Dashboard.Report", {"CY26SU05.json"}, "CY26SU05.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const fs::path report = corpus / c.report;
    ASSERT_TRUE(fs::exists(report));
    EXPECT_EQ(file_names(Theme::cascade_from_report(report)), c.cascade);
    const auto edited = Theme::from_report(report);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->path().filename(), c.edited);
  }
}

TEST(ReportThemesCorpus, CustomCardRefinesBaseCardOnLoad) {
  RAVOK_REQUIRE_SHARED("corpus");
  TempDir tmp;
  const fs::path source =
      *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report01.Report";
  const fs::path report = tmp / "RP_Report01.Report";
  fs::copy(source, report, fs::copy_options::recursive);
  const fs::path custom = report / "StaticResources" / "SharedResources" / "BuiltInThemes" / "Temperature.json";
  Json custom_json = core::read_json_file(custom);
  custom_json["visualStyles"]["scatterChart"]["*"]["legend"] = Json::array({{{"show", false}}});
  write_file(custom, custom_json.dump(2));

  const auto [wildcard, type_layer] = Theme::formatting_layers_for_report(report, "scatterChart");
  EXPECT_EQ(type_layer["legend"], core::parse_json(R"([{"showGradientLegend": true, "show": false}])"));
  EXPECT_EQ(type_layer["fillPoint"], core::parse_json(R"([{"show": true}])"));
  EXPECT_FALSE(wildcard.empty());

  // the loaders take the same layers
  const fs::path visual =
      report / "definition/pages/ReportSection89a9619c7025093ade1c/visuals/4b18758374093c2e23fb";
  Theme::install_theme_layer_provider();
  const auto loaded = io::VisualLoader::load(visual);
  ASSERT_TRUE(loaded.theme_layers.has_value());
  EXPECT_EQ(loaded.theme_layers->visual_type, type_layer);
  EXPECT_EQ(loaded.theme_layers->wildcard, wildcard);

  const fs::path visuals = report / "definition/pages/ReportSection61481e08c8c340011ce0/visuals";
  const auto page_visuals = io::VisualLoader::load_all(visuals);
  ASSERT_FALSE(page_visuals.empty());
  for (const auto& page_visual : page_visuals) {
    SCOPED_TRACE(page_visual.visual_type);
    ASSERT_TRUE(page_visual.theme_layers.has_value());
    const auto [expected_wildcard, expected_type] = Theme::formatting_layers_for_report(report, page_visual.visual_type);
    EXPECT_EQ(page_visual.theme_layers->wildcard, expected_wildcard);
    EXPECT_EQ(page_visual.theme_layers->visual_type, expected_type);
  }
}
