#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/batch/runtime.hpp"
#include "ravok_object_model/report.hpp"
#include "tests/ravok_object_model/batch/batch_test_support.hpp"
#include "tests/support/report_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::batch;
using ravok_batch_test::thrown_message;
using ravok_object_model::Report;
using ravok_test::TempDir;

class IsolatedRuntimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ravok_test::write_report(tmp / "reports" / "Sales.Report", ravok_test::sample_report_spec());
    fs::permissions(tmp / "reports" / "Sales.Report" / "definition" / "report.json", fs::perms::owner_read | fs::perms::owner_write);
    before = ravok_test::tree_files(tmp / "reports");
    report = Report::load_from_dir(tmp / "reports" / "Sales.Report");
  }
  // Workspaces of ours left in the temporary folder.
  static std::size_t workspaces() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
      if (entry.path().filename().string().rfind("ravok-batch-runtime-", 0) == 0) ++count;
    }
    return count;
  }
  TempDir tmp;
  std::vector<std::pair<std::string, std::string>> before;
  std::shared_ptr<Report> report;
};

TEST_F(IsolatedRuntimeTest, CopiesToTheReportPathAndCleansUp) {
  const std::size_t existing = workspaces();
  fs::path copy;
  isolated_report_runtime(report, "reports/Sales.Report", [&](BatchRuntime& runtime) {
    copy = *runtime.report()->_report_folder();
    EXPECT_EQ(copy.filename(), "Sales.Report");
    EXPECT_EQ(copy.parent_path().filename(), "reports");
    EXPECT_EQ(copy.parent_path().parent_path().filename().string().rfind("ravok-batch-runtime-", 0), 0u);
    EXPECT_NE(runtime.report(), report);
    EXPECT_EQ(runtime.report_path(), "reports/Sales.Report");
    // Asset paths keep resolving beside the source report.
    EXPECT_EQ(runtime.asset_base_dir(), tmp.path());
    EXPECT_EQ(ravok_test::tree_files(copy.parent_path()), before);
    EXPECT_EQ(fs::last_write_time(copy / "definition" / "report.json"),
              fs::last_write_time(tmp / "reports" / "Sales.Report" / "definition" / "report.json"));
    ravok_test::write_file(copy / "definition" / "report.json", "{}");
  });
  EXPECT_FALSE(fs::exists(copy.parent_path().parent_path()));
  EXPECT_EQ(workspaces(), existing);
  EXPECT_EQ(ravok_test::tree_files(tmp / "reports"), before);

  EXPECT_THROW(isolated_report_runtime(report, "reports/Sales.Report", [&](BatchRuntime& runtime) {
                 copy = *runtime.report()->_report_folder();
                 throw std::runtime_error("step failed");
               }),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(copy.parent_path().parent_path()));
  EXPECT_EQ(workspaces(), existing);
  EXPECT_EQ(ravok_test::tree_files(tmp / "reports"), before);
}

TEST_F(IsolatedRuntimeTest, RefusesPathsLeavingTheWorkspace) {
  const std::size_t existing = workspaces();
  const std::string absolute = (tmp / "reports" / "Sales.Report").string();
  bool ran = false;
  auto body = [&](BatchRuntime&) { ran = true; };
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { isolated_report_runtime(report, absolute, body); }),
            "report_path must stay within the isolated dry-run workspace");
  try {
    isolated_report_runtime(report, "../../Sales.Report", body);
    ADD_FAILURE() << "a path above the workspace was accepted";
  } catch (const BatchValidationError& error) {
    EXPECT_STREQ(error.what(), "report_path must stay within the isolated dry-run workspace");
    EXPECT_TRUE(error.cause());
  }
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { isolated_report_runtime(report, "Sales.Report/Main.Page", body); }),
            "report_path must reference a .Report path");
  EXPECT_FALSE(ran);
  EXPECT_EQ(workspaces(), existing);
  EXPECT_EQ(ravok_test::tree_files(tmp / "reports"), before);
}

}  // namespace
