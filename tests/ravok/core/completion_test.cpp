#include "ravok/core/completion.hpp"

#include <gtest/gtest.h>

#include "ravok/core/output.hpp"
#include "ravok/core/output_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok::core;
namespace rom = ravok_object_model::core;

class CompletionTest : public ravok_test::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    env_.unset("RAVOK_RUNTIME_PROFILE");
    fs::create_directories(home_);
  }

  InstallResult install(std::string_view shell) { return install_completion_files(shell, {.home = home_, .run = run_}); }

  ravok_test::TempDir tmp_;
  fs::path home_ = tmp_ / "home";
  fs::path profile_ = home_ / ".config" / "powershell" / "Microsoft.PowerShell_profile.ps1";
  std::vector<std::vector<std::string>> calls_;
  ProcessRunner run_ = [this](const std::vector<std::string>& argv) {
    calls_.push_back(argv);
    return ProcessResult{0, profile_.string() + "\r\n"};
  };
};

TEST_F(CompletionTest, NamesDerivedFromTheProgramName) {
  EXPECT_EQ(completion_variable("ravok"), "_RAVOK_COMPLETE");
  EXPECT_EQ(completion_variable("my-tool"), "_MY_TOOL_COMPLETE");
  EXPECT_EQ(completion_function("ravok"), "_ravok_completion");
  EXPECT_EQ(completion_function("my-tool.x"), "_my_toolx_completion");
}

TEST_F(CompletionTest, CacheVersionByProfile) {
  EXPECT_EQ(get_completion_cache_version(), "4:developer:script=0");
  EXPECT_EQ(get_completion_cache_version(" Standalone "), "4:installer:script=0");
  EXPECT_EQ(get_completion_cache_version("PKGINDEX"), "4:pkgindex:script=0");
  EXPECT_EQ(get_completion_cache_version("beta"), "4:beta:script=0");
  env_.set("RAVOK_RUNTIME_PROFILE", "pkgindex");
  EXPECT_EQ(get_completion_cache_version(""), "4:pkgindex:script=0");
  EXPECT_EQ(get_completion_cache_version(), "4:pkgindex:script=0");
}

TEST_F(CompletionTest, CleanHelp) {
  const std::string sixty(60, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"First line\nSecond line", "First line"},
      {sixty + "TAIL", sixty},
      {"[cyan]ravok ls[/cyan] lists", "ravok ls lists"},
      {"[bold yellow]Keep[/] this", "[bold yellow]Keep[/] this"},
      {"  a [b] c  ", "a  c"},
      {"[Bold]x [#ffffff]y [b2]z [a b]", "[Bold]x [#ffffff]y [b2]z [a b]"},
      {std::string(56, 'y') + "[cyan]rest", std::string(56, 'y') + "[cya"},
      {"é" + std::string(59, 'z') + "cut", "é" + std::string(59, 'z')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_help(in), out) << in;
  std::string tagged = "[cyan]" + std::string(40, 'q') + "[/cyan]" + std::string(20, 'r');
  EXPECT_EQ(clean_help(tagged).size(), 60u - 13u);
}

TEST_F(CompletionTest, ScriptsCallTheProgramBackWithTheProtocolVariables) {
  std::string bash = get_completion_script("ravok", "_RAVOK_COMPLETE", "bash");
  EXPECT_NE(bash.find("_ravok_completion()"), std::string::npos);
  EXPECT_NE(bash.find("COMP_WORDS=\"${COMP_WORDS[*]}\""), std::string::npos);
  EXPECT_NE(bash.find("COMP_CWORD=$COMP_CWORD"), std::string::npos);
  EXPECT_NE(bash.find("_RAVOK_COMPLETE=complete_bash $1"), std::string::npos);
  EXPECT_NE(bash.find("complete -o default -F _ravok_completion ravok"), std::string::npos);

  std::string zsh = get_completion_script("ravok", "_RAVOK_COMPLETE", "zsh");
  EXPECT_EQ(zsh.rfind("#compdef ravok", 0), 0u);
  EXPECT_NE(zsh.find("_RAVOK_COMPLETE_ARGS=\"${words[1,$CURRENT]}\" _RAVOK_COMPLETE=complete_zsh ravok"),
            std::string::npos);
  EXPECT_NE(zsh.find("compdef _ravok_completion ravok"), std::string::npos);

  std::string fish = get_completion_script("ravok", "_RAVOK_COMPLETE", "fish");
  EXPECT_EQ(fish.rfind("complete --command ravok --no-files", 0), 0u);
  EXPECT_NE(fish.find("_RAVOK_COMPLETE_FISH_ACTION=get-args"), std::string::npos);
  EXPECT_NE(fish.find("_RAVOK_COMPLETE_FISH_ACTION=is-args"), std::string::npos);
  EXPECT_NE(fish.find("(commandline -cp)"), std::string::npos);

  std::string ps = get_completion_script("ravok", "_RAVOK_COMPLETE", "powershell");
  EXPECT_EQ(ps, get_completion_script("ravok", "_RAVOK_COMPLETE", "pwsh"));
  EXPECT_NE(ps.find("Set-PSReadLineKeyHandler -Chord Tab -Function MenuComplete"), std::string::npos);
  EXPECT_NE(ps.find("$Env:_RAVOK_COMPLETE = \"complete_powershell\""), std::string::npos);
  EXPECT_NE(ps.find("-Split \":::\""), std::string::npos);
  EXPECT_NE(ps.find("Register-ArgumentCompleter -Native -CommandName ravok"), std::string::npos);

  for (const auto& s : {bash, zsh, fish, ps}) {
    EXPECT_FALSE(s.empty());
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(s.front())) || std::isspace(static_cast<unsigned char>(s.back())));
    EXPECT_EQ(s.find("%("), std::string::npos);
  }
}

TEST_F(CompletionTest, UnknownShellScriptFailsWithOne) {
  OutputCapture capture;
  try {
    get_completion_script("ravok", "_RAVOK_COMPLETE", "tcsh");
    FAIL();
  } catch (const rom::Exception& e) {
    EXPECT_STREQ(e.what(), "1");
  }
  EXPECT_EQ(capture.err(), "Shell tcsh not supported.\n");
}

TEST_F(CompletionTest, BashInstallAddsTheSourceLineOnce) {
  ravok_test::write_file(home_ / ".bashrc", "export A=1\n");
  InstallResult first = install("bash");
  fs::path script = home_ / ".bash_completions" / "ravok.sh";
  EXPECT_EQ(first.script_path, script);
  EXPECT_EQ(first.startup_file, home_ / ".bashrc");
  EXPECT_TRUE(first.startup_changed);
  EXPECT_EQ(ravok_test::read_file(script), get_completion_script("ravok", "_RAVOK_COMPLETE", "bash"));
  const std::string expected = "export A=1\n\nsource '" + script.string() + "'\n";
  EXPECT_EQ(ravok_test::read_file(home_ / ".bashrc"), expected);

  InstallResult second = install("bash");
  EXPECT_FALSE(second.startup_changed);
  EXPECT_EQ(ravok_test::read_file(home_ / ".bashrc"), expected);
}

TEST_F(CompletionTest, StartUpFileLinkStaysALink) {
  ravok_test::write_file(tmp_ / "dotfiles" / "bashrc", "# mine\n");
  fs::create_symlink(tmp_ / "dotfiles" / "bashrc", home_ / ".bashrc");
  install("bash");
  EXPECT_TRUE(fs::is_symlink(home_ / ".bashrc"));
  EXPECT_NE(ravok_test::read_file(tmp_ / "dotfiles" / "bashrc").find("source '"), std::string::npos);
}

TEST_F(CompletionTest, ZshInstallWritesBothLinesTrimmed) {
  InstallResult first = install("zsh");
  EXPECT_EQ(first.script_path, home_ / ".zfunc" / "_ravok");
  EXPECT_EQ(ravok_test::read_file(home_ / ".zshrc"),
            "fpath+=~/.zfunc; autoload -Uz compinit; compinit\n\nzstyle ':completion:*' menu select\n");
  EXPECT_TRUE(first.startup_changed);
  InstallResult second = install("zsh");
  EXPECT_FALSE(second.startup_changed);
}

TEST_F(CompletionTest, ZshKeepsAnExistingZstyle) {
  ravok_test::write_file(home_ / ".zshrc", "zstyle ':completion:*' list-colors ''\n\n\n");
  install("zsh");
  EXPECT_EQ(ravok_test::read_file(home_ / ".zshrc"),
            "zstyle ':completion:*' list-colors ''\n\n\n\nfpath+=~/.zfunc; autoload -Uz compinit; compinit\n");
}

TEST_F(CompletionTest, FishInstallWritesTheCompletionFile) {
  InstallResult result = install("fish");
  fs::path file = home_ / ".config" / "fish" / "completions" / "ravok.fish";
  EXPECT_EQ(result.script_path, file);
  EXPECT_EQ(result.startup_file, std::nullopt);
  EXPECT_EQ(ravok_test::read_file(file), get_completion_script("ravok", "_RAVOK_COMPLETE", "fish") + "\n");
}

TEST_F(CompletionTest, PowerShellInstallAppendsToTheProfileOnce) {
  InstallResult result = install("pwsh");
  EXPECT_EQ(result.script_path, profile_);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].front(), "pwsh");
  EXPECT_EQ(calls_[1], (std::vector<std::string>{"pwsh", "-NoProfile", "-Command", "echo", "$profile"}));
  const std::string script = get_completion_script("ravok", "_RAVOK_COMPLETE", "pwsh") + "\n";
  EXPECT_EQ(ravok_test::read_file(profile_), script);
  install("powershell");
  EXPECT_EQ(ravok_test::read_file(profile_), script);
}

TEST_F(CompletionTest, PowerShellFailuresAreReported) {
  run_ = [](const std::vector<std::string>&) { return ProcessResult{1, ""}; };
  try {
    install("powershell");
    FAIL();
  } catch (const rom::Exception& e) {
    EXPECT_STREQ(e.what(), "Command 'powershell -NoProfile -Command echo $profile' returned non-zero exit status 1.");
  }
  run_ = [](const std::vector<std::string>& argv) -> ProcessResult { rom::raise_os_error(ENOENT, argv.front()); };
  EXPECT_THROW(install("pwsh"), rom::FileNotFoundError);
}

TEST_F(CompletionTest, ProfilePathDecoding) {
  EXPECT_EQ(decode_shell_output("/home/jos\xc3\xa9/profile.ps1\n"), "/home/josé/profile.ps1");
  EXPECT_EQ(decode_shell_output("C:\\Users\\Jos\xe9\\profile.ps1\r\n"), "C:\\Users\\José\\profile.ps1");
  EXPECT_EQ(decode_shell_output("C:\\\x81"), "C:\\ü");
}

TEST_F(CompletionTest, UnsupportedShellIsRefused) {
  OutputCapture capture;
  EXPECT_THROW(install("tcsh"), rom::Exception);
  EXPECT_EQ(capture.out(), "Shell tcsh is not supported.\n");
  EXPECT_FALSE(fs::exists(home_ / ".bashrc"));
}

TEST_F(CompletionTest, InstallReportsEveryFileAndTheCache) {
  OutputCapture capture({.width = 300});
  int status = _install_completion("bash", [&] { return tmp_ / "cache.json"; }, {.home = home_});
  EXPECT_EQ(status, 0);
  fs::path script = home_ / ".bash_completions" / "ravok.sh";
  EXPECT_EQ(capture.out(), "Completion installed for bash\nCompletion script written to: " + script.string() +
                               "\nStart-up file updated: " + (home_ / ".bashrc").string() +
                               "\nCompletion cache written to: " + (tmp_ / "cache.json").string() +
                               "\n\nRestart your shell or run 'source ~/.bashrc' to enable\n");
}

TEST_F(CompletionTest, CacheFailureIsSilent) {
  ravok_test::write_file(home_ / ".zshrc", "zstyle x\nfpath+=~/.zfunc; autoload -Uz compinit; compinit\n");
  OutputCapture capture({.width = 300});
  int status = _install_completion("zsh", []() -> fs::path { throw rom::OSError("no room"); }, {.home = home_});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture.out(), "Completion installed for zsh\nCompletion script written to: " +
                               (home_ / ".zfunc" / "_ravok").string() +
                               "\nStart-up file already loads completion: " + (home_ / ".zshrc").string() +
                               "\n\nRestart your shell or run 'source ~/.zshrc' to enable\n");
}

TEST_F(CompletionTest, InstallFailureForAnUnsupportedShell) {
  OutputCapture capture({.width = 300});
  bool cache = false;
  EXPECT_EQ(_install_completion("cmd", [&] { cache = true; return fs::path(); }, {.home = home_}), 1);
  EXPECT_FALSE(cache);
  EXPECT_EQ(capture.out(), "Shell cmd is not supported.\nFailed to install completion: 1\n");
}

TEST_F(CompletionTest, InstallMessagesMoveToStandardErrorInJsonOutputMode) {
  set_output_format(OutputFormat::JSON);
  OutputCapture capture({.width = 300});
  EXPECT_EQ(_install_completion("fish", [&] { return tmp_ / "c.json"; }, {.home = home_}), 0);
  EXPECT_EQ(capture.out(), "");
  EXPECT_NE(capture.err().find("Completion installed for fish"), std::string::npos);
}

TEST_F(CompletionTest, ShowPrintsTheScriptAsItIs) {
  OutputCapture capture({.width = 20});
  EXPECT_EQ(_show_completion("fish"), 0);
  EXPECT_EQ(capture.out(), get_completion_script("ravok", "_RAVOK_COMPLETE", "fish") + "\n");
}

TEST_F(CompletionTest, ShowFailsForUnknownShells) {
  OutputCapture capture({.width = 200});
  EXPECT_EQ(_show_completion("nu"), 1);
  EXPECT_EQ(capture.out(), "Failed to get completion script: 1\n");
  EXPECT_EQ(capture.err(), "Shell nu not supported.\n");
}

TEST_F(CompletionTest, ShellFromTheEnvironment) {
  env_.set("SHELL", "/usr/local/bin/fish");
  EXPECT_EQ(detect_shell(), "fish");
  env_.set("SHELL", "C:\\Tools\\bash");
  EXPECT_EQ(detect_shell(), "bash");
  env_.set("SHELL", "");
  EXPECT_EQ(detect_shell(), "");
  env_.unset("SHELL");
  EXPECT_EQ(detect_shell(), "zsh");
}

TEST_F(CompletionTest, CompletionRequestsAreChecked) {
  const std::pair<const char*, int> cases[] = {
      {"complete_bash", 0}, {"complete_pwsh", 0}, {"complete_fish", 0}, {"complete_csh", 1}, {"source_bash", 1},
  };
  env_.unset("_RAVOK_COMPLETE_FISH_ACTION");
  for (const auto& [value, status] : cases) {
    env_.set("_RAVOK_COMPLETE", value);
    EXPECT_EQ(handle_completion(), status) << value;
  }
  env_.set("_RAVOK_COMPLETE", "complete_fish");
  env_.set("_RAVOK_COMPLETE_FISH_ACTION", "is-args");
  EXPECT_EQ(handle_completion(), 1);
}

TEST_F(CompletionTest, RunProcessCapturesOutputAndStatus) {
  ProcessResult r = run_process({"sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, "out");
  EXPECT_THROW(run_process({"/nonexistent/ravok-no-such-shell"}), rom::FileNotFoundError);
}

}  // namespace
