// Saving a theme file and the ".Theme" folder form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/theme.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::ReportFolderContext;
using ravok_object_model::SchemaValidationError;
using ravok_object_model::Theme;
using ravok_object_model::ThemeSaveOptions;
using ravok_object_model::ValidationMode;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

namespace {

/// The document as parsed, member order aside.
nlohmann::json parsed(const Json& document) { return nlohmann::json::parse(document.dump()); }

std::shared_ptr<Theme> theme_over(Json document, fs::path path) {
  return Theme::from_document(std::make_shared<Json>(std::move(document)), std::move(path));
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// What reading back a freshly written folder gives: "visualStyles" last and
/// holding only the non-empty "*" styles.
Json round_trip_of(const Json& document) {
  Json expected = Json::object();
  for (const auto& [key, value] : document.items()) {
    if (key != "visualStyles") expected[key] = value;
  }
  Json styles = Json::object();
  if (const Json* stored = core::find(document, "visualStyles"); stored != nullptr && stored->is_object()) {
    for (const auto& [visual_type, type_styles] : stored->items()) {
      const Json* style = type_styles.is_object() ? core::find(type_styles, "*") : nullptr;
      if (style != nullptr && core::py_truthy(*style)) styles[visual_type] = Json{{"*", *style}};
    }
  }
  expected["visualStyles"] = std::move(styles);
  return expected;
}

/// Every theme file of the corpus.
std::vector<fs::path> corpus_themes() {
  std::vector<fs::path> themes;
  const fs::path corpus = *ravok_test::shared_dir() / "corpus";
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || path.extension() != ".json") continue;
    const std::string text = path.generic_string();
    if (text.find("/StaticResources/") != std::string::npos || path.filename() == "Sunset Color Theme.json") {
      themes.push_back(path);
    }
  }
  std::sort(themes.begin(), themes.end());
  return themes;
}

const Json kStyled = core::parse_json(R"({
  "name": "Styled",
  "dataColors": ["#112233"],
  "visualStyles": {
    "card": {"*": {"labels": [{"fontSize": 12}]}, "hover": {"labels": [{"fontSize": 14}]}},
    "*": {"*": {"title": [{"show": true}]}},
    "table.v2": {"*": {"grid": [{"outlineWeight": 1}]}},
    "empty": {"*": {}}
  },
  "textClasses": {"title": {"fontSize": 12}}
})");

}  // namespace

// ---- the folder form ------------------------------------------------------------

class ThemeFolder : public ::testing::Test {
protected:
  TempDir tmp;
};

TEST_F(ThemeFolder, WritesOneFilePerStyle) {
  const auto theme = theme_over(kStyled, tmp / "Styled.json");
  const fs::path folder = theme->serialize(tmp / "out");
  EXPECT_EQ(folder, tmp / "out" / "Styled.Theme");
  EXPECT_EQ(files_in(folder),
            (std::vector<std::string>{"_config.json", "_wildcards.json", "card.json", "table.v2.json"}));
  EXPECT_EQ(read_file(folder / "_config.json"),
            core::dumps_json(core::parse_json(
                R"({"name": "Styled", "dataColors": ["#112233"], "textClasses": {"title": {"fontSize": 12}}})")));
  EXPECT_EQ(core::read_json_file(folder / "card.json"), core::parse_json(R"({"labels": [{"fontSize": 12}]})"));

  const auto back = Theme::deserialize(folder);
  EXPECT_EQ(parsed(*back->document()), parsed(round_trip_of(kStyled)));
  EXPECT_EQ(back->document()->items().begin().key(), "name");
  // "*" first, then the files in code-point order
  std::vector<std::string> types;
  for (const auto& [visual_type, style] : (*back->document())["visualStyles"].items()) types.push_back(visual_type);
  EXPECT_EQ(types, (std::vector<std::string>{"*", "card", "table.v2"}));
  EXPECT_EQ(back->path(), folder / "Styled.json");
  EXPECT_FALSE(back->is_dirty());
  EXPECT_EQ(back->parent(), nullptr);
}

TEST_F(ThemeFolder, StaleStyleFilesOfAnEarlierRunAreRemoved) {
  Json document = kStyled;
  const auto theme = theme_over(document, tmp / "Styled.json");
  const fs::path folder = theme->serialize(tmp.path());
  write_file(folder / "_notes.json", "{}");
  write_file(folder / "readme.txt", "kept");

  document["visualStyles"].erase("card");
  document["visualStyles"].erase("*");
  theme_over(document, tmp / "Styled.json")->serialize(tmp.path());
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"_config.json", "_notes.json", "readme.txt", "table.v2.json"}));
  const auto back = Theme::deserialize(folder);
  EXPECT_EQ(parsed((*back->document())["visualStyles"]),
            parsed(core::parse_json(R"({"table.v2": {"*": {"grid": [{"outlineWeight": 1}]}}})")));
}

TEST_F(ThemeFolder, UnsafeNamesStopBeforeAnythingIsCreated) {
  Json bad_name = kStyled;
  bad_name["name"] = "a/b";
  expect_throw_msg<core::ValueError>([&] { theme_over(bad_name, tmp / "x.json")->serialize(tmp / "out"); },
                                     "theme name contains filesystem-unsafe characters: 'a/b.Theme'");
  Json bad_type = kStyled;
  bad_type["visualStyles"]["../evil"] = Json{{"*", {{"title", Json::array({{{"show", true}}})}}}};
  EXPECT_THROW(theme_over(bad_type, tmp / "x.json")->serialize(tmp / "out"), core::ValueError);
  // styles that reading the folder back would not find
  for (const std::string visual_type : {"_reserved", "Styled"}) {
    Json lost = kStyled;
    lost["visualStyles"][visual_type] = Json{{"*", {{"title", Json::array({{{"show", true}}})}}}};
    expect_throw_msg<core::ValueError>([&] { theme_over(lost, tmp / "x.json")->serialize(tmp / "out"); },
                                       "theme name: visual type '" + visual_type +
                                           "' cannot have a style file of its own");
  }
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST_F(ThemeFolder, NamelessThemeAndWildcardOnly) {
  const auto nameless = theme_over(core::parse_json(R"({"visualStyles": {"*": {"*": {}}}})"), tmp / "t.json");
  const fs::path folder = nameless->serialize(tmp.path());
  EXPECT_EQ(folder, tmp / ".Theme");
  EXPECT_EQ(files_in(folder), std::vector<std::string>{"_config.json"});
  const auto back = Theme::deserialize(folder);
  EXPECT_EQ(back->name(), "");
  EXPECT_EQ(back->path(), folder / ".json");
  EXPECT_EQ(*back->document(), core::parse_json(R"({"visualStyles": {}})"));
}

TEST_F(ThemeFolder, ReadingKeepsOtherStylesAndOddFileNames) {
  const fs::path folder = tmp / "Odd.Theme";
  write_file(folder / "_config.json",
             R"({"visualStyles": {"card": {"hover": {"labels": [{"show": false}]}, "*": {"old": []}}}, "x": 1})");
  write_file(folder / "card.json", R"({"labels": [{"show": true}]})");
  write_file(folder / "table.v2.json", R"({"grid": []})");
  write_file(folder / "_other.json", R"({"ignored": []})");
  write_file(folder / "notes.txt", "ignored");
  const auto back = Theme::deserialize(folder);
  EXPECT_EQ(*back->document(), core::parse_json(R"({
    "visualStyles": {
      "card": {"hover": {"labels": [{"show": false}]}, "*": {"labels": [{"show": true}]}},
      "table.v2": {"*": {"grid": []}}
    },
    "x": 1
  })"));
  // no "name": the folder names the theme
  EXPECT_EQ(back->path(), folder / "Odd.json");
}

TEST_F(ThemeFolder, OwnSaveTargetIsNotReadAsStyles) {
  const fs::path folder = theme_over(kStyled, tmp / "Styled.json")->serialize(tmp.path());
  const auto theme = Theme::deserialize(folder);
  theme->save({.validation_mode = ValidationMode::DISABLED});
  ASSERT_TRUE(fs::exists(folder / "Styled.json"));
  EXPECT_EQ(parsed(*Theme::deserialize(folder)->document()), parsed(round_trip_of(kStyled)));
  // and serialising again keeps it
  theme->serialize(tmp.path());
  EXPECT_TRUE(fs::exists(folder / "Styled.json"));
}

TEST_F(ThemeFolder, ReadFailures) {
  const fs::path folder = tmp / "Missing.Theme";
  fs::create_directories(folder);
  expect_throw_msg<core::FileNotFoundError>([&] { Theme::deserialize(folder); },
                                            "Theme config not found: " + (folder / "_config.json").string());
  write_file(folder / "_config.json", "[1, 2]");
  EXPECT_THROW(Theme::deserialize(folder), core::TypeError);
  write_file(folder / "_config.json", "{\"name\": ");
  EXPECT_THROW(Theme::deserialize(folder), core::JSONDecodeError);
}

TEST_F(ThemeFolder, EveryCorpusThemeRoundTrips) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto themes = corpus_themes();
  ASSERT_FALSE(themes.empty());
  for (const auto& path : themes) {
    SCOPED_TRACE(path.string());
    const Json document = core::read_json_file(path);
    const auto theme = theme_over(document, path);
    const fs::path out = tmp / path.parent_path().filename();
    const fs::path folder = theme->serialize(out);
    const auto back = Theme::deserialize(folder);
    EXPECT_EQ(parsed(*back->document()), parsed(round_trip_of(document)));
    EXPECT_EQ(back->name(), theme->name());

    // a visual type whose styles are removed leaves no file behind
    const Json& styles = (*back->document())["visualStyles"];
    if (styles.empty()) continue;
    const std::string dropped = styles.items().begin().key();
    const std::string dropped_file = dropped == "*" ? "_wildcards.json" : dropped + ".json";
    ASSERT_TRUE(fs::exists(folder / dropped_file));
    (*back->document())["visualStyles"].erase(dropped);
    back->serialize(out);
    EXPECT_FALSE(fs::exists(folder / dropped_file));
    EXPECT_FALSE(Theme::deserialize(folder)->document()->at("visualStyles").contains(dropped));
  }
}

// ---- saving -----------------------------------------------------------------------

namespace {

/// A report owning a theme: only its folder matters to the save.
class FakeReport final : public core::DirtyTracker, public ReportFolderContext {
public:
  std::string class_name() const override { return "Report"; }
  core::ObjectType kind() const override { return core::ObjectType::Report; }
  std::optional<fs::path> _report_folder() override { return folder; }
  fs::path folder;
};

}  // namespace

class ThemeSave : public ::testing::Test {
protected:
  void SetUp() override {
    core::reset_warning_registry();
    write_file(path(), core::dumps_json(kStyled));
  }
  fs::path path() const { return tmp / "Sales.Report" / "StaticResources" / "RegisteredResources" / "Styled.json"; }
  std::shared_ptr<Theme> loaded() { return theme_over(core::read_json_file(path()), path()); }

  TempDir tmp;
};

TEST_F(ThemeSave, ModeChoice) {
  // a colour name the theme schema does not know (it knows "secondaryBackground")
  auto theme = loaded();
  theme->set_color("tertiaryBackground", Json("#123456"));
  ASSERT_TRUE(theme->document()->contains("tertiaryBackground"));
  const std::string before = read_file(path());

  expect_throw_msg<core::ValueError>(
      [&] { theme->save({.validation_mode = std::string("LENIENT")}); },
      "Invalid validation_mode: 'LENIENT'. Must be one of: strict, lenient, disabled");
  try {
    theme->save();
    ADD_FAILURE() << "saved";
  } catch (const SchemaValidationError& error) {
    EXPECT_EQ(error.schema_type, "theme");
    ASSERT_EQ(error.errors.size(), 1u);
    EXPECT_NE(error.errors[0].find("tertiaryBackground"), std::string::npos) << error.errors[0];
  }
  // a failed save changes neither the file nor the dirty state
  EXPECT_EQ(read_file(path()), before);
  EXPECT_TRUE(theme->is_dirty());

  {
    core::ScopedWarningCapture capture;
    theme->save({.validation_mode = std::string("lenient")});
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].category->name, "ValidationWarning");
    EXPECT_NE(capture.messages()[0].find("tertiaryBackground"), std::string::npos);
    EXPECT_EQ(capture.records()[0].file, __FILE__);
  }
  EXPECT_FALSE(theme->is_dirty());
  EXPECT_TRUE(theme->_compute_value_diffs().empty());
  EXPECT_EQ(core::read_json_file(path())["tertiaryBackground"], "#123456");

  theme->set_color("tertiaryBackground", Json("#654321"));
  {
    core::ScopedWarningCapture capture;
    theme->save({.validation_mode = std::string("lenient"), .validate = false});
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"validate parameter is deprecated, use validation_mode instead"});
    EXPECT_EQ(capture.records()[0].file, __FILE__);
  }
  EXPECT_EQ(core::read_json_file(path())["tertiaryBackground"], "#654321");

  theme->set_color("tertiaryBackground", Json("#000000"));
  {
    core::ScopedWarningCapture capture;
    theme->save({.validation_mode = ValidationMode::DISABLED});
    EXPECT_TRUE(capture.messages().empty());
  }
  EXPECT_EQ(core::read_json_file(path())["tertiaryBackground"], "#000000");
}

TEST_F(ThemeSave, StaysInsideItsReport) {
  auto report = std::make_shared<FakeReport>();
  report->folder = tmp / "Other.Report";
  fs::create_directories(report->folder);
  auto theme = Theme::from_document(std::make_shared<Json>(kStyled), path(), report);
  theme->set_name("Renamed");
  try {
    theme->save();
    ADD_FAILURE() << "saved";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("theme_path must stay inside ", 0), 0u) << error.what();
  }
  EXPECT_TRUE(theme->is_dirty());
  EXPECT_EQ(core::read_json_file(path())["name"], "Styled");

  report->folder = tmp / "Sales.Report";
  theme->save();
  EXPECT_EQ(core::read_json_file(path())["name"], "Renamed");
}

TEST(ThemeSaveCorpus, UneditedReportThemesStayByteIdentical) {
  RAVOK_REQUIRE_SHARED("corpus");
  TempDir tmp;
  const fs::path corpus = *ravok_test::shared_dir() / "corpus";
  const std::vector<std::string> reports = {
      "RuiRomano__workshops-pbinextstep2025/src/Sales.Report",
      "RuiRomano__workshops-pbinextstep2025/.labs/lab1/resources/templateReport",
      "RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report01.Report",
      "RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report02.Report",
      "GuttoF__powerbi-sales-example/Sales.Report",
      "rkapp22__PortfolioTracker/Dashboard.Report",
  };
  int index = 0;
  for (const auto& name : reports) {
    const fs::path copy = tmp / std::to_string(index++) / fs::path(name).filename();
    fs::create_directories(copy.parent_path());
    fs::copy(corpus / name, copy, fs::copy_options::recursive);
    for (const auto& theme : Theme::cascade_from_report(copy)) {
      SCOPED_TRACE(theme->path().string());
      const std::string before = read_file(theme->path());
      core::ScopedWarningCapture capture;  // one theme declares a schema version we do not bundle
      theme->save();
      // these two were not written in the house layout (two-space indent)
      if (theme->name() == "CY26SU05" || theme->path().filename() == "theme.json") {
        EXPECT_EQ(parsed(core::read_json_file(theme->path())), parsed(core::parse_json(before)));
      } else {
        EXPECT_EQ(read_file(theme->path()), before);
      }
    }
  }
}
