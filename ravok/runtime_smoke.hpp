#pragma once
// Self-checks of the packaged program that release workflows ask for through
// the environment: initialising named components, and writing a small table
// as an Arrow IPC stream and reading it back. A requested check ends the
// process; the command line plays no part.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravok {

inline constexpr std::string_view _SMOKE_IMPORTS_ENV = "RAVOK_RUNTIME_SMOKE_IMPORTS";
inline constexpr std::string_view _SMOKE_ARROW_ENV = "RAVOK_RUNTIME_SMOKE_ARROW";

/// The names of `RAVOK_RUNTIME_SMOKE_IMPORTS`: split at ",", trimmed, empty
/// pieces dropped, order and repeats kept.
std::vector<std::string> _smoke_module_list();

/// The names `_smoke_load_module` knows, in a stable order.
std::vector<std::string> smoke_module_names();
/// Initialises the component of that name. Raises when it fails, and for a
/// name that denotes nothing ("No module named '<name>'").
void _smoke_load_module(const std::string& name);

/// The Arrow check; returns the exit status (0, or 1 after the
/// unexpected-data line). `transfer` stands between the written and the read
/// bytes (a test's hook; identity when empty). Raises when writing or reading
/// fails.
int _smoke_arrow_roundtrip(std::ostream& out, std::ostream& err,
                           const std::function<std::string(std::string)>& transfer = {});

/// The exit status of the requested check, or nullopt when none was asked
/// for. Every failure is reported on `err` as one line. `transfer` is passed
/// to the Arrow check.
std::optional<int> runtime_smoke_status(std::ostream& out, std::ostream& err,
                                        const std::function<std::string(std::string)>& transfer = {});

/// Runs the requested check and ends the process with its status; returns
/// only when no check was asked for.
void run_runtime_smoke_if_requested();

}  // namespace ravok
