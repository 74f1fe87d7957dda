// The program as users run it: the built binary with a temporary home and
// per-user folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ravok/build_config.hpp"
#include "ravok/cli/help.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/core/update_check.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "run_ravok.hpp"

namespace {

namespace fs = std::filesystem;
using ravok_test::RunOptions;
using ravok_test::RunResult;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      if (start < text.size()) out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home());
    fs::create_directories(work());
    options_.cwd = work();
    options_.env = {
        {"HOME", home().string()},
        {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
        {"XDG_DATA_HOME", (tmp_ / "data").string()},
        {"XDG_CACHE_HOME", (tmp_ / "cache").string()},
        {"XDG_RUNTIME_DIR", (tmp_ / "runtime").string()},
        {"COLUMNS", "200"},
        {"TERM", "xterm-256color"},
    };
    for (const char* name : {"RAVOK_QUIET", "RAVOK_DEBUG", "RAVOK_RAWDOG", "RAVOK_SKIP", "_RAVOK_COMPLETE",
                             "RAVOK_CONFIG", "RAVOK_AUTH_DIR", "NO_COLOR", "SHELL", "RAVOK_RUNTIME_PROFILE",
                             "RAVOK_UPDATE_FEED_URL", "LINES"})
      options_.env[name] = std::nullopt;
  }

  RunResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions options = options_;
    for (auto& [k, v] : env) options.env[k] = v;
    return ravok_test::run_ravok(std::move(args), options);
  }

  RunResult run_on_terminal(std::map<std::string, std::optional<std::string>> env = {},
                            std::optional<std::string> interrupt_after = std::nullopt) {
    RunOptions options = options_;
    for (auto& [k, v] : env) options.env[k] = v;
    options.terminal = true;
    options.interrupt_after = std::move(interrupt_after);
    return ravok_test::run_ravok({}, options);
  }

  fs::path home() const { return tmp_ / "home"; }
  fs::path work() const { return tmp_ / "work"; }
  fs::path cache_file() const { return tmp_ / "cache" / "ravok-tools" / "completion" / "commands.json"; }

  ravok_test::TempDir tmp_;
  RunOptions options_;
};

TEST_F(ProgramTest, HelpShowsEveryLineOfTheTopLevelHelpText) {
  RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto out = lines_of(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "Usage: ravok [OPTIONS] COMMAND [ARGS]...");
  for (const auto& line : lines_of(ravok::cli::_build_help_text(ravok::cli::FAB_STATUS_PLACEHOLDER))) {
    std::string plain = ravok::core::term::render_markup(line).plain();
    EXPECT_NE(std::find(out.begin(), out.end(), plain), out.end()) << "missing line: " << plain;
  }
  EXPECT_EQ(r.out.find("\x1b["), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, r.out);
  // Not on a terminal, a bare run prints the same help.
  EXPECT_EQ(run({}).out, r.out);
}

TEST_F(ProgramTest, Version) {
  for (const char* flag : {"--version", "-V"}) {
    RunResult r = run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ravok " + std::string(ravok::VERSION) + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ProgramTest, ShortRunsLoadNoNetworkPackageCryptoOrKeyringLibrary) {
  // The dynamic loader lists on standard error every library it opens,
  // including those opened later on first use.
  for (const char* flag : {"--version", "--help"}) {
    RunResult r = run({flag}, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("libstdc++"), std::string::npos) << "no loader trace";
    for (const char* library : {"libcurl", "libzip", "libcrypto", "libssl", "libsecret", "libglib"}) {
      EXPECT_EQ(r.err.find(library), std::string::npos) << flag << " loaded " << library;
    }
  }
}

TEST_F(ProgramTest, UnknownCommandIsAUsageError) {
  RunResult r = run({"frobnicate", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Usage: ravok [OPTIONS] COMMAND [ARGS]...\nTry 'ravok --help' for help.\n\nError: No such command "
            "'frobnicate'.\n");
}

TEST_F(ProgramTest, BadOptionsAreUsageErrors) {
  RunResult bogus = run({"--bogus"});
  EXPECT_EQ(bogus.status, 2);
  EXPECT_NE(bogus.err.find("Error: No such option: --bogus\n"), std::string::npos) << bogus.err;
  RunResult format = run({"--output-format", "JSON", "pages"});
  EXPECT_EQ(format.status, 2);
  EXPECT_NE(format.err.find("Error: Invalid value for '--output-format': 'JSON' is not one of 'text', 'json'."),
            std::string::npos)
      << format.err;
  RunResult negative = run({"--no-quiet"});
  EXPECT_EQ(negative.status, 2);
  RunResult group = run({"pages"});
  EXPECT_EQ(group.status, 2);
  EXPECT_NE(group.err.find("Usage: ravok pages [OPTIONS] COMMAND [ARGS]..."), std::string::npos) << group.err;
  EXPECT_NE(group.err.find("Error: Missing command."), std::string::npos) << group.err;
}

TEST_F(ProgramTest, JsonModeFailureIsOneObjectOnStandardError) {
  RunResult r = run({"--output-format", "json", "--error-format", "json", "-i"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  auto object = ravok_object_model::core::parse_json(lines[0]);
  ASSERT_TRUE(object.is_object());
  EXPECT_EQ(object.size(), 1u);
  EXPECT_EQ(object["error"], "The interactive browser is not available in this build.");
}

TEST_F(ProgramTest, TextErrorFormatIsOneLine) {
  RunResult r = run({"--output-format", "json", "-i"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: The interactive browser is not available in this build.\n");
}

TEST_F(ProgramTest, DebugFromTheEnvironmentShowsTheTrace) {
  const std::pair<const char*, bool> cases[] = {{"1", true}, {"YES", true}, {"on", false}, {"", false}};
  for (const auto& [value, debug] : cases) {
    RunResult r = run({"-i"}, {{"RAVOK_DEBUG", value}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, debug ? "RavokError: The interactive browser is not available in this build.\n"
                           : "Error: The interactive browser is not available in this build.\n")
        << value;
  }
  RunResult r = run({"--debug", "-i"});
  EXPECT_EQ(r.err, "RavokError: The interactive browser is not available in this build.\n");
}

TEST_F(ProgramTest, BareRunOnATerminalShowsTheSplashUnlessQuiet) {
  RunResult splash = run_on_terminal();
  EXPECT_EQ(splash.status, 0);
  EXPECT_NE(splash.out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(splash.out.find("Getting Started:"), std::string::npos);
  EXPECT_EQ(splash.out.find("Usage: ravok"), std::string::npos);

  for (const char* quiet : {"TRUE", "1", "yes"}) {
    RunResult help = run_on_terminal({{"RAVOK_QUIET", quiet}});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("\x1b[2J"), std::string::npos) << quiet;
    EXPECT_NE(help.out.find("Usage: ravok"), std::string::npos) << quiet;
  }
  RunResult not_quiet = run_on_terminal({{"RAVOK_QUIET", "on"}});
  EXPECT_NE(not_quiet.out.find("\x1b[2J"), std::string::npos);
}

TEST_F(ProgramTest, CtrlCDuringTheSplashEndsWith130Silently) {
  RunResult r = run_on_terminal({}, "\x1b[2J");
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out.find("Aborted."), std::string::npos);
  EXPECT_EQ(r.out.find("Getting Started:"), std::string::npos);
}

TEST_F(ProgramTest, CompletionRequestsAreAnsweredBeforeTheCommandLineIsBuilt) {
  RunResult bash = run({}, {{"_RAVOK_COMPLETE", "complete_bash"}, {"COMP_WORDS", "ravok l"}, {"COMP_CWORD", "1"}});
  EXPECT_EQ(bash.status, 0);
  EXPECT_EQ(bash.out, "");
  EXPECT_EQ(run({}, {{"_RAVOK_COMPLETE", "source_bash"}}).status, 1);
  RunResult empty = run({"--version"}, {{"_RAVOK_COMPLETE", ""}});
  EXPECT_EQ(empty.out, "ravok " + std::string(ravok::VERSION) + "\n");
}

TEST_F(ProgramTest, BrokenPipeEndsWithStatusOne) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string binary = ravok_test::ravok_binary().string();
  std::string flag = "--help";
  char* argv[] = {binary.data(), flag.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(ProgramTest, UnknownSkipCategoryIsAUsageError) {
  const std::string message =
      "Unknown --skip category 'bogus'. Valid: enums, fields, qa, schema, schema-version, structure";
  RunResult option = run({"--skip", "qa,bogus", "--version"});
  EXPECT_EQ(option.status, 2);
  EXPECT_EQ(option.out, "");
  EXPECT_EQ(option.err, "Error: " + message + "\n");

  RunResult env = run({"--version"}, {{"RAVOK_SKIP", "bogus"}});
  EXPECT_EQ(env.status, 2);
  EXPECT_EQ(env.err, "Error: " + message + "\n");

  RunResult json = run({"--error-format", "json", "--skip", "bogus"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "{\"error\": \"" + message + "\"}\n");

  RunResult fine = run({"--skip", "qa", "--skip", "fields,enums", "--version"}, {{"RAVOK_SKIP", "schema"}});
  EXPECT_EQ(fine.status, 0);
}

TEST_F(ProgramTest, InvalidConfigurationStopsEveryRunButRecovery) {
  fs::path config = tmp_ / "bad-config.json";
  ravok_test::write_file(config, "{not json");
  std::map<std::string, std::optional<std::string>> env = {{"RAVOK_CONFIG", config.string()}};

  RunResult version = run({"--version"}, env);
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.out, "");
  EXPECT_EQ(version.err.rfind("Error: Could not read config file " + config.string() + ": ", 0), 0u) << version.err;
  EXPECT_EQ(lines_of(version.err).size(), 1u);

  // The error format is not set yet when the configuration fails.
  RunResult json = run({"--error-format", "json", "pages"}, env);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err.rfind("Error: Could not read config file ", 0), 0u) << json.err;

  // `config init --force` reads no configuration; the run gets as far as the
  // (still empty) config group.
  RunResult recovery = run({"--debug", "config", "init", "--force"}, env);
  EXPECT_EQ(recovery.status, 2);
  EXPECT_NE(recovery.err.find("Error: No such command 'init'."), std::string::npos) << recovery.err;
  EXPECT_EQ(run({"--force", "config", "init"}, env).status, 1);
}

TEST_F(ProgramTest, ConfigurationCanTurnQuietOn) {
  fs::path config = tmp_ / "config.json";
  ravok_test::write_file(config, R"({"quiet": true})");
  RunResult r = run_on_terminal({{"RAVOK_CONFIG", config.string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(r.out.find("Usage: ravok"), std::string::npos);
}

TEST_F(ProgramTest, LegacyListingSearchesTheActiveProfileFolder) {
  fs::path base = tmp_ / "reports";
  ravok_test::write_file(base / "Old.Report" / "report.json", R"({"sections": [], "config": "{}"})");
  fs::path config = tmp_ / "config.json";
  ravok_test::write_file(config, R"({"active_profile": "p", "profiles": {"p": {"base_dir": ")" + base.string() +
                                     R"("}}})");
  RunResult listed = run({"--show-legacy"}, {{"RAVOK_CONFIG", config.string()}});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("Legacy Format Reports"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("(1 found)"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("│ Old    │ Old.Report │"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Conversion Instructions"), std::string::npos);

  // A relative folder is not used: the working folder is searched.
  ravok_test::write_file(config, R"({"active_profile": "p", "profiles": {"p": {"base_dir": "reports"}}})");
  RunResult working = run({"--show-legacy"}, {{"RAVOK_CONFIG", config.string()}});
  EXPECT_EQ(working.out, "No legacy format reports found.\nSearched: " + work().string() + "\n");
}

class UpdateNoticeTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    using namespace std::chrono;
    auto now = floor<microseconds>(system_clock::now()) - minutes(5);
    ravok_test::write_file(tmp_ / "cache" / "ravok-tools" / "update-check.json",
                           R"({"checked_at": ")" + ravok::core::_format_checked_at(now) +
                               R"(", "status": "ok", "latest_version": "99.0.0", "release_url": "https://example.invalid/r"})");
    options_.env["RAVOK_UPDATE_FEED_URL"] = "https://example.invalid/releases";
  }
  std::string notice_ = [] {
    std::string text = "Update available: ravok ";
    text.append(ravok::VERSION);
    text.append(" -> 99.0.0\nInstall: pip install --upgrade ravok-cli\nInstaller: https://example.invalid/r\n");
    return text;
  }();
};

TEST_F(UpdateNoticeTest, ShownAfterTheVersionUnlessQuiet) {
  RunResult r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ravok " + std::string(ravok::VERSION) + "\n");
  EXPECT_EQ(r.err, notice_);
  EXPECT_EQ(run({"--output-format", "json", "--version"}).err, notice_);
  EXPECT_EQ(run({"-q", "--version"}).err, "");
  EXPECT_EQ(run({"--version"}, {{"RAVOK_QUIET", "TRUE"}}).err, "");
}

TEST_F(UpdateNoticeTest, ShownBeforeRootHelpButNotOnABareRun) {
  RunResult help = run({"--help"});
  EXPECT_EQ(help.err, notice_);
  EXPECT_EQ(help.out.rfind("Usage: ravok", 0), 0u);
  EXPECT_EQ(run({"-q", "--help"}).err, "");
  EXPECT_EQ(run({}).err, "");
}

TEST_F(UpdateNoticeTest, BeforeACommandUnlessHelpOrJsonIsAskedFor) {
  RunResult command = run({"pages"});
  EXPECT_EQ(command.status, 2);
  EXPECT_EQ(command.err.rfind(notice_, 0), 0u) << command.err;
  for (std::vector<std::string> args : {std::vector<std::string>{"--output-format", "json", "pages"},
                                        {"pages", "--help"},
                                        {"--help", "pages"},
                                        {"-q", "pages"},
                                        {"--error-format=JSON", "pages"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.err.find("Update available"), std::string::npos) << args.front();
  }
}

// ---- completion install ----------------------------------------------------

TEST_F(ProgramTest, InstallBashCompletion) {
  RunResult r = run({"--install-completion"}, {{"SHELL", "/bin/bash"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  fs::path script = home() / ".bash_completions" / "ravok.sh";
  EXPECT_EQ(r.out, "Completion installed for bash\nCompletion script written to: " + script.string() +
                       "\nStart-up file updated: " + (home() / ".bashrc").string() +
                       "\nCompletion cache written to: " + cache_file().string() +
                       "\n\nRestart your shell or run 'source ~/.bashrc' to enable\n");
  EXPECT_EQ(ravok_test::read_file(home() / ".bashrc"), "\nsource '" + script.string() + "'\n");
  EXPECT_NE(ravok_test::read_file(script).find("complete -o default -F _ravok_completion ravok"), std::string::npos);

  auto cache = ravok_object_model::core::read_json_file(cache_file());
  EXPECT_EQ(cache["version"], "4:pkgindex:script=0");
  EXPECT_TRUE(cache["commands"].contains("capabilities"));
  EXPECT_TRUE(cache["command_tree"]["subcommands"].contains("page"));

  // Again: nothing more in the start-up file.
  RunResult again = run({"--install-completion"}, {{"SHELL", "/bin/bash"}});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("Start-up file already loads completion: "), std::string::npos);
  EXPECT_EQ(ravok_test::read_file(home() / ".bashrc"), "\nsource '" + script.string() + "'\n");
}

TEST_F(ProgramTest, InstallZshCompletionByDefault) {
  RunResult r = run({"--install-completion", "--show-completion"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(home() / ".zfunc" / "_ravok"));
  EXPECT_EQ(ravok_test::read_file(home() / ".zshrc"),
            "fpath+=~/.zfunc; autoload -Uz compinit; compinit\n\nzstyle ':completion:*' menu select\n");
  EXPECT_NE(r.out.find("Restart your shell or run 'source ~/.zshrc' to enable"), std::string::npos);
  // Install ends the run: the script is not shown as well.
  EXPECT_EQ(r.out.find("#compdef"), std::string::npos);
}

TEST_F(ProgramTest, InstallFishCompletion) {
  RunResult r = run({"--install-completion"}, {{"SHELL", "/usr/bin/fish"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  fs::path file = home() / ".config" / "fish" / "completions" / "ravok.fish";
  EXPECT_EQ(ravok_test::read_file(file).rfind("complete --command ravok --no-files", 0), 0u);
  EXPECT_FALSE(fs::exists(home() / ".bashrc"));
  EXPECT_FALSE(fs::exists(home() / ".zshrc"));
  EXPECT_TRUE(fs::exists(cache_file()));
}

TEST_F(ProgramTest, InstallPowerShellCompletion) {
  fs::path bin = tmp_ / "bin";
  fs::path profile = home() / ".config" / "powershell" / "Microsoft.PowerShell_profile.ps1";
  ravok_test::write_file(bin / "pwsh",
                         "#!/bin/sh\nif [ \"$3\" = echo ]; then echo '" + profile.string() + "'; fi\nexit 0\n");
  fs::permissions(bin / "pwsh", fs::perms::owner_all);
  std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  RunResult r = run({"--install-completion"}, {{"SHELL", "/opt/microsoft/pwsh"}, {"PATH", path}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string text = ravok_test::read_file(profile);
  EXPECT_NE(text.find("Register-ArgumentCompleter -Native -CommandName ravok"), std::string::npos);
  EXPECT_NE(r.out.find("Restart your shell or run '. " + profile.string() + "' to enable"), std::string::npos);
  run({"--install-completion"}, {{"SHELL", "/opt/microsoft/pwsh"}, {"PATH", path}});
  EXPECT_EQ(ravok_test::read_file(profile), text);
}

TEST_F(ProgramTest, UnsupportedShellFailsToInstall) {
  RunResult r = run({"--install-completion"}, {{"SHELL", "/bin/tcsh"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Shell tcsh is not supported.\nFailed to install completion: 1\n");
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(ProgramTest, ShowCompletion) {
  RunResult r = run({"--show-completion"}, {{"SHELL", "/bin/zsh"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("#compdef ravok\n", 0), 0u);
  RunResult bad = run({"--show-completion"}, {{"SHELL", "/bin/ksh"}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Shell ksh not supported.\n");
  EXPECT_EQ(bad.out, "Failed to get completion script: 1\n");
}

TEST_F(ProgramTest, SplitReportPathGetsNoHintWithoutAKnownPathCommand) {
  RunResult r = run({"pages", "My", "Report.Report"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

}  // namespace
