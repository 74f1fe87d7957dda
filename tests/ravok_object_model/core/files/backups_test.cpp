#include "ravok_object_model/core/files/backups.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "tests/ravok_object_model/core/files/user_dirs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::core;

TEST(SlugifyReportNameTest, Table) {
  struct Case {
    const char* name;
    const char* slug;
  };
  for (const Case& c : {
           Case{"Sales.Report", "sales"},
           {"Sales Q1 2024.Report", "sales-q1-2024"},
           {"C:\\Work\\Sales.Report", "c-work-sales"},
           {"\xC3\x9C" "ber Umsatz", "ber-umsatz"},
           {"Q1.Reports", "q1s"},
           {"Budget.Reporting", "budgeting"},
           {"--Alpha__Beta--", "alpha-beta"},
           {".Report", ""},
           {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82", ""},
           {"A.REPORT.report", "a"},
           {"x..reportreport", "x-report"},
           {"", ""},
           {"reports/Finance.Report/", "reports-finance"},
       }) {
    EXPECT_EQ(slugify_report_name(c.name), c.slug) << c.name;
  }
}

class BackupsDirTest : public ravok_test::UserDirsTest {};

TEST_F(BackupsDirTest, IsTheDataRootBackupsFolderAndIsNotCreated) {
  EXPECT_EQ(backups_dir(), data_root() / "backups");
  EXPECT_FALSE(fs::exists(data_root()));
}

TEST_F(BackupsDirTest, RelativeOverrideFailsAlthoughItDoesNotAffectTheRoot) {
  env_.set("RAVOK_AUTH_DIR", "auth");
  EXPECT_EQ(ravok_test::thrown_message<AppPathError>([] { backups_dir(); }),
            "RAVOK_AUTH_DIR must be an absolute path: 'auth'");
}

}  // namespace
