#include "ravok/core/completion.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "ravok/build_config.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/runtime_profile.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/text.hpp"

extern char** environ;

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;

namespace {

/// An installer or script-builder failure that ends with an exit code; its
/// text is that code, as the user sees it after the failure message.
class ShellExit : public rom::RuntimeError {
 public:
  explicit ShellExit(int code) : rom::RuntimeError(std::to_string(code)) {}
};

constexpr std::string_view ZSH_FPATH_LINE = "fpath+=~/.zfunc; autoload -Uz compinit; compinit";
constexpr std::string_view ZSH_MENU_LINE = "zstyle ':completion:*' menu select";

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

std::string bash_script() {
  return R"(%(complete_func)s() {
    local IFS=$'\n'
    COMPREPLY=( $( env COMP_WORDS="${COMP_WORDS[*]}" \
                   COMP_CWORD=$COMP_CWORD \
                   %(complete_var)s=complete_bash $1 ) )
    return 0
}

complete -o default -F %(complete_func)s %(prog_name)s)";
}

std::string zsh_script() {
  return R"(#compdef %(prog_name)s

%(complete_func)s() {
  eval $(env %(args_var)s="${words[1,$CURRENT]}" %(complete_var)s=complete_zsh %(prog_name)s)
}

compdef %(complete_func)s %(prog_name)s)";
}

std::string fish_script() {
  return "complete --command %(prog_name)s --no-files --arguments "
         "\"(env %(complete_var)s=complete_fish %(fish_var)s=get-args %(args_var)s=(commandline -cp) "
         "%(prog_name)s)\" --condition \"env %(complete_var)s=complete_fish %(fish_var)s=is-args "
         "%(args_var)s=(commandline -cp) %(prog_name)s\"";
}

std::string powershell_script() {
  return R"(Import-Module PSReadLine
Set-PSReadLineKeyHandler -Chord Tab -Function MenuComplete
$scriptblock = {
    param($wordToComplete, $commandAst, $cursorPosition)
    $Env:%(complete_var)s = "complete_powershell"
    $Env:%(args_var)s = $commandAst.ToString()
    $Env:%(word_var)s = $wordToComplete
    %(prog_name)s | ForEach-Object {
        $commandArray = $_ -Split ":::"
        $command = $commandArray[0]
        $helpString = $commandArray[1]
        [System.Management.Automation.CompletionResult]::new(
            $command, $command, 'ParameterValue', $helpString)
    }
    $Env:%(complete_var)s = ""
    $Env:%(args_var)s = ""
    $Env:%(word_var)s = ""
}
Register-ArgumentCompleter -Native -CommandName %(prog_name)s -ScriptBlock $scriptblock)";
}

std::string read_if_exists(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  return rom::read_text_file(file);
}

// A start-up file kept by a dotfile manager is often a link; write through it
// so the link stays and its target gets the change.
fs::path write_target(const fs::path& file) {
  std::error_code ec;
  if (fs::is_symlink(file, ec)) {
    fs::path target = fs::weakly_canonical(file, ec);
    if (!ec) return target;
  }
  return file;
}

void write_file(const fs::path& file, std::string_view text) { rom::atomic_write_text(write_target(file), text); }

InstallResult install_bash(const fs::path& home, const std::string& script) {
  fs::path script_path = home / ".bash_completions" / (std::string(PROG_NAME) + ".sh");
  write_file(script_path, script);
  fs::path rc = home / ".bashrc";
  std::string text = read_if_exists(rc);
  std::string line = "source '" + script_path.string() + "'";
  InstallResult result{"bash", script_path, rc, false};
  if (text.find(line) == std::string::npos) {
    write_file(rc, text + "\n" + line + "\n");
    result.startup_changed = true;
  }
  return result;
}

InstallResult install_zsh(const fs::path& home, const std::string& script) {
  fs::path script_path = home / ".zfunc" / std::string("_").append(PROG_NAME);
  write_file(script_path, script);
  fs::path rc = home / ".zshrc";
  std::string text = read_if_exists(rc);
  bool changed = false;
  if (text.find(ZSH_FPATH_LINE) == std::string::npos) {
    text.append("\n").append(ZSH_FPATH_LINE).append("\n");
    changed = true;
  }
  if (text.find("zstyle") == std::string::npos) {
    text.append("\n").append(ZSH_MENU_LINE).append("\n");
    changed = true;
  }
  if (changed) write_file(rc, rom::strip(text) + "\n");
  return InstallResult{"zsh", script_path, rc, changed};
}

InstallResult install_fish(const fs::path& home, const std::string& script) {
  fs::path script_path = home / ".config" / "fish" / "completions" / (std::string(PROG_NAME) + ".fish");
  write_file(script_path, script + "\n");
  return InstallResult{"fish", script_path};
}

InstallResult install_powershell(std::string_view shell, const std::string& script, const ProcessRunner& run) {
  try {
    run({std::string(shell), "-NoProfile", "-Command",
         "Set-ExecutionPolicy -Scope CurrentUser -ExecutionPolicy RemoteSigned"});
  } catch (const std::exception&) {
    // Only a convenience: a profile that will not run still holds the script.
  }
  std::vector<std::string> ask = {std::string(shell), "-NoProfile", "-Command", "echo", "$profile"};
  ProcessResult answer = run(ask);
  if (answer.status != 0) {
    std::string command;
    for (const auto& a : ask) command += (command.empty() ? "" : " ") + a;
    throw rom::RuntimeError("Command '" + command + "' returned non-zero exit status " +
                            std::to_string(answer.status) + ".");
  }
  auto decoded = decode_shell_output(answer.output);
  if (!decoded) {
    std::cerr << "Couldn't decode the path automatically\n";
    throw ShellExit(1);
  }
  fs::path profile = *decoded;
  std::string text = read_if_exists(profile);
  InstallResult result{std::string(shell), profile, profile, false};
  if (text.find(script) == std::string::npos) {
    write_file(profile, text + script + "\n");
    result.startup_changed = true;
  }
  return result;
}

// Decodes with an ICU converter that refuses bytes it cannot map.
std::optional<std::string> decode_with(const char* encoding, const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(encoding, &status);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::vector<UChar> wide(bytes.size() + 1);
  int32_t n = ucnv_toUChars(conv, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(conv);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  for (int32_t i = 0; i < n; ++i) {
    char32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
    rom::utf8_append(out, cp);
  }
  return out;
}

// Standard output belongs to the JSON document in JSON output mode.
ravok::Console& message_console() { return _structured_stdout_enabled() ? err_console() : console(); }

std::string home_relative(const fs::path& file, const fs::path& home) {
  fs::path rel = file.lexically_relative(home);
  if (!rel.empty() && *rel.begin() != "..") return "~/" + rel.string();
  return file.string();
}

}  // namespace

std::string completion_variable(std::string_view prog_name) {
  std::string name = replace_all(rom::ascii_upper(prog_name), "-", "_");
  return "_" + name + "_COMPLETE";
}

std::string completion_function(std::string_view prog_name) {
  std::string name;
  for (char c : replace_all(prog_name, "-", "_")) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') name += c;
  }
  return "_" + name + "_completion";
}

std::string get_completion_cache_version(std::optional<std::string_view> profile) {
  std::string canonical = (profile && !profile->empty()) ? normalize_runtime_profile(profile) : get_runtime_profile();
  bool script = canonical == PROFILE_INSTALLER  ? INSTALLER_ENABLE_SCRIPT
                : canonical == PROFILE_PKGINDEX ? PKGINDEX_ENABLE_SCRIPT
                                                : DEVELOPER_ENABLE_SCRIPT;
  return "4:" + canonical + ":script=" + (script ? "1" : "0");
}

std::string clean_help(std::string_view text) {
  if (text.empty()) return {};
  std::string_view line = text.substr(0, text.find('\n'));
  std::size_t cut = 0;
  for (std::size_t count = 0; cut < line.size() && count < 60; ++count) rom::utf8_next(line, cut);
  line = line.substr(0, cut);
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '[') {
      std::size_t j = i + 1;
      if (j < line.size() && line[j] == '/') ++j;
      std::size_t letters = j;
      while (j < line.size() && line[j] >= 'a' && line[j] <= 'z') ++j;
      if (j > letters && j < line.size() && line[j] == ']') {
        i = j + 1;
        continue;
      }
    }
    out += line[i++];
  }
  return rom::strip(out);
}

std::string get_completion_script(std::string_view prog_name, std::string_view complete_var, std::string_view shell) {
  std::string script;
  if (shell == "bash")
    script = bash_script();
  else if (shell == "zsh")
    script = zsh_script();
  else if (shell == "fish")
    script = fish_script();
  else if (shell == "powershell" || shell == "pwsh")
    script = powershell_script();
  else {
    std::cerr << "Shell " << shell << " not supported.\n";
    throw ShellExit(1);
  }
  script = replace_all(script, "%(complete_func)s", completion_function(prog_name));
  script = replace_all(script, "%(complete_var)s", complete_var);
  script = replace_all(script, "%(args_var)s", COMPLETE_ARGS_VAR);
  script = replace_all(script, "%(word_var)s", COMPLETE_WORD_VAR);
  script = replace_all(script, "%(fish_var)s", COMPLETE_FISH_ACTION_VAR);
  script = replace_all(script, "%(prog_name)s", prog_name);
  return rom::strip(script);
}

std::string detect_shell() {
  // No process-tree detection outside Windows: the login shell decides.
  const char* shell = std::getenv("SHELL");
  std::string value = shell ? shell : "/bin/zsh";
  auto slash = value.find_last_of("/\\");
  return slash == std::string::npos ? value : value.substr(slash + 1);
}

ProcessResult run_process(const std::vector<std::string>& argv) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) rom::raise_os_error(errno, argv.front());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    rom::raise_os_error(rc, argv.front());
  }
  ProcessResult result;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipefd[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

std::optional<std::string> decode_shell_output(const std::string& bytes) {
  // PowerShell outside Windows writes UTF-8; the code pages are what a
  // Windows console may use.
  std::optional<std::string> text;
  // ICU maps the five bytes Windows-1252 leaves undefined to C1 controls;
  // they mean the text is in another code page.
  bool cp1252_undefined = bytes.find_first_of("\x81\x8d\x8f\x90\x9d") != std::string::npos;
  if (rom::utf8_valid(bytes))
    text = bytes;
  else if (cp1252_undefined || !(text = decode_with("windows-1252", bytes)))
    text = decode_with("ibm-850", bytes);
  if (!text) return std::nullopt;
  return rom::strip(*text);
}

InstallResult install_completion_files(std::string_view shell, const InstallOptions& options) {
  fs::path home = options.home ? *options.home : rom::user_home_dir();
  if (shell != "bash" && shell != "zsh" && shell != "fish" && shell != "powershell" && shell != "pwsh") {
    message_console().write_plain("Shell " + std::string(shell) + " is not supported.\n");
    throw ShellExit(1);
  }
  std::string script = get_completion_script(PROG_NAME, completion_variable(PROG_NAME), shell);
  if (shell == "bash") return install_bash(home, script);
  if (shell == "zsh") return install_zsh(home, script);
  if (shell == "fish") return install_fish(home, script);
  return install_powershell(shell, script, options.run ? options.run : ProcessRunner(run_process));
}

int _install_completion(std::optional<std::string> shell, const std::function<fs::path()>& generate_cache,
                        const InstallOptions& options) {
  ravok::Console& out = message_console();
  try {
    std::string name = shell ? *shell : detect_shell();
    InstallResult result = install_completion_files(name, options);
    fs::path home = options.home ? *options.home : rom::user_home_dir();
    out.print("[green]Completion installed for " + term::escape(name) + "[/green]");
    out.print("[dim]Completion script written to: " + term::escape(result.script_path.string()) + "[/dim]");
    if (result.startup_file && result.startup_file != result.script_path) {
      std::string file = term::escape(result.startup_file->string());
      out.print(result.startup_changed ? "[dim]Start-up file updated: " + file + "[/dim]"
                                       : "[dim]Start-up file already loads completion: " + file + "[/dim]");
    }
    try {
      fs::path cache = generate_cache();
      out.print("[dim]Completion cache written to: " + term::escape(cache.string()) + "[/dim]");
    } catch (const std::exception&) {
      // Completion works without the cache, only slower to build.
    }
    std::string reload;
    if (name == "powershell" || name == "pwsh")
      reload = ". " + result.script_path.string();
    else
      reload = "source " + home_relative(result.startup_file.value_or(result.script_path), home);
    out.print("\n[yellow]Restart your shell or run '" + term::escape(reload) + "' to enable[/yellow]");
    return 0;
  } catch (const std::exception& e) {
    out.print("[red]Failed to install completion: " + term::escape(e.what()) + "[/red]");
    return 1;
  }
}

int _show_completion(std::optional<std::string> shell) {
  std::string name = shell ? *shell : detect_shell();
  try {
    std::string script = get_completion_script(PROG_NAME, completion_variable(PROG_NAME), name);
    // The script goes out as it is: wrapped or styled it would not run.
    console().write_plain(script + "\n");
    return 0;
  } catch (const std::exception& e) {
    console().print("[red]Failed to get completion script: " + term::escape(e.what()) + "[/red]");
    return 1;
  }
}

int handle_completion() {
  const char* raw = std::getenv(std::string(COMPLETE_VAR).c_str());
  std::string value = raw ? raw : "";
  const std::string prefix = "complete_";
  if (value.rfind(prefix, 0) != 0) return 1;
  std::string shell = value.substr(prefix.size());
  if (shell != "bash" && shell != "zsh" && shell != "fish" && shell != "powershell" && shell != "pwsh") return 1;
  // The fast completion path answers here once it exists; until then there
  // are no candidates, which the scripts treat as "fall back to files".
  if (shell == "fish") {
    const char* action = std::getenv(std::string(COMPLETE_FISH_ACTION_VAR).c_str());
    if (action && std::string_view(action) == "is-args") return 1;
  }
  return 0;
}

}  // namespace ravok::core
