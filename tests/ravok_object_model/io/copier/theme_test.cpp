// Finding a report's theme and installing theme content as another report's
// registered custom theme.

#include <gtest/gtest.h>

#include <regex>

#include "copier_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using namespace copier_fixture;
using ravok_object_model::Json;
using ravok_object_model::io::copier::CopyResult;
using ravok_test::expect_throw_msg;
using ravok_test::TempDir;


/// The items of the first "RegisteredResources" package of a report.json.
Json registered_items(const Json& report) {
  for (const Json& package : report.at("resourcePackages"))
    if (package.value("type", "") == "RegisteredResources") return package.at("items");
  return Json();
}

Json custom_theme_items(const Json& report) {
  Json themes = Json::array();
  for (const Json& item : registered_items(report))
    if (item.value("type", "") == "CustomTheme") themes.push_back(item);
  return themes;
}

bool is_theme_file_name(const std::string& name, const std::string& prefix) {
  return std::regex_match(name, std::regex(prefix + "[0-9a-f]{16}\\.json"));
}

TEST(ThemeCorpus, BuiltInThemeOfOneReportBecomesTheOnlyCustomThemeOfAnother) {
  RAVOK_REQUIRE_SHARED(kReport01);
  RAVOK_REQUIRE_SHARED(kSales);
  TempDir tmp;
  const fs::path source = copy_of(kReport01, tmp / "RP_Report01.Report");
  const fs::path target = copy_of(kSales, tmp / "Sales.Report");
  const Json before = read(target / "definition" / "report.json");

  const auto [content, file_name] = ReportCopier::extract_theme(source);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(file_name, "Temperature.json");
  EXPECT_EQ(*content, read(source / "StaticResources" / "SharedResources" / "BuiltInThemes" / "Temperature.json"));

  const CopyResult first = ReportCopier::copy_theme(source, target);
  EXPECT_TRUE(is_theme_file_name(first.new_id, "RP_Report01")) << first.new_id;
  EXPECT_EQ(first.source_name, "RP_Report01");
  EXPECT_EQ(first.artifact_type, "theme");
  const fs::path registered = target / "StaticResources" / "RegisteredResources";
  Json written = read(registered / first.new_id);
  EXPECT_EQ(written.at("name"), content->at("name"));

  const CopyResult second = ReportCopier::copy_theme(source, target);
  EXPECT_NE(second.new_id, first.new_id);
  EXPECT_TRUE(fs::exists(registered / first.new_id));
  EXPECT_TRUE(fs::exists(registered / second.new_id));

  const Json after = read(target / "definition" / "report.json");
  EXPECT_EQ(after.at("themeCollection").at("baseTheme"), before.at("themeCollection").at("baseTheme"));
  EXPECT_EQ(after.at("themeCollection").at("customTheme").at("name"), second.new_id);
  EXPECT_EQ(after.at("themeCollection").at("customTheme").at("type"), "RegisteredResources");
  EXPECT_EQ(custom_theme_items(after),
            Json::array({{{"name", second.new_id}, {"path", second.new_id}, {"type", "CustomTheme"}}}));
  // The image the target registered keeps its registration.
  bool image_kept = false;
  for (const Json& item : registered_items(after)) image_kept = image_kept || item.value("type", "") == "Image";
  EXPECT_TRUE(image_kept);
}

TEST(ExtractTheme, FindsTheThemeTheReportUses) {
  struct Case {
    const char* what;
    const char* collection;  // themeCollection, or nullptr for no report.json
    std::vector<const char*> files;
    const char* expected_file;  // nullptr: nothing found
    const char* expected_from;  // the file whose content is returned
  };
  const Case cases[] = {
      {"no report.json", nullptr, {}, nullptr, nullptr},
      {"no themeCollection", "", {}, nullptr, nullptr},
      {"custom name with .json", R"({"customTheme": {"name": "MyTheme.json", "type": "RegisteredResources"}})",
       {"RegisteredResources/MyTheme.json"}, "MyTheme.json", "RegisteredResources/MyTheme.json"},
      {"custom name without .json", R"({"customTheme": {"name": "MyTheme", "type": "RegisteredResources"}})",
       {"RegisteredResources/MyTheme.json"}, "MyTheme.json", "RegisteredResources/MyTheme.json"},
      {"registered file wins whatever the type", R"({"customTheme": {"name": "T", "type": "SharedResources"}})",
       {"RegisteredResources/T.json", "SharedResources/BuiltInThemes/T.json"}, "T.json", "RegisteredResources/T.json"},
      {"built-in custom theme", R"({"customTheme": {"name": "T", "type": "SharedResources"}})",
       {"SharedResources/BuiltInThemes/T.json"}, "T.json", "SharedResources/BuiltInThemes/T.json"},
      {"registered type does not look among built-ins",
       R"({"customTheme": {"name": "T", "type": "RegisteredResources"}, "baseTheme": {"name": "B"}})",
       {"SharedResources/BuiltInThemes/T.json", "SharedResources/BaseThemes/B.json"}, "B.json",
       "SharedResources/BaseThemes/B.json"},
      {"empty custom name hides the base theme", R"({"customTheme": {"name": ""}, "baseTheme": {"name": "B"}})",
       {"SharedResources/BaseThemes/B.json"}, nullptr, nullptr},
      {"base theme only among built-ins", R"({"baseTheme": {"name": "B"}})",
       {"SharedResources/BuiltInThemes/B.json"}, "B.json", "SharedResources/BuiltInThemes/B.json"},
      {"base theme file missing", R"({"baseTheme": {"name": "B"}})", {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path report = tmp / "R.Report";
    fs::create_directories(report);
    if (c.collection != nullptr) {
      Json document = {{"$schema", "x"}};
      if (*c.collection != '\0') document["themeCollection"] = Json::parse(c.collection);
      put(report / "definition" / "report.json", document);
    }
    for (const char* file : c.files) put(report / "StaticResources" / file, Json{{"from", file}});
    const auto [content, file_name] = ReportCopier::extract_theme(report);
    if (c.expected_file == nullptr) {
      EXPECT_FALSE(content.has_value());
      EXPECT_FALSE(file_name.has_value());
    } else {
      EXPECT_EQ(file_name, c.expected_file);
      EXPECT_EQ(content, (Json{{"from", c.expected_from}}));
    }
  }
}

TEST(ExtractTheme, RefusesThemeNamesThatLeaveTheFolder) {
  TempDir tmp;
  put(tmp / "R.Report" / "definition" / "report.json", R"({"themeCollection": {"customTheme": {"name": "../x"}}})");
  expect_throw_msg<core::ValueError>([&] { ReportCopier::extract_theme(tmp / "R.Report"); },
                                     "theme name contains filesystem-unsafe characters: '../x'");
}

TEST(CleanThemeContent, KeepsOnlyWebSchemaAddresses) {
  struct Case {
    const char* schema;
    bool kept;
  };
  const Case cases[] = {{R"("theme.schema.json")", false}, {R"("")", false},          {"null", false},
                        {"3", false},                      {R"("http://a/b")", true}, {R"("https://a/b")", true},
                        {R"("HTTPS://a/b")", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    Json theme = {{"name", "T"}, {"$schema", Json::parse(c.schema)}};
    Json& cleaned = ReportCopier::_clean_theme_content(theme);
    EXPECT_EQ(&cleaned, &theme);
    EXPECT_EQ(theme.contains("$schema"), c.kept);
    EXPECT_EQ(theme.at("name"), "T");
  }
  Json list = Json::array({1});
  EXPECT_EQ(ReportCopier::_clean_theme_content(list), Json::array({1}));
}

class ApplyTheme : public ::testing::Test {
protected:
  TempDir tmp_;
  fs::path report_ = tmp_ / "T.Report";
  fs::path report_json_ = report_ / "definition" / "report.json";
  fs::path registered_ = report_ / "StaticResources" / "RegisteredResources";
};

TEST_F(ApplyTheme, AddsBaseAndCustomThemeToAReportWithoutThemes) {
  put(report_json_, R"({"$schema": "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/report/1.0.0/schema.json"})");
  const Json theme = {{"name", "Blue"}, {"$schema", "local.json"}};
  const CopyResult result = ReportCopier::apply_theme(theme, report_, " Sales\tBlue ");
  EXPECT_TRUE(is_theme_file_name(result.new_id, "SalesBlue")) << result.new_id;
  EXPECT_EQ(result, (CopyResult{.success = true, .new_id = result.new_id, .artifact_type = "theme",
                                .source_name = "SalesBlue"}));
  EXPECT_EQ(theme.at("$schema"), "local.json");  // the caller's content is not changed
  EXPECT_EQ(read(registered_ / result.new_id), (Json{{"name", "Blue"}}));

  const Json report = read(report_json_);
  const Json& collection = report.at("themeCollection");
  EXPECT_EQ(collection.at("baseTheme").at("name"), "CY24SU10");
  EXPECT_EQ(collection.at("baseTheme").at("type"), "SharedResources");
  EXPECT_EQ(collection.at("customTheme").at("type"), "RegisteredResources");
  EXPECT_EQ(collection.at("customTheme").at("reportVersionAtImport"),
            collection.at("baseTheme").at("reportVersionAtImport"));
  EXPECT_EQ(report.at("resourcePackages"),
            Json::parse(R"([{"name": "RegisteredResources", "type": "RegisteredResources", "items": [{"name": ")" +
                        result.new_id + R"(", "path": ")" + result.new_id + R"(", "type": "CustomTheme"}]}])"));
}

TEST_F(ApplyTheme, KeepsTheBaseThemeAndOtherItemsAndDropsOlderThemeItems) {
  put(report_json_, R"({"themeCollection": {"baseTheme": {"name": "CY23SU04", "reportVersionAtImport": "5.1",
      "type": "SharedResources"}}, "resourcePackages": [{"name": "SharedResources", "type": "SharedResources",
      "items": []}, {"name": "Mine", "type": "RegisteredResources", "items": [{"name": "old.json", "path": "old.json",
      "type": "CustomTheme"}, "stray", {"name": "logo.png", "path": "logo.png", "type": "Image"}]}]})");
  const CopyResult first = ReportCopier::apply_theme(Json{{"name", "A"}}, report_, "A");
  const CopyResult second = ReportCopier::apply_theme(Json{{"name", "A"}}, report_, "A");
  EXPECT_NE(first.new_id, second.new_id);
  EXPECT_TRUE(fs::exists(registered_ / first.new_id));
  EXPECT_TRUE(fs::exists(registered_ / second.new_id));

  const Json report = read(report_json_);
  EXPECT_EQ(report.at("themeCollection").at("baseTheme"),
            Json::parse(R"({"name": "CY23SU04", "reportVersionAtImport": "5.1", "type": "SharedResources"})"));
  EXPECT_EQ(report.at("resourcePackages").at(1).at("name"), "Mine");
  EXPECT_EQ(report.at("resourcePackages").at(1).at("items"),
            Json::parse(R"([{"name": "logo.png", "path": "logo.png", "type": "Image"}, {"name": ")" + second.new_id +
                        R"(", "path": ")" + second.new_id + R"(", "type": "CustomTheme"}])"));
}

TEST_F(ApplyTheme, ARefusedApplyWritesNothing) {
  struct Case {
    const char* what;
    const char* report;  // nullptr: no report.json
    const char* name;
    const char* message;
    bool not_found;
  };
  const Case cases[] = {
      {"no report.json", nullptr, "T", nullptr, true},
      {"blank name", "{}", " \t", "theme_name must be a non-empty string", false},
      {"name with a separator", "{}", "a/b", "theme_name contains filesystem-unsafe characters: 'a/b'", false},
      {"themeCollection a list", R"({"themeCollection": []})", "T",
       "target report.json themeCollection must be an object", false},
      {"baseTheme a text", R"({"themeCollection": {"baseTheme": "CY24SU10"}})", "T",
       "target report.json themeCollection.baseTheme must be an object", false},
      {"resourcePackages an object", R"({"resourcePackages": {}})", "T",
       "target report.json resourcePackages must be a list", false},
      {"package a text", R"({"resourcePackages": ["RegisteredResources"]})", "T",
       "target report.json resourcePackages[0] must be an object", false},
      {"report.json a list", "[]", "T", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path report = tmp / "T.Report";
    fs::create_directories(report / "definition");
    if (c.report != nullptr) ravok_test::write_file(report / "definition" / "report.json", c.report);
    const auto before = files(report);
    const std::string message =
        c.not_found ? "report.json not found in " + report.string()
        : *c.message == '\0' ? "target report.json must contain a JSON object: " +
                                   (report / "definition" / "report.json").string()
                             : c.message;
    if (c.not_found) {
      expect_throw_msg<core::FileNotFoundError>([&] { ReportCopier::apply_theme(Json::object(), report, c.name); },
                                                message);
    } else {
      expect_throw_msg<core::ValueError>([&] { ReportCopier::apply_theme(Json::object(), report, c.name); }, message);
    }
    EXPECT_EQ(files(report), before);
    EXPECT_FALSE(fs::exists(report / "StaticResources" / "RegisteredResources"));
  }
}

TEST(CopyTheme, NamesTheThemeAfterTheSourceFolderOrTheGivenName) {
  TempDir tmp;
  const fs::path source = tmp / "Sales Report.Report";
  put(source / "definition" / "report.json", R"({"themeCollection": {"baseTheme": {"name": "B"}}})");
  put(source / "StaticResources" / "SharedResources" / "BaseThemes" / "B.json", R"({"dataColors": ["#000000"]})");
  const fs::path target = tmp / "T.Report";
  put(target / "definition" / "report.json", R"({"themeCollection": {"baseTheme": {"name": "Keep"}}})");
  const fs::path registered = target / "StaticResources" / "RegisteredResources";

  const CopyResult derived = ReportCopier::copy_theme(source, target);
  EXPECT_EQ(derived.source_name, "SalesReport");
  EXPECT_TRUE(is_theme_file_name(derived.new_id, "SalesReport"));
  EXPECT_EQ(read(registered / derived.new_id), Json::parse(R"({"dataColors": ["#000000"], "name": "SalesReport"})"));

  const CopyResult given = ReportCopier::copy_theme(source, target, "My Theme");
  EXPECT_EQ(given.source_name, "MyTheme");
  EXPECT_TRUE(is_theme_file_name(given.new_id, "MyTheme"));
  EXPECT_EQ(read(registered / given.new_id).at("name"), "My Theme");
  EXPECT_EQ(read(target / "definition" / "report.json").at("themeCollection").at("baseTheme"),
            Json::parse(R"({"name": "Keep"})"));

  // A theme that names itself keeps its name.
  put(source / "StaticResources" / "SharedResources" / "BaseThemes" / "B.json", R"({"name": "Own"})");
  const CopyResult own = ReportCopier::copy_theme(source, target, "Other");
  EXPECT_EQ(read(registered / own.new_id), (Json{{"name", "Own"}}));
}

TEST(CopyTheme, RefusesASourceWithoutATheme) {
  TempDir tmp;
  const fs::path target = tmp / "T.Report";
  put(target / "definition" / "report.json", "{}");
  const auto before = files(target);
  for (const char* collection : {"", R"({"baseTheme": {"name": "B"}})"}) {
    SCOPED_TRACE(collection);
    const fs::path source = tmp / "S.Report";
    fs::remove_all(source);
    fs::create_directories(source);
    if (*collection != '\0') {
      put(source / "definition" / "report.json", Json{{"themeCollection", Json::parse(collection)}});
      put(source / "StaticResources" / "SharedResources" / "BaseThemes" / "B.json", "{}");
    }
    expect_throw_msg<core::FileNotFoundError>([&] { ReportCopier::copy_theme(source, target); },
                                              "No theme found in source report");
  }
  EXPECT_EQ(files(target), before);
}

}  // namespace
