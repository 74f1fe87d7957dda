#include "ravok/core/templates/reports.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/report.hpp"
#include "templates_fixture.hpp"

namespace ravok_test {
namespace {

namespace reports = ravok::core::templates::reports;
namespace rom = ravok_object_model::core;

using ReportTemplatesTest = TemplatesTest;

const fs::path kWorkshopReport = "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report";

/// The smallest report folder the structural check accepts.
void write_report_folder(const fs::path& dir, const Json& report = Json{{"displayName", "Old"}, {"x", 1}}) {
  write_file(dir / "definition.pbir", "{}");
  write_json(dir / "definition" / "report.json", report);
  write_json(dir / "definition" / "pages" / "p1" / "page.json", Json{{"name", "p1"}});
}

TEST_F(ReportTemplatesTest, WorkshopReportBecomesANewReport) {
  RAVOK_REQUIRE_SHARED(kWorkshopReport);
  const fs::path source = tmp_ / "Sales.Report";
  fs::copy(*shared_dir() / kWorkshopReport, source, fs::copy_options::recursive);
  reports::add_template("sales", source);
  const auto rows = reports::list_templates();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Json(rows[0]).dump(),
            Json::array({"sales", "sales report template", "Unknown", "general", 5, nullptr, rows[0][6]}).dump());
  EXPECT_TRUE(reports::validate_template(*reports::get_template("sales")).first);

  const fs::path target = tmp_ / "out" / "New.Report";
  reports::apply_template_to_report("sales", target, "New");
  EXPECT_EQ(snapshot(target).size(), snapshot(source).size());
  const auto [valid, messages] = reports::validate_template(target);
  EXPECT_TRUE(valid) << testing::PrintToString(messages);
  auto loaded = ravok_object_model::Report::load(target.string());
  EXPECT_EQ(loaded->pages().size(), 5u);
}

TEST_F(ReportTemplatesTest, ApplyReplacesTheFolderAndRenamesOnlyWhereNamed) {
  write_report_folder(tmp_ / "named");
  write_report_folder(tmp_ / "plain", Json{{"x", 1}});
  reports::add_template("named", tmp_ / "named");
  reports::add_template("plain", tmp_ / "plain");

  write_file(tmp_ / "target" / "definition" / "pages" / "old" / "page.json", "{}");
  reports::apply_template_to_report("named", tmp_ / "target", "Fresh");
  EXPECT_FALSE(fs::exists(tmp_ / "target" / "definition" / "pages" / "old"));
  EXPECT_EQ(read_json_file(tmp_ / "target" / "definition" / "report.json").dump(),
            (Json{{"displayName", "Fresh"}, {"x", 1}}).dump());

  reports::apply_template_to_report("plain", tmp_ / "target", "Fresh");
  EXPECT_EQ(read_file(tmp_ / "target" / "definition" / "report.json"), "{\n  \"x\": 1\n}");
  auto files = snapshot(tmp_ / "target");
  files.erase("definition/report.json");
  for (const auto& [rel, content] : files) EXPECT_EQ(content.find("Fresh"), std::string::npos) << rel;

  const auto before = snapshot(tmp_ / "target");
  expect_throw_msg<rom::ValueError>([&] { reports::apply_template_to_report("nope", tmp_ / "target", "X"); },
                                    "Template 'nope' not found");
  write_file(tmp_ / "outside.txt", "x");
  fs::create_symlink(tmp_ / "outside.txt", library("reports") / "named" / "link.txt");
  EXPECT_THROW(reports::apply_template_to_report("named", tmp_ / "target", "X"), rom::ValueError);
  EXPECT_EQ(snapshot(tmp_ / "target"), before);
}

TEST_F(ReportTemplatesTest, MetadataOfAddTemplate) {
  write_report_folder(tmp_ / "r");
  write_file(tmp_ / "r" / "definition" / "pages" / "pages.json", "{}");
  fs::create_directories(tmp_ / "r" / "definition" / "themes" / "first");
  fs::create_directories(tmp_ / "r" / "definition" / "themes" / "second");
  std::string first_listed;
  for (const auto& entry : fs::directory_iterator(tmp_ / "r" / "definition" / "themes")) {
    first_listed = entry.path().filename().string();
    break;
  }
  reports::add_template("t", tmp_ / "r", {.texts = {.description = "Mine", .author = "Ann", .category = "kpi"}});
  Json entry = reports::load_manifest()["templates"]["t"];
  EXPECT_EQ(entry["page_count"], 1);
  EXPECT_EQ(entry["theme"], first_listed);

  write_report_folder(tmp_ / "r2");
  write_json(tmp_ / "r2" / "definition" / "pages" / "p2" / "page.json", Json::object());
  reports::add_template("t", tmp_ / "r2", {.overwrite = true});
  entry = reports::load_manifest()["templates"]["t"];
  std::vector<std::string> keys;
  for (const auto& [key, _] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "author", "category", "page_count", "theme", "updated"}));
  EXPECT_EQ(entry["description"], "Mine");
  EXPECT_EQ(entry["author"], "Ann");
  EXPECT_EQ(entry["category"], "kpi");
  EXPECT_EQ(entry["page_count"], 2);
  EXPECT_TRUE(entry["theme"].is_null());
  EXPECT_TRUE(reports::list_templates()[0][5].is_null());

  reports::add_template("t", tmp_ / "r2", {.page_count = 0, .overwrite = true});
  EXPECT_EQ(reports::load_manifest()["templates"]["t"]["page_count"], 0);
  expect_throw_msg<rom::FileExistsError>([&] { reports::add_template("t", tmp_ / "r"); },
                                         "Template 't' already exists. Use overwrite=True to replace.");
}

TEST_F(ReportTemplatesTest, ValidateTemplateCases) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> build;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"pbir only", [](const fs::path& d) { write_file(d / "definition.pbir", "{}"); },
       {"Missing definition directory"}},
      {"bare definition",
       [](const fs::path& d) { fs::create_directories(d / "definition" / "pages"); },
       {"Missing definition/report.json", "No pages found in template", "Missing definition.pbir"}},
      {"no pages folder",
       [](const fs::path& d) {
         write_report_folder(d);
         fs::remove_all(d / "definition" / "pages");
       },
       {"Missing definition/pages directory"}},
      {"page without page.json",
       [](const fs::path& d) {
         write_report_folder(d);
         fs::create_directories(d / "definition" / "pages" / "p2");
       },
       {"Missing page.json in p2"}},
      {"valid", [](const fs::path& d) { write_report_folder(d); }, {}},
  };
  for (const auto& c : cases) {
    const fs::path dir = tmp_ / c.name;
    c.build(dir);
    const auto [valid, messages] = reports::validate_template(dir);
    EXPECT_EQ(valid, c.messages.empty()) << c.name;
    EXPECT_EQ(messages, c.messages) << c.name;
  }
  for (const std::string text : {"{\"a\": ", "{\"a\": NaN}"}) {
    const fs::path dir = tmp_ / "bad";
    fs::remove_all(dir);
    write_report_folder(dir);
    fs::remove(dir / "definition.pbir");
    write_file(dir / "definition" / "report.json", text);
    const auto [valid, messages] = reports::validate_template(dir);
    EXPECT_FALSE(valid);
    ASSERT_EQ(messages.size(), 2u) << text;
    EXPECT_TRUE(messages[0].starts_with("Invalid JSON in report.json: ")) << messages[0];
    EXPECT_EQ(messages[1], "Missing definition.pbir");
  }
  EXPECT_TRUE(reports::validate_template(tmp_ / "bad").second[0].starts_with(
      "Invalid JSON in report.json: NaN is not valid JSON"));
}

}  // namespace
}  // namespace ravok_test
