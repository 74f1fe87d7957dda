#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "ravok_object_model/_report/platform.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::write_file;

const std::string kConstrained =
    "filesystem_boundary does not support loading .pbix files because PBIX extraction uses the local cache "
    "outside the supplied boundary. Convert or extract the PBIX to an unpacked .Report directory first.";

// ---- identity ------------------------------------------------------------------------------------

TEST_F(ReportTest, NameDropsEveryReportSuffix) {
  for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
           {"Sales.Report", "Sales"}, {"Q1.Report.Copy.Report", "Q1.Copy"}, {"Plain", "Plain"}}) {
    EXPECT_EQ(Report::create(Json::object(), std::nullopt, tmp_ / folder)->name(), name);
  }
}

TEST_F(ReportTest, DisplayNameComesFromPlatformOnly) {
  const std::vector<std::pair<std::optional<Json>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},
      {Json::object(), std::nullopt},
      {Json{{"metadata", Json::array()}}, std::nullopt},
      {Json{{"metadata", Json::object()}}, std::nullopt},
      {Json{{"metadata", {{"displayName", nullptr}}}}, std::nullopt},
      {Json{{"metadata", {{"displayName", ""}}}}, ""},
      {Json{{"metadata", {{"displayName", 2024}}}}, "2024"},
  };
  for (const auto& [platform, expected] : cases) {
    EXPECT_EQ(Report::create(Json::object(), platform, report_dir())->display_name(), expected);
  }
}

TEST_F(ReportTest, SettingTheDisplayNameCreatesPlatformAndMarksDirty) {
  auto report = Report::create(Json::object(), std::nullopt, report_dir());
  report->set_display_name("Renamed");
  EXPECT_EQ(report->display_name(), "Renamed");
  EXPECT_TRUE(report->is_dirty());
  EXPECT_EQ(report->dirty_fields(), std::set<std::string>{"displayName"});
  EXPECT_EQ((*report->_platform())["$schema"], _report::PLATFORM_PROPERTIES_SCHEMA);
  EXPECT_EQ(report->str(), "Renamed");
  EXPECT_EQ(Report::create(Json::object(), Json{{"metadata", {{"displayName", ""}}}}, report_dir())->str(), "Sales");
}

TEST_F(ReportTest, BoundaryIsCheckedAtConstruction) {
  fs::create_directories(report_dir());
  expect_throw_msg<core::ValueError>([&] { Report::create(Json::object(), std::nullopt, report_dir(), "   "); },
                                     "filesystem_boundary cannot be empty");
  EXPECT_NO_THROW(Report::create(Json::object(), std::nullopt, report_dir(), report_dir().string()));
  fs::create_directories(tmp_ / "work" / "Other");
  expect_throw_msg<core::ValueError>(
      [&] { Report::create(Json::object(), std::nullopt, report_dir(), (tmp_ / "work" / "Other").string()); },
      "report_folder must stay inside " + fs::canonical(tmp_ / "work" / "Other").string() + ": " +
          report_dir().string());
}

TEST_F(ReportTest, DocumentsAreSharedNotCopiedAndTheModelSetIsKept) {
  auto report = write_and_load();
  EXPECT_EQ(report->_as_report().get(), report.get());
  auto model = std::make_shared<SemanticModel>("Given");
  report->set_semantic_model(model);
  EXPECT_EQ(report->semantic_model(), model);
  EXPECT_FALSE(report->is_dirty());
  EXPECT_FALSE(report->_has_extension_measure("T", "M"));
}

TEST_F(ReportTest, TheModelLoadsOnceUnderTheReportsBoundary) {
  ravok_test::write_report(report_dir(), ravok_test::sample_report_spec());
  auto report = Report::load_from_dir(report_dir(), {.filesystem_boundary = (tmp_ / "work").string()});
  auto model = report->semantic_model();
  ASSERT_TRUE(model);
  EXPECT_EQ(report->semantic_model(), model);
  EXPECT_EQ(model->filesystem_boundary(), fs::canonical(tmp_ / "work"));
  EXPECT_EQ(model->report_dir(), report->report_dir());
  EXPECT_FALSE(model->is_loaded());  // the bound model folder does not exist
}

// ---- loading -------------------------------------------------------------------------------------

TEST_F(ReportTest, LoadsByFolderAndByObjectPath) {
  ravok_test::write_report(report_dir(), ravok_test::sample_report_spec());
  auto by_folder = Report::load(report_dir().string());
  EXPECT_EQ(by_folder->name(), "Sales");
  EXPECT_EQ(by_folder->display_name(), "Sales");
  core::get_settings()->set_base_dir_override(tmp_ / "work");
  auto by_name = Report::load("Sales");
  EXPECT_EQ(by_name->report_dir(), fs::canonical(report_dir()));
  auto by_path = Report::load("Sales.Report/Sales Overview");
  EXPECT_EQ(by_path->report_dir(), fs::canonical(report_dir()));
  auto bounded = Report::load("Sales", {.filesystem_boundary = (tmp_ / "work").string()});
  EXPECT_EQ(bounded->filesystem_boundary(), fs::canonical(tmp_ / "work"));
}

TEST_F(ReportTest, LoadRefusesPackagesUnderABoundary) {
  fs::create_directories(tmp_ / "work");
  write_file(tmp_ / "work" / "Pack.pbix", "not a zip");
  write_file(tmp_ / "work" / "Up.PBIX", "not a zip");
  write_file(tmp_ / "outside" / "Far.pbix", "not a zip");
  core::get_settings()->set_base_dir_override(tmp_ / "work");
  const ReportLoadArgs bounded{(tmp_ / "work").string()};
  expect_throw_msg<core::ValueError>([&] { Report::load((tmp_ / "work" / "Up.PBIX").string(), bounded); },
                                     kConstrained);
  expect_throw_msg<core::ValueError>(
      [&] { Report::load((tmp_ / "outside" / "Far.pbix").string(), bounded); },
      "report_path must stay inside " + fs::canonical(tmp_ / "work").string() + ": " +
          (tmp_ / "outside" / "Far.pbix").string());
  expect_throw_msg<core::ValueError>([&] { Report::load("Ghost.pbix", bounded); }, kConstrained);
  expect_throw_msg<core::ValueError>([&] { Report::load("Pack", {(tmp_ / "work").string()}); }, kConstrained);
  // With a .Report of the same name beside it, the folder is loaded.
  ravok_test::write_report(tmp_ / "work" / "Pack.Report", {});
  EXPECT_EQ(Report::load("Pack", bounded)->name(), "Pack");
  expect_throw_msg<core::ValueError>([&] { Report::load("x", {.filesystem_boundary = "   "}); },
                                     "filesystem_boundary cannot be empty");
}

TEST_F(ReportTest, LoadWithoutReportJsonNamesTheMissingFile) {
  fs::create_directories(report_dir() / "definition");
  expect_throw_msg<core::FileNotFoundError>([&] { Report::load_from_dir(report_dir()); },
                                            "Report not found: " +
                                                (fs::canonical(report_dir()) / "definition" / "report.json").string());
}

TEST_F(ReportTest, FindListsReportsUnderTheWorkingFolder) {
  ravok_test::write_report(report_dir(), {});
  ravok_test::write_report(tmp_ / "work" / "nested" / "Alpha.Report", {});
  ravok_test::write_legacy_report(tmp_ / "work" / "Legacy");
  ravok_test::ScopedCwd cwd(tmp_ / "work");
  const auto found = Report::find();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Alpha");
  EXPECT_EQ(found[1].name, "Sales");
  EXPECT_EQ(Report::find({.base_dir = tmp_ / "work", .recursive = false}).size(), 1u);
}

// ---- cloning -------------------------------------------------------------------------------------

struct ClonedFixture : ReportTest {
  std::shared_ptr<Report> source() {
    ravok_test::write_report(report_dir(), ravok_test::sample_report_spec());
    write_file(report_dir() / ".platform",
               R"({"$schema": "s", "metadata": {"type": "Report", "displayName": "Sales"},)"
               R"( "config": {"version": "2.0", "logicalId": "11111111-1111-4111-8111-111111111111"}})");
    return Report::load_from_dir(report_dir(), {.filesystem_boundary = tmp_.path().string()});
  }
  std::vector<std::string> work_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_ / "work")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ClonedFixture, CloneGetsANewIdentityAndIdenticalReportJson) {
  auto report = source();
  fs::permissions(definition() / "report.json", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  auto copy = report->clone("Copy");
  const fs::path target = tmp_ / "work" / "Copy.Report";
  EXPECT_EQ(copy->report_dir(), fs::canonical(report_dir()).parent_path() / "Copy.Report");
  EXPECT_EQ(copy->display_name(), "Copy");
  const Json platform = core::read_json_file(target / ".platform");
  EXPECT_EQ(platform["metadata"]["displayName"], "Copy");
  EXPECT_EQ(platform["$schema"], "s");
  EXPECT_NE(platform["config"]["logicalId"], "11111111-1111-4111-8111-111111111111");
  EXPECT_TRUE(std::regex_match(platform["config"]["logicalId"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(read_file(target / "definition" / "report.json"), read_file(definition() / "report.json"));
  EXPECT_EQ(fs::status(target / "definition" / "report.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::last_write_time(target / "definition" / "report.json"),
            fs::last_write_time(definition() / "report.json"));
  EXPECT_FALSE(copy->filesystem_boundary());
  EXPECT_EQ(copy->pages().size(), 3u);
  EXPECT_EQ(work_entries(), (std::vector<std::string>{"Copy.Report", "Sales.Report"}));

  auto elsewhere = report->clone("Far", tmp_ / "elsewhere");
  EXPECT_TRUE(fs::exists(tmp_ / "elsewhere" / "Far.Report" / "definition" / "report.json"));
}

TEST_F(ClonedFixture, CloneRefusesBadNamesAndExistingFolders) {
  auto report = source();
  expect_throw_msg<core::ValueError>([&] { report->clone(""); }, "new_name must be a non-empty string");
  expect_throw_msg<core::ValueError>([&] { report->clone(5); }, "new_name must be a non-empty string");
  expect_throw_msg<core::ValueError>([&] { report->clone("   "); }, "new_name cannot be empty or whitespace only");
  for (const char* bad : {"a/b", "..", "a..b", "CON"}) {
    EXPECT_THROW(report->clone(bad), core::ValueError) << bad;
  }
  fs::create_directories(tmp_ / "work" / "Taken.Report");
  expect_throw_msg<core::FileExistsError>([&] { report->clone("Taken"); },
                                          "Report already exists: " + (fs::canonical(report_dir()).parent_path() /
                                                                       "Taken.Report")
                                                                          .string());
  EXPECT_EQ(work_entries(), (std::vector<std::string>{"Sales.Report", "Taken.Report"}));
}

TEST_F(ClonedFixture, AFailureAtAnyStepLeavesNothingBehind) {
  auto report = source();
  for (const char* step : {"copy", "platform", "read", "promote"}) {
    auto previous = Report::_set_clone_fault([&](std::string_view at) {
      if (at == step) throw core::OSError("injected at " + std::string(at));
    });
    EXPECT_THROW(report->clone("Copy"), core::OSError) << step;
    Report::_set_clone_fault(previous);
    EXPECT_EQ(work_entries(), std::vector<std::string>{"Sales.Report"}) << step;
  }
  // The target appearing between the check and the promotion.
  Report::_set_clone_fault([&](std::string_view at) {
    if (at == "promote") fs::create_directories(tmp_ / "work" / "Copy.Report");
  });
  EXPECT_THROW(report->clone("Copy"), core::FileExistsError);
  Report::_set_clone_fault({});
  EXPECT_EQ(work_entries(), (std::vector<std::string>{"Copy.Report", "Sales.Report"}));
  EXPECT_TRUE(fs::is_empty(tmp_ / "work" / "Copy.Report"));
}

TEST_F(ClonedFixture, InvalidFilesAndOutsideLinksLeaveNothingBehind) {
  auto report = source();
  write_file(report_dir() / ".platform", "{broken");
  EXPECT_THROW(
      try { report->clone("Copy"); } catch (const core::ValueError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Invalid JSON in .platform file: "));
        throw;
      },
      core::ValueError);
  fs::remove(report_dir() / ".platform");
  write_file(definition() / "report.json", "[");
  EXPECT_THROW(report->clone("Copy"), core::ValueError);
  write_file(definition() / "report.json", "{}");
  write_file(tmp_ / "secret.json", "{}");
  fs::create_symlink(tmp_ / "secret.json", definition() / "leak.json");
  expect_throw_msg<core::ValueError>([&] { report->clone("Copy"); },
                                     "report_link must stay inside " + fs::canonical(report_dir()).string() + ": " +
                                         (fs::canonical(report_dir()) / "definition" / "leak.json").string());
  EXPECT_EQ(work_entries(), std::vector<std::string>{"Sales.Report"});
  fs::remove(definition() / "leak.json");
  EXPECT_FALSE(report->clone("Copy")->_platform());
}

}  // namespace
}  // namespace ravok_object_model
