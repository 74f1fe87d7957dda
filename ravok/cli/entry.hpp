#pragma once
// The start and end of every run: the one-time move of legacy per-user data,
// the run of the root application, the PBIX write-back after a successful
// run, and the mapping of every way a run can end to its exit status (with
// the quoted-path hint for a report path the shell split at its spaces).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravok::cli {

class OrderedGroup;

/// What `main` calls; each defaults to the real service.
struct EntryServices {
  /// The move of legacy per-user data.
  std::function<void()> migrate{};
  /// The run of the root application with the process arguments.
  std::function<void(const std::vector<std::string>& args)> run{};
  /// The PBIX write-back.
  std::function<void()> flush{};
  /// The root application the split-path hint reads; the process's one when
  /// null.
  const OrderedGroup* root = nullptr;
};

/// Runs the program for `args` (the program path first) and returns the exit
/// status: 0 success, 1 failure, 2 usage error, or the status a command asked
/// for. Every failure that reaches here prints one error line (or one JSON
/// error object), with a trace instead in debug mode.
int main(const std::vector<std::string>& args, const EntryServices& services = {});

/// Writes edited PBIX caches back; returns 1 after reporting a failed
/// write-back, 0 otherwise. Other failures propagate.
int _flush_pbix_on_success(const std::function<void()>& flush = {});

/// Contains "/", a backslash, ".Report", ".Page" or ".Visual".
bool _looks_like_split_path_fragment(std::string_view arg);
/// "true", "false", "none" in any case, or a whole decimal float literal.
bool _looks_like_option_value(std::string_view arg);

/// The command line rebuilt with the split path in quotes, as markup (the
/// quoted path green, the rest escaped), or nothing when no hint applies.
/// `argv` holds the arguments after the program name.
std::optional<std::string> split_path_suggestion(const std::vector<std::string>& argv, const OrderedGroup& root);

}  // namespace ravok::cli
