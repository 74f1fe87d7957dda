#include "ravok_object_model/io/copier/resources.hpp"

#include <gtest/gtest.h>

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

TEST(SuffixedResourceValue, Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"logo.png", "logo_copy_3f9a0c1e.png"},
      {"images/logo.png", "images/logo_copy_3f9a0c1e.png"},
      {"README", "README_copy_3f9a0c1e"},
      {"archive.tar.gz", "archive.tar_copy_3f9a0c1e.gz"},
      {".hidden", ".hidden_copy_3f9a0c1e"},
      {"name.", "name._copy_3f9a0c1e"},
      {"./a//b/./c.txt", "a/b/c_copy_3f9a0c1e.txt"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(_suffixed_resource_value(value, "copy_3f9a0c1e"), expected);
}

TEST(ResourcePackageRefs, FindsNestedReferencesInDocumentOrder) {
  Json doc = Json::parse(R"({"a": [{"ResourcePackageItem": {"PackageName": "P", "ItemName": "one",
      "inner": {"ResourcePackageItem": {"PackageName": "P", "ItemName": "two"}}}}],
      "b": {"x": {"ResourcePackageItem": {"PackageName": "P", "ItemName": "one"}}}})");
  std::vector<Json*> refs = _resource_package_refs(doc);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0]->at("ItemName"), "one");
  EXPECT_EQ(refs[1]->at("ItemName"), "two");
  EXPECT_EQ(refs[2]->at("ItemName"), "one");
  (*refs[2])["ItemName"] = "renamed";
  EXPECT_EQ(doc["b"]["x"]["ResourcePackageItem"]["ItemName"], "renamed");

  Json bad = Json::parse(R"({"v": {"ResourcePackageItem": "logo.png"}})");
  expect_throw_msg<core::ValueError>([&] { _resource_package_refs(bad); }, "ResourcePackageItem must be an object");
}

class PlanResources : public ::testing::Test {
protected:
  void SetUp() override {
    put(source / "definition" / "report.json", R"({"resourcePackages": [{"name": "RegisteredResources",
        "type": "RegisteredResources", "items": [
          {"name": "logo.png", "path": "images/logo.png", "type": "Image"},
          {"name": "other.png", "path": "images/logo.png", "type": "Image"}]}]})");
    write_file(source / "StaticResources" / "RegisteredResources" / "images" / "logo.png", "LOGO");
    fs::create_directories(target / "definition");
  }

  Json source_report() { return read(source / "definition" / "report.json"); }
  static Json ref(const std::string& package, const std::string& item) {
    return Json{{"PackageName", package}, {"ItemName", item}};
  }
  ResourcePlanning plan(Json& target_report, std::vector<Json> refs) {
    refs_ = std::move(refs);
    std::vector<Json*> pointers;
    for (Json& r : refs_) pointers.push_back(&r);
    return ReportCopier::_plan_page_resources(source, target, source_report(), target_report, pointers);
  }

  TempDir tmp;
  fs::path source = tmp / "Source.Report";
  fs::path target = tmp / "Target.Report";
  ScriptedDraws draws;
  std::vector<Json> refs_;
};

TEST_F(PlanResources, NoReferencesTouchNothing) {
  Json target_report = Json::object();
  ResourcePlanning planning = plan(target_report, {});
  EXPECT_TRUE(planning.plans.empty());
  EXPECT_TRUE(planning.name_map.empty());
  EXPECT_EQ(target_report, Json::object());
}

TEST_F(PlanResources, ATargetWithoutThePackageGetsACopyHoldingOnlyTheCopiedItem) {
  Json target_report = Json::object();
  ResourcePlanning planning = plan(target_report, {ref("RegisteredResources", "logo.png"),
                                                   ref("RegisteredResources", "logo.png")});
  EXPECT_EQ(target_report, Json::parse(R"({"resourcePackages": [{"name": "RegisteredResources",
      "type": "RegisteredResources", "items": [{"name": "logo.png", "path": "images/logo.png", "type": "Image"}]}]})"));
  const fs::path source_file = source / "StaticResources" / "RegisteredResources" / "images/logo.png";
  const fs::path target_file = target / "StaticResources" / "RegisteredResources" / "images/logo.png";
  EXPECT_EQ(planning.plans, (std::vector<PageResourcePlan>{{source_file, target_file}}));
  EXPECT_EQ(planning.name_map, (ResourceNameMap{{{"RegisteredResources", "logo.png"}, "logo.png"}}));
}

TEST_F(PlanResources, TheSameRegisteredBytesAreReused) {
  Json target_report = source_report();
  write_file(target / "StaticResources" / "RegisteredResources" / "images" / "logo.png", "LOGO");
  const Json before = target_report;
  ResourcePlanning planning = plan(target_report, {ref("RegisteredResources", "logo.png")});
  EXPECT_TRUE(planning.plans.empty());
  EXPECT_EQ(planning.name_map.at({"RegisteredResources", "logo.png"}), "logo.png");
  EXPECT_EQ(target_report, before);
}

TEST_F(PlanResources, ClashesTakeAMarkedNameAndPath) {
  struct Case {
    const char* name;
    const char* items;
    const char* stray_file;  // bytes at the unmarked target path, or none
  };
  const Case cases[] = {
      {"same entry, other bytes", R"([{"name": "logo.png", "path": "images/logo.png", "type": "Image"}])", "OTHER"},
      {"same entry, file missing", R"([{"name": "logo.png", "path": "images/logo.png", "type": "Image"}])", nullptr},
      {"another item of that name", R"([{"name": "logo.png", "path": "x.png"}])", nullptr},
      {"another item with that path", R"([{"name": "x", "path": "images/logo.png"}])", nullptr},
      {"only a stray file", R"([])", "STRAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target / "StaticResources");
    if (c.stray_file) write_file(target / "StaticResources" / "RegisteredResources" / "images" / "logo.png", c.stray_file);
    Json target_report = Json{{"resourcePackages", Json::array({Json{{"name", "RegisteredResources"},
                                                                     {"items", Json::parse(c.items)}}})}};
    const Json old_items = target_report["resourcePackages"][0]["items"];
    ResourcePlanning planning = plan(target_report, {ref("RegisteredResources", "logo.png")});
    ASSERT_EQ(planning.plans.size(), 1u);
    const std::string marked_name = planning.name_map.at({"RegisteredResources", "logo.png"});
    ASSERT_TRUE(marked_name.starts_with("logo_copy_")) << marked_name;
    const std::string marker = marked_name.substr(5, 13);
    EXPECT_EQ(marked_name, "logo_" + marker + ".png");
    EXPECT_EQ(planning.plans[0].target_path,
              target / "StaticResources" / "RegisteredResources" / ("images/logo_" + marker + ".png"));
    Json items = old_items;
    items.push_back(Json::parse(R"({"name": "", "path": "", "type": "Image"})"));
    items.back()["name"] = marked_name;
    items.back()["path"] = "images/logo_" + marker + ".png";
    EXPECT_EQ(target_report["resourcePackages"][0]["items"], items);
  }
}

TEST_F(PlanResources, TwoItemsWithOnePathGetTwoTargets) {
  Json target_report = Json::object();
  ResourcePlanning planning =
      plan(target_report, {ref("RegisteredResources", "logo.png"), ref("RegisteredResources", "other.png")});
  ASSERT_EQ(planning.plans.size(), 2u);
  EXPECT_EQ(planning.name_map.at({"RegisteredResources", "logo.png"}), "logo.png");
  EXPECT_TRUE(planning.name_map.at({"RegisteredResources", "other.png"}).starts_with("other_copy_"));
  EXPECT_NE(planning.plans[0].target_path, planning.plans[1].target_path);
}

TEST_F(PlanResources, GivesUpAfterAHundredClashingMarkers) {
  write_file(target / "StaticResources" / "RegisteredResources" / "images" / "logo.png", "STRAY");
  write_file(target / "StaticResources" / "RegisteredResources" / "images" / "logo_copy_00000000.png", "STRAY");
  for (int i = 0; i < 100; ++i) draws.queue(CopyDraw::marker, "00000000");
  Json target_report = Json::object();
  expect_throw_msg<core::FileExistsError>([&] { plan(target_report, {ref("RegisteredResources", "logo.png")}); },
                                          "Unable to find a unique target for resource RegisteredResources/logo.png");
  EXPECT_EQ(draws.calls(CopyDraw::marker), 100);
}

TEST_F(PlanResources, Refusals) {
  struct Case {
    const char* source_report;
    const char* target_report;
    Json reference;
    std::string message;
  };
  const std::string ok_source = R"({"resourcePackages": [{"name": "R", "items": [{"name": "a.png", "path": "a.png"}]}]})";
  const Case cases[] = {
      {R"({"resourcePackages": {}})", "{}", ref("R", "a.png"), "source report resourcePackages must be a list"},
      {ok_source.c_str(), R"({"resourcePackages": null})", ref("R", "a.png"), "target report resourcePackages must be a list"},
      {ok_source.c_str(), "{}", Json{{"ItemName", "a.png"}}, "ResourcePackageItem.PackageName must be a non-empty string"},
      {ok_source.c_str(), "{}", Json{{"PackageName", "R"}, {"ItemName", ""}}, "ResourcePackageItem.ItemName must be a non-empty string"},
      {ok_source.c_str(), "{}", ref("..", "a.png"), "resource package name cannot be a special path component: '..'"},
      {ok_source.c_str(), "{}", ref("R", "a/b"), "resource item name contains filesystem-unsafe characters: 'a/b'"},
      {ok_source.c_str(), "{}", ref("Q", "a.png"), "Resource package 'Q' is missing or ambiguous in source report"},
      {R"({"resourcePackages": [{"name": "R", "items": []}, {"name": "R", "items": []}]})", "{}", ref("R", "a.png"),
       "Resource package 'R' is missing or ambiguous in source report"},
      {R"({"resourcePackages": [{"name": "R"}]})", "{}", ref("R", "a.png"), "Resource package 'R' items must be a list"},
      {ok_source.c_str(), "{}", ref("R", "b.png"), "Resource item R/b.png is missing or ambiguous"},
      {R"({"resourcePackages": [{"name": "R", "items": [{"name": "a.png", "path": ""}]}]})", "{}", ref("R", "a.png"),
       "Resource item R/a.png has no valid path"},
      {ok_source.c_str(), R"({"resourcePackages": [{"name": "R", "items": []}, {"name": "R", "items": []}]})",
       ref("R", "a.png"), "Target resource package 'R' is ambiguous"},
      {ok_source.c_str(), R"({"resourcePackages": [{"name": "R", "items": 3}]})", ref("R", "a.png"),
       "Target resource package 'R' items must be a list"},
  };
  write_file(source / "StaticResources" / "R" / "a.png", "A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    put(source / "definition" / "report.json", c.source_report);
    Json target_report = Json::parse(c.target_report);
    expect_throw_msg<core::ValueError>([&] { plan(target_report, {c.reference}); }, c.message);
  }
}

TEST_F(PlanResources, SourceFilesMustExistInsideTheSourceReport) {
  put(source / "definition" / "report.json", R"({"resourcePackages": [{"name": "R", "items": [
      {"name": "gone.png", "path": "gone.png"}, {"name": "up.png", "path": "../../../up.png"},
      {"name": "abs.png", "path": "/etc/hostname"}]}]})");
  Json target_report = Json::object();
  const fs::path gone = source / "StaticResources" / "R" / "gone.png";
  expect_throw_msg<core::FileNotFoundError>([&] { plan(target_report, {ref("R", "gone.png")}); },
                                            "Source resource file not found: " + gone.string());
  const std::string inside = "source resource path must stay inside " + fs::canonical(source).string() + ": ";
  expect_throw_msg<core::ValueError>([&] { plan(target_report, {ref("R", "up.png")}); },
                                     inside + (source / "StaticResources" / "R" / "../../../up.png").string());
  expect_throw_msg<core::ValueError>([&] { plan(target_report, {ref("R", "abs.png")}); },
                                     inside + "/etc/hostname");
}

}  // namespace
