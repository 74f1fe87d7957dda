#include "ravok_object_model/core/paths/path_validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using core::PathPlatform;

namespace {

template <class F>
std::string value_error_message(F&& f) {
  try {
    f();
  } catch (const core::ValueError& e) {
    return e.what();
  }
  return "<no ValueError>";
}

struct ComponentCase {
  std::string value;
  std::optional<std::string> strip_suffix;
  // Either the returned component or, when `error` is set, the message.
  std::string expected;
  bool error;
};

const ComponentCase kComponentCases[] = {
    {"", std::nullopt, "name must be a non-empty string", true},
    {"   ", std::nullopt, "name cannot be empty or whitespace only", true},
    {"\t\n\u3000", std::nullopt, "name cannot be empty or whitespace only", true},
    {".", std::nullopt, "name cannot be a special path component: '.'", true},
    {"..", std::nullopt, "name cannot be a special path component: '..'", true},
    {"...", std::nullopt, "name contains path traversal: '...'", true},
    {"a..b", std::nullopt, "name contains path traversal: 'a..b'", true},
    {"a/b", std::nullopt, "name contains filesystem-unsafe characters: 'a/b'", true},
    {"../x", std::nullopt, "name contains filesystem-unsafe characters: '../x'", true},
    {"a\\b", std::nullopt, "name contains filesystem-unsafe characters: 'a\\\\b'", true},
    {"a:b", std::nullopt, "name contains filesystem-unsafe characters: 'a:b'", true},
    {"a<b", std::nullopt, "name contains filesystem-unsafe characters: 'a<b'", true},
    {"a>b", std::nullopt, "name contains filesystem-unsafe characters: 'a>b'", true},
    {"a|b", std::nullopt, "name contains filesystem-unsafe characters: 'a|b'", true},
    {"a?b", std::nullopt, "name contains filesystem-unsafe characters: 'a?b'", true},
    {"a*b", std::nullopt, "name contains filesystem-unsafe characters: 'a*b'", true},
    {"a\"b", std::nullopt, "name contains filesystem-unsafe characters: 'a\"b'", true},
    {"a\tb", std::nullopt, "name contains filesystem-unsafe characters: 'a\\tb'", true},
    {"a\nb", std::nullopt, "name contains filesystem-unsafe characters: 'a\\nb'", true},
    {std::string("a\0b", 3), std::nullopt, "name contains filesystem-unsafe characters: 'a\\x00b'", true},
    {"a\x1f" "b", std::nullopt, "name contains filesystem-unsafe characters: 'a\\x1fb'", true},
    // A single quote without a double quote switches the enclosing quotes.
    {"it's/x", std::nullopt, "name contains filesystem-unsafe characters: \"it's/x\"", true},
    {"CON", std::nullopt, "name is a Windows reserved name: 'CON'", true},
    {"aux.json", std::nullopt, "name is a Windows reserved name: 'aux.json'", true},
    {"Com1", std::nullopt, "name is a Windows reserved name: 'Com1'", true},
    {"con.txt", std::nullopt, "name is a Windows reserved name: 'con.txt'", true},
    {"Con", std::nullopt, "name is a Windows reserved name: 'Con'", true},
    {"lpt9.tar.gz", std::nullopt, "name is a Windows reserved name: 'lpt9.tar.gz'", true},
    {"nul", std::nullopt, "name is a Windows reserved name: 'nul'", true},
    {"PRN.", std::nullopt, "name is a Windows reserved name: 'PRN.'", true},
    {"COM0", std::nullopt, "COM0", false},
    {"LPT10", std::nullopt, "LPT10", false},
    {"CONSOLE", std::nullopt, "CONSOLE", false},
    {"CONIN$", std::nullopt, "CONIN$", false},
    {"con .txt", std::nullopt, "con .txt", false},
    {" Sales ", std::nullopt, " Sales ", false},
    {"Sales.", std::nullopt, "Sales.", false},
    {"a\xc2\xa0" "b", std::nullopt, "a\xc2\xa0" "b", false},
    {"a\x7f" "b", std::nullopt, "a\x7f" "b", false},
    {"caf\xc3\xa9 [1]", std::nullopt, "caf\xc3\xa9 [1]", false},
    // Suffix stripping.
    {"Sales.json", ".json", "Sales", false},
    {".json", ".json", "name cannot be empty or whitespace only", true},
    {"  .json", ".json", "name cannot be empty or whitespace only", true},
    {"CON.json", ".json", "name is a Windows reserved name: 'CON.json'", true},
    {"Sales.JSON", ".json", "Sales.JSON", false},
    {"..json", ".json", "name cannot be a special path component: '..json'", true},
    {"a..json", ".json", "a.", false},
    {"Chart.Visual", ".Visual", "Chart", false},
    {"Sales.json", "", "Sales.json", false},
};

TEST(ValidateFilesystemComponent, TableOfCases) {
  for (const ComponentCase& c : kComponentCases) {
    SCOPED_TRACE(c.value);
    core::FilesystemComponentOptions options{.strip_suffix = c.strip_suffix};
    if (c.error) {
      EXPECT_EQ(value_error_message([&] { core::validate_filesystem_component(c.value, "name", options); }),
                c.expected);
    } else {
      EXPECT_EQ(core::validate_filesystem_component(c.value, "name", options), c.expected);
    }
  }
}

TEST(ValidateFilesystemComponent, FieldNameLeadsEveryMessage) {
  EXPECT_EQ(value_error_message([] { core::validate_filesystem_component("a/b", "theme name"); }),
            "theme name contains filesystem-unsafe characters: 'a/b'");
  EXPECT_EQ(value_error_message([] { core::validate_filesystem_component(""); }),
            "name must be a non-empty string");
}

TEST(ValidateFilesystemComponent, NonTextValuesAreRefusedLikeTheEmptyText) {
  for (const Json& value : {Json(nullptr), Json(12), Json(1.5), Json(true), Json::array(), Json::object()}) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(value_error_message([&] { core::validate_filesystem_component(value, "page name"); }),
              "page name must be a non-empty string");
  }
  EXPECT_EQ(core::validate_filesystem_component(Json("Sales.json"), "name", {.strip_suffix = ".json"}),
            "Sales");
}

TEST(ValidateAddressableComponent, Cases) {
  EXPECT_EQ(core::validate_addressable_component("Chart 1"), "Chart 1");
  EXPECT_EQ(value_error_message([] { core::validate_addressable_component("a[1]"); }),
            "name cannot contain glob characters ([ ] * ?), they make the path unaddressable: 'a[1]'");
  EXPECT_EQ(value_error_message([] { core::validate_addressable_component("a]", "folder"); }),
            "folder cannot contain glob characters ([ ] * ?), they make the path unaddressable: 'a]'");
  EXPECT_EQ(value_error_message([] { core::validate_addressable_component("a*"); }),
            "name contains filesystem-unsafe characters: 'a*'");
  EXPECT_EQ(value_error_message([] { core::validate_addressable_component("a?"); }),
            "name contains filesystem-unsafe characters: 'a?'");
  EXPECT_EQ(value_error_message([] { core::validate_addressable_component(Json(3)); }),
            "name must be a non-empty string");
}

TEST(SanitizeRegisteredResourceFilename, Cases) {
  EXPECT_EQ(core::sanitize_registered_resource_filename("My Theme .json"), "MyTheme.json");
  EXPECT_EQ(core::sanitize_registered_resource_filename("a\xe3\x80\x80" "b\xc2\xa0.png"), "ab.png");
  EXPECT_EQ(value_error_message([] { core::sanitize_registered_resource_filename(" \t\n "); }),
            "resource_name must be a non-empty string");
  EXPECT_EQ(value_error_message([] { core::sanitize_registered_resource_filename("a b/c"); }),
            "resource_name contains filesystem-unsafe characters: 'ab/c'");
  EXPECT_EQ(value_error_message([] { core::sanitize_registered_resource_filename(Json(nullptr), "theme"); }),
            "theme must be a non-empty string");
  EXPECT_EQ(value_error_message([] { core::sanitize_registered_resource_filename("C ON"); }),
            "resource_name is a Windows reserved name: 'CON'");
}

TEST(PathIsWithin, PosixAndWindowsRules) {
  struct Case {
    const char* path;
    const char* root;
    PathPlatform platform;
    bool within;
  } cases[] = {
      {"/r/Sales", "/r/Sales", PathPlatform::Posix, true},
      {"/r/Sales/a/b.json", "/r/Sales", PathPlatform::Posix, true},
      {"/r/Sales/", "/r/Sales", PathPlatform::Posix, true},
      {"/r/SalesOld/x", "/r/Sales", PathPlatform::Posix, false},
      {"/r", "/r/Sales", PathPlatform::Posix, false},
      {"/R/SALES/x", "/r/Sales", PathPlatform::Posix, false},
      {"/anything", "/", PathPlatform::Posix, true},
      {"r/Sales", "/r/Sales", PathPlatform::Posix, false},
      // On Posix a backslash is part of the name.
      {"/r\\Sales/x", "/r\\Sales", PathPlatform::Posix, true},
      {"/r\\Sales\\x", "/r\\Sales", PathPlatform::Posix, false},
      {"/r\\Sales", "/r", PathPlatform::Posix, false},
      {"C:\\REPORTS\\SALES\\x.json", "c:\\Reports\\Sales", PathPlatform::Windows, true},
      {"C:/Reports/Sales/x.json", "C:\\Reports\\Sales", PathPlatform::Windows, true},
      {"C:\\Reports\\SalesOld", "C:\\Reports\\Sales", PathPlatform::Windows, false},
      {"D:\\Reports\\Sales", "C:\\Reports\\Sales", PathPlatform::Windows, false},
      {"\\\\server\\share\\x", "\\\\SERVER\\share", PathPlatform::Windows, true},
      {"C:\\server\\share\\x", "\\\\server\\share", PathPlatform::Windows, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::path_is_within(c.path, c.root, c.platform), c.within)
        << c.path << " in " << c.root << (c.platform == PathPlatform::Windows ? " (windows)" : "");
  }
}

class EnsureResolvedWithin : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path()) / "root";
    fs::create_directories(root_ / "sub");
    fs::create_directories(fs::canonical(tmp_.path()) / "sibling");
    ravok_test::write_file(root_ / "sub" / "a.json", "{}");
  }
  ravok_test::TempDir tmp_;
  fs::path root_;
};

TEST_F(EnsureResolvedWithin, PathsInsideTheRootPass) {
  for (const fs::path& p : {root_, root_ / "sub" / ".." / "sub" / "a.json", root_ / "missing" / "new.json",
                            root_ / "sub" / "missing" / ".." / "x.json"}) {
    EXPECT_EQ(core::ensure_resolved_within(p, root_), p) << p;
  }
}

TEST_F(EnsureResolvedWithin, RelativePathsResolveAgainstTheWorkingDirectory) {
  ravok_test::ScopedCwd cwd(root_);
  EXPECT_EQ(core::ensure_resolved_within("sub/a.json", "."), fs::path("sub/a.json"));
  EXPECT_THROW(core::ensure_resolved_within("../sibling", "."), core::ValueError);
}

TEST_F(EnsureResolvedWithin, ClimbingOutIsRefusedWithCause) {
  fs::path escape = root_ / "sub" / ".." / ".." / "sibling" / "x.json";
  try {
    core::ensure_resolved_within(escape, root_, "pages_json_path");
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(std::string(e.what()),
              "pages_json_path must stay inside " + root_.string() + ": " + escape.string());
    ASSERT_TRUE(e.cause());
    try {
      std::rethrow_exception(e.cause());
    } catch (const core::ValueError& cause) {
      EXPECT_NE(std::string(cause.what()).find("is not in the subpath of"), std::string::npos);
    }
  }
}

TEST_F(EnsureResolvedWithin, LinksAndAbsolutePathsOutsideAreRefused) {
  fs::create_directory_symlink(tmp_.path() / "sibling", root_ / "link");
  EXPECT_EQ(value_error_message([&] { core::ensure_resolved_within(root_ / "link" / "x", root_); }),
            "path must stay inside " + root_.string() + ": " + (root_ / "link" / "x").string());
  EXPECT_THROW(core::ensure_resolved_within("/etc/passwd", root_), core::ValueError);
  EXPECT_THROW(core::ensure_resolved_within(fs::canonical(tmp_.path()) / "rootOld", root_),
               core::ValueError);
}

TEST_F(EnsureResolvedWithin, RootGivenThroughALinkIsResolvedToo) {
  fs::create_directory_symlink(root_, fs::canonical(tmp_.path()) / "alias");
  fs::path via_alias = fs::canonical(tmp_.path()) / "alias";
  EXPECT_EQ(core::ensure_resolved_within(root_ / "sub" / "a.json", via_alias), root_ / "sub" / "a.json");
  EXPECT_EQ(value_error_message([&] { core::ensure_resolved_within("/tmp/../etc", via_alias, "f"); }),
            "f must stay inside " + root_.string() + ": /tmp/../etc");
}

TEST(NormalizeFilesystemBoundary, NoneEmptyAndHome) {
  ravok_test::TempDir home;
  ravok_test::ScopedEnv env;
  env.set("HOME", home.path().string());
  EXPECT_EQ(core::normalize_filesystem_boundary(std::nullopt), std::nullopt);
  EXPECT_EQ(value_error_message([] { core::normalize_filesystem_boundary(std::string()); }),
            "filesystem_boundary cannot be empty");
  EXPECT_EQ(value_error_message([] { core::normalize_filesystem_boundary("  \t"); }),
            "filesystem_boundary cannot be empty");
  fs::path real_home = fs::canonical(home.path());
  EXPECT_EQ(core::normalize_filesystem_boundary("~/Reports"), real_home / "Reports");
  EXPECT_EQ(core::normalize_filesystem_boundary("~"), real_home);
  fs::create_directory(home.path() / "Reports");
  EXPECT_EQ(core::normalize_filesystem_boundary("~/Reports/"), real_home / "Reports");
  EXPECT_EQ(core::normalize_filesystem_boundary("~/Reports/../Other"), real_home / "Other");
}

TEST(NormalizeFilesystemBoundary, RelativeTextsAndPathValues) {
  ravok_test::TempDir dir;
  fs::path real = fs::canonical(dir.path());
  ravok_test::ScopedCwd cwd(dir.path());
  EXPECT_EQ(core::normalize_filesystem_boundary("reports"), real / "reports");
  EXPECT_EQ(core::normalize_filesystem_boundary(fs::path()), real);
  EXPECT_EQ(core::normalize_filesystem_boundary(fs::path("a/../b")), real / "b");
}

TEST(NormalizeFilesystemBoundary, UnknownUserIsAnError) {
  EXPECT_THROW(core::normalize_filesystem_boundary("~no_such_user_ravok_test/x"), core::RuntimeError);
}

}  // namespace
