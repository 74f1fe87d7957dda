#include "ravok/core/templates/pages.hpp"

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/validation.hpp"
#include "templates_fixture.hpp"

namespace ravok_test {
namespace {

namespace pages = ravok::core::templates::pages;
namespace rom = ravok_object_model::core;

using PageTemplatesTest = TemplatesTest;

const fs::path kWorkshopReport = "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report";

std::vector<std::string> run_values(const Json& visual) {
  std::vector<std::string> values;
  for (const auto& general : visual["visual"]["objects"]["general"])
    for (const auto& paragraph : general["properties"]["paragraphs"])
      for (const auto& run : paragraph["textRuns"]) values.push_back(run["value"]);
  return values;
}

TEST_F(PageTemplatesTest, WorkshopPageAppliedToAnotherPage) {
  RAVOK_REQUIRE_SHARED(kWorkshopReport);
  const fs::path report = tmp_ / "Sales.Report";
  fs::copy(*shared_dir() / kWorkshopReport, report, fs::copy_options::recursive);
  const fs::path pages_dir = report / "definition" / "pages";
  const fs::path source = pages_dir / "ReportSection8a2d1e93c8442763827c";
  const fs::path title_file = source / "visuals" / "0d3e7e800d157447d967" / "visual.json";
  Json title = read_json_file(title_file);
  const std::string original_run = run_values(title).at(0);
  auto& runs = title["visual"]["objects"]["general"][0]["properties"]["paragraphs"][0]["textRuns"];
  runs.push_back({{"value", "Page Title"}});
  write_json(title_file, title);

  pages::add_template("workshop", source, {.texts = {.description = "From the workshop"}});
  const fs::path stored = *pages::get_template("workshop");
  const auto rows = pages::list_templates();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "From the workshop");
  EXPECT_EQ(rows[0][4], pages::_count_visuals(source));

  const fs::path target = pages_dir / "ReportSection6687c48ea8a9b7740002";
  write_file(target / "stray.txt", "left over");
  pages::apply_template_to_page("workshop", target, "Sales Overview");

  auto expected = snapshot(stored);
  auto actual = snapshot(target);
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [rel, content] : expected) {
    ASSERT_TRUE(actual.contains(rel)) << rel;
    if (rel == "page.json" || rel.find("0d3e7e800d157447d967") != std::string::npos) continue;
    if (Json::parse(content)["visual"].value("visualType", "") == "textbox") continue;
    EXPECT_EQ(actual[rel], content) << rel;
  }
  const Json page = read_json_file(target / "page.json");
  EXPECT_EQ(page["displayName"], "Sales Overview");
  EXPECT_EQ(page["name"], "ReportSection6687c48ea8a9b7740002");
  EXPECT_EQ(run_values(read_json_file(target / "visuals" / "0d3e7e800d157447d967" / "visual.json")),
            (std::vector<std::string>{original_run, "Sales Overview"}));
}

TEST_F(PageTemplatesTest, OnlyExactPlaceholderRunsOfTextboxesChange) {
  write_page(tmp_ / "src", {{"title", text_visual("textbox", {"Page Title", "page title", " Page Title", "Page Title!",
                                                              "Page Title"})},
                            {"card", text_visual("card", {"Page Title"})},
                            {"broken", Json::object()}});
  write_file(tmp_ / "src" / "visuals" / "broken" / "visual.json", "{not json");
  write_file(tmp_ / "src" / "visuals" / "loose.txt", "file");
  fs::create_directories(tmp_ / "src" / "visuals" / "empty");
  pages::add_template("t", tmp_ / "src");
  pages::apply_template_to_page("t", tmp_ / "Page1", "Sales");
  EXPECT_EQ(run_values(read_json_file(tmp_ / "Page1" / "visuals" / "title" / "visual.json")),
            (std::vector<std::string>{"Sales", "page title", " Page Title", "Page Title!", "Sales"}));
  for (const std::string rel : {"visuals/card/visual.json", "visuals/broken/visual.json"})
    EXPECT_EQ(read_file(tmp_ / "Page1" / rel), read_file(tmp_ / "src" / rel)) << rel;
  EXPECT_TRUE(fs::is_directory(tmp_ / "Page1" / "visuals" / "empty"));
  EXPECT_EQ(read_json_file(tmp_ / "Page1" / "page.json"),
            (Json{{"name", "Page1"}, {"displayName", "Sales"}}));
}

TEST_F(PageTemplatesTest, TemplateWithoutPageOrVisualsStillCopies) {
  write_file(tmp_ / "bare" / "notes.txt", "n");
  pages::add_template("bare", tmp_ / "bare");
  write_file(tmp_ / "target" / "page.json", "{}");
  pages::apply_template_to_page("bare", tmp_ / "target/", "X");
  EXPECT_EQ(snapshot(tmp_ / "target"), snapshot(tmp_ / "bare"));
}

TEST_F(PageTemplatesTest, FailuresLeaveTheTargetAsItWas) {
  write_page(tmp_ / "target", {{"v", text_visual("textbox", {"Page Title"})}});
  const auto before = snapshot(tmp_ / "target");
  expect_throw_msg<rom::ValueError>([&] { pages::apply_template_to_page("nope", tmp_ / "target", "X"); },
                                    "Template 'nope' not found");
  // A template whose copy fails part-way: a link leading out of it.
  write_page(tmp_ / "src", {{"v", text_visual("textbox", {"Page Title"})}});
  pages::add_template("t", tmp_ / "src");
  write_file(tmp_ / "outside.json", "{}");
  fs::create_symlink(tmp_ / "outside.json", library("pages") / "t" / "visuals" / "v" / "extra.json");
  EXPECT_THROW(pages::apply_template_to_page("t", tmp_ / "target", "X"), rom::ValueError);
  EXPECT_EQ(snapshot(tmp_ / "target"), before);
  for (const auto& entry : fs::directory_iterator(tmp_.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(PageTemplatesTest, AddAgainKeepsTextsRecountsAndDefaultsEmptyOnes) {
  write_page(tmp_ / "one", {{"a", text_visual("card", {})}});
  write_page(tmp_ / "two", {{"a", text_visual("card", {})}, {"b", text_visual("card", {})}});
  fs::create_directories(tmp_ / "two" / "visuals" / "no_json");
  pages::add_template("t", tmp_ / "one", {.texts = {.description = "First", .author = "Ann", .category = "kpi"}});
  expect_throw_msg<rom::FileExistsError>([&] { pages::add_template("t", tmp_ / "two"); },
                                         "Template 't' already exists. Use overwrite=True to replace.");
  pages::add_template("t", tmp_ / "two", {.overwrite = true});
  Json entry = pages::load_manifest()["templates"]["t"];
  EXPECT_EQ(entry["description"], "First");
  EXPECT_EQ(entry["author"], "Ann");
  EXPECT_EQ(entry["category"], "kpi");
  EXPECT_EQ(entry["visual_count"], 3);
  EXPECT_EQ(entry["updated"].get<std::string>().substr(10, 1), "T");

  pages::add_template("t", tmp_ / "one", {.texts = {.description = ""}, .visual_count = 9, .overwrite = true});
  entry = pages::load_manifest()["templates"]["t"];
  EXPECT_EQ(entry["description"], "t page template");
  EXPECT_EQ(entry["visual_count"], 9);
  std::vector<std::string> keys;
  for (const auto& [key, _] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "author", "category", "visual_count", "updated"}));
}

TEST_F(PageTemplatesTest, ValidateTemplateCases) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> build;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"empty", [](const fs::path& d) { fs::create_directories(d); }, {"Missing page.json", "Missing visuals directory"}},
      {"files only",
       [](const fs::path& d) {
         write_file(d / "page.json", "{}");
         write_file(d / "visuals" / "x.json", "{}");
       },
       {"No visuals found in template"}},
      {"one without visual.json",
       [](const fs::path& d) {
         write_file(d / "visuals" / "a" / "visual.json", "not even json");
         fs::create_directories(d / "visuals" / "b");
       },
       {"Missing page.json", "Missing visual.json in b"}},
      {"valid", [](const fs::path& d) { write_page(d, {{"a", Json::object()}}); }, {}},
  };
  for (const auto& c : cases) {
    const fs::path dir = tmp_ / c.name;
    c.build(dir);
    const auto [valid, messages] = pages::validate_template(dir);
    EXPECT_EQ(valid, c.messages.empty()) << c.name;
    EXPECT_EQ(messages, c.messages) << c.name;
  }
  EXPECT_EQ(pages::_count_visuals(tmp_ / "one without visual.json"), 2);
  EXPECT_EQ(pages::_count_visuals(tmp_ / "empty"), 0);
  EXPECT_TRUE(pages::list_templates().empty());
}

TEST_F(PageTemplatesTest, BuiltInTemplatesSeedValidateAndApply) {
  const fs::path bundled = pages::get_bundled_templates_dir();
  const std::vector<std::string> names = {"executive-dashboard", "metrics-grid", "detail-table", "comparison-split",
                                          "single-focus"};
  pages::initialize_builtin_templates(console());
  EXPECT_TRUE(printed().starts_with("Initialized page templates: ")) << printed();
  for (const auto& name : names) {
    const auto [valid, messages] = pages::validate_template(bundled / name);
    EXPECT_TRUE(valid) << name << ": " << testing::PrintToString(messages);
    bool has_title = false;
    for (const auto& entry : fs::directory_iterator(bundled / name / "visuals")) {
      const Json visual = read_json_file(entry.path() / "visual.json");
      if (visual["visual"]["visualType"] != "textbox") continue;
      for (const auto& value : run_values(visual)) has_title = has_title || value == "Page Title";
    }
    EXPECT_TRUE(has_title) << name;
    ASSERT_TRUE(pages::get_template(name)) << name;
    const Json entry = pages::load_manifest()["templates"][name];
    EXPECT_EQ(entry["visual_count"], pages::_count_visuals(bundled / name)) << name;
  }
}

TEST_F(PageTemplatesTest, BuiltInTemplatesLeaveValidPagesInACorpusReport) {
  RAVOK_REQUIRE_SHARED(kWorkshopReport);
  if (!fs::exists(rom::data_dir() / "schemas" / "report" / "report"))
    GTEST_SKIP() << "the built-in report schemas are not built";
  pages::initialize_builtin_templates(console());
  const std::vector<std::string> names = {"executive-dashboard", "metrics-grid", "detail-table", "comparison-split",
                                          "single-focus"};
  for (const auto& name : names) {
    const fs::path report = tmp_ / (name + ".Report");
    fs::copy(*shared_dir() / kWorkshopReport, report, fs::copy_options::recursive);
    const fs::path page = report / "definition" / "pages" / "ReportSection6687c48ea8a9b7740002";
    pages::apply_template_to_page(name, page, "From " + name);
    int checked = 0;
    for (const auto& file : ravok_object_model::validate_report_files(report)) {
      if (!file.relative_path.starts_with("definition/pages/ReportSection6687c48ea8a9b7740002/")) continue;
      ++checked;
      EXPECT_FALSE(file.error) << name << " " << file.relative_path << ": " << file.error.value_or("");
      EXPECT_TRUE(file.result && !file.result->has_errors())
          << name << " " << file.relative_path << ": " << (file.result ? file.result->formatted_error_message() : "");
    }
    EXPECT_EQ(checked, 1 + pages::_count_visuals(page)) << name;
    auto loaded = ravok_object_model::Report::load(report.string());
    EXPECT_EQ(loaded->get_page("From " + name)->name(), "ReportSection6687c48ea8a9b7740002") << name;
  }
}

}  // namespace
}  // namespace ravok_test
