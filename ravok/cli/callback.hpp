#pragma once
// The root callback: runs once per run, before the command's own arguments
// are parsed (or after parsing when no command was given). It reads the
// configuration, folds the root options together with their environment
// variables and configuration keys, sets the process-wide output, error,
// quiet, debug and skip state, and then either performs a root action
// (completion, legacy listing, interactive browser, version, help, splash)
// and ends the run, or lets the command run after the update notice.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ravok::cli {

class OrderedGroup;

void callback(OrderedGroup& root, CLI::App* invoked);

/// True when the variable, lower-cased and not trimmed, is "1", "true" or
/// "yes". Unset counts as empty.
bool _env_switch(const char* name);

/// "config" directly followed by "init", and "--force" somewhere after the
/// two (`args` without the program path).
bool _force_config_recovery(const std::vector<std::string>& args);

/// Quiet, a help flag, or a command line that asks for JSON output.
bool _should_skip_update_notice(bool quiet, bool has_help_flag, const std::vector<std::string>& argv);

/// Whether the command line (the program path first) asks for JSON output.
bool _argv_requests_json_output(const std::vector<std::string>& argv);

/// Prints the cached update notice on standard error, when there is one.
void _show_update_notice_if_available();

/// The warning shown before the first remote fetch of a model.
std::string _first_model_fetch_message(std::string_view model_name);

}  // namespace ravok::cli
