#include "ravok_object_model/core/catalog/schema_processor.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <map>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "support/test_support.hpp"
#include "ravok_object_model/core/files/user_dirs_fixture.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using core::EntitySchemaLoader;
using core::RegenerationResult;
using core::SchemaLoader;
using core::SchemaProcessor;
using core::SchemaProcessorOptions;
using ravok_object_model::Json;
using ravok_test::read_file;
using ravok_test::thrown_message;
using ravok_test::write_file;

namespace {

void write_json(const fs::path& path, const Json& value) {
  fs::create_directories(path.parent_path());
  write_file(path, value.dump(2));
}

std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out[entry.path().filename().string()] = read_file(entry.path());
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Json parse(std::string_view text) { return Json::parse(text); }

// A small raw theme schema exercising the shapes the generators read.
Json mini_theme() {
  return parse(R"({
    "properties": {
      "visualStyles": {"properties": {
        "report": {"properties": {"*": {"allOf": [{"properties": {
          "section": {"items": {"properties": {"verticalAlignment": {"type": "string", "title": "Vertical"}}}}
        }}]}}},
        "page": {"properties": {"*": {"allOf": [{"properties": {
          "*": {"items": {"properties": {"pageSizeWidth": {"type": "number", "title": "Page width"}}}},
          "background": {"items": {"properties": {
            "color": {"$ref": "#/definitions/fill", "title": "Color"},
            "transparency": {"type": "number", "minimum": 0, "maximum": 100}
          }}}
        }}]}}},
        "pageNavigator": {"properties": {"*": {"$ref": "#/definitions/visual-card"}}},
        "card": {"properties": {"*": {"$ref": "#/definitions/visual-card"}}},
        "lineChart": {"properties": {"*": {"allOf": [{"properties": {
          "title": {"type": "array", "items": {"type": "object", "properties": {"text": {"type": "string"}}}}
        }}]}}}
      }},
      "good": {"$ref": "#/definitions/color"},
      "textClasses": {"properties": {"title": {"$ref": "#/definitions/textClass"}}}
    },
    "definitions": {
      "fill": {"type": "object", "properties": {"solid": {"type": "object", "properties": {"color": {"type": "string"}}}}},
      "color": {"type": "string", "description": "A color"},
      "textClass": {"type": "object", "properties": {"fontSize": {"type": "number"}}},
      "visual-card": {"allOf": [{"properties": {
        "labels": {"type": "array", "items": {"type": "object", "properties": {"show": {"type": "boolean", "title": "Show"}}}}
      }}]}
    }
  })");
}

Json mini_report() {
  return parse(R"({"definitions": {"ExplorationSettings": {"properties": {
    "exportDataMode": {"type": "string", "anyOf": [{"const": "AllowSummarized", "description": "Only summarized."}, {"const": "None"}]},
    "hideVisualContainerHeader": {"type": "boolean"}
  }}}})");
}

Json mini_filter() {
  return parse(R"({"definitions": {"FilterContainer": {"properties": {
    "name": {"type": "string"}, "field": {"$ref": "../x.json#/definitions/Q"}, "howCreated": {"$ref": "#/definitions/H"}
  }}}})");
}

Json mini_bookmark() {
  return parse(R"({"definitions": {"BookmarkOptions": {"properties": {
    "suppressData": {"type": "boolean"}, "targetVisualNames": {"$ref": "#/definitions/Names"}
  }}}})");
}

// The tests' own world: per-user folders under a temporary folder and both
// schema loaders starting empty.
class SchemaProcessorTest : public ravok_test::UserDirsTest {
protected:
  // The packaged data folder holds only the descriptions, so no packaged
  // flattened file of the build shows through the loaders.
  SchemaProcessorTest() {
    fs::create_directories(tmp_ / "data" / "core");
    fs::copy_file(ravok_test::source_dir() / "data" / "core" / "visual_descriptions.json",
                  tmp_ / "data" / "core" / "visual_descriptions.json");
    env_.set("RAVOK_DATA_DIR", (tmp_ / "data").string());
    reset();
  }
  ~SchemaProcessorTest() override { reset(); }

  static void reset() {
    SchemaLoader::_reset_for_testing();
    EntitySchemaLoader::clear_cache();
    core::_reset_visual_descriptions_for_testing();
  }

  fs::path root() const { return tmp_ / "raw"; }
  fs::path fallback() const { return tmp_ / "raw-fallback"; }
  fs::path out() const { return tmp_ / "out"; }

  void write_mini_root(const fs::path& at) const {
    write_json(at / "theme" / "reportThemeSchema-2.152.json", mini_theme());
    write_json(at / "report" / "report" / "3.3.0" / "schema.json", mini_report());
    write_json(at / "report" / "filterConfiguration" / "1.3.0" / "schema.json", mini_filter());
    write_json(at / "report" / "bookmark" / "2.1.0" / "schema.json", mini_bookmark());
  }

  SchemaProcessor processor() const {
    return SchemaProcessor(SchemaProcessorOptions{.schemas_dir = root(), .output_dir = out()});
  }
  SchemaProcessor processor_with_fallback() const {
    return SchemaProcessor(
        SchemaProcessorOptions{.schemas_dir = root(), .output_dir = out(), .fallback_schemas_dir = fallback()});
  }
  // A processor holding the given theme definitions, for flattening tests.
  static SchemaProcessor flattening(Json definitions = Json::object()) {
    SchemaProcessor p(SchemaProcessorOptions{.schemas_dir = "unused", .output_dir = "unused"});
    p.theme_definitions = std::move(definitions);
    return p;
  }
};

// ---- construction and folders ------------------------------------------------------------------

TEST_F(SchemaProcessorTest, DefaultsComeFromThePackagedSchemasFolder) {
  env_.set("RAVOK_DATA_DIR", (tmp_ / "pkg").string());
  SchemaProcessor p;
  EXPECT_EQ(p.schemas_dir, tmp_ / "pkg" / "schemas");
  EXPECT_EQ(p.output_dir, tmp_ / "pkg" / "schemas" / "flattened");
  EXPECT_FALSE(p.fallback_schemas_dir);
  EXPECT_FALSE(p.theme_schema);
  EXPECT_EQ(p.theme_definitions, Json::object());
  EXPECT_FALSE(p.report_schema || p.filter_schema || p.bookmark_schema);
  EXPECT_EQ(p.stats.visuals_generated + p.stats.entities_generated + p.stats.properties_processed, 0);
  EXPECT_TRUE(p.stats.errors.empty());
}

TEST_F(SchemaProcessorTest, RootsArePrimaryThenFallback) {
  EXPECT_EQ(processor()._schema_roots(), std::vector<fs::path>{root()});
  EXPECT_EQ(processor_with_fallback()._schema_roots(), (std::vector<fs::path>{root(), fallback()}));
}

// ---- choosing the theme schema -----------------------------------------------------------------

TEST_F(SchemaProcessorTest, ThemeFileWithTheHighestVersionKeyIsChosen) {
  struct Case {
    std::vector<std::string> files;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"reportThemeSchema-2.99.0.json", "reportThemeSchema-2.143.json"}, "reportThemeSchema-2.143.json"},
      {{"reportThemeSchema-2.143.json", "reportThemeSchema-2.143.0.json"}, "reportThemeSchema-2.143.0.json"},
      {{"reportThemeSchema-latest.json", "reportThemeSchema-1.0.json"}, "reportThemeSchema-1.0.json"},
      {{"reportThemeSchema-latest.json"}, "reportThemeSchema-latest.json"},
      {{"reportThemeSchema-2.4.json", "reportThemeSchema-2.5-preview.json"}, "reportThemeSchema-2.5-preview.json"},
      {{"reportThemeSchema-2..5.json", "reportThemeSchema-0.1.json"}, "reportThemeSchema-0.1.json"},
      {{"reportThemeSchema-99999999999999999999999.1.json", "reportThemeSchema-9.9.json"},
       "reportThemeSchema-99999999999999999999999.1.json"},
      {{"reportThemeSchema-2.152.json", "otherSchema-9.0.json", "reportThemeSchema-3.0.txt"},
       "reportThemeSchema-2.152.json"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root());
    for (const std::string& file : c.files) write_json(root() / "theme" / file, Json::object());
    EXPECT_EQ(processor().get_theme_schema_path(), root() / "theme" / c.expected) << c.expected;
  }
}

TEST_F(SchemaProcessorTest, ThemeTiesGoToThePrimaryRootAndHigherFallbackVersionsWin) {
  write_json(root() / "theme" / "reportThemeSchema-2.150.json", Json::object());
  write_json(fallback() / "theme" / "reportThemeSchema-2.150.json", Json::object());
  EXPECT_EQ(processor_with_fallback().get_theme_schema_path(), root() / "theme" / "reportThemeSchema-2.150.json");
  write_json(fallback() / "theme" / "reportThemeSchema-2.151.json", Json::object());
  EXPECT_EQ(processor_with_fallback().get_theme_schema_path(),
            fallback() / "theme" / "reportThemeSchema-2.151.json");
  // Without a fallback root only the primary one is searched.
  EXPECT_EQ(processor().get_theme_schema_path(), root() / "theme" / "reportThemeSchema-2.150.json");
}

TEST_F(SchemaProcessorTest, NoThemeFolderIsTheOnlyMessage) {
  write_json(root() / "report" / "report" / "1.0.0" / "schema.json", Json::object());
  SchemaProcessor p = processor();
  EXPECT_FALSE(p.get_theme_schema_path());
  EXPECT_FALSE(p.load_schemas());
  EXPECT_EQ(p.stats.errors, std::vector<std::string>{"No theme schema found"});
  EXPECT_FALSE(p.report_schema);
}

// ---- choosing report-family schemas ------------------------------------------------------------

TEST_F(SchemaProcessorTest, HighestVersionFolderIsChosenNumerically) {
  for (const char* v : {"2.0.0", "10.0.0", "9.1", "notes"}) {
    write_json(root() / "report" / "report" / v / "schema.json", Json::object());
  }
  EXPECT_EQ(processor()._resolve_report_schema_path("report", std::nullopt, {"schema.json"}),
            root() / "report" / "report" / "10.0.0" / "schema.json");
  EXPECT_EQ(SchemaProcessor::_find_latest_version_dir(root() / "report" / "report"),
            root() / "report" / "report" / "10.0.0");
  EXPECT_FALSE(SchemaProcessor::_find_latest_version_dir(root() / "missing"));
}

TEST_F(SchemaProcessorTest, OnlyNonVersionFoldersMeanNoSchema) {
  write_json(root() / "report" / "bookmark" / "draft" / "schema.json", Json::object());
  write_mini_root(fallback());
  fs::remove_all(fallback() / "report" / "bookmark");
  SchemaProcessor p = processor_with_fallback();
  EXPECT_FALSE(p._resolve_report_schema_path("bookmark", std::nullopt, {"schema.json"}));
  EXPECT_FALSE(p.load_schemas());
  EXPECT_EQ(p.stats.errors, std::vector<std::string>{"No bookmark schema found under schemas/report/bookmark/"});
}

TEST_F(SchemaProcessorTest, SummaryVersionAgainstTheFoldersOnDisk) {
  struct Case {
    std::vector<std::string> folders;
    Json summary_version;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"2.0.0", "3.0.0"}, "2.0.0", "3.0.0"},
      {{"1.0", "1.0.0"}, "1.0", "1.0"},
      {{"custom", "5.0.0"}, "custom", "custom"},
      {{"1.0.0", "2.0.0"}, "7.0.0", "2.0.0"},
      {{"1.0.0", "2.0.0"}, "", "2.0.0"},
      {{"1.0.0", "2.0.0"}, nullptr, "2.0.0"},
      // A version that is no single folder name never steers the search.
      {{"1.0.0", "x"}, "../report/x", "1.0.0"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root());
    for (const std::string& folder : c.folders) write_json(root() / "report" / "report" / folder / "schema.json", Json::object());
    Json summary = {{"report_schemas", {{"report", {{"version", c.summary_version}}}}}};
    EXPECT_EQ(processor()._resolve_report_schema_path("report", summary, {"schema.json"}),
              root() / "report" / "report" / c.expected / "schema.json")
        << c.summary_version.dump();
  }
}

TEST_F(SchemaProcessorTest, SummaryMembersThatAreNotObjectsGiveNoSummaryVersion) {
  write_json(root() / "report" / "report" / "1.0.0" / "schema.json", Json::object());
  write_json(root() / "report" / "report" / "0.5" / "schema.json", Json::object());
  for (const Json& summary : {parse(R"({"report_schemas": []})"), parse(R"({"report_schemas": {"report": "0.5"}})"),
                              parse(R"({"other": 1})"), Json::object()}) {
    EXPECT_EQ(processor()._resolve_report_schema_path("report", summary, {"schema.json"}),
              root() / "report" / "report" / "1.0.0" / "schema.json")
        << summary.dump();
  }
}

TEST_F(SchemaProcessorTest, SummaryVersionThatIsNotTextFails) {
  write_json(root() / "report" / "report" / "1.0.0" / "schema.json", Json::object());
  Json summary = parse(R"({"report_schemas": {"report": {"version": 3}}})");
  EXPECT_EQ(thrown_message<core::TypeError>(
                [&] { processor()._resolve_report_schema_path("report", summary, {"schema.json"}); }),
            "Schema summary version of 'report' must be a string, not int");
}

TEST_F(SchemaProcessorTest, ChosenFolderWithoutJsonFilesNeverFallsBackToALowerVersion) {
  fs::create_directories(root() / "report" / "report" / "3.0.0");
  write_file(root() / "report" / "report" / "3.0.0" / "README.md", "x");
  write_json(fallback() / "report" / "report" / "2.0.0" / "schema.json", Json::object());
  EXPECT_FALSE(processor_with_fallback()._resolve_report_schema_path("report", std::nullopt, {"schema.json"}));
}

TEST_F(SchemaProcessorTest, PreferredFilesThenTheFirstJsonFile) {
  write_json(root() / "report" / "filterConfiguration" / "1.3.0" / "schema-embedded.json", Json::object());
  write_json(root() / "report" / "filterConfiguration" / "1.3.0" / "a.json", Json::object());
  EXPECT_EQ(processor()._resolve_report_schema_path("filterConfiguration", std::nullopt,
                                                    {"schema.json", "schema-embedded.json"}),
            root() / "report" / "filterConfiguration" / "1.3.0" / "schema-embedded.json");
  write_json(root() / "report" / "report" / "3.3.0" / "b.json", Json::object());
  write_json(root() / "report" / "report" / "3.3.0" / "a.json", Json::object());
  write_json(root() / "report" / "report" / "3.3.0" / ".hidden.json", Json::object());
  EXPECT_EQ(processor()._resolve_report_schema_path("report", std::nullopt, {"schema.json"}),
            root() / "report" / "report" / "3.3.0" / "a.json");
}

TEST_F(SchemaProcessorTest, EqualVersionsAcrossRootsKeepThePrimaryOne) {
  write_json(root() / "report" / "report" / "1.0" / "schema.json", Json::object());
  write_json(fallback() / "report" / "report" / "1.0.0" / "schema.json", Json::object());
  EXPECT_EQ(SchemaProcessor::_find_latest_version_dir_across({root() / "report" / "report", fallback() / "report" / "report"}),
            root() / "report" / "report" / "1.0");
  write_json(fallback() / "report" / "report" / "1.1.0" / "schema.json", Json::object());
  EXPECT_EQ(processor_with_fallback()._resolve_report_schema_path("report", std::nullopt, {"schema.json"}),
            fallback() / "report" / "report" / "1.1.0" / "schema.json");
}

TEST_F(SchemaProcessorTest, NewerVersionDir) {
  using P = std::optional<fs::path>;
  EXPECT_EQ(SchemaProcessor::_newer_version_dir(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(SchemaProcessor::_newer_version_dir(P("a/2.0"), std::nullopt), P("a/2.0"));
  EXPECT_EQ(SchemaProcessor::_newer_version_dir(std::nullopt, P("b/1.0")), P("b/1.0"));
  EXPECT_EQ(SchemaProcessor::_newer_version_dir(P("a/1.0"), P("b/1.0.0")), P("a/1.0"));
  EXPECT_EQ(SchemaProcessor::_newer_version_dir(P("a/1.0"), P("b/1.0.1")), P("b/1.0.1"));
  EXPECT_EQ(SchemaProcessor::_newer_version_dir(P("a/custom"), P("b/9.0.0")), P("a/custom"));
  EXPECT_EQ(SchemaProcessor::_newer_version_dir(P("a/1.0"), P("b/custom")), P("a/1.0"));
}

// ---- the summary -------------------------------------------------------------------------------

TEST_F(SchemaProcessorTest, SummaryIsTheFirstReadableOneAndAnArrayEndsTheSearch) {
  write_file(root() / "schema_summary.json", "{not json");
  write_json(fallback() / "schema_summary.json", parse(R"({"report_schemas": {}})"));
  EXPECT_EQ(processor_with_fallback()._load_schema_summary(), parse(R"({"report_schemas": {}})"));
  write_json(root() / "schema_summary.json", parse("[1]"));
  EXPECT_FALSE(processor_with_fallback()._load_schema_summary());
  fs::remove(root() / "schema_summary.json");
  fs::remove(fallback() / "schema_summary.json");
  EXPECT_FALSE(processor_with_fallback()._load_schema_summary());
}

TEST_F(SchemaProcessorTest, LoadingUsesTheSummaryForEveryReportFamilySchema) {
  write_mini_root(root());
  write_json(root() / "report" / "bookmark" / "1.0.0" / "schema.json", parse(R"({"old": true})"));
  write_json(root() / "report" / "bookmark" / "1.0.0" / "x" / "schema.json", Json::object());
  write_json(root() / "schema_summary.json", parse(R"({"report_schemas": {"bookmark": {"version": "custom"}}})"));
  fs::create_directories(root() / "report" / "bookmark" / "custom");
  write_json(root() / "report" / "bookmark" / "custom" / "schema.json", parse(R"({"custom": true})"));
  SchemaProcessor p = processor();
  EXPECT_TRUE(p.load_schemas());
  EXPECT_EQ(p.bookmark_schema, parse(R"({"custom": true})"));
}

// ---- loading -----------------------------------------------------------------------------------

TEST_F(SchemaProcessorTest, LoadingStoresTheFourDocuments) {
  write_mini_root(root());
  SchemaProcessor p = processor();
  EXPECT_TRUE(p.load_schemas());
  EXPECT_TRUE(p.stats.errors.empty());
  EXPECT_EQ(p.theme_schema, mini_theme());
  EXPECT_EQ(p.theme_definitions, mini_theme().at("definitions"));
  EXPECT_EQ(p.report_schema, mini_report());
  EXPECT_EQ(p.filter_schema, mini_filter());
  EXPECT_EQ(p.bookmark_schema, mini_bookmark());
}

TEST_F(SchemaProcessorTest, AllReportFamilySchemasMissing) {
  write_json(root() / "theme" / "reportThemeSchema-2.152.json", parse(R"({"properties": {}})"));
  SchemaProcessor p = processor();
  EXPECT_FALSE(p.load_schemas());
  EXPECT_EQ(p.stats.errors, (std::vector<std::string>{
                                "No report schema found under schemas/report/report/",
                                "No filterConfiguration schema found under schemas/report/filterConfiguration/",
                                "No bookmark schema found under schemas/report/bookmark/"}));
  EXPECT_EQ(p.theme_definitions, Json::object());
}

TEST_F(SchemaProcessorTest, UnreadableThemeSchemaEndsLoadingWithOneMessage) {
  write_mini_root(root());
  const fs::path theme = root() / "theme" / "reportThemeSchema-2.152.json";
  write_file(theme, "{\"a\": NaN}");
  SchemaProcessor p = processor();
  EXPECT_FALSE(p.load_schemas());
  ASSERT_EQ(p.stats.errors.size(), 1u);
  EXPECT_EQ(p.stats.errors[0], "Failed to load theme schema: " + theme.string() + ": NaN is not valid JSON: line 1 column 1 (char 0)");
  EXPECT_FALSE(p.theme_schema);
  EXPECT_FALSE(p.report_schema);
}

TEST_F(SchemaProcessorTest, UnreadableReportFamilySchemaKeepsLoadingTheOthers) {
  write_mini_root(root());
  const fs::path report = root() / "report" / "report" / "3.3.0" / "schema.json";
  write_file(report, "{\"a\": Infinity}");
  fs::remove(root() / "report" / "bookmark" / "2.1.0" / "schema.json");
  fs::create_directory(root() / "report" / "bookmark" / "2.1.0" / "schema.json");
  SchemaProcessor p = processor();
  EXPECT_FALSE(p.load_schemas());
  ASSERT_EQ(p.stats.errors.size(), 2u);
  EXPECT_EQ(p.stats.errors[0],
            "Failed to load report schema (" + report.string() + "): " + report.string() + ": Infinity is not valid JSON: line 1 column 1 (char 0)");
  EXPECT_TRUE(p.stats.errors[1].starts_with("Failed to load bookmark schema (" +
                                            (root() / "report" / "bookmark" / "2.1.0" / "schema.json").string() +
                                            "): [Errno 21]"))
      << p.stats.errors[1];
  EXPECT_FALSE(p.report_schema);
  EXPECT_EQ(p.filter_schema, mini_filter());
}

TEST_F(SchemaProcessorTest, ThemeSchemaThatIsNotAnObjectFailsAfterBeingStored) {
  write_json(root() / "theme" / "reportThemeSchema-2.152.json", parse("[1, 2]"));
  SchemaProcessor p = processor();
  EXPECT_EQ(thrown_message<core::TypeError>([&] { p.load_schemas(); }), "Theme schema must be a JSON object, not list");
  EXPECT_EQ(p.theme_schema, parse("[1, 2]"));
  EXPECT_TRUE(p.stats.errors.empty());
}

// ---- flattening ----------------------------------------------------------------------------------

TEST_F(SchemaProcessorTest, ReferenceResolution) {
  SchemaProcessor p = flattening(parse(R"({
    "a": {"$ref": "#/definitions/b", "title": "dropped"},
    "b": {"type": "number", "minimum": 0},
    "x/y": {"type": "string"},
    "loop1": {"$ref": "#/definitions/loop2"}, "loop2": {"$ref": "#/definitions/loop1"}
  })"));
  EXPECT_EQ(p.resolve_ref("#/definitions/a"), parse(R"({"type": "number", "minimum": 0})"));
  EXPECT_EQ(p.resolve_ref("#/definitions/x/y"), parse(R"({"type": "string"})"));
  EXPECT_EQ(p.resolve_ref("#/definitions/x#/definitions//y"), parse(R"({"type": "string"})"));
  EXPECT_EQ(p.resolve_ref("#/definitions/loop1"), Json::object());
  EXPECT_EQ(p.resolve_ref("#/definitions/nope"), Json::object());
  EXPECT_EQ(p.resolve_ref("other.json#/definitions/b"), Json::object());
  EXPECT_EQ(p.resolve_ref("#/definitions/b", 11), Json::object());
}

TEST_F(SchemaProcessorTest, ReferenceChainsEndAfterElevenDefinitions) {
  // d0 refers to d1, ..., d<links - 1> to d<links>, which is a plain definition.
  auto chain = [](int links) {
    Json defs = Json::object();
    for (int i = 0; i < links; ++i) defs[fmt::format("d{}", i)] = {{"$ref", fmt::format("#/definitions/d{}", i + 1)}};
    defs[fmt::format("d{}", links)] = {{"type", "string"}};
    return defs;
  };
  EXPECT_EQ(flattening(chain(10)).resolve_ref("#/definitions/d0"), parse(R"({"type": "string"})"));
  EXPECT_EQ(flattening(chain(11)).resolve_ref("#/definitions/d0"), Json::object());
}

TEST_F(SchemaProcessorTest, MergingAllOfParts) {
  SchemaProcessor p = flattening(parse(R"({"base": {"properties": {"a": {"type": "string"}}, "title": "Base"}})"));
  const Json merged = p.merge_schemas(parse(R"([
    {"title": "First", "required": ["a"], "properties": {"x": {"type": "number"}, "y": {"type": "boolean"}}},
    {"$ref": "#/definitions/base"},
    {"$ref": "#/definitions/missing", "properties": {"x": {"type": "integer"}}, "title": "Second", "required": ["b"]},
    {"type": "object", "allOf": [{"properties": {"z": {}}, "type": "array"}], "properties": {"w": {}}, "enum": [1], "minimum": 0}
  ])"));
  EXPECT_EQ(merged.dump(), parse(R"({
    "properties": {"x": {"type": "integer"}, "y": {"type": "boolean"}, "a": {"type": "string"}, "w": {}, "z": {}},
    "title": "First", "required": ["a"], "type": "object"
  })").dump());
  EXPECT_EQ(p.merge_schemas(parse("[{\"title\": \"t\"}]"), 11), Json::object());
}

TEST_F(SchemaProcessorTest, TypeTexts) {
  SchemaProcessor p = flattening(parse(R"({"num": {"type": "number"}, "un": {"oneOf": [{"type": "string"}, {"type": "integer"}]}})"));
  struct Case {
    const char* definition;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {R"({"type": "string"})", "string"},
      {R"({"type": ["string", "null"]})", "string | null"},
      {R"({"type": ["number", "number"]})", "number | number"},
      {R"({"type": []})", ""},
      {R"({"$ref": "#/definitions/num"})", "number"},
      {R"({"$ref": "#/definitions/nothing", "type": "boolean"})", "boolean"},
      {R"({"allOf": [{"type": "integer"}, {"type": "string"}]})", "integer"},
      {R"({"oneOf": [{"const": 1}, {"const": "a", "title": "A"}]})", "string"},
      {R"({"oneOf": []})", "string"},
      {R"({"anyOf": []})", "mixed"},
      {R"({"oneOf": [{"const": 1}, {"type": "number"}]})", "any | number"},
      {R"({"anyOf": [{"const": 1}, {"type": "number"}]})", "any | number"},
      {R"({"anyOf": [{"type": "string"}, {"type": "number"}, {"type": "string"}]})", "number | string"},
      {R"({"anyOf": [{"$ref": "#/definitions/un"}, {"type": "boolean"}]})", "boolean | integer | string"},
      {R"({"anyOf": [{"type": []}]})", "mixed"},
      {R"({"description": "x"})", "any"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.format_type(parse(c.definition)), c.expected) << c.definition;
  EXPECT_EQ(p.format_type(parse(R"({"type": "string"})"), 6), "any");
  EXPECT_EQ(p.format_type(parse(R"({"oneOf": [{"type": "string"}, {"type": "number"}]})"), 5), "any");
}

TEST_F(SchemaProcessorTest, EnumEntries) {
  SchemaProcessor p = flattening(parse(R"({"e": {"enum": ["a"]}})"));
  EXPECT_EQ(p.get_enum_values(parse(R"({"enum": [1, 2], "oneOf": [{"const": 3}, {"type": "string"}]})")),
            parse(R"([{"value": 3, "title": "3"}, {"value": 1, "title": "1"}, {"value": 2, "title": "2"}])"));
  EXPECT_EQ(p.get_enum_values(parse(R"({"oneOf": [{"const": 1.5}, {"const": "b", "title": "Bee"}]})")),
            parse(R"([{"value": 1.5, "title": "1.5"}, {"value": "b", "title": "Bee"}])"));
  EXPECT_EQ(p.get_enum_values(parse(R"({"enum": [1, true, null, 1]})")),
            parse(R"([{"value": 1, "title": "1"}, {"value": true, "title": "True"}, {"value": null, "title": "None"},
                      {"value": 1, "title": "1"}])"));
  EXPECT_EQ(p.get_enum_values(parse(R"({"$ref": "#/definitions/e", "enum": ["own"]})")),
            parse(R"([{"value": "a", "title": "a"}])"));
  EXPECT_EQ(p.get_enum_values(parse(R"({"anyOf": [{"const": 1}]})")), Json::array());
  EXPECT_EQ(p.get_enum_values(parse(R"({"enum": [1]})"), 6), Json::array());
}

TEST_F(SchemaProcessorTest, RangeInformation) {
  SchemaProcessor p = flattening(parse(R"({"r": {"maximum": 9}})"));
  const Json def = parse(R"({"allOf": [{"minimum": 0}, {"minimum": 1, "maximum": 5}], "maximum": 10})");
  EXPECT_EQ(p.get_range_info(def).dump(), R"({"minimum":1,"maximum":10})");
  EXPECT_FALSE(p.extract_property_metadata(def).contains("range"));
  EXPECT_EQ(p.get_range_info(parse(R"({"$ref": "#/definitions/r", "minimum": 3})")), parse(R"({"maximum": 9})"));
  EXPECT_EQ(p.get_range_info(parse(R"({"exclusiveMaximum": 2.5, "exclusiveMinimum": 0, "oneOf": [{"minimum": 1}]})")).dump(),
            R"({"exclusiveMinimum":0,"exclusiveMaximum":2.5})");
}

TEST_F(SchemaProcessorTest, PropertyRecordsInTheFlattenedForm) {
  SchemaProcessor p = flattening(parse(R"({
    "A": {"$ref": "#/definitions/B"}, "B": {"type": "number", "minimum": 0},
    "L1": {"$ref": "#/definitions/L2"}, "L2": {"$ref": "#/definitions/L1"}
  })"));
  EXPECT_EQ(p.extract_property_metadata(parse(R"({"$ref": "#/definitions/A", "description": "lost"})")).dump(),
            R"({"type":"number","description":"","title":"","range":{"minimum":0}})");
  EXPECT_EQ(p.extract_property_metadata(parse(R"({"$ref": "#/definitions/L1"})")).dump(),
            R"({"type":"any","description":"","title":""})");
  EXPECT_EQ(p.extract_property_metadata(parse(R"({
      "title": " Spaced ", "description": "\n  Trimmed text \t", "type": "string", "enum": [1, true],
      "pattern": "^a$", "default": {"k": [1]}, "examples": ["ignored"]})")).dump(),
            R"({"type":"string","description":"Trimmed text","title":" Spaced ","enum_values":[{"value":1,"title":"1"},{"value":true,"title":"True"}],"pattern":"^a$","default":{"k":[1]}})");
  EXPECT_EQ(p.extract_property_metadata(parse(R"({"allOf": [{"title": "First"}, {"title": "Second", "enum": [1], "items": {"type": "string"}, "type": "array"}]})")).dump(),
            R"({"type":"array","description":"","title":"First"})");
  EXPECT_EQ(p.extract_property_metadata(parse(R"({"type": ["array"], "items": {"type": "string"}})")).dump(),
            R"({"type":"array","description":"","title":""})");
  EXPECT_EQ(p.extract_property_metadata(parse(R"({"type": "object", "properties": {"*": {"type": "string"}}})")).dump(),
            R"({"type":"object","description":"","title":""})");
  EXPECT_EQ(p.extract_property_metadata(parse(R"({"type": "object", "properties": {"*": {}, "b": {"type": "boolean"}, "a": {}}})")).dump(),
            R"({"type":"object","description":"","title":"","properties":{"b":{"type":"boolean","description":"","title":""},"a":{"type":"any","description":"","title":""}}})");
  EXPECT_EQ(p.extract_property_metadata(parse(R"({"type": "string"})"), 6).dump(),
            R"({"type":"any","description":"Max depth reached"})");
}

TEST_F(SchemaProcessorTest, NestingBeyondFiveLevelsGivesTheDepthLimitRecord) {
  // A container at depth 0; each "items" or sub-property adds a level.
  Json leaf = parse(R"({"type": "string"})");
  Json def = leaf;
  for (int i = 0; i < 3; ++i) def = Json{{"type", "object"}, {"properties", {{"p", def}}}};
  for (int i = 0; i < 3; ++i) def = Json{{"type", "array"}, {"items", def}};
  // def nests the leaf six levels deep.
  Json record = flattening().extract_property_metadata(def);
  const Json* at = &record;
  for (int i = 0; i < 3; ++i) at = &at->at("items");
  for (int i = 0; i < 2; ++i) at = &at->at("properties").at("p");
  EXPECT_EQ(at->at("type"), "object");
  EXPECT_EQ(at->at("properties").at("p").dump(), R"({"type":"any","description":"Max depth reached"})");
}

TEST_F(SchemaProcessorTest, ConvertingConstantAnyOfAlternatives) {
  SchemaProcessor p = flattening();
  const Json def = parse(R"({"default": "A", "anyOf": [{"const": "A", "description": "Alpha"}, {"const": "B"}, {"type": "string"}]})");
  EXPECT_EQ(p._convert_anyof_to_enum_values(def).dump(),
            R"({"default":"A","enum_values":[{"value":"A","description":"Alpha"},{"value":"B","description":null}],"type":"string"})");
  EXPECT_TRUE(def.contains("anyOf"));
  EXPECT_EQ(p._convert_anyof_to_enum_values(parse(R"({"type": "number", "anyOf": [{"const": 1}]})")).dump(),
            R"({"type":"number","enum_values":[{"value":1,"description":null}]})");
  const Json no_constants = parse(R"({"anyOf": [{"type": "string"}]})");
  EXPECT_EQ(p._convert_anyof_to_enum_values(no_constants), no_constants);
}

TEST_F(SchemaProcessorTest, ThemePropertyDefinitionsWithTheirReferenceMergedIn) {
  SchemaProcessor p = flattening(parse(R"({"s": {"type": "string", "description": "Referred", "title": "T"}})"));
  const Json source = parse(R"({
    "local": {"description": "Local", "$ref": "#/definitions/s", "minimum": 1},
    "broken": {"$ref": "#/definitions/none", "title": "Kept"}
  })");
  EXPECT_EQ(p._get_theme_property_def("local", source).dump(),
            R"({"type":"string","description":"Local","title":"T","minimum":1})");
  EXPECT_EQ(p._get_theme_property_def("broken", source).dump(), R"({"title":"Kept"})");
  EXPECT_EQ(p._get_theme_property_def("missing", source), Json::object());
}

TEST_F(SchemaProcessorTest, RawDefinitionsOfAnotherShapeFail) {
  SchemaProcessor p = flattening();
  EXPECT_EQ(thrown_message<core::TypeError>([&] { p.extract_property_metadata(parse(R"({"type": "array", "items": [{}]})")); }),
            "Raw schema definition must be a JSON object, not list");
  EXPECT_EQ(thrown_message<core::TypeError>([&] { p.extract_property_metadata(parse(R"({"description": 5})")); }),
            "Raw schema member 'description' must be a string, not int");
  EXPECT_EQ(thrown_message<core::TypeError>([&] { p.merge_schemas(parse(R"({"a": 1})")); }),
            "Raw schema member 'allOf' must be a JSON array, not dict");
}

// ---- visual files ------------------------------------------------------------------------------------

TEST_F(SchemaProcessorTest, VisualTypeList) {
  SchemaProcessor p = processor();
  EXPECT_TRUE(p.get_visual_types().empty());
  p.theme_schema = mini_theme();
  EXPECT_EQ(p.get_visual_types(), (std::vector<std::string>{"card", "lineChart"}));
  p.theme_schema = Json::object();
  EXPECT_TRUE(p.get_visual_types().empty());
}

TEST_F(SchemaProcessorTest, VisualDefinitionsByWildcardShape) {
  SchemaProcessor p = processor();
  p.theme_schema = parse(R"({"properties": {"visualStyles": {"properties": {
    "viaRef": {"properties": {"*": {"$ref": "#/definitions/plain", "allOf": [{"properties": {"unread": {}}}]}}},
    "viaRefAllOf": {"properties": {"*": {"$ref": "#/definitions/composed"}}},
    "viaAllOf": {"properties": {"*": {"allOf": [{"properties": {"c": {}}}], "properties": {"unread": {}}}}},
    "bare": {"properties": {"*": {"title": "x"}}, "type": "object"},
    "noWildcard": {"properties": {"default": {}, "preset": {}}},
    "broken": {"properties": {"*": {"$ref": "#/definitions/none"}}}
  }}}})");
  p.theme_definitions = parse(R"({
    "plain": {"properties": {"p": {"type": "string"}}},
    "composed": {"allOf": [{"properties": {"q": {}}}], "properties": {"unread": {}}}
  })");
  EXPECT_EQ(p.get_visual_properties("viaRef"), parse(R"({"p": {"type": "string"}})"));
  EXPECT_EQ(p.get_visual_properties("viaRefAllOf"), parse(R"({"q": {}})"));
  EXPECT_EQ(p.get_visual_properties("viaAllOf"), parse(R"({"c": {}})"));
  EXPECT_EQ(p.get_visual_definition("bare"), parse(R"({"properties": {"*": {"title": "x"}}, "type": "object"})"));
  EXPECT_EQ(p.get_visual_properties("noWildcard"), parse(R"({"default": {}, "preset": {}})"));
  EXPECT_EQ(p.get_visual_definition("broken"), Json::object());
  EXPECT_EQ(p.get_visual_definition("unknown"), Json::object());
}

TEST_F(SchemaProcessorTest, TopLevelRecordsOfVisualFiles) {
  SchemaProcessor p = processor();
  p.theme_schema = parse(R"({"properties": {"visualStyles": {"properties": {
    "my_custom_visual": {"properties": {"*": {"allOf": [{"properties": {"*": {}, "a": {"type": "string"}, "b": {}}}]}}},
    "fooBar": {},
    "card": {}
  }}}})");
  const Json custom = p.extract_visual_metadata("my_custom_visual");
  EXPECT_EQ(custom.at("displayName"), "My Custom Visual");
  EXPECT_EQ(custom.at("description"), "My Custom Visual visualization.");
  EXPECT_EQ(custom.at("properties").dump(),
            R"({"a":{"type":"string","description":"","title":""},"b":{"type":"any","description":"","title":""}})");
  EXPECT_EQ(p.stats.properties_processed, 2);
  const Json foo = p.extract_visual_metadata("fooBar");
  EXPECT_EQ(foo.dump(), R"({"name":"fooBar","displayName":"Foobar","description":"Foobar visualization.","properties":{}})");
  EXPECT_EQ(p.extract_visual_metadata("card").at("description"), "Single value display showing one key metric or KPI.");
  EXPECT_EQ(p.extract_visual_metadata("areaChart").at("description"), core::visual_descriptions().at("areaChart"));
}

TEST_F(SchemaProcessorTest, VisualFilesAreWrittenInCodePointOrderWithTheirExactText) {
  SchemaProcessor p = processor();
  p.theme_schema = mini_theme();
  (*p.theme_schema)["properties"]["visualStyles"]["properties"]["Zeta"] = Json::object();
  p.theme_definitions = (*p.theme_schema).at("definitions");
  std::vector<std::string> messages;
  EXPECT_EQ(p.generate_visual_schemas([&](const std::string& m) { messages.push_back(m); }), 3);
  EXPECT_EQ(messages, (std::vector<std::string>{"Processing Zeta...", "Processing card...", "Processing lineChart..."}));
  EXPECT_EQ(names_in(out()), (std::vector<std::string>{"Zeta.json", "card.json", "lineChart.json"}));
  EXPECT_EQ(p.stats.visuals_generated, 3);
  EXPECT_EQ(p.stats.properties_processed, 2);
  EXPECT_EQ(read_file(out() / "card.json"),
            "{\n"
            "  \"name\": \"card\",\n"
            "  \"displayName\": \"Card\",\n"
            "  \"description\": \"Single value display showing one key metric or KPI.\",\n"
            "  \"properties\": {\n"
            "    \"labels\": {\n"
            "      \"type\": \"array\",\n"
            "      \"description\": \"\",\n"
            "      \"title\": \"\",\n"
            "      \"items\": {\n"
            "        \"type\": \"object\",\n"
            "        \"description\": \"\",\n"
            "        \"title\": \"\",\n"
            "        \"properties\": {\n"
            "          \"show\": {\n"
            "            \"type\": \"boolean\",\n"
            "            \"description\": \"\",\n"
            "            \"title\": \"Show\"\n"
            "          }\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(read_file(out() / "Zeta.json"),
            "{\n  \"name\": \"Zeta\",\n  \"displayName\": \"Zeta\",\n  \"description\": \"Zeta visualization.\",\n"
            "  \"properties\": {}\n}");
}

TEST_F(SchemaProcessorTest, NonAsciiTextIsEscapedInVisualFiles) {
  SchemaProcessor p = processor();
  p.theme_schema = parse(R"({"properties": {"visualStyles": {"properties": {"v": {"properties": {"*": {"allOf": [
    {"properties": {"c": {"type": "string", "description": "Caf\u00e9 \u2014 \ud83d\ude00", "title": "del\u007f"}}}]}}}}}}})");
  p.generate_visual_schemas();
  const std::string text = read_file(out() / "v.json");
  EXPECT_NE(text.find(R"("description": "Caf\u00e9 \u2014 \ud83d\ude00")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("title": "del\u007f")"), std::string::npos) << text;
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(SchemaProcessorTest, ThemeWithoutVisualStylesCreatesTheFolderOnly) {
  SchemaProcessor p(SchemaProcessorOptions{.schemas_dir = root(), .output_dir = out() / "a" / "b"});
  p.theme_schema = parse(R"({"properties": {}})");
  p.stats.visuals_generated = 7;
  EXPECT_EQ(p.generate_visual_schemas(), 0);
  EXPECT_TRUE(fs::is_directory(out() / "a" / "b"));
  EXPECT_TRUE(fs::is_empty(out() / "a" / "b"));
  EXPECT_EQ(p.stats.visuals_generated, 0);
}

TEST_F(SchemaProcessorTest, VisualTypeIdsThatAreNoFileNameAreRefused) {
  SchemaProcessor p = processor();
  p.theme_schema = parse(R"({"properties": {"visualStyles": {"properties": {"a": {}, "../escape": {}}}}})");
  EXPECT_THROW(p.generate_visual_schemas(), core::ValueError);
  EXPECT_FALSE(fs::exists(tmp_ / "escape.json"));
  EXPECT_EQ(names_in(out()), std::vector<std::string>{});
}

// ---- entity files ------------------------------------------------------------------------------------

class EntitySchemaTest : public SchemaProcessorTest {
protected:
  EntitySchemaTest() : p(processor()) { fs::create_directories(out()); }

  Json saved(const std::string& name) const { return core::read_json_file(out() / name); }
  static Json style_root_theme(const std::string& style, const std::string& root) {
    Json theme = Json::object();
    theme["properties"]["visualStyles"]["properties"][style]["properties"]["*"]["allOf"] =
        Json::array({Json{{"properties", parse(root)}}});
    return theme;
  }
  static Json page_root_theme(const std::string& page_root) { return style_root_theme("page", page_root); }

  SchemaProcessor p;
};

TEST_F(EntitySchemaTest, PageContainersFromOwnAndSharedSources) {
  p.theme_schema = page_root_theme(R"({
    "*": {"items": {"properties": {
      "pageSizeWidth": {"type": "number", "title": "Page width", "minimum": 1},
      "width": {"type": "integer", "title": "Shared width"},
      "transparency": {"type": "number", "title": "Shared"}
    }}},
    "outspacePane": {"items": {"properties": {"transparency": {"type": "number", "title": "Own"}}}},
    "background": {"items": {"properties": {"color": {"$ref": "#/definitions/fill", "title": "Color"}}}}
  })");
  p.theme_definitions = parse(R"({"fill": {"type": "object", "description": "Fill"}})");
  EXPECT_TRUE(p.generate_page_schema());
  EXPECT_EQ(saved("page.json").dump(), parse(R"({
    "name": "page", "displayName": "Page", "description": "Page-level theming and configuration.",
    "properties": {
      "background": {"type": "array", "items": {"type": "object", "properties": {
        "color": {"type": "object", "description": "Fill", "title": "Color"},
        "transparency": {"type": "number", "title": "Shared"}}}},
      "outspace": {"type": "array", "items": {"type": "object", "properties": {
        "transparency": {"type": "number", "title": "Shared"}}}},
      "outspacePane": {"type": "array", "items": {"type": "object", "properties": {
        "transparency": {"type": "number", "title": "Own"},
        "width": {"type": "integer", "title": "Shared width"}}}},
      "pageSize": {"type": "array", "items": {"type": "object", "properties": {
        "type": {"type": "string", "enum_values": [{"value": "Custom"}, {"value": "Letter"}, {"value": "16:9"}]},
        "width": {"type": "integer", "title": "Shared width"},
        "height": {"type": "number"}}}},
      "filterCard": {"type": "array", "items": {"type": "object", "properties": {
        "transparency": {"type": "number", "title": "Shared"}}}}
    }})").dump());
  EXPECT_TRUE(p.stats.errors.empty());
}

TEST_F(EntitySchemaTest, PageSizeRecordsFromTheSharedPageProperties) {
  p.theme_schema = page_root_theme(R"({"*": {"items": {"properties": {
    "pageSizeWidth": {"type": "number", "title": "Page width", "minimum": 1},
    "pageSizeTypes": {"type": "string", "oneOf": [{"const": "Custom"}]}
  }}}})");
  EXPECT_TRUE(p.generate_page_schema());
  EXPECT_EQ(saved("page.json").at("properties").dump(), parse(R"({"pageSize": {"type": "array", "items": {"type": "object", "properties": {
    "type": {"type": "string", "oneOf": [{"const": "Custom"}], "title": "Type"},
    "width": {"type": "number", "title": "Width", "minimum": 1},
    "height": {"type": "number"}}}}})").dump());
}

TEST_F(EntitySchemaTest, PageRootWithoutSharedOrPageSizeMembers) {
  p.theme_schema = page_root_theme("{}");
  EXPECT_TRUE(p.generate_page_schema());
  EXPECT_EQ(saved("page.json").at("properties").dump(), parse(R"({"pageSize": {"type": "array", "items": {"type": "object", "properties": {
    "type": {"type": "string", "enum_values": [{"value": "Custom"}, {"value": "Letter"}, {"value": "16:9"}]},
    "width": {"type": "number"}, "height": {"type": "number"}}}}})").dump());
}

TEST_F(EntitySchemaTest, PageThatCannotBeNavigatedWritesNothing) {
  write_file(out() / "page.json", "old");
  for (const char* theme : {R"({"properties": {}})",
                            R"({"properties": {"visualStyles": {"properties": {"page": {"properties": {"*": {"allOf": [{}]}}}}}}})",
                            R"({"properties": {"visualStyles": {"properties": {"page": {"properties": {"*": {"allOf": [{"properties": {"*": {"items": {}}}}]}}}}}}})"}) {
    p._reset_stats();
    p.theme_schema = parse(theme);
    EXPECT_FALSE(p.generate_page_schema()) << theme;
    EXPECT_EQ(p.stats.errors, std::vector<std::string>{"Could not navigate theme schema for page properties"});
  }
  p._reset_stats();
  p.theme_schema = std::nullopt;
  EXPECT_FALSE(p.generate_page_schema());
  EXPECT_TRUE(p.stats.errors.empty());
  EXPECT_EQ(read_file(out() / "page.json"), "old");
}

TEST_F(EntitySchemaTest, PageShapesOutsideTheHandledOnesEndTheRun) {
  p.theme_schema = page_root_theme(R"({"background": {"title": "no items"}})");
  EXPECT_EQ(thrown_message<core::KeyError>([&] { p.generate_page_schema(); }), "'items'");
  p.theme_schema = parse(R"({"properties": {"visualStyles": {"properties": {"page": {"properties": {"*": {"allOf": []}}}}}}})");
  EXPECT_EQ(thrown_message<core::IndexError>([&] { p.generate_page_schema(); }),
            "Raw schema member 'allOf' is an empty list");
  p.theme_schema = parse(R"({"properties": {"visualStyles": []}})");
  EXPECT_THROW(p.generate_page_schema(), core::TypeError);
  EXPECT_FALSE(fs::exists(out() / "page.json"));
}

TEST_F(EntitySchemaTest, ReportSettingsAndThemeContainers) {
  p.report_schema = parse(R"({"definitions": {"ExplorationSettings": {"properties": {
    "exportDataMode": {"description": "Export.", "type": "string", "anyOf": [{"const": "None", "description": "No export."}]},
    "linked": {"$ref": "#/definitions/Other", "description": "Ref kept."}
  }}, "Other": {"type": "boolean"}}})");
  p.theme_schema = style_root_theme("report", R"({
    "section": {"items": {"properties": {"verticalAlignment": {"$ref": "#/definitions/va"}, "other": {}}}}
  })");
  p.theme_definitions = parse(R"({"va": {"type": "string", "title": "Vertical alignment"}})");
  EXPECT_TRUE(p.generate_report_schema());
  EXPECT_EQ(saved("report.json").dump(), parse(R"({
    "name": "report", "displayName": "Report", "description": "Report-level settings and configuration.",
    "properties": {
      "settings": {"type": "object", "items": {"properties": {
        "exportDataMode": {"description": "Export.", "type": "string", "enum_values": [{"value": "None", "description": "No export."}]},
        "linked": {"$ref": "#/definitions/Other", "description": "Ref kept."}}}},
      "section": {"type": "array", "items": {"type": "object", "properties": {
        "verticalAlignment": {"type": "string", "title": "Vertical alignment"}}}}
    }})").dump());
}

TEST_F(EntitySchemaTest, ReportWithoutExplorationSettings) {
  struct Case {
    const char* report;
    const char* message;
  };
  for (const Case& c : {Case{R"({"other": 1})", "Could not extract ExplorationSettings: 'definitions'"},
                        Case{R"({"definitions": {}})", "Could not extract ExplorationSettings: 'ExplorationSettings'"},
                        Case{R"({"definitions": {"ExplorationSettings": {}}})", "Could not extract ExplorationSettings: 'properties'"}}) {
    p._reset_stats();
    p.report_schema = parse(c.report);
    EXPECT_TRUE(p.generate_report_schema());
    EXPECT_EQ(p.stats.errors, std::vector<std::string>{c.message});
    EXPECT_EQ(saved("report.json").at("properties"), Json::object());
  }
  p._reset_stats();
  p.report_schema = parse(R"({"definitions": {"ExplorationSettings": {"properties": {}}}})");
  EXPECT_TRUE(p.generate_report_schema());
  EXPECT_EQ(saved("report.json").at("properties").dump(), R"({"settings":{"type":"object","items":{"properties":{}}}})");
  EXPECT_TRUE(p.stats.errors.empty());
}

TEST_F(EntitySchemaTest, ReportThemeContainersStopSilentlyAtAMissingMember) {
  p.theme_schema = style_root_theme("report", R"({
    "outspacePane": {"items": {"properties": {"visible": {"type": "boolean"}, "expanded": {"type": "boolean"}}}},
    "section": {"title": "no items"}
  })");
  EXPECT_TRUE(p.generate_report_schema());
  EXPECT_EQ(saved("report.json").at("properties").dump(),
            R"({"outspacePane":{"type":"array","items":{"type":"object","properties":{"expanded":{"type":"boolean"},"visible":{"type":"boolean"}}}}})");
  p.theme_schema = parse(R"({"properties": {"visualStyles": {}}})");
  EXPECT_TRUE(p.generate_report_schema());
  EXPECT_EQ(saved("report.json").at("properties"), Json::object());
  EXPECT_TRUE(p.stats.errors.empty());
}

TEST_F(EntitySchemaTest, FilterShellProperties) {
  p.filter_schema = mini_filter();
  (*p.filter_schema)["definitions"]["FilterContainer"]["properties"]["type"] =
      parse(R"({"type": "string", "anyOf": [{"const": "Categorical"}, {"const": "Range"}]})");
  EXPECT_TRUE(p.generate_filter_schema());
  EXPECT_EQ(saved("filter_config.json").dump(), parse(R"({
    "name": "filter_config", "displayName": "Filter Configuration", "description": "Shell properties for filter configuration.",
    "properties": {"shell": {"type": "object", "items": {"properties": {
      "name": {"type": "string"},
      "type": {"type": "string", "enum_values": [{"value": "Categorical", "description": null}, {"value": "Range", "description": null}]},
      "howCreated": {}
    }}}}})").dump());
  p.filter_schema = parse(R"({"definitions": {}})");
  EXPECT_TRUE(p.generate_filter_schema());
  EXPECT_EQ(saved("filter_config.json").at("properties").dump(), R"({"shell":{"type":"object","items":{"properties":{}}}})");
  p.filter_schema = Json::object();
  EXPECT_FALSE(p.generate_filter_schema());
}

TEST_F(EntitySchemaTest, BookmarkOptionsKeepTheirReferences) {
  p.bookmark_schema = mini_bookmark();
  EXPECT_TRUE(p.generate_bookmark_schema());
  EXPECT_EQ(saved("bookmark_config.json").dump(), parse(R"({
    "name": "bookmark_config", "displayName": "Bookmark Configuration", "description": "Shell properties for bookmark options.",
    "properties": {"options": {"type": "object", "items": {"properties": {
      "suppressData": {"type": "boolean"}, "targetVisualNames": {"$ref": "#/definitions/Names"}
    }}}}})").dump());
  p.bookmark_schema = std::nullopt;
  fs::remove(out() / "bookmark_config.json");
  EXPECT_FALSE(p.generate_bookmark_schema());
  EXPECT_FALSE(fs::exists(out() / "bookmark_config.json"));
}

TEST_F(EntitySchemaTest, ThemeWithoutPropertiesHoldsTheFixedColourRecords) {
  p.theme_schema = parse(R"({"definitions": {}})");
  EXPECT_TRUE(p.generate_theme_schema());
  const Json theme = saved("theme.json");
  EXPECT_EQ(theme.at("name"), "theme");
  EXPECT_EQ(theme.at("displayName"), "Theme");
  EXPECT_EQ(theme.at("description"), "Theme configuration.");
  const Json& colors = theme.at("properties").at("colors").at("items").at("properties");
  ASSERT_EQ(colors.size(), 37u);
  std::size_t i = 0;
  for (const auto& [name, record] : colors.items()) {
    EXPECT_EQ(name, core::THEME_COLOR_PROPERTIES[i++]);
    if (name == "dataColors") EXPECT_EQ(record.dump(), R"({"type":"array","description":"Data color palette"})");
    else if (name == "icons") EXPECT_EQ(record.dump(), R"({"type":"any","description":"Theme icons configuration"})");
    else EXPECT_EQ(record.dump(), R"({"type":"string","description":")" + name + R"( color"})");
  }
  EXPECT_EQ(theme.at("properties").at("textClasses").dump(), R"({"type":"object","items":{"properties":{}}})");
}

TEST_F(EntitySchemaTest, ThemeColoursAndTextClasses) {
  p.theme_schema = parse(R"({"properties": {
    "good": {"description": "Only a description"},
    "bad": {"$ref": "#/definitions/color", "description": "Own"},
    "dataColors": {"description": "Replaced", "items": {}},
    "icons": {"anyOf": [{"type": "object"}, {"type": "array"}]},
    "accent": {"anyOf": [{"const": "x"}]},
    "textClasses": {"properties": {
      "title": {"$ref": "#/definitions/textClass"},
      "label": {"title": "no properties"},
      "notListed": {"properties": {"a": {}}},
      "callout": {"properties": {"fontSize": {"$ref": "#/definitions/size", "maximum": 9}}}
    }}
  }})");
  p.theme_definitions = parse(R"({
    "color": {"type": "string", "description": "Referred"},
    "size": {"type": "number", "minimum": 1},
    "textClass": {"type": "object", "properties": {"color": {"$ref": "#/definitions/color"}}}
  })");
  EXPECT_TRUE(p.generate_theme_schema());
  const Json theme = saved("theme.json");
  const Json& colors = theme.at("properties").at("colors").at("items").at("properties");
  EXPECT_EQ(colors.at("good").dump(), R"({"description":"Only a description","type":"string"})");
  EXPECT_EQ(colors.at("bad").dump(), R"({"type":"string","description":"Own"})");
  EXPECT_EQ(colors.at("dataColors").dump(), R"({"type":"array","description":"Data color palette"})");
  EXPECT_EQ(colors.at("icons").dump(), R"({"type":"any","description":"Theme icons configuration"})");
  EXPECT_EQ(colors.at("accent").dump(), R"({"enum_values":[{"value":"x","description":null}],"type":"string"})");
  EXPECT_EQ(theme.at("properties").at("textClasses").at("items").at("properties").dump(), parse(R"({
    "callout": {"type": "object", "properties": {"fontSize": {"type": "number", "minimum": 1, "maximum": 9}}, "description": "callout text style"},
    "title": {"type": "object", "properties": {"color": {"type": "string", "description": "Referred"}}, "description": "title text style"}
  })").dump());
}

TEST_F(EntitySchemaTest, TextClassesBehindAReferenceAreNotFollowed) {
  p.theme_schema = parse(R"({"properties": {"textClasses": {"$ref": "#/definitions/tc"}}})");
  p.theme_definitions = parse(R"({"tc": {"properties": {"title": {"properties": {"a": {}}}}}})");
  EXPECT_TRUE(p.generate_theme_schema());
  EXPECT_EQ(saved("theme.json").at("properties").at("textClasses").at("items").at("properties"), Json::object());
}

// ---- statistics and saving -----------------------------------------------------------------------------

TEST_F(SchemaProcessorTest, ResetStatsStartsAFreshErrorList) {
  SchemaProcessor p = processor();
  p._errors().push_back("first");
  const core::RegenerationStats earlier = p.stats;
  p._reset_stats();
  p._errors().push_back("second");
  EXPECT_EQ(p.stats.errors, std::vector<std::string>{"second"});
  EXPECT_EQ(earlier.errors, std::vector<std::string>{"first"});
}

TEST_F(SchemaProcessorTest, SavingReplacesTheWholeFile) {
  fs::create_directories(out());
  write_file(out() / "page.json", std::string(5000, 'x') + "\n");
  SchemaProcessor p = processor();
  p._save_schema("page.json", parse(R"({"name": "page", "properties": {}})"));
  EXPECT_EQ(read_file(out() / "page.json"), "{\n  \"name\": \"page\",\n  \"properties\": {}\n}");
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"page.json"});
}

TEST_F(SchemaProcessorTest, SavingIntoAMissingFolderFailsAndCreatesNothing) {
  SchemaProcessor p = processor();
  const std::string message = thrown_message<core::FileNotFoundError>([&] { p._save_schema("page.json", Json::object()); });
  EXPECT_EQ(message, "[Errno 2] No such file or directory: '" + (out() / "page.json").string() + "'");
  EXPECT_FALSE(fs::exists(out()));
  write_file(out(), "a file");
  EXPECT_THROW(p._save_schema("page.json", Json::object()), core::NotADirectoryError);
}

// ---- the run ---------------------------------------------------------------------------------------------

TEST_F(SchemaProcessorTest, RunWritesEverythingAndReportsProgressInOrder) {
  write_mini_root(root());
  std::vector<std::string> messages;
  const RegenerationResult result =
      core::regenerate_flattened_schemas([&](const std::string& m) { messages.push_back(m); },
                                         {.schemas_dir = root(), .output_dir = out()});
  EXPECT_EQ(result.visuals, 2);
  EXPECT_EQ(result.entities, 5);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.to_json().dump(), R"({"visuals":2,"entities":5,"errors":[]})");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Loading source schemas...", "Generating visual schemas...", "Processing card...",
                          "Processing lineChart...", "Generating entity schemas...", "Generating page.json...",
                          "Generating report.json...", "Generating filter_config.json...",
                          "Generating bookmark_config.json...", "Generating theme.json..."}));
  EXPECT_EQ(names_in(out()), (std::vector<std::string>{"bookmark_config.json", "card.json", "filter_config.json",
                                                       "lineChart.json", "page.json", "report.json", "theme.json"}));
  const std::map<std::string, std::string> first = folder_bytes(out());
  const RegenerationResult quiet = core::regenerate_flattened_schemas({}, {.schemas_dir = root(), .output_dir = out()});
  EXPECT_EQ(quiet.to_json(), result.to_json());
  EXPECT_EQ(folder_bytes(out()), first);
}

TEST_F(SchemaProcessorTest, LoadingFailureSendsOneMessageAndTouchesNothing) {
  write_json(root() / "report" / "report" / "1.0.0" / "schema.json", Json::object());
  // A remembered miss that a successful run would drop.
  EXPECT_EQ(SchemaLoader::get_visual_schema("zzUnknownVisual")->dump(), R"({"name":"zzUnknownVisual","properties":{}})");
  write_json(core::_persistent_flattened_dir() / "zzUnknownVisual.json",
             parse(R"({"name": "zzUnknownVisual", "properties": {"c": {}}})"));
  std::vector<std::string> messages;
  SchemaProcessor p = processor();
  const RegenerationResult result = p.regenerate_all([&](const std::string& m) { messages.push_back(m); });
  EXPECT_EQ(messages, std::vector<std::string>{"Loading source schemas..."});
  EXPECT_EQ(result.to_json().dump(), R"({"visuals":0,"entities":0,"errors":["No theme schema found"]})");
  EXPECT_FALSE(fs::exists(out()));
  EXPECT_TRUE(SchemaLoader::list_containers("zzUnknownVisual").empty());
}

TEST_F(SchemaProcessorTest, SuccessfulRunEmptiesTheLoaderCaches) {
  write_mini_root(root());
  Json theme = mini_theme();
  theme["properties"]["visualStyles"]["properties"]["zzLater"] = Json::object();
  write_json(root() / "theme" / "reportThemeSchema-2.152.json", theme);
  EXPECT_EQ(SchemaLoader::get_visual_schema("zzLater")->dump(), R"({"name":"zzLater","properties":{}})");
  EXPECT_TRUE(EntitySchemaLoader::list_containers("theme").empty());
  const RegenerationResult result =
      core::regenerate_flattened_schemas({}, {.schemas_dir = root(), .output_dir = core::_persistent_flattened_dir()});
  EXPECT_EQ(result.visuals, 3);
  EXPECT_EQ(SchemaLoader::get_visual_schema("zzLater")->dump(),
            R"({"name":"zzLater","displayName":"Zzlater","description":"Zzlater visualization.","properties":{}})");
  EXPECT_EQ(EntitySchemaLoader::list_containers("theme"), (std::vector<std::string>{"colors", "textClasses"}));
  EXPECT_EQ(SchemaLoader::list_properties("card", "labels"), std::vector<std::string>{"show"});
}

TEST_F(SchemaProcessorTest, PageThatCannotBeGeneratedLeavesItsOldFile) {
  write_mini_root(root());
  Json theme = mini_theme();
  theme["properties"]["visualStyles"]["properties"].erase("page");
  write_json(root() / "theme" / "reportThemeSchema-2.152.json", theme);
  write_file(out() / "page.json", "old page");
  const RegenerationResult result = processor().regenerate_all();
  EXPECT_EQ(result.entities, 4);
  EXPECT_EQ(result.errors, std::vector<std::string>{"Could not navigate theme schema for page properties"});
  EXPECT_EQ(read_file(out() / "page.json"), "old page");
}

TEST_F(SchemaProcessorTest, EachRunKeepsItsOwnErrorList) {
  write_mini_root(root());
  fs::remove_all(root() / "report" / "bookmark");
  SchemaProcessor p = processor();
  const RegenerationResult first = p.regenerate_all();
  EXPECT_EQ(first.errors, std::vector<std::string>{"No bookmark schema found under schemas/report/bookmark/"});
  EXPECT_EQ(first.visuals + first.entities, 0);
  write_json(root() / "report" / "bookmark" / "2.1.0" / "schema.json", mini_bookmark());
  const RegenerationResult second = p.regenerate_all();
  EXPECT_TRUE(second.errors.empty());
  EXPECT_EQ(second.visuals, 2);
  EXPECT_EQ(first.errors, std::vector<std::string>{"No bookmark schema found under schemas/report/bookmark/"});
  EXPECT_EQ(p.stats.properties_processed, 2);
}

TEST_F(SchemaProcessorTest, EntityStepAloneCreatesItsFolderAndCountsIntoTheCurrentRecord) {
  write_mini_root(root());
  SchemaProcessor p(SchemaProcessorOptions{.schemas_dir = root(), .output_dir = out() / "a" / "b"});
  ASSERT_TRUE(p.load_schemas());
  p._errors().push_back("earlier");
  std::vector<std::string> messages;
  EXPECT_EQ(p.generate_entity_schemas([&](const std::string& m) { messages.push_back(m); }), 5);
  EXPECT_EQ(messages.front(), "Generating page.json...");
  EXPECT_EQ(p.stats.entities_generated, 5);
  EXPECT_EQ(p.stats.errors, std::vector<std::string>{"earlier"});
  EXPECT_EQ(names_in(out() / "a" / "b"), (std::vector<std::string>{"bookmark_config.json", "filter_config.json",
                                                                   "page.json", "report.json", "theme.json"}));
}

TEST_F(SchemaProcessorTest, RunFailureOutsideTheHandledOnesPropagates) {
  write_mini_root(root());
  Json theme = mini_theme();
  theme["properties"]["visualStyles"]["properties"]["lineChart"] = parse(R"({"properties": {"*": {"allOf": {"x": 1}}}})");
  write_json(root() / "theme" / "reportThemeSchema-2.152.json", theme);
  EXPECT_EQ(SchemaLoader::get_visual_schema("zzMiss")->dump(), R"({"name":"zzMiss","properties":{}})");
  write_json(core::_persistent_flattened_dir() / "zzMiss.json", parse(R"({"properties": {"c": {}}})"));
  SchemaProcessor p = processor();
  EXPECT_THROW(p.regenerate_all(), core::TypeError);
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"card.json"});
  EXPECT_EQ(p.stats.properties_processed, 1);
  // The caches were not emptied.
  EXPECT_TRUE(SchemaLoader::list_containers("zzMiss").empty());
}

// ---- the packaged visual descriptions -----------------------------------------------------------------------

TEST_F(SchemaProcessorTest, EveryKnownVisualTypeHasOneSentenceOfDescription) {
  const auto& descriptions = core::visual_descriptions();
  for (const core::VisualTextRow& row : core::VISUAL_DISPLAY_NAMES) {
    auto it = descriptions.find(row.id);
    ASSERT_NE(it, descriptions.end()) << row.id;
    EXPECT_TRUE(it->second.ends_with('.')) << row.id;
    EXPECT_EQ(std::count(it->second.begin(), it->second.end(), '.'), 1) << row.id;
  }
  EXPECT_EQ(descriptions.size(), core::VISUAL_DISPLAY_NAMES.size());
}

TEST_F(SchemaProcessorTest, BrokenDescriptionsCatalog) {
  const fs::path file = tmp_ / "data" / "core" / "visual_descriptions.json";
  struct Case {
    const char* content;
    const char* message;
  };
  for (const Case& c : {Case{"[]", "Invalid visual descriptions catalog: expected an object"},
                        Case{R"({"kpi": 1})", "Invalid visual descriptions catalog entry 'kpi': expected a string"}}) {
    write_file(file, c.content);
    core::_reset_visual_descriptions_for_testing();
    EXPECT_EQ(thrown_message<core::RuntimeError>([] { core::visual_descriptions(); }), c.message);
  }
  fs::remove(file);
  core::_reset_visual_descriptions_for_testing();
  try {
    core::visual_descriptions();
    ADD_FAILURE() << "nothing was thrown";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "Unable to load visual descriptions catalog");
    EXPECT_THROW(std::rethrow_exception(error.cause()), core::FileNotFoundError);
  }
}

// ---- Microsoft's raw schemas ---------------------------------------------------------------------------------

// A raw schema root in the processor's layout made of links into the shared
// schemas folder.
class RealSchemasTest : public SchemaProcessorTest {
protected:
  void SetUp() override {
    RAVOK_REQUIRE_SHARED("schemas");
    const fs::path shared = *ravok_test::shared_dir() / "schemas";
    theme_dir_ = shared / "powerbi-desktop-samples" / "Report Theme JSON Schema";
    report_dir_ = shared / "fabric" / "item" / "report" / "definition";
    make_root(root());
  }

  void make_root(const fs::path& at, bool link_theme = true) const {
    fs::create_directories(at);
    if (link_theme) fs::create_directory_symlink(theme_dir_, at / "theme");
    fs::create_directory_symlink(report_dir_, at / "report");
  }

  RegenerationResult regenerate(const fs::path& raw, const fs::path& into) const {
    return core::regenerate_flattened_schemas({}, {.schemas_dir = raw, .output_dir = into});
  }

  fs::path theme_dir_;
  fs::path report_dir_;
};

TEST_F(RealSchemasTest, TwoRegenerationsGiveIdenticalBytes) {
  const RegenerationResult one = regenerate(root(), out() / "one");
  const RegenerationResult two = regenerate(root(), out() / "two");
  EXPECT_TRUE(one.errors.empty()) << one.to_json().dump();
  EXPECT_EQ(one.entities, 5);
  SchemaProcessor p = processor();
  ASSERT_TRUE(p.load_schemas());
  EXPECT_EQ(one.visuals, static_cast<std::int64_t>(p.get_visual_types().size()));
  EXPECT_EQ(one.to_json(), two.to_json());
  const auto first = folder_bytes(out() / "one");
  EXPECT_EQ(first.size(), static_cast<std::size_t>(one.visuals + one.entities));
  EXPECT_TRUE(first == folder_bytes(out() / "two"));
  for (const auto& [name, bytes] : first) {
    EXPECT_EQ(bytes.back(), '}') << name;
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }))
        << name;
  }
}

TEST_F(RealSchemasTest, GeneratedFilesLoadForEveryRegistryTypeTheThemeSchemaCovers) {
  const RegenerationResult result = regenerate(root(), core::_persistent_flattened_dir());
  ASSERT_TRUE(result.errors.empty()) << result.to_json().dump();
  SchemaProcessor p = processor();
  ASSERT_TRUE(p.load_schemas());
  const std::vector<std::string> covered = p.get_visual_types();
  std::size_t checked = 0;
  for (const core::VisualType& row : core::VISUAL_TYPES_REGISTRY) {
    const std::string id(row.id);
    if (std::find(covered.begin(), covered.end(), id) == covered.end()) continue;
    ++checked;
    const auto schema = SchemaLoader::get_visual_schema(id);
    EXPECT_EQ((*schema).at("name"), id);
    EXPECT_EQ((*schema).at("description"), core::visual_descriptions().at(id)) << id;
    const std::vector<std::string> containers = SchemaLoader::list_containers(id);
    EXPECT_FALSE(containers.empty()) << id;
    std::size_t properties = 0;
    for (const std::string& container : containers) {
      for (const std::string& property : SchemaLoader::list_properties(id, container)) {
        ++properties;
        const auto record = SchemaLoader::get_property_schema(id, container, property);
        ASSERT_TRUE(record->contains("type")) << id << "." << container << "." << property;
        EXPECT_TRUE((*record).at("type").is_string());
      }
    }
    EXPECT_GT(properties, 0u) << id;
  }
  EXPECT_GE(checked, 45u);
  EXPECT_EQ(EntitySchemaLoader::get_available_entity_types(),
            (std::vector<std::string>{"page", "report", "theme", "filter_config", "bookmark_config"}));
  const auto settings = EntitySchemaLoader::get_container_properties("report", "settings");
  ASSERT_TRUE(settings->contains("exportDataMode"));
  EXPECT_EQ((*settings).at("exportDataMode").at("type"), "string");
  EXPECT_FALSE((*settings).at("exportDataMode").at("enum_values").empty());
  EXPECT_TRUE(EntitySchemaLoader::has_container("page", "background"));
  EXPECT_TRUE(EntitySchemaLoader::has_container("theme", "textClasses"));
}

TEST_F(RealSchemasTest, PackagedFlattenedSchemasAreTheGeneratorOutput) {
  const fs::path packaged = ravok_test::data_dir() / "schemas" / "flattened";
  if (!fs::is_directory(packaged)) GTEST_SKIP() << "the build did not generate " << packaged;
  const RegenerationResult result = regenerate(root(), out());
  ASSERT_TRUE(result.errors.empty());
  for (const auto& [name, bytes] : folder_bytes(out())) {
    ASSERT_TRUE(fs::exists(packaged / name)) << name;
    EXPECT_TRUE(read_file(packaged / name) == bytes) << name;
  }
}

// Restores the file-size limit and the signal it raises when it ends.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// Prefixes every "title" text, so that a run writes other bytes.
void change_titles(Json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (key == "title" && member.is_string()) member = "Changed " + member.get<std::string>();
      else change_titles(member);
    }
  } else if (value.is_array()) {
    for (Json& element : value) change_titles(element);
  }
}

TEST_F(RealSchemasTest, RunInterruptedMidwayLeavesEveryFileWhole) {
  // The second run writes other content: every title is changed.
  const fs::path changed_root = tmp_ / "raw-changed";
  make_root(changed_root, /*link_theme=*/false);
  Json theme = core::read_json_file(theme_dir_ / "reportThemeSchema-2.152.json");
  change_titles(theme);
  write_json(changed_root / "theme" / "reportThemeSchema-2.152.json", theme);

  ASSERT_TRUE(regenerate(root(), out()).errors.empty());
  const auto old_bytes = folder_bytes(out());
  ASSERT_TRUE(regenerate(changed_root, tmp_ / "expected").errors.empty());
  const auto new_bytes = folder_bytes(tmp_ / "expected");

  SchemaProcessor p(SchemaProcessorOptions{.schemas_dir = changed_root, .output_dir = out()});
  ASSERT_TRUE(p.load_schemas());
  std::vector<std::string> ids = p.get_visual_types();
  std::sort(ids.begin(), ids.end());
  // The limit lets the first files through and stops a later, larger one
  // partway through its write.
  std::size_t limit = new_bytes.at(ids[0] + ".json").size();
  std::size_t failing = 0;
  for (std::size_t i = 1; i < ids.size() && failing == 0; ++i) {
    const std::size_t size = new_bytes.at(ids[i] + ".json").size();
    if (size > limit) failing = i;
    else limit = std::max(limit, size);
  }
  ASSERT_GT(failing, 0u);
  ASSERT_TRUE(old_bytes.at(ids[failing] + ".json") != new_bytes.at(ids[failing] + ".json"));

  {
    FileSizeLimit guard(limit);
    try {
      core::regenerate_flattened_schemas({}, {.schemas_dir = changed_root, .output_dir = out()});
      ADD_FAILURE() << "the run was not interrupted";
    } catch (const core::OSError& error) {
      EXPECT_EQ(error.errno_value(), EFBIG) << error.what();
    }
  }
  EXPECT_EQ(names_in(out()), names_in(tmp_ / "expected"));
  for (const auto& [name, bytes] : folder_bytes(out())) {
    EXPECT_TRUE(bytes == old_bytes.at(name) || bytes == new_bytes.at(name)) << name;
    EXPECT_NO_THROW(core::read_json_file(out() / name)) << name;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string name = ids[i] + ".json";
    EXPECT_TRUE(read_file(out() / name) == (i < failing ? new_bytes.at(name) : old_bytes.at(name))) << name;
  }
  EXPECT_TRUE(read_file(out() / "theme.json") == old_bytes.at("theme.json"));
}

}  // namespace
