#include <gtest/gtest.h>

#include <functional>

#include "copier_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using namespace ravok_object_model::io::copier;
using namespace copier_fixture;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

class CopyVisual : public ::testing::Test {
protected:
  void SetUp() override {
    write_source_report(source);
    write_target_report(target);
  }
  /// Takes the member "v1" out of its group, so it may land on any page.
  void ungroup_member() {
    Json visual = read(p1 / "visuals" / "A_vis" / "visual.json");
    visual.erase("parentGroupName");
    put(p1 / "visuals" / "A_vis" / "visual.json", visual);
  }
  /// Makes "v1" show a second registered image, in folders of its own.
  void add_second_image() {
    Json report = read(source / "definition" / "report.json");
    report["resourcePackages"][0]["items"].push_back(
        Json::parse(R"({"name": "bg.png", "path": "art/deep/bg.png", "type": "Image"})"));
    put(source / "definition" / "report.json", report);
    write_file(source / "StaticResources" / "RegisteredResources" / "art" / "deep" / "bg.png", "BG");
    Json visual = read(p1 / "visuals" / "A_vis" / "visual.json");
    visual["visual"]["objects"]["background"] = Json::parse(R"([{"properties": {"image":
        {"ResourcePackageItem": {"PackageName": "RegisteredResources", "ItemName": "bg.png"}}}}])");
    put(p1 / "visuals" / "A_vis" / "visual.json", visual);
  }

  TempDir tmp;
  fs::path source = tmp / "Source.Report";
  fs::path target = tmp / "Target.Report";
  fs::path p1 = source / "definition" / "pages" / "p1";
  fs::path t1 = target / "definition" / "pages" / "t1";
};

TEST_F(CopyVisual, OntoTheSamePageBesideTheSource) {
  const auto report_bytes = read_file(source / "definition" / "report.json");
  const CopyResult result = ReportCopier::copy_visual(p1, "A_vis", p1);
  ASSERT_EQ(result.new_id.size(), 16u);
  const std::string folder = "customA_" + result.new_id.substr(0, 8);
  EXPECT_EQ(result, (CopyResult{.success = true, .new_id = result.new_id, .artifact_type = "visual",
                                .source_name = "customA (A_vis)", .target_name = folder}));
  const Json copy = read(p1 / "visuals" / folder / "visual.json");
  Json expected = read(p1 / "visuals" / "A_vis" / "visual.json");
  expected["name"] = result.new_id;
  expected["filterConfig"]["filters"][0]["name"] = copy["filterConfig"]["filters"][0]["name"];
  EXPECT_EQ(copy, expected);
  EXPECT_EQ(copy["filterConfig"]["filters"][0]["name"].get<std::string>().size(), 20u);
  EXPECT_NE(copy["filterConfig"]["filters"][0]["name"], "vf1");
  EXPECT_EQ(read(p1 / "visuals" / folder / "mobile.json"), read(p1 / "visuals" / "A_vis" / "mobile.json"));
  // The image is the registered one and the type is listed already.
  EXPECT_EQ(read_file(source / "definition" / "report.json"), report_bytes);
  EXPECT_EQ(entries(source), (std::vector<std::string>{"StaticResources", "definition"}));
}

TEST_F(CopyVisual, FolderNames) {
  struct Case {
    std::string source_folder;
    std::optional<std::string> new_folder_name;
    std::string expected_prefix;
  };
  fs::rename(p1 / "visuals" / "b_vis", p1 / "visuals" / "Card_1234");
  const Case cases[] = {
      {"Card_1234.Visual", std::string("Sales.Visual"), "Sales"},
      {"Card_1234", std::string(""), "card_"},
      {"g", std::nullopt, "unknown_"},
  };
  for (const Case& c : cases) {
    const CopyResult result = ReportCopier::copy_visual(p1, c.source_folder, t1, {.new_folder_name = c.new_folder_name});
    EXPECT_TRUE(result.target_name.starts_with(c.expected_prefix)) << result.target_name;
    EXPECT_TRUE(fs::is_regular_file(t1 / "visuals" / result.target_name / "visual.json"));
  }
  // The group container went alone.
  EXPECT_EQ(entries(t1 / "visuals").size(), 4u);
}

TEST_F(CopyVisual, CustomTypeAndImagesAreRegisteredInTheTarget) {
  ungroup_member();
  const CopyResult result = ReportCopier::copy_visual(p1, "A_vis", t1, {.new_folder_name = std::string("pic")});
  EXPECT_EQ(read(target / "definition" / "report.json"), Json::parse(R"({"$schema": "report-schema", "themeCollection": {},
      "resourcePackages": [{"name": "RegisteredResources", "type": "RegisteredResources",
        "items": [{"name": "logo.png", "path": "logo.png", "type": "Image"}]}],
      "publicCustomVisuals": ["customA"]})"));
  EXPECT_EQ(read_file(target / "StaticResources" / "RegisteredResources" / "logo.png"), kLogo);
  EXPECT_EQ(result.target_name, "pic");

  // A second copy reuses the file; the type is listed already.
  const auto report_bytes = read_file(target / "definition" / "report.json");
  ReportCopier::copy_visual(p1, "A_vis", t1);
  EXPECT_EQ(read_file(target / "definition" / "report.json"), report_bytes);
  EXPECT_EQ(entries(target / "StaticResources" / "RegisteredResources"), std::vector<std::string>{"logo.png"});
}

TEST_F(CopyVisual, APlainVisualLeavesTheTargetReportUntouched) {
  const auto report_bytes = read_file(target / "definition" / "report.json");
  ReportCopier::copy_visual(p1, "b_vis", t1);
  EXPECT_EQ(read_file(target / "definition" / "report.json"), report_bytes);
}

TEST_F(CopyVisual, AnExistingFolderNeedsForceAndIsReplaced) {
  expect_throw_msg<core::FileExistsError>(
      [&] { ReportCopier::copy_visual(p1, "b_vis", t1, {.new_folder_name = std::string("card")}); },
      "Target visual directory already exists: card");
  write_file(t1 / "visuals" / "card" / "old-only.txt", "old");
  const CopyResult result =
      ReportCopier::copy_visual(p1, "b_vis", t1, {.new_folder_name = std::string("card"), .force = true});
  EXPECT_EQ(read(t1 / "visuals" / "card" / "visual.json")["name"], result.new_id);
  EXPECT_FALSE(fs::exists(t1 / "visuals" / "card" / "old-only.txt"));
  EXPECT_EQ(entries(target), (std::vector<std::string>{"definition"}));
}

TEST_F(CopyVisual, GroupMembersOnlyJoinAnExactGroup) {
  const Json group = Json::parse(R"({"name": "g1", "visualGroup": {}})");
  const Json plain = Json::parse(R"({"name": "g1"})");
  const std::vector<std::pair<const char*, std::vector<Json>>> cases = {
      {"no group on the target page", {}},
      {"two visuals of that name", {group, group}},
      {"the named visual is no group", {plain}},
  };
  for (const auto& [what, visuals] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(target);
    write_target_report(target);
    const char* const folders[] = {"g0", "g1"};
    for (std::size_t i = 0; i < visuals.size(); ++i) put(t1 / "visuals" / folders[i] / "visual.json", visuals[i]);
    const auto before = files(target);
    expect_throw_msg<core::ValueError>(
        [&] { ReportCopier::copy_visual(p1, "A_vis", t1); },
        "Visual parentGroupName 'g1' is not an exact visual group on the target page; copy the whole page/group instead");
    EXPECT_EQ(files(target), before);
  }
  fs::remove_all(target);
  write_target_report(target);
  put(t1 / "visuals" / "grp" / "visual.json", group);
  put(p1 / "visuals" / "A_vis" / "visual.json", R"({"name": "v1", "parentGroupName": 7})");
  expect_throw_msg<core::ValueError>(
      [&] { ReportCopier::copy_visual(p1, "A_vis", t1); },
      "Visual parentGroupName 7 is not an exact visual group on the target page; copy the whole page/group instead");
  put(p1 / "visuals" / "A_vis" / "visual.json", R"({"name": "v1", "parentGroupName": "g1"})");
  EXPECT_NO_THROW(ReportCopier::copy_visual(p1, "A_vis", t1));
}

TEST_F(CopyVisual, RefusalsWriteNothing) {
  ungroup_member();
  const fs::path outside_pages = target / "definition" / "t1";
  struct Case {
    std::string message;
    std::function<void()> change;
    fs::path source_page;
    std::string folder = "A_vis";
    fs::path target_page;
  };
  const fs::path plural = tmp / "Sales.Reports" / "definition" / "pages" / "p1";
  const std::string in_target = fs::canonical(target).string();
  const std::vector<Case> cases = {
      {"source_page_dir is not inside a .Report directory: " + plural.string(), [] {}, plural, "A_vis", t1},
      {"target_page_dir must stay inside " + in_target + "/definition/pages: " + outside_pages.string(), [] {}, p1,
       "A_vis", outside_pages},
      {"Source page not found: " + (source / "definition/pages/p9").string(), [] {}, source / "definition/pages/p9",
       "A_vis", t1},
      {"Target page not found: " + (target / "definition/pages/t9").string(), [] {}, p1, "A_vis",
       target / "definition/pages/t9"},
      {"source_visual_folder contains path traversal: 'a..b'", [] {}, p1, "a..b", t1},
      {"source_visual_folder cannot be empty or whitespace only", [] {}, p1, " .Visual", t1},
      {"Source visual not found: zz", [] {}, p1, "zz.Visual", t1},
      {"visual.json not found in A_vis", [&] { fs::remove(p1 / "visuals" / "A_vis" / "visual.json"); }, p1, "A_vis", t1},
      {"source visual.json name must be a non-empty string",
       [&] { put(p1 / "visuals" / "A_vis" / "visual.json", R"({"name": 3})"); }, p1, "A_vis", t1},
      {"source mobile.json must contain a JSON object: " + (p1 / "visuals" / "A_vis" / "mobile.json").string(),
       [&] { put(p1 / "visuals" / "A_vis" / "mobile.json", "[]"); }, p1, "A_vis", t1},
      {"Target report.json not found: " + (target / "definition" / "report.json").string(),
       [&] { fs::remove(target / "definition" / "report.json"); }, p1, "A_vis", t1},
      {"target visual.json filterConfig must be an object",
       [&] { put(t1 / "visuals" / "card" / "visual.json", R"({"name": "tv1", "filterConfig": "x"})"); }, p1, "A_vis", t1},
      {"target page.json filterConfig.filters must be a list",
       [&] { put(t1 / "page.json", R"({"name": "t1", "filterConfig": {"filters": 1}})"); }, p1, "A_vis", t1},
      {"target report publicCustomVisuals must be a list",
       [&] { put(target / "definition" / "report.json", R"({"publicCustomVisuals": "customA"})"); }, p1, "A_vis", t1},
      {"Resource package 'RegisteredResources' is missing or ambiguous in source report",
       [&] { put(source / "definition" / "report.json", R"({})"); }, p1, "A_vis", t1},
      {"source visual artifact must stay inside " + fs::canonical(source).string() + ": " +
           (p1 / "visuals" / "A_vis" / "link").string(),
       [&] {
         write_file(tmp / "secret.txt", "secret");
         fs::create_symlink(tmp / "secret.txt", p1 / "visuals" / "A_vis" / "link");
       },
       p1, "A_vis", t1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.change();
    expect_refused_without_writing(target, c.message,
                                   [&] { ReportCopier::copy_visual(c.source_page, c.folder, c.target_page); });
    fs::remove_all(source);
    fs::remove_all(target);
    write_source_report(source);
    write_target_report(target);
    ungroup_member();
  }
}

TEST_F(CopyVisual, DrawsGiveUp) {
  {
    ScriptedDraws draws;
    for (int i = 0; i < 100; ++i) draws.queue(CopyDraw::visual_id, i % 2 ? "tv1" : "v2");
    expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_visual(p1, "b_vis", t1); },
                                       "Unable to generate a unique visual ID");
  }
  {
    ScriptedDraws draws;
    draws.queue(CopyDraw::visual_id, "0123456789abcdef");
    for (int i = 0; i < 100; ++i) draws.queue(CopyDraw::marker, "00000000");
    fs::create_directories(target / ".visual-copy-0123456789abcdef-00000000");
    expect_throw_msg<core::FileExistsError>([&] { ReportCopier::copy_visual(p1, "b_vis", t1); },
                                            "Unable to allocate visual copy staging directory");
    EXPECT_EQ(draws.calls(CopyDraw::marker), 100);
    fs::remove(target / ".visual-copy-0123456789abcdef-00000000");
  }
  EXPECT_EQ(entries(t1 / "visuals"), std::vector<std::string>{"card"});
}

TEST_F(CopyVisual, AFailureWhilePublishingPutsEverythingBack) {
  ungroup_member();
  add_second_image();
  struct Case {
    const char* step;
    int occurrence;
    bool force;
  };
  const Case cases[] = {{"visual", 1, false},   {"resource", 1, false}, {"resource", 2, false},
                        {"report.json", 1, false}, {"previous", 1, true}, {"visual", 1, true},
                        {"report.json", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " #" + std::to_string(c.occurrence) + (c.force ? " force" : ""));
    fs::remove_all(target);
    write_target_report(target);
    fs::remove_all(t1 / "visuals");  // the visuals folder is created by the copy
    if (c.force) put(t1 / "visuals" / "card" / "visual.json", R"({"name": "tv1"})");
    const auto before = files(target);
    int seen = 0;
    ScopedFault fault([&](std::string_view step, const fs::path&) {
      if (step == c.step && ++seen == c.occurrence) throw core::OSError("injected at " + std::string(step));
    });
    expect_throw_msg<core::OSError>(
        [&] { ReportCopier::copy_visual(p1, "A_vis", t1, {.new_folder_name = std::string("card"), .force = c.force}); },
        "injected at " + std::string(c.step));
    EXPECT_EQ(files(target), before);
    EXPECT_EQ(entries(target), (std::vector<std::string>{"definition"}));
    EXPECT_EQ(fs::exists(t1 / "visuals"), c.force);
  }
}

TEST_F(CopyVisual, WhenTheReplacedFolderCannotGoBackTheStagingFolderKeepsIt) {
  ungroup_member();
  ScopedFault fault([&](std::string_view step, const fs::path&) {
    if (step == "report.json") throw core::OSError("injected");
    if (step == "restore previous") throw core::OSError("cannot restore");
  });
  expect_throw_msg<core::OSError>(
      [&] { ReportCopier::copy_visual(p1, "A_vis", t1, {.new_folder_name = std::string("card"), .force = true}); },
      "cannot restore");
  std::vector<std::string> names = entries(target);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".visual-copy-")) << names[0];
  EXPECT_EQ(read(target / names[0] / "previous" / "visual.json")["name"], "tv1");
  EXPECT_FALSE(fs::exists(t1 / "visuals" / "card"));
  // The rest was undone: no image or its folders, the report as it was.
  EXPECT_EQ(names[1], "definition");
  EXPECT_EQ(read(target / "definition" / "report.json"), Json::parse(R"({"$schema": "report-schema", "themeCollection": {}})"));
}

TEST_F(CopyVisual, ATargetFolderThatAppearsDuringTheCopyStopsIt) {
  ScopedFault fault([&](std::string_view step, const fs::path& where) {
    if (step == "visual") fs::create_directories(where);
  });
  expect_throw_msg<core::FileExistsError>(
      [&] { ReportCopier::copy_visual(p1, "b_vis", t1, {.new_folder_name = std::string("late")}); },
      "Target visual directory changed during copy: late");
  EXPECT_TRUE(fs::is_empty(t1 / "visuals" / "late"));
  EXPECT_EQ(entries(target), (std::vector<std::string>{"definition"}));
}

}  // namespace
