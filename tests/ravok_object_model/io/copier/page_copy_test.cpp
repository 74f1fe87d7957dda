#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "copier_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using namespace ravok_object_model::io::copier;
using namespace copier_fixture;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

bool is_hex(const std::string& text, std::size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::vector<std::string> filter_names(const Json& document) {
  std::vector<std::string> names;
  if (document.contains("filterConfig"))
    for (const Json& filter : document["filterConfig"]["filters"]) names.push_back(filter["name"]);
  return names;
}

class CopyPage : public ::testing::Test {
protected:
  void SetUp() override {
    write_source_report(source);
    write_target_report(target);
  }
  fs::path page_dir(const fs::path& report, const std::string& id) { return report / "definition" / "pages" / id; }

  TempDir tmp;
  fs::path source = tmp / "Source.Report";
  fs::path target = tmp / "Target.Report";
};

TEST_F(CopyPage, IntoAnotherReportEveryIdentityIsNewAndEveryReferenceFollows) {
  const auto before = files(target);
  const CopyResult result = ReportCopier::copy_page(source, "p1", target);
  ASSERT_TRUE(is_hex(result.new_id, 16)) << result.new_id;
  EXPECT_EQ(result, (CopyResult{.success = true, .new_id = result.new_id, .artifact_type = "page",
                                .source_name = "Overview"}));

  const fs::path copy = page_dir(target, result.new_id);
  const Json page = read(copy / "page.json");
  const Json source_page = read(page_dir(source, "p1") / "page.json");
  EXPECT_EQ(page["name"], result.new_id);
  EXPECT_EQ(page["displayName"], "Overview");
  const auto page_filters = filter_names(page);
  ASSERT_EQ(page_filters.size(), 2u);
  EXPECT_EQ(page["pageBinding"]["parameters"][0]["boundFilter"], page_filters[0]);
  EXPECT_FALSE(page["pageBinding"]["parameters"][1].contains("boundFilter"));
  EXPECT_EQ(page["filterConfig"]["filters"][0]["type"], "Categorical");

  const Json group = read(copy / "visuals" / "g" / "visual.json");
  const Json member = read(copy / "visuals" / "A_vis" / "visual.json");
  const Json card = read(copy / "visuals" / "b_vis" / "visual.json");
  EXPECT_EQ(member["parentGroupName"], group["name"]);
  EXPECT_EQ(page["visualInteractions"], Json::array({Json{{"source", member["name"]}, {"target", card["name"]},
                                                          {"type", "NoFilter"}}}));
  std::set<std::string> identities;
  for (const Json* document : {&group, &member, &card}) {
    EXPECT_TRUE(is_hex((*document)["name"], 16));
    identities.insert((*document)["name"].get<std::string>());
  }
  for (const std::string& name : page_filters) identities.insert(name);
  for (const std::string& name : filter_names(member)) identities.insert(name);
  identities.insert(page["pageBinding"]["name"].get<std::string>());
  for (const Json& parameter : page["pageBinding"]["parameters"]) identities.insert(parameter["name"].get<std::string>());
  EXPECT_EQ(identities.size(), 3u + 2u + 1u + 1u + 2u);
  for (const char* old_name : {"v1", "v2", "g1", "pf1", "pf2", "vf1", "b1", "par1", "par2", "tv1", "tf1", "rf1"})
    EXPECT_FALSE(identities.count(old_name)) << old_name;

  // Everything else is carried as it was.
  EXPECT_EQ(read_file(copy / "extra.bin"), read_file(page_dir(source, "p1") / "extra.bin"));
  EXPECT_EQ(read_file(copy / "visuals" / "notes.txt"), "loose");
  EXPECT_EQ(read(copy / "visuals" / "A_vis" / "mobile.json"),
            read(page_dir(source, "p1") / "visuals" / "A_vis" / "mobile.json"));
  EXPECT_EQ(read_file(target / "StaticResources" / "RegisteredResources" / "logo.png"), kLogo);

  const Json report = read(target / "definition" / "report.json");
  EXPECT_EQ(report, Json::parse(R"({"$schema": "report-schema", "themeCollection": {},
      "publicCustomVisuals": ["customA"],
      "resourcePackages": [{"name": "RegisteredResources", "type": "RegisteredResources",
        "items": [{"name": "logo.png", "path": "logo.png", "type": "Image"}]}]})"));
  EXPECT_EQ(read(target / "definition" / "pages" / "pages.json"),
            Json::parse(R"({"$schema": "pages-schema", "pageOrder": ["t1", ")" + result.new_id +
                        R"("], "activePageName": "t1"})"));
  EXPECT_EQ(entries(target), (std::vector<std::string>{"StaticResources", "definition"}));

  // Outside the new page, only the two metadata files and the resource changed.
  auto after = files(target);
  std::erase_if(after, [](const auto& file) {
    return file.first.starts_with("definition/pages/") && file.first.find("/t1/") == std::string::npos &&
           file.first != "definition/pages/pages.json";
  });
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("StaticResources/"); });
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].first == "definition/report.json" || after[i].first == "definition/pages/pages.json") continue;
    EXPECT_EQ(after[i], before[i]);
  }
}

TEST_F(CopyPage, WithinOneReportReusesTheResourceAndKeepsTheRegistry) {
  const Json report_before = read(source / "definition" / "report.json");
  const CopyResult result = ReportCopier::copy_page(source, "p1", source, std::string("Copy"));
  const Json page = read(page_dir(source, result.new_id) / "page.json");
  EXPECT_EQ(page["displayName"], "Copy");
  EXPECT_EQ(result.source_name, "Overview");
  EXPECT_EQ(read(page_dir(source, result.new_id) / "visuals" / "A_vis" / "visual.json")["visual"]["objects"]["image"][0]
                ["properties"]["imageUrl"]["expr"]["ResourcePackageItem"]["ItemName"],
            "logo.png");
  EXPECT_EQ(read(source / "definition" / "report.json"), report_before);
  EXPECT_EQ(entries(source / "StaticResources" / "RegisteredResources"), std::vector<std::string>{"logo.png"});
  for (const std::string& name : filter_names(page)) EXPECT_TRUE(name != "pf1" && name != "pf2");
}

TEST_F(CopyPage, ATargetWithoutPagesJsonGetsOneListingOnlyTheCopy) {
  fs::remove(target / "definition" / "pages" / "pages.json");
  const CopyResult result = ReportCopier::copy_page(source, "p2", target, std::string());
  EXPECT_EQ(read(target / "definition" / "pages" / "pages.json"),
            (Json{{"$schema", ravok_object_model::schemas::get_latest_schema_url_for_type("pagesMetadata")},
                  {"pageOrder", Json::array({result.new_id})},
                  {"activePageName", result.new_id}}));
  EXPECT_EQ(read(page_dir(target, result.new_id) / "page.json")["displayName"], "Details");
  // No visuals and no resource reference: the report keeps its content.
  EXPECT_EQ(read(target / "definition" / "report.json"), Json::parse(R"({"$schema": "report-schema", "themeCollection": {}})"));
}

TEST_F(CopyPage, APagesListWithoutPageOrderIsReadFromPages) {
  put(target / "definition" / "pages" / "pages.json", R"({"pages": [{"name": "t1"}, 7]})");
  const CopyResult result = ReportCopier::copy_page(source, "p2", target);
  const Json pages = read(target / "definition" / "pages" / "pages.json");
  EXPECT_EQ(pages["pageOrder"], Json::array({"t1", result.new_id}));
  EXPECT_EQ(pages["pages"], Json::parse(R"([{"name": "t1"}, 7])"));
  EXPECT_EQ(pages["$schema"], ravok_object_model::schemas::get_latest_schema_url_for_type("pagesMetadata"));
}

TEST_F(CopyPage, DuplicatePageFiltersWithoutABindingGetDistinctNames) {
  put(page_dir(source, "p2") / "page.json",
      R"({"name": "p2", "filterConfig": {"filters": [{"name": "same"}, {"name": "same"}]}})");
  const CopyResult result = ReportCopier::copy_page(source, "p2", target);
  const auto names = filter_names(read(page_dir(target, result.new_id) / "page.json"));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(result.source_name, "p2");
}

/// Each case changes the fixture, and the copy must refuse before writing.
TEST_F(CopyPage, RefusalsWriteNothing) {
  const fs::path p1 = page_dir(source, "p1");
  const fs::path visuals = p1 / "visuals";
  const std::string page_binding = R"("filterConfig": {"filters": [{"name": "pf1"}, {"name": "pf1"}]},)";
  struct Case {
    std::string message;
    std::function<void()> change;
    std::string page = "p1";
  };
  const std::vector<Case> cases = {
      {"Source page not found: nope", [] {}, "nope"},
      {"source_page_id contains path traversal: 'a..b'", [] {}, "a..b"},
      {"page.json not found in p1", [&] { fs::remove(p1 / "page.json"); }},
      {"Target report.json not found: " + (target / "definition" / "report.json").string(),
       [&] { fs::remove(target / "definition" / "report.json"); }},
      {"page.json must contain a JSON object: " + (p1 / "page.json").string(), [&] { put(p1 / "page.json", "[]"); }},
      {"pageBinding must be an object", [&] { put(p1 / "page.json", R"({"pageBinding": []})"); }},
      {"pageBinding.name must be a non-empty string", [&] { put(p1 / "page.json", R"({"pageBinding": {}})"); }},
      {"pageBinding parameters[0].name must be a non-empty string",
       [&] { put(p1 / "page.json", R"({"pageBinding": {"name": "b", "parameters": [{"name": ""}]}})"); }},
      {"pageBinding parameters[1] must be an object",
       [&] { put(p1 / "page.json", R"({"pageBinding": {"name": "b", "parameters": [{"name": "x"}, 2]}})"); }},
      {"pageBinding parameters[0].boundFilter references unknown page filter: 'vf1'",
       [&] { put(p1 / "page.json", R"({"pageBinding": {"name": "b", "parameters": [{"name": "x", "boundFilter": "vf1"}]}})"); }},
      {"pageBinding parameters[0].boundFilter references ambiguous page filter: 'pf1'",
       [&] {
         put(p1 / "page.json", Json::parse("{" + page_binding +
                                           R"("pageBinding": {"name": "b", "parameters": [{"name": "x", "boundFilter": "pf1"}]}})"));
       }},
      {"source page.json filterConfig.filters[0].name must be a non-empty string",
       [&] { put(p1 / "page.json", R"({"filterConfig": {"filters": [{}]}})"); }},
      {"visual.json not found in " + (visuals / "c_empty").string(), [&] { fs::create_directories(visuals / "c_empty"); }},
      {"Visual in b_vis has no non-empty name", [&] { put(visuals / "b_vis" / "visual.json", R"({"name": ""})"); }},
      {"Duplicate visual name in source page: v1", [&] { put(visuals / "b_vis" / "visual.json", R"({"name": "v1"})"); }},
      {"source visual b_vis filterConfig must be an object",
       [&] { put(visuals / "b_vis" / "visual.json", R"({"name": "v2", "filterConfig": 1})"); }},
      {"mobile A_vis must contain a JSON object: " + (visuals / "A_vis" / "mobile.json").string(),
       [&] { put(visuals / "A_vis" / "mobile.json", "null"); }},
      {"page visualInteractions must be a list", [&] { put(p1 / "page.json", R"({"visualInteractions": {}})"); }},
      {"page visualInteractions entries must be objects", [&] { put(p1 / "page.json", R"({"visualInteractions": [1]})"); }},
      {"visualInteractions target references unknown visual: None",
       [&] { put(p1 / "page.json", R"({"visualInteractions": [{"source": "v1"}]})"); }},
      {"visualInteractions source references unknown visual: 'zz'",
       [&] { put(p1 / "page.json", R"({"visualInteractions": [{"source": "zz", "target": "v1"}]})"); }},
      {"Visual v1 references unknown parentGroupName: 'nope'",
       [&] { put(visuals / "A_vis" / "visual.json", R"({"name": "v1", "parentGroupName": "nope"})"); }},
      {"Visual v1 parentGroupName does not reference a visual group: v2",
       [&] { put(visuals / "A_vis" / "visual.json", R"({"name": "v1", "parentGroupName": "v2"})"); }},
      {"target pages.json pageOrder must be a list",
       [&] { put(target / "definition" / "pages" / "pages.json", R"({"activePageName": "t1"})"); }},
      {"target visual.json filterConfig must be an object",
       [&] { put(target / "definition" / "pages" / "t1" / "visuals" / "card" / "visual.json", R"({"filterConfig": []})"); }},
      {"target page.json must contain a JSON object: " + (target / "definition" / "pages" / "t1" / "page.json").string(),
       [&] { put(target / "definition" / "pages" / "t1" / "page.json", "1"); }},
      {"source report publicCustomVisuals must be a list",
       [&] {
         Json report = read(source / "definition" / "report.json");
         report["publicCustomVisuals"] = nullptr;
         put(source / "definition" / "report.json", report);
       }},
      {"Resource item RegisteredResources/logo.png has no valid path",
       [&] {
         Json report = read(source / "definition" / "report.json");
         report["resourcePackages"][0]["items"][0].erase("path");
         put(source / "definition" / "report.json", report);
       }},
      {"source page artifact must stay inside " + fs::canonical(source).string() + ": " + (p1 / "outside").string(),
       [&] {
         write_file(tmp / "secret.txt", "secret");
         fs::create_symlink(tmp / "secret.txt", p1 / "outside");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(source);
    fs::remove_all(target);
    write_source_report(source);
    write_target_report(target);
    c.change();
    expect_refused_without_writing(target, c.message, [&] { ReportCopier::copy_page(source, c.page, target); });
  }
}

TEST_F(CopyPage, IdentityDrawsGiveUpAfterAHundred) {
  {
    ScriptedDraws draws;
    for (int i = 0; i < 100; ++i) draws.queue(CopyDraw::page_id, i % 2 ? "t1" : "p2");
    expect_throw_msg<core::FileExistsError>([&] { ReportCopier::copy_page(source, "p2", target); },
                                            "Unable to generate a unique target page ID");
    EXPECT_EQ(draws.calls(CopyDraw::page_id), 100);
  }
  {
    ScriptedDraws draws;
    for (int i = 0; i < 100; ++i) draws.queue(CopyDraw::visual_id, "tv1");
    expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_page(source, "p1", target); },
                                       "Unable to generate unique visual IDs");
  }
  {
    ScriptedDraws draws;
    for (int i = 0; i < 100; ++i) draws.queue(CopyDraw::filter_id, "tf1");
    expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_page(source, "p1", target); },
                                       "Unable to generate a unique filter ID");
  }
  {
    ScriptedDraws draws;
    for (const char* name : {"f0", "f1", "f2", "f3", "f4"}) draws.queue(CopyDraw::filter_id, name);
    for (int i = 0; i < 100; ++i) draws.queue(CopyDraw::filter_id, "f4");
    expect_throw_msg<core::ValueError>([&] { ReportCopier::copy_page(source, "p1", target); },
                                       "Unable to generate a unique pageBinding parameter ID");
  }
  EXPECT_EQ(entries(target), (std::vector<std::string>{"definition"}));
}

/// A second resource so that a failure can fall between two promotions.
void add_second_resource(const fs::path& source) {
  Json report = read(source / "definition" / "report.json");
  report["resourcePackages"][0]["items"].push_back(
      Json::parse(R"({"name": "bg.png", "path": "art/deep/bg.png", "type": "Image"})"));
  put(source / "definition" / "report.json", report);
  write_file(source / "StaticResources" / "RegisteredResources" / "art" / "deep" / "bg.png", "BG");
  put(source / "definition" / "pages" / "p1" / "visuals" / "b_vis" / "visual.json",
      R"({"name": "v2", "visual": {"visualType": "card", "objects": {"background": [{"properties": {"image":
        {"ResourcePackageItem": {"PackageName": "RegisteredResources", "ItemName": "bg.png"}}}}]}}})");
}

TEST_F(CopyPage, AFailureAtEveryPromotionStepLeavesTheTargetAsItWas) {
  add_second_resource(source);
  struct Case {
    const char* step;
    int occurrence;
    bool without_pages_json;
  };
  const Case cases[] = {{"page", 1, false},        {"resource", 1, false}, {"resource", 2, false},
                        {"report.json", 1, false}, {"pages.json", 1, false}, {"pages.json", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " #" + std::to_string(c.occurrence));
    fs::remove_all(target);
    write_target_report(target);
    if (c.without_pages_json) fs::remove(target / "definition" / "pages" / "pages.json");
    const auto before = files(target);
    int seen = 0;
    ScopedFault fault([&](std::string_view step, const fs::path&) {
      if (step == c.step && ++seen == c.occurrence) throw core::OSError("injected at " + std::string(step));
    });
    expect_throw_msg<core::OSError>([&] { ReportCopier::copy_page(source, "p1", target); },
                                    "injected at " + std::string(c.step));
    EXPECT_EQ(files(target), before);
    EXPECT_EQ(entries(target), (std::vector<std::string>{"definition"}));
    EXPECT_EQ(entries(target / "definition" / "pages").size(), c.without_pages_json ? 1u : 2u);
  }
}

TEST_F(CopyPage, APagesFolderCreatedForTheCopyGoesAgainOnFailure) {
  fs::remove_all(target / "definition" / "pages");
  {
    ScopedFault fault([](std::string_view step, const fs::path&) {
      if (step == "pages.json") throw core::OSError("injected");
    });
    EXPECT_THROW(ReportCopier::copy_page(source, "p2", target), core::OSError);
  }
  EXPECT_EQ(entries(target / "definition"), std::vector<std::string>{"report.json"});
  const CopyResult result = ReportCopier::copy_page(source, "p2", target);
  EXPECT_EQ(entries(target / "definition" / "pages"), (std::vector<std::string>{result.new_id, "pages.json"}));
}

TEST_F(CopyPage, AResourceThatAppearsDuringTheCopyStopsIt) {
  const auto before = files(target);
  const fs::path planned = target / "StaticResources" / "RegisteredResources" / "logo.png";
  ScopedFault fault([&](std::string_view step, const fs::path&) {
    if (step == "page") write_file(planned, "RACE");
  });
  expect_throw_msg<core::FileExistsError>([&] { ReportCopier::copy_page(source, "p1", target); },
                                          "Target resource appeared during copy: " + planned.string());
  auto after = files(target);
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("StaticResources/"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(entries(target), (std::vector<std::string>{"StaticResources", "definition"}));
}

TEST_F(CopyPage, AFailedRollbackReplacesTheErrorAndKeepsItAsContext) {
  const fs::path report_json = target / "definition" / "report.json";
  ScopedFault fault([&](std::string_view step, const fs::path&) {
    if (step != "pages.json") return;
    // A folder in place of report.json: its bytes cannot be put back.
    fs::remove(report_json);
    write_file(report_json / "blocker", "");
    throw core::OSError("injected");
  });
  try {
    ReportCopier::copy_page(source, "p1", target);
    ADD_FAILURE() << "no failure";
  } catch (const core::IsADirectoryError& error) {
    ASSERT_TRUE(error.context());
    EXPECT_EQ(core::exception_text(error.context()), "injected");
  }
  // The other undo steps still ran: no page, no resource, no staging.
  EXPECT_EQ(entries(target), (std::vector<std::string>{"definition"}));
  EXPECT_EQ(entries(target / "definition" / "pages"), (std::vector<std::string>{"pages.json", "t1"}));
}

}  // namespace
