#pragma once
// Help: the root help text around its sign-in status line, the cached
// sign-in status that feeds that line, and the layout of every help screen
// (usage line, description, options and argument panels, command panels).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
class FormatterBase;
}  // namespace CLI

namespace ravok::core::term {
class Console;
class Renderable;
}  // namespace ravok::core::term

namespace ravok::cli {

class OrderedGroup;

/// The status line the root application starts with.
inline constexpr std::string_view FAB_STATUS_PLACEHOLDER =
    "Fabric: [yellow]?[/] Status unavailable - Run [cyan]ravok auth status[/cyan]";

/// The root help text (console markup) with `fab_msg` as its status line.
/// Reads the runtime profile and the version on every call.
std::string _build_help_text(std::string_view fab_msg);

// ---- sign-in status --------------------------------------------------------

/// Symbol, colour style and message (markup) of a sign-in state.
struct FabAuthStatus {
  std::string symbol;
  std::string color;
  std::string message;
  bool operator==(const FabAuthStatus&) const = default;
};

FabAuthStatus fab_status_signed_in();
FabAuthStatus fab_status_not_signed_in();
FabAuthStatus fab_status_unavailable();

/// How long a cached status stays fresh, in seconds.
inline constexpr double AUTH_STATUS_TTL_SECONDS = 300.0;

struct AuthStatusOptions {
  /// Replaces the cache file of the per-user paths.
  std::optional<std::filesystem::path> cache_file{};
  /// Replaces the wall clock (seconds since the Unix epoch).
  std::optional<double> now{};
  /// Replaces the live check; returns when signed in, raises FabricError
  /// when not.
  std::function<void()> ensure_available{};
};

/// The status from a fresh cache entry (younger than 300 seconds and not
/// dated in the future). Otherwise, with `refresh_if_missing`, a live check
/// whose result is cached; without it, the status-unavailable state.
FabAuthStatus _get_fab_auth_status_cached(bool refresh_if_missing = true, const AuthStatusOptions& options = {});

/// "Fabric: [<color>]<symbol>[/] <message>".
std::string fab_status_line(const FabAuthStatus& status);

/// The root help text with the status line of the cached status.
std::string _get_help_text(bool refresh_fab_status = false, const AuthStatusOptions& options = {});

/// Puts the help text with the cached status into the root application.
void _hydrate_top_level_help(OrderedGroup& root);

// ---- help screens -----------------------------------------------------------

/// "ravok" followed by the names of the commands that lead to `app`.
std::string command_path(const CLI::App& app);

/// "Usage: <path> [OPTIONS] ..." for `app`.
std::string usage_line(const CLI::App& app, const OrderedGroup& root);

/// The help screen of `app` (the root application or any command under it).
std::shared_ptr<core::term::Renderable> help_renderable(const CLI::App& app, const OrderedGroup& root);

/// Prints the help screen of `app` on `console`.
void print_help(const CLI::App& app, const OrderedGroup& root, core::term::Console& console);

/// CLI11's formatter for the applications under `root`: the same screens as
/// plain text.
std::shared_ptr<CLI::FormatterBase> make_help_formatter(const OrderedGroup& root);

}  // namespace ravok::cli
