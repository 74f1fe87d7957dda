#pragma once
// Shell completion: the scripts for bash, zsh, fish and PowerShell, their
// installation into the user's home folder, and the shared pieces of the
// command-tree cache (its version stamp and help-text cleaning).
//
// Every script calls `ravok` back with _RAVOK_COMPLETE set to
// "complete_<shell>" and the request in the protocol variables below; the
// fast completion path answers from the caches.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravok::core {

/// The program name the scripts complete.
inline constexpr std::string_view PROG_NAME = "ravok";
/// The protocol variables the scripts set and the fast completion path reads.
inline constexpr std::string_view COMPLETE_VAR = "_RAVOK_COMPLETE";
inline constexpr std::string_view COMPLETE_ARGS_VAR = "_RAVOK_COMPLETE_ARGS";
inline constexpr std::string_view COMPLETE_WORD_VAR = "_RAVOK_COMPLETE_WORD_TO_COMPLETE";
inline constexpr std::string_view COMPLETE_FISH_ACTION_VAR = "_RAVOK_COMPLETE_FISH_ACTION";

/// "_", the program name upper-cased with "-" as "_", "_COMPLETE".
std::string completion_variable(std::string_view prog_name);
/// "_", the program name with "-" as "_" and every other character that is
/// no ASCII letter, digit or "_" removed, "_completion".
std::string completion_function(std::string_view prog_name);

/// "4:<canonical profile>:script=<0|1>" for `profile`, or for the profile of
/// RAVOK_RUNTIME_PROFILE when it is absent or empty.
std::string get_completion_cache_version(std::optional<std::string_view> profile = std::nullopt);

/// The first line, cut to 60 characters, with lower-case markup tags such as
/// "[cyan]" and "[/cyan]" removed, trimmed.
std::string clean_help(std::string_view text);

/// The completion script for `shell` ("bash", "zsh", "fish", "powershell" or
/// "pwsh"), trimmed. Any other shell: "Shell <name> not supported." on
/// standard error and a failure whose text is "1".
std::string get_completion_script(std::string_view prog_name, std::string_view complete_var,
                                  std::string_view shell);

/// The shell to complete for when none is named: the last component of
/// $SHELL, or "zsh" when it is unset.
std::string detect_shell();

/// What a completion install changed.
struct InstallResult {
  std::string shell;
  /// The file that received the script.
  std::filesystem::path script_path;
  /// The start-up file that loads the script (the PowerShell profile is the
  /// script file itself); nothing for fish, whose folder is loaded as is.
  std::optional<std::filesystem::path> startup_file{};
  /// Whether the start-up file was written; false when its lines were there.
  bool startup_changed = false;
};

/// Runs a program (no shell) and returns its exit status and standard
/// output. Failing to start it raises the matching OSError.
struct ProcessResult {
  int status = 0;
  std::string output;
};
using ProcessRunner = std::function<ProcessResult(const std::vector<std::string>& argv)>;
ProcessResult run_process(const std::vector<std::string>& argv);

struct InstallOptions {
  /// Replaces the user's home folder.
  std::optional<std::filesystem::path> home{};
  /// Replaces the way the PowerShell executable is run.
  ProcessRunner run{};
};

/// Writes the script for `shell` where that shell loads it, and the line
/// that loads it into the shell's start-up file unless it is already there.
/// Files are replaced atomically. Unsupported shells print "Shell <name> is
/// not supported." and fail with the text "1".
InstallResult install_completion_files(std::string_view shell, const InstallOptions& options = {});

/// The PowerShell profile path printed by the shell: UTF-8 when it is valid
/// UTF-8, else Windows-1252, else code page 850, trimmed. Nothing when no
/// decoding fits.
std::optional<std::string> decode_shell_output(const std::string& bytes);

/// Installs completion for `shell` (detected when absent), then writes the
/// command-tree cache through `generate_cache`, and reports on the message
/// console. Returns the exit status: 0 installed, 1 failed.
int _install_completion(std::optional<std::string> shell, const std::function<std::filesystem::path()>& generate_cache,
                        const InstallOptions& options = {});

/// Prints the completion script for `shell` (detected when absent). Returns
/// the exit status: 0 shown, 1 failed.
int _show_completion(std::optional<std::string> shell);

/// Answers a completion request (_RAVOK_COMPLETE set and not empty) and
/// returns the exit status. A value other than "complete_" followed by a
/// known shell gives 1.
int handle_completion();

}  // namespace ravok::core
