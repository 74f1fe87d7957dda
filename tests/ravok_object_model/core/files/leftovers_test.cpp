#include "ravok_object_model/core/files/leftovers.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::core;
using ravok_test::ScopedEnv;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace fs = std::filesystem;

class StaleAge {
public:
  explicit StaleAge(std::chrono::seconds age) : previous_(set_stale_temporary_age(age)) {}
  ~StaleAge() { set_stale_temporary_age(previous_); }

private:
  std::chrono::seconds previous_;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Leftovers, TemporaryNamesOfATarget) {
  const std::string base = "Sales.pbix";
  for (const char* ours : {"Sales.pbix.tmp.0123abcd", "Sales.pbix.0123456789abcdef.ravok-convert-stage",
                           "Sales.pbix.0123456789abcdef.ravok-convert-stage.tmp.deadbeef",
                           "Sales.pbix.tmp.0123abcd.Ab3xYz",
                           "Sales.pbix.0123456789abcdef.ravok-convert-stage.tmp.deadbeef.q1W2e3"})
    EXPECT_TRUE(is_temporary_name_of(ours, base)) << ours;
  for (const char* other : {"Sales.pbix", "Sales.pbix.tmp.0123ABCD", "Sales.pbix.tmp.0123abc", "Sales.pbix.bak",
                            "Sales.pbix.Ab3xYz", "Sales.pbix.0123.ravok-convert-stage", "Other.pbix.tmp.0123abcd",
                            "Sales.pbix.tmp.0123abcd.notes", "Sales.pbix.ravok-convert-stage"})
    EXPECT_FALSE(is_temporary_name_of(other, base)) << other;
}

TEST(Leftovers, OnlyOldTemporariesOfTheTargetGo) {
  TempDir tmp;
  for (const char* name : {"Sales.pbix", "Sales.pbix.tmp.0123abcd", "Sales.pbix.0123456789abcdef.ravok-convert-stage",
                           "Other.pbix.tmp.0123abcd", "Sales.pbix.notes"})
    write_file(tmp / name, "x");
  fs::create_directory(tmp / "Sales.pbix.tmp.aaaabbbb");
  {
    // Young ones may belong to a run still going.
    StaleAge age(std::chrono::hours(1));
    remove_stale_temporaries(tmp.path(), "Sales.pbix");
    EXPECT_EQ(names_in(tmp.path()).size(), 6u);
  }
  StaleAge age(std::chrono::seconds(0));
  remove_stale_temporaries(tmp.path(), "Sales.pbix");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"Other.pbix.tmp.0123abcd", "Sales.pbix",
                                                            "Sales.pbix.notes", "Sales.pbix.tmp.aaaabbbb"}));
}

class PbixCachePruneTest : public ::testing::Test {
protected:
  PbixCachePruneTest() {
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    _reset_pbix_writebacks();
  }
  ~PbixCachePruneTest() override { _reset_pbix_writebacks(); }

  fs::path cache_root() const { return tmp_ / "cache" / "ravok-tools" / "pbix"; }
  fs::path package() {
    const fs::path source = tmp_ / "src" / "Sales.Report";
    if (!fs::exists(source)) ravok_test::write_report(source, ravok_test::sample_report_spec());
    const fs::path pbix = tmp_ / "Sales.pbix";
    ravok_test::write_zip(pbix, ravok_test::desktop_package_entries(source));
    return pbix;
  }
  ReportFilesystem& rfs() {
    if (!rfs_) rfs_.emplace(tmp_.path());
    return *rfs_;
  }

  TempDir tmp_;
  ScopedEnv env_;
  std::optional<ReportFilesystem> rfs_;
};

TEST_F(PbixCachePruneTest, OutdatedExtractionsAndHalfMadeOnesGo) {
  StaleAge age(std::chrono::seconds(0));
  const fs::path pbix = package();
  const fs::path first = rfs().extract_pbix(pbix).parent_path();
  fs::create_directory(cache_root() / (std::string(64, 'a') + ".tmp.0123abcd"));
  fs::create_directory(cache_root() / "not-ours");

  // The package changes: its old extraction is of no further use.
  ravok_test::write_zip(pbix, {{"Report/definition/report.json", "{}"}, {"Version", "2"}});
  const fs::path second = rfs().extract_pbix(pbix).parent_path();
  EXPECT_NE(first, second);
  EXPECT_EQ(names_in(cache_root()), (std::vector<std::string>{second.filename().string(), "not-ours"}));
}

TEST_F(PbixCachePruneTest, ExtractionsAwaitingWriteBackStay) {
  StaleAge age(std::chrono::seconds(0));
  const fs::path pbix = package();
  const fs::path first = rfs().extract_pbix(pbix, {.track_writeback = true});
  ravok_test::write_zip(pbix, {{"Report/definition/report.json", "{}"}, {"Version", "2"}});
  rfs().extract_pbix(pbix);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(names_in(cache_root()).size(), 2u);
}

}  // namespace
