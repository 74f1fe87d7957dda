#include "ravok_object_model/core/files/platform_utils.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "tests/ravok_object_model/core/files/user_dirs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::core;
using platform::Flavor;
using ravok_test::read_file;
using ravok_test::thrown_message;
using ravok_test::write_file;

// ---- absolute paths ---------------------------------------------------------------

TEST(IsAbsolutePathTest, BothFamilies) {
  struct Case {
    const char* text;
    bool windows;
    bool posix;
  };
  for (const Case& c : {
           Case{"", false, false},
           {"~", true, true},
           {"~/reports", true, true},
           {"~someone/x", true, true},
           {"C:\\reports", true, false},
           {"C:/reports", true, false},
           {"C:reports", false, false},
           {"C:", false, false},
           {"\\\\server\\share", true, false},
           {"//server/share/x", true, true},
           {"\\\\server", false, false},
           {"\\\\server\\", false, false},
           {"\\\\\\share\\x", false, false},
           {"\\reports", false, false},
           {"/reports", false, true},
           {"reports", false, false},
       }) {
    EXPECT_EQ(platform::is_absolute_path(c.text, Flavor::Windows), c.windows) << c.text;
    EXPECT_EQ(platform::is_absolute_path(c.text, Flavor::Posix), c.posix) << c.text;
  }
  EXPECT_TRUE(is_absolute_path("/reports"));
  EXPECT_FALSE(is_absolute_path("C:\\reports"));
}

// ---- executable search ------------------------------------------------------------

platform::SearchEnv fake_env(std::optional<std::string> path, std::optional<std::string> pathext,
                             std::set<std::string> files) {
  return {std::move(path), std::move(pathext),
          [files = std::move(files)](const std::string& c) { return files.count(c) > 0; }};
}

TEST(FindExecutableTest, PosixSearchesPathInOrder) {
  auto env = fake_env("/opt/bin:/usr/bin", std::nullopt, {"/usr/bin/fab", "/opt/bin/fab", "/usr/bin/az"});
  EXPECT_EQ(platform::find_executable("fab", env, Flavor::Posix), "/opt/bin/fab");
  EXPECT_EQ(platform::find_executable("az", env, Flavor::Posix), "/usr/bin/az");
  EXPECT_EQ(platform::find_executable("fab.exe", env, Flavor::Posix), std::nullopt);
  EXPECT_EQ(platform::find_executable("", env, Flavor::Posix), std::nullopt);
}

TEST(FindExecutableTest, PosixSpecialPaths) {
  auto with_slash = fake_env("/usr/bin", std::nullopt, {"./tools/fab"});
  EXPECT_EQ(platform::find_executable("./tools/fab", with_slash, Flavor::Posix), "./tools/fab");
  EXPECT_EQ(platform::find_executable("tools/missing", with_slash, Flavor::Posix), std::nullopt);
  EXPECT_EQ(platform::find_executable("fab", fake_env(std::nullopt, std::nullopt, {"/usr/bin/fab"}),
                                      Flavor::Posix),
            "/usr/bin/fab")
      << "unset PATH means the shell's default search path";
  EXPECT_EQ(platform::find_executable("fab", fake_env("", std::nullopt, {"fab"}), Flavor::Posix),
            std::nullopt)
      << "an empty PATH finds nothing";
  EXPECT_EQ(platform::find_executable("fab", fake_env(":/usr/bin", std::nullopt, {"fab"}), Flavor::Posix),
            "fab")
      << "an empty entry is the working directory";
}

TEST(FindExecutableTest, WindowsAppendsPathextAndLooksInTheWorkingDirectoryFirst) {
  auto env = fake_env("C:\\Tools;C:\\Python\\Scripts\\", std::nullopt,
                      {"C:\\Python\\Scripts\\fab.EXE", "C:\\Tools\\az.CMD", ".\\local.BAT"});
  EXPECT_EQ(platform::find_executable("fab", env, Flavor::Windows), "C:\\Python\\Scripts\\fab.EXE");
  EXPECT_EQ(platform::find_executable("az", env, Flavor::Windows), "C:\\Tools\\az.CMD");
  EXPECT_EQ(platform::find_executable("local", env, Flavor::Windows), ".\\local.BAT");
  EXPECT_EQ(platform::find_executable("fab", env, Flavor::Posix), std::nullopt);
}

TEST(FindExecutableTest, WindowsNameWithAKnownExtensionIsTriedAsGivenFirst) {
  auto env = fake_env("C:\\bin", ".exe;.ps1", {"C:\\bin\\tool.EXE", "C:\\bin\\tool.EXE.exe", "C:\\bin\\x.ps1"});
  EXPECT_EQ(platform::find_executable("tool.EXE", env, Flavor::Windows), "C:\\bin\\tool.EXE");
  EXPECT_EQ(platform::find_executable("x", env, Flavor::Windows), "C:\\bin\\x.ps1");
  EXPECT_EQ(platform::find_executable("x.txt", env, Flavor::Windows), std::nullopt);
  auto direct = fake_env("C:\\bin", std::nullopt, {"D:\\apps\\fab.EXE", "C:\\bin\\fab.EXE"});
  EXPECT_EQ(platform::find_executable("D:\\apps\\fab", direct, Flavor::Windows), "D:\\apps\\fab.EXE")
      << "a name with a folder is not searched on PATH";
  EXPECT_EQ(platform::find_executable("D:/other/fab", direct, Flavor::Windows), std::nullopt);
}

class HostPathTest : public ravok_test::UserDirsTest {
protected:
  fs::path bin() const { return tmp_ / "bin"; }

  void add_script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    write_file(bin() / name, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod((bin() / name).c_str(), mode), 0);
  }

  HostPathTest() {
    fs::create_directories(bin());
    env_.set("PATH", bin().string());
  }
};

TEST_F(HostPathTest, CheckCliAvailableNeedsAnExecutableFile) {
  add_script("mytool", "exit 0\n");
  add_script("plain", "exit 0\n", 0644);
  fs::create_directories(bin() / "adir");
  EXPECT_TRUE(check_cli_available("mytool"));
  EXPECT_FALSE(check_cli_available("missing"));
  EXPECT_FALSE(check_cli_available("adir"));
  // Root may read anything but still needs an execute bit to run it.
  EXPECT_FALSE(check_cli_available("plain"));
}

TEST_F(HostPathTest, EnsureFabAvailable) {
  std::string msg = thrown_message<RuntimeError>([] { ensure_fab_available(); });
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = msg.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(msg.substr(start, nl - start));
  }
  lines.push_back(msg.substr(start));
  ASSERT_EQ(lines.size(), 11u) << msg;
  EXPECT_EQ(lines[0], "Microsoft Fabric CLI (fab) not found in PATH.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Install with:");
  EXPECT_EQ(lines[3], "  uv tool install ms-fabric-cli");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "No uv? Get it first:");
  EXPECT_EQ(lines[6], "  winget install astral-sh.uv                       (Windows)");
  EXPECT_EQ(lines[7], "  brew install uv                                   (macOS)");
  EXPECT_EQ(lines[8].rfind("  curl -LsSf https://", 0), 0u);
  EXPECT_TRUE(lines[8].find("/uv/install.sh | sh ") != std::string::npos);
  EXPECT_EQ(lines[6].find("(Windows)"), 52u);
  EXPECT_EQ(lines[7].find("(macOS)"), 52u);
  EXPECT_EQ(lines[8].find("(Linux)"), 52u);
  EXPECT_TRUE(lines[8].ends_with("(Linux)"));
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "After installation, sign in with: fab auth login");

  add_script("fab", "exit 0\n");
  EXPECT_NO_THROW(ensure_fab_available());
}

// ---- opening files ----------------------------------------------------------------

class OpenFileTest : public HostPathTest {
protected:
  OpenFileTest() {
    env_.set("RAVOK_TEST_RECORD", record().string());
    write_file(file(), "report");
  }
  fs::path record() const { return tmp_ / "record.txt"; }
  fs::path file() const { return tmp_ / "My Report.pbix"; }
  void add_launcher(const std::string& name, const std::string& tail) {
    add_script(name, "printf '%s\\n' \"$#\" \"$@\" > \"$RAVOK_TEST_RECORD\"\n" + tail);
  }
};

TEST_F(OpenFileTest, MissingPathAndFolderAreRefusedBeforeAnyPlatformCheck) {
  for (const char* system : {"Linux", "Darwin", "Windows", "Plan9"}) {
    EXPECT_EQ(thrown_message<RuntimeError>(
                  [&] { platform::open_file_for_system(tmp_ / "nope.pbix", system); }),
              "File not found: " + (tmp_ / "nope.pbix").string());
    EXPECT_EQ(thrown_message<RuntimeError>([&] { platform::open_file_for_system(tmp_.path(), system); }),
              "Not a file: " + tmp_.path().string());
  }
  EXPECT_EQ(thrown_message<RuntimeError>([&] { open_file(tmp_ / "nope.pbix"); }),
            "File not found: " + (tmp_ / "nope.pbix").string());
}

TEST_F(OpenFileTest, LinuxWithoutXdgOpenExplainsTheInstall) {
  EXPECT_EQ(thrown_message<RuntimeError>([&] { open_file(file()); }),
            "xdg-open not found. Install xdg-utils package:\n"
            "  Ubuntu/Debian: sudo apt-get install xdg-utils\n"
            "  Fedora/RHEL: sudo dnf install xdg-utils");
}

TEST_F(OpenFileTest, LauncherGetsThePathAsOneArgumentWithoutAShell) {
  add_launcher("xdg-open", "exit 0\n");
  fs::path odd = tmp_ / "a b; $(touch pwned) `touch pwned2`.pbix";
  write_file(odd, "x");
  open_file(odd);
  EXPECT_EQ(read_file(record()), "1\n" + odd.string() + "\n");
  EXPECT_FALSE(fs::exists(tmp_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

TEST_F(OpenFileTest, LauncherFailureShowsItsTrimmedErrorOutput) {
  add_launcher("xdg-open", "echo 'ignored output'\necho '  no handler for pbix  ' >&2\nexit 3\n");
  EXPECT_EQ(thrown_message<RuntimeError>([&] { open_file(file()); }),
            "Failed to open file. Error: no handler for pbix");
}

TEST_F(OpenFileTest, LauncherFailingWithBlankErrorOutput) {
  add_launcher("xdg-open", "printf ' \\n\\t' >&2\nexit 1\n");
  EXPECT_EQ(thrown_message<RuntimeError>([&] { open_file(file()); }), "Failed to open file. Error: ");
}

TEST_F(OpenFileTest, LauncherOutputThatIsNotTextIsAnUnexpectedError) {
  add_launcher("xdg-open", "printf '\\377' >&2\nexit 0\n");
  EXPECT_EQ(thrown_message<RuntimeError>([&] { open_file(file()); }),
            "Unexpected error opening " + file().string() +
                ": UnicodeDecodeError: 'utf-8' codec can't decode byte 0xff in position 0: invalid start byte");
}

TEST_F(OpenFileTest, LauncherThatCannotStartIsAnUnexpectedError) {
  write_file(bin() / "xdg-open", "not a program");
  ASSERT_EQ(::chmod((bin() / "xdg-open").c_str(), 0755), 0);
  EXPECT_EQ(thrown_message<RuntimeError>([&] { open_file(file()); }),
            "Unexpected error opening " + file().string() +
                ": OSError: [Errno 8] Exec format error: 'xdg-open'");
}

TEST_F(OpenFileTest, MacOsUsesOpenAndOtherSystemsAreUnsupported) {
  add_launcher("open", "exit 0\n");
  platform::open_file_for_system(file(), "Darwin");
  EXPECT_EQ(read_file(record()), "1\n" + file().string() + "\n");
  EXPECT_EQ(thrown_message<RuntimeError>([&] { platform::open_file_for_system(file(), "Plan9"); }),
            "Unsupported platform: Plan9\nSupported platforms: macOS (Darwin), Windows, Linux");
}

TEST(WindowsOpenErrorTest, Messages) {
  EXPECT_EQ(platform::windows_open_error_message("C:/r/Sales.pbix",
                                                 "No application is associated with the specified file"),
            "No application associated with .pbix files. Configure a default application for this "
            "file type and try again.");
  EXPECT_EQ(platform::windows_open_error_message("C:/r/README", "No application is associated"),
            "No application associated with  files. Configure a default application for this file "
            "type and try again.");
  EXPECT_EQ(platform::windows_open_error_message("C:/r/a.tar.gz", "Access is denied."),
            "Failed to open file: Access is denied.");
}

// ---- cache folder -------------------------------------------------------------------

class CacheDirTest : public ravok_test::UserDirsTest {};

TEST_F(CacheDirTest, CreatedPrivateAndStableAcrossCalls) {
  fs::path first = get_cache_dir();
  fs::path second = get_cache_dir();
  EXPECT_EQ(first, cache_root());
  EXPECT_EQ(second, first);
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(CacheDirTest, FileInTheWayIsAnAppPathError) {
  write_file(cache_root(), "not a folder");
  try {
    get_cache_dir();
    FAIL() << "no error";
  } catch (const AppPathError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create cache directory " + cache_root().string() +
                                         ": [Errno 17] File exists: '" + cache_root().string() + "'");
    ASSERT_TRUE(e.cause());
    EXPECT_THROW(std::rethrow_exception(e.cause()), FileExistsError);
  }
}

TEST_F(CacheDirTest, InvalidOverrideFailsThroughGetAppPaths) {
  env_.set("RAVOK_CONFIG", "relative.json");
  EXPECT_EQ(thrown_message<AppPathError>([] { get_cache_dir(); }),
            "RAVOK_CONFIG must be an absolute path: 'relative.json'");
}

}  // namespace
