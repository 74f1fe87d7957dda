#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <fcntl.h>
#include <sys/stat.h>

#include "ravok_object_model/core/exceptions.hpp"
#include "ravok_object_model/core/pbix_writeback_hook.hpp"
#include "ravok_object_model/core/serialization.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model;
using namespace ravok_object_model::io;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

struct FileState {
  std::string bytes;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

// Every regular file below `root`, by relative path.
std::map<std::string, FileState> tree(const fs::path& root) {
  std::map<std::string, FileState> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    out[fs::relative(entry.path(), root).string()] = {read_file(entry.path()), st.st_mode & 07777};
  }
  return out;
}

std::vector<std::string> backups_in(const fs::path& dir) {
  static const std::regex backup_name(R"(\..+\.ravok-backup-[0-9a-f]{16})");
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (std::regex_match(name, backup_name)) out.push_back(name);
  }
  return out;
}

// The write-back tracker runs at the start of every atomic JSON write, so a
// tracker that throws for one destination makes exactly that write fail.
struct FailingTracker {
  static inline fs::path target;
  static inline std::function<void()> before_failing;
  static void track(const fs::path& path) {
    if (path == target) {
      if (before_failing) before_failing();
      throw core::OSError("injected write failure");
    }
  }
};

class TrackerGuard {
public:
  TrackerGuard(fs::path target, std::function<void()> before = {}) {
    FailingTracker::target = std::move(target);
    FailingTracker::before_failing = std::move(before);
    previous_ = core::set_pbix_writeback_tracker(&FailingTracker::track);
  }
  ~TrackerGuard() {
    core::set_pbix_writeback_tracker(previous_);
    FailingTracker::before_failing = nullptr;
  }

private:
  core::PbixWritebackTracker previous_ = nullptr;
};

class TransactionTest : public ::testing::Test {
protected:
  TempDir tmp_;
};

TEST_F(TransactionTest, BackupNameIsHiddenBesideTheDestination) {
  fs::path dest = tmp_ / "folder" / "bookmarks.json";
  fs::path first = _transaction_backup_path(dest);
  EXPECT_EQ(first.parent_path(), dest.parent_path());
  EXPECT_TRUE(std::regex_match(first.filename().string(),
                               std::regex(R"(\.bookmarks\.json\.ravok-backup-[0-9a-f]{16})")));
  EXPECT_NE(first, _transaction_backup_path(dest));
}

TEST_F(TransactionTest, SuccessWritesEveryDocumentAndLeavesNoBackup) {
  write_file(tmp_ / "a.json", "{\"old\": true}");
  ::chmod((tmp_ / "a.json").c_str(), 0640);
  Json a{{"a", 1}};
  Json b{{"b", "ü"}};
  std::vector<TransactionWrite> writes{{tmp_ / "a.json", a}, {tmp_ / "new" / "b.json", b}};
  _atomic_json_transaction(writes);
  EXPECT_EQ(read_file(tmp_ / "a.json"), core::dumps_json(a));
  EXPECT_EQ(read_file(tmp_ / "new" / "b.json"), core::dumps_json(b));
  EXPECT_EQ(tree(tmp_.path())["a.json"].mode, 0640u);
  EXPECT_TRUE(backups_in(tmp_.path()).empty());
  EXPECT_TRUE(backups_in(tmp_ / "new").empty());
}

// Four destinations, two present (one with unusual permissions) and two not
// (one in a folder that does not exist yet). Whichever write fails, and
// however it fails, the tree ends exactly as it began.
enum class Fault { BeforeTemporaryFile, WhileWritingTemporaryFile };

class TransactionFaultTest : public ::testing::TestWithParam<std::tuple<int, Fault>> {
protected:
  TempDir tmp_;
};

TEST_P(TransactionFaultTest, EveryDestinationEndsAsItWas) {
  const auto [failing, fault] = GetParam();
  write_file(tmp_ / "a.json", "{\n  \"a\": 0\n}");
  write_file(tmp_ / "sub" / "b.json", "not even JSON");
  ::chmod((tmp_ / "sub" / "b.json").c_str(), 0604);
  const std::vector<fs::path> paths{tmp_ / "a.json", tmp_ / "c.json", tmp_ / "sub" / "b.json",
                                    tmp_ / "new" / "d.json"};
  const auto before = tree(tmp_.path());

  std::vector<Json> documents;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    documents.push_back(Json{{"written", static_cast<int>(i)}});
  }
  if (fault == Fault::WhileWritingTemporaryFile) {
    // A value the writer refuses half-way through the temporary file.
    documents[failing] = Json{{"first", 1}, {"bad", std::numeric_limits<double>::quiet_NaN()}};
  }
  std::vector<TransactionWrite> writes;
  for (std::size_t i = 0; i < paths.size(); ++i) writes.push_back({paths[i], documents[i]});

  std::optional<TrackerGuard> tracker;
  if (fault == Fault::BeforeTemporaryFile) tracker.emplace(paths[failing]);

  try {
    _atomic_json_transaction(writes);
    FAIL() << "the transaction succeeded";
  } catch (const core::Exception& error) {
    if (fault == Fault::BeforeTemporaryFile) {
      EXPECT_EQ(std::string(error.what()), "injected write failure");
    } else {
      EXPECT_STREQ(error.type_name(), "ValueError");
    }
  }
  EXPECT_EQ(tree(tmp_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWrite, TransactionFaultTest,
    ::testing::Combine(::testing::Values(0, 1, 2, 3),
                       ::testing::Values(Fault::BeforeTemporaryFile, Fault::WhileWritingTemporaryFile)));

TEST_F(TransactionTest, SecondWriteFailingRestoresTheFirstAndRemovesTheNewOne) {
  write_file(tmp_ / "first.json", "old first");
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  TrackerGuard tracker(tmp_ / "second.json");
  EXPECT_THROW(_atomic_json_transaction(writes), core::OSError);
  EXPECT_EQ(read_file(tmp_ / "first.json"), "old first");
  EXPECT_FALSE(fs::exists(tmp_ / "second.json"));
  EXPECT_TRUE(backups_in(tmp_.path()).empty());
}

TEST_F(TransactionTest, FailedRestoreKeepsTheBackupAndSaysSo) {
  write_file(tmp_ / "first.json", "old first");
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  // Something takes the first destination's place before the rollback, so
  // the backup cannot be renamed over it.
  TrackerGuard tracker(tmp_ / "second.json", [&] {
    fs::remove(tmp_ / "first.json");
    write_file(tmp_ / "first.json" / "blocker", "x");
  });
  try {
    _atomic_json_transaction(writes);
    FAIL() << "the transaction succeeded";
  } catch (const core::OSError& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to restore every JSON transaction destination");
    EXPECT_STREQ(error.type_name(), "OSError");
    ASSERT_TRUE(error.cause());
    try {
      std::rethrow_exception(error.cause());
    } catch (const core::OSError& cause) {
      EXPECT_NE(std::string(cause.what()).find("first.json"), std::string::npos);
    }
  }
  auto left = backups_in(tmp_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".first.json.ravok-backup-", 0), 0u);
  EXPECT_EQ(read_file(tmp_ / left[0]), "old first");
}

TEST_F(TransactionTest, FailedBackupCopyPutsEarlierBackupsBack) {
  write_file(tmp_ / "first.json", "old first");
  fs::create_directories(tmp_ / "second.json");  // cannot be copied aside
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  EXPECT_THROW(_atomic_json_transaction(writes), core::IsADirectoryError);
  EXPECT_EQ(read_file(tmp_ / "first.json"), "old first");
  EXPECT_TRUE(fs::is_directory(tmp_ / "second.json"));
  EXPECT_TRUE(backups_in(tmp_.path()).empty());
}

TEST_F(TransactionTest, BackupKeepsPermissionBitsAndTimes) {
  // A failed restore leaves the backup behind, which shows what it copied.
  write_file(tmp_ / "first.json", "old first");
  ::chmod((tmp_ / "first.json").c_str(), 0600);
  const struct timespec times[2] = {{1000000000, 5}, {1000000000, 7}};
  ::utimensat(AT_FDCWD, (tmp_ / "first.json").c_str(), times, 0);
  Json one{{"one", 1}};
  Json two{{"two", 2}};
  std::vector<TransactionWrite> writes{{tmp_ / "first.json", one}, {tmp_ / "second.json", two}};
  TrackerGuard tracker(tmp_ / "second.json", [&] {
    fs::remove(tmp_ / "first.json");
    write_file(tmp_ / "first.json" / "blocker", "x");
  });
  EXPECT_THROW(_atomic_json_transaction(writes), core::OSError);
  auto left = backups_in(tmp_.path());
  ASSERT_EQ(left.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((tmp_ / left[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
}

TEST(InferReportRootTest, NearestReportAncestor) {
  fs::path root = fs::path("/x") / "Sales.Report";
  EXPECT_EQ(_infer_report_root(root / "definition" / "pages" / "p1" / "page.json"), root);
  EXPECT_EQ(_infer_report_root(root), std::nullopt);
  EXPECT_EQ(_infer_report_root(fs::path("/a.Report") / "Sales.Report"), fs::path("/a.Report"));
  EXPECT_EQ(_infer_report_root(fs::path("/x/sales.report/definition/report.json")), std::nullopt);
  EXPECT_EQ(_infer_report_root(fs::path("Sales.Report/definition/report.json")),
            fs::path("Sales.Report"));
  EXPECT_EQ(_infer_report_root(fs::path("report.json")), std::nullopt);
}

TEST(GuardReportPathTest, WithoutRootAnyPathPasses) {
  EXPECT_EQ(_guard_report_path("/anywhere/else.json", std::nullopt, "page_path"),
            fs::path("/anywhere/else.json"));
}

TEST(GuardReportPathTest, PathOutsideTheRootIsRefusedUnderItsFieldName) {
  TempDir tmp;
  fs::path root = tmp / "Sales.Report";
  fs::create_directories(root);
  fs::path inside = root / "definition" / ".." / "definition" / "report.json";
  EXPECT_EQ(_guard_report_path(inside, root, "report_json_path"), inside);
  fs::path outside = root / ".." / "other.json";
  try {
    _guard_report_path(outside, root, "report_json_path");
    FAIL() << "accepted";
  } catch (const core::ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "report_json_path must stay inside " +
                                             fs::weakly_canonical(root).string() + ": " +
                                             outside.string());
  }
}

}  // namespace
