#include "ravok_object_model/core/files/tree_copy.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "support/test_support.hpp"

namespace ravok_object_model::core {
namespace {

namespace fs = std::filesystem;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

struct timespec mtime_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

void set_mtime(const fs::path& path, long seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(CopyFilePreserving, KeepsContentsModeAndNanosecondTimes) {
  TempDir tmp;
  write_file(tmp / "a.json", "{\"x\": 1}");
  fs::permissions(tmp / "a.json", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  set_mtime(tmp / "a.json", 1'600'000'000, 123'456'789);
  copy_file_preserving(tmp / "a.json", tmp / "b.json");
  EXPECT_EQ(read_file(tmp / "b.json"), "{\"x\": 1}");
  EXPECT_EQ(fs::status(tmp / "b.json").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(mtime_of(tmp / "b.json").tv_sec, 1'600'000'000);
  EXPECT_EQ(mtime_of(tmp / "b.json").tv_nsec, 123'456'789);
  EXPECT_THROW(copy_file_preserving(tmp / "a.json", tmp / "b.json"), FileExistsError);
}

TEST(CopyTree, CopiesFoldersAndFollowsLinksThatStayInside) {
  TempDir tmp;
  const fs::path source = tmp / "S.Report";
  write_file(source / "definition" / "report.json", "{}");
  write_file(source / "StaticResources" / "img.png", "png");
  fs::create_directory_symlink("StaticResources", source / "alias");
  fs::create_symlink("definition/report.json", source / "link.json");
  set_mtime(source / "definition", 1'500'000'000, 42);
  copy_tree(source, tmp / "T.Report");
  EXPECT_EQ(read_file(tmp / "T.Report" / "definition" / "report.json"), "{}");
  EXPECT_EQ(read_file(tmp / "T.Report" / "alias" / "img.png"), "png");
  EXPECT_FALSE(fs::is_symlink(tmp / "T.Report" / "alias"));
  EXPECT_FALSE(fs::is_symlink(tmp / "T.Report" / "link.json"));
  EXPECT_EQ(mtime_of(tmp / "T.Report" / "definition").tv_nsec, 42);
}

TEST(CopyTree, RefusesLinksLeadingOutsideTheSource) {
  TempDir tmp;
  const fs::path source = tmp / "S.Report";
  write_file(source / "report.json", "{}");
  write_file(tmp / "secret.txt", "secret");
  fs::create_symlink(tmp / "secret.txt", source / "leak.txt");
  ravok_test::expect_throw_msg<ValueError>(
      [&] { copy_tree(source, tmp / "T.Report", {.link_field_name = "report_link"}); },
      "report_link must stay inside " + fs::canonical(source).string() + ": " + (source / "leak.txt").string());
}

TEST(CopyTree, CanSkipLinksLeadingOutsideWithAWarning) {
  TempDir tmp;
  const fs::path source = tmp / "StaticResources";
  write_file(source / "kept.png", "png");
  write_file(tmp / "secret.txt", "secret");
  fs::create_symlink(tmp / "secret.txt", source / "leak.txt");
  ravok_object_model::core::ScopedWarningCapture capture;
  copy_tree(source, tmp / "Copy", {.link_field_name = "StaticResources", .skip_outside_links = true});
  EXPECT_TRUE(fs::exists(tmp / "Copy" / "kept.png"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "Copy" / "leak.txt")));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0], "Skipped a link that leads outside the copied folder: StaticResources must stay inside " +
                                       fs::canonical(source).string() + ": " + (source / "leak.txt").string());
}

TEST(CopyTree, RefusesALinkBackToAFolderBeingCopied) {
  TempDir tmp;
  const fs::path source = tmp / "S.Report";
  write_file(source / "sub" / "f.txt", "x");
  fs::create_directory_symlink("..", source / "sub" / "up");
  EXPECT_THROW(copy_tree(source, tmp / "T.Report"), ValueError);
}

TEST(RenameNoReplace, NeverReplacesAnExistingTarget) {
  TempDir tmp;
  fs::create_directories(tmp / "from");
  fs::create_directories(tmp / "to");  // an empty folder plain rename would replace
  EXPECT_THROW(rename_no_replace(tmp / "from", tmp / "to"), FileExistsError);
  EXPECT_TRUE(fs::exists(tmp / "from"));
  rename_no_replace(tmp / "from", tmp / "other");
  EXPECT_TRUE(fs::exists(tmp / "other"));
  EXPECT_FALSE(fs::exists(tmp / "from"));
}

}  // namespace
}  // namespace ravok_object_model::core
