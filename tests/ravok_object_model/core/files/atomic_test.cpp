#include "ravok_object_model/core/files/atomic.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <cerrno>
#include <unistd.h>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "tests/ravok_object_model/core/files/user_dirs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model;
using namespace ravok_object_model::core;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::thrown_message;
using ravok_test::write_file;

std::vector<std::string> temp_files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.find(".tmp.") != std::string::npos) out.push_back(name);
  }
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class AtomicTest : public ::testing::Test {
protected:
  TempDir tmp_;
};

TEST_F(AtomicTest, TextWriteCreatesMissingFoldersThenTheFile) {
  fs::path target = tmp_ / "a" / "b" / "notes.txt";
  atomic_write_text(target, "line 1\nline 2\n");
  EXPECT_EQ(read_file(target), "line 1\nline 2\n");
  EXPECT_TRUE(temp_files_in(target.parent_path()).empty());
}

TEST_F(AtomicTest, RelativePathIsTakenFromTheWorkingDirectory) {
  ravok_test::ScopedCwd cwd(tmp_.path());
  atomic_write_text("rel.txt", "x");
  atomic_write_json(fs::path("sub") / "rel.json", Json{{"k", 1}});
  EXPECT_EQ(read_file(tmp_ / "rel.txt"), "x");
  EXPECT_EQ(read_file(tmp_ / "sub" / "rel.json"), "{\n  \"k\": 1\n}");
}

TEST_F(AtomicTest, JsonWriteIsExactlyTheHouseSerialisation) {
  Json doc = Json::parse(R"({"name": "Übersicht", "n": [1, 2.5, true, null], "o": {}})");
  fs::path target = tmp_ / "doc.json";
  atomic_write_json(target, doc);
  EXPECT_EQ(read_file(target), dumps_json(doc));
  EXPECT_NE(read_file(target).back(), '\n');
}

TEST_F(AtomicTest, ReplacingKeepsTheTargetsPermissionBits) {
  fs::path target = tmp_ / "perm.json";
  write_file(target, "{}");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  atomic_write_json(target, Json{{"a", 1}});
  EXPECT_EQ(mode_of(target), 0640u);
  atomic_write_text(target, "text");
  EXPECT_EQ(mode_of(target), 0640u);
}

TEST_F(AtomicTest, NewFileGetsTheModeThatFileCreationGives) {
  mode_t mask = ::umask(022);
  atomic_write_text(tmp_ / "fresh.txt", "x");
  ::umask(mask);
  EXPECT_EQ(mode_of(tmp_ / "fresh.txt"), 0644u);
}

TEST_F(AtomicTest, FixedModeHoldsWhateverTheUmaskAndTheOldFile) {
  fs::path target = tmp_ / "secret.json";
  mode_t mask = ::umask(0);
  atomic_write_text(target, "{}", {.mode = 0600});
  ::umask(mask);
  EXPECT_EQ(mode_of(target), 0600u);
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  atomic_write_text(target, "{\"k\": 1}", {.mode = 0600});
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(read_file(target), "{\"k\": 1}");
}

TEST_F(AtomicTest, SerialisationFailurePartWayLeavesTheTargetAndNoTemporaryFile) {
  fs::path target = tmp_ / "keep.json";
  write_file(target, "{\"old\": true}");
  Json doc = Json::object();
  doc["big"] = std::string(200000, 'x');
  doc["bad"] = std::nan("");
  EXPECT_THROW(atomic_write_json(target, doc), ValueError);
  EXPECT_EQ(read_file(target), "{\"old\": true}");
  EXPECT_TRUE(temp_files_in(tmp_.path()).empty());
}

TEST_F(AtomicTest, RenameOntoAFolderFailsAndCleansUp) {
  fs::path target = tmp_ / "folder";
  fs::create_directories(target / "inside");
  EXPECT_THROW(atomic_write_text(target, "x"), OSError);
  EXPECT_THROW(atomic_write_json(target, Json::object()), OSError);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_TRUE(temp_files_in(tmp_.path()).empty());
}

TEST_F(AtomicTest, FolderThatCannotBeCreatedRaisesFileExistsError) {
  write_file(tmp_ / "blocker", "");
  std::string msg = thrown_message<FileExistsError>(
      [&] { atomic_write_text(tmp_ / "blocker" / "x.txt", "x"); });
  EXPECT_EQ(msg, "[Errno 17] File exists: '" + (tmp_ / "blocker").string() + "'");
}

TEST_F(AtomicTest, EncodingsAreHonouredAndUnencodableTextChangesNothing) {
  fs::path target = tmp_ / "enc.txt";
  atomic_write_text(target, "caf\xC3\xA9", {.encoding = "latin-1"});
  EXPECT_EQ(read_file(target), "caf\xE9");
  atomic_write_text(target, "caf\xC3\xA9", {.encoding = "utf-8-sig"});
  EXPECT_EQ(read_file(target), "\xEF\xBB\xBF" "caf\xC3\xA9");

  write_file(target, "old");
  std::string msg = thrown_message<UnicodeEncodeError>(
      [&] { atomic_write_text(target, "caf\xC3\xA9", {.encoding = "ascii"}); });
  EXPECT_EQ(msg, "'ascii' codec can't encode character '\\xe9' in position 3: character maps to <undefined>");
  EXPECT_THROW(atomic_write_text(target, "bad \xFF byte"), UnicodeEncodeError);
  EXPECT_EQ(thrown_message<LookupError>(
                [&] { atomic_write_text(target, "x", {.encoding = "no-such-codec"}); }),
            "unknown encoding: no-such-codec");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_TRUE(temp_files_in(tmp_.path()).empty());
}

// ---- PBIX write-back registration --------------------------------------------

std::vector<std::pair<fs::path, bool>>& tracked() {
  static std::vector<std::pair<fs::path, bool>> calls;
  return calls;
}

void recording_tracker(const fs::path& target) { tracked().emplace_back(target, fs::exists(target)); }
void failing_tracker(const fs::path&) { throw OSError("cache folder unavailable"); }

class TrackerGuard {
public:
  explicit TrackerGuard(PbixWritebackTracker t) : previous_(set_pbix_writeback_tracker(t)) {
    tracked().clear();
  }
  ~TrackerGuard() { set_pbix_writeback_tracker(previous_); }

private:
  PbixWritebackTracker previous_;
};

TEST_F(AtomicTest, JsonWritesRegisterTheTargetBeforeWritingTextWritesNever) {
  TrackerGuard guard(recording_tracker);
  fs::path target = tmp_ / "r" / "page.json";
  atomic_write_json(target, Json::object());
  atomic_write_json(target, Json::object());
  atomic_write_text(tmp_ / "plain.txt", "x");
  ASSERT_EQ(tracked().size(), 2u);
  EXPECT_EQ(tracked()[0].first, target);
  EXPECT_FALSE(tracked()[0].second) << "registered only after the file was written";
  EXPECT_TRUE(tracked()[1].second);
}

TEST_F(AtomicTest, RegistrationFailureStopsTheWriteBeforeAnythingIsTouched) {
  TrackerGuard guard(failing_tracker);
  fs::path target = tmp_ / "new-folder" / "page.json";
  EXPECT_EQ(thrown_message<OSError>([&] { atomic_write_json(target, Json::object()); }),
            "cache folder unavailable");
  EXPECT_FALSE(fs::exists(tmp_ / "new-folder"));
}

// ---- guarded writes ------------------------------------------------------------

TEST_F(AtomicTest, GuardedWritesRefuseToOverwriteUnlessForced) {
  fs::path target = tmp_ / "exists.json";
  write_file(target, "{}");
  try {
    safe_write_json(target, Json{{"a", 1}});
    FAIL() << "no conflict raised";
  } catch (const FileExistsError& e) {
    EXPECT_EQ(std::string(e.what()),
              "File already exists: " + target.string() + " (use --force / -f to overwrite)");
    const auto* conflict = dynamic_cast<const FileExistsConflict*>(&e);
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->path(), target);
    EXPECT_STREQ(conflict->type_name(), "FileExistsConflict");
  }
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_THROW(safe_write_text(target, "x"), OSError);

  safe_write_json(target, Json{{"a", 1}}, {.force = true});
  EXPECT_EQ(read_file(target), "{\n  \"a\": 1\n}");
  safe_write_text(target, "forced", {.force = true});
  EXPECT_EQ(read_file(target), "forced");

  fs::path fresh = tmp_ / "fresh.txt";
  safe_write_text(fresh, "new");
  EXPECT_EQ(read_file(fresh), "new");
}

TEST_F(AtomicTest, GuardedWriteTreatsAFolderAsExisting) {
  fs::create_directories(tmp_ / "dir");
  EXPECT_THROW(safe_write_text(tmp_ / "dir", "x"), FileExistsConflict);
  EXPECT_THROW(safe_write_json(tmp_ / "dir", Json::object()), FileExistsConflict);
  EXPECT_TRUE(temp_files_in(tmp_.path()).empty());
}

// ---- .gitignore upkeep -----------------------------------------------------------

TEST_F(AtomicTest, GitignoreIsCreatedWithEachLineEnded) {
  ensure_gitignore_lines(tmp_ / "proj", {"**/.pbi/localSettings.json", "**/.pbi/cache.abf"});
  EXPECT_EQ(read_file(tmp_ / "proj" / ".gitignore"),
            "**/.pbi/localSettings.json\n**/.pbi/cache.abf\n");
}

TEST_F(AtomicTest, GitignoreAppendsOnANewLineAndKeepsExistingEntries) {
  write_file(tmp_ / ".gitignore", "node_modules\n  *.log  \r\nbuild");
  ensure_gitignore_lines(tmp_.path(), {"*.log", "dist", "dist", ""});
  EXPECT_EQ(read_file(tmp_ / ".gitignore"), "node_modules\n  *.log  \nbuild\ndist\ndist\n\n");
}

TEST_F(AtomicTest, GitignoreWithEveryLineIsNotRewritten) {
  fs::path file = tmp_ / ".gitignore";
  write_file(file, "\xEF\xBB\xBF" "a\r\n b \x0c" "c");
  auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(file, old_time);
  ensure_gitignore_lines(tmp_.path(), {"b", "c"});
  EXPECT_EQ(fs::last_write_time(file), old_time);
  EXPECT_EQ(read_file(file), "\xEF\xBB\xBF" "a\r\n b \x0c" "c");
}

TEST_F(AtomicTest, GitignoreThatIsNotUtf8IsRefusedAndLeftAlone) {
  write_file(tmp_ / ".gitignore", "ok\n\xFF\n");
  std::string msg = thrown_message<UnicodeDecodeError>([&] { ensure_gitignore_lines(tmp_.path(), {"x"}); });
  EXPECT_EQ(msg, "'utf-8' codec can't decode byte 0xff in position 3: invalid start byte");
  EXPECT_EQ(read_file(tmp_ / ".gitignore"), "ok\n\xFF\n");
}

// ---- crash safety ------------------------------------------------------------------

Json crash_doc(std::int64_t seq) {
  // Content derived from the sequence number, so a torn file cannot pass.
  Json doc = Json::object();
  doc["seq"] = seq;
  doc["payload"] = std::string(48 * 1024, static_cast<char>('a' + seq % 26));
  doc["tail"] = seq * 7;
  return doc;
}

TEST(AtomicCrashTest, KillingAWriterMidBurstLeavesOldOrNewContentAndOnlyItsOwnTemporary) {
  TempDir tmp;
  const fs::path target = tmp / "visual.json";
  const std::regex temp_name(R"(visual\.json\.tmp\.[0-9a-f]{8})");
  atomic_write_json(target, crash_doc(0));
  std::int64_t last_seen = 0;
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> delay_us(0, 1500);
  int rounds_with_new_content = 0;
  int rounds_with_leftover = 0;

  constexpr int kRounds = 300;
  for (int round = 1; round <= kRounds; ++round) {
    const std::int64_t base = static_cast<std::int64_t>(round) * 1000000;
    // The writer reports its first finished write, so that on a loaded
    // machine the kill still lands in the middle of the burst.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      try {
        atomic_write_json(target, crash_doc(base + 1));
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
        for (std::int64_t i = 2;; ++i) atomic_write_json(target, crash_doc(base + i));
      } catch (...) {
        ::_exit(3);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ssize_t got;
    do {
      got = ::read(ready[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "writer failed before its first write in round " << round;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own in round " << round;

    Json doc = read_json_file(target);
    const std::int64_t seq = doc.at("seq").get<std::int64_t>();
    ASSERT_TRUE(seq == last_seen || (seq > base && seq < base + 1000000))
        << "round " << round << " found seq " << seq;
    ASSERT_EQ(doc, crash_doc(seq)) << "torn content in round " << round;
    if (seq != last_seen) ++rounds_with_new_content;
    last_seen = seq;

    std::vector<std::string> leftovers = temp_files_in(tmp.path());
    ASSERT_LE(leftovers.size(), 1u) << "round " << round;
    for (const std::string& name : leftovers) {
      ASSERT_TRUE(std::regex_match(name, temp_name)) << name;
      fs::remove(tmp / name);
      ++rounds_with_leftover;
    }
  }
  // The kills must have landed both between and inside writes for the test to
  // mean anything.
  EXPECT_GT(rounds_with_new_content, 0);
  EXPECT_GT(rounds_with_leftover, 0);
}

}  // namespace
