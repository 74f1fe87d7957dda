#pragma once
// The root of the command line: the application "ravok" with its twelve root
// options, the root commands and command groups attached to it from one
// registration table, and the order in which the root help lists them. The
// registration table is what the root help, the completion cache and the
// dispatch all read, so the three cannot drift apart.
//
// A registration unit adds root commands with `OrderedGroup::command` and
// fills in the arguments, options and callback of the CLI11 application it
// gets back. A command group is a CLI11 application made by `make_group`; its
// commands are added to it with CLI11's own `add_subcommand`. The root sets
// the pre-parse callback of every root command and group (the root callback
// runs there), so registration code must not replace it.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace ravok::cli {

/// The help panels of the root listing.
inline constexpr std::string_view P_START = "Getting Started";
inline constexpr std::string_view P_BROWSE = "Browse & Query";
inline constexpr std::string_view P_EDIT = "Create & Edit";
inline constexpr std::string_view P_WORKFLOW = "Workflow";
inline constexpr std::string_view P_OBJECTS = "Object Commands";

/// Where a root entry shows in the root help.
struct Placement {
  /// The panel title; an entry with neither panel nor hidden mark lands in a
  /// panel titled "Commands".
  std::optional<std::string> panel{};
  bool hidden = false;
};

Placement in_panel(std::string_view panel);
Placement hidden_entry();

/// One command or group attached to the root application.
struct RootEntry {
  std::string name;
  /// The command, or the group object (shared by every name it is attached under).
  CLI::App* app = nullptr;
  Placement placement{};
  /// The help text given at registration; empty when none was given.
  std::string help{};
};

/// What a positional argument completes in the shell.
enum class PathCompletion { None, Path, Report };

/// The root options as parsed, before any environment variable or
/// configuration key is folded in.
struct RootOptionValues {
  bool interactive = false;
  bool show_legacy = false;
  bool install_completion = false;
  bool show_completion = false;
  bool version = false;
  bool quiet = false;
  std::string output_format = "text";
  std::string error_format = "text";
  bool debug = false;
  bool rawdog = false;
  /// In command-line order, each value as typed (commas kept).
  std::vector<std::string> skip{};
  bool help_flag = false;
};

class OrderedGroup;

/// Runs once per run: before the arguments of the command that follows are
/// parsed (`invoked` is that command or group), or after parsing when no
/// command was given (`invoked` is null).
using RootCallback = std::function<void(OrderedGroup& root, CLI::App* invoked)>;

/// The root application.
class OrderedGroup {
 public:
  /// The preferred order of root commands in every root listing.
  static const std::array<std::string_view, 30> COMMAND_ORDER;

  /// An application named "ravok" with the root options and `help` as its
  /// help text (markup). Nothing is registered on it yet.
  explicit OrderedGroup(std::string help);
  ~OrderedGroup();
  OrderedGroup(const OrderedGroup&) = delete;
  OrderedGroup& operator=(const OrderedGroup&) = delete;

  CLI::App& cli();
  const CLI::App& cli() const;

  /// Declares a root command and returns its application, on which the caller
  /// declares arguments, options and the callback.
  CLI::App* command(std::string_view name, std::string help, Placement placement);
  /// Attaches a group object under `name`. The same object may be attached
  /// again under another name; each attachment is its own entry.
  void add_group(const std::shared_ptr<CLI::App>& group, std::string_view name, Placement placement,
                 std::string help = {});

  /// Root commands, then groups, each in registration order.
  const std::vector<RootEntry>& registered_commands() const;
  const std::vector<RootEntry>& registered_groups() const;
  /// The command registered under `name`, else the group; null when neither.
  const RootEntry* find(std::string_view name) const;

  /// Every registered name once: those of COMMAND_ORDER in its order, then
  /// the others in code-point order. Hidden entries included.
  std::vector<std::string> list_commands() const;

  /// The root help text (console markup).
  const std::string& help() const;
  void set_help(std::string help);

  void set_callback(RootCallback callback);

  /// The values of the root options of the current run.
  RootOptionValues option_values() const;
  /// The tokens of the current run, the program path first.
  const std::vector<std::string>& process_args() const;

  /// Parses `args` (the program path first) and runs the root callback and
  /// the command. Help requests and usage errors end with an ExitRequest
  /// (0 and 2) after their output; failures of the callback or the command
  /// pass through unchanged. A normal return is a successful run.
  void run(const std::vector<std::string>& args);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A new command-group object with its help text. Groups invoked without a
/// command fail with "Missing command." unless their registration says
/// otherwise.
std::shared_ptr<CLI::App> make_group(std::string help);
/// Whether `app` is a group object made by `make_group`.
bool is_group(const CLI::App* app);

/// Limits an option to fixed values (checked by the parser and listed in the
/// completion cache).
CLI::Option* set_choices(CLI::Option* option, std::vector<std::string> choices);
/// The fixed values of an option; empty when it has none.
std::vector<std::string> option_choices(const CLI::Option* option);

/// Whether an option takes a value (a flag does not).
bool takes_value(const CLI::Option* option);

/// Records what a positional argument completes.
CLI::Option* set_path_completion(CLI::Option* positional, PathCompletion kind);
PathCompletion path_completion(const CLI::Option* positional);

/// Registers every command group and registration unit on `root`, in the
/// fixed order of the root listing's registration table.
void register_command_groups(OrderedGroup& root);

/// A root application with the placeholder help text, the root callback and
/// every registration done.
std::unique_ptr<OrderedGroup> build_app();

/// The process's root application, built on first use.
OrderedGroup& app();

/// Whether the program runs on Windows.
bool _is_windows_runtime();

}  // namespace ravok::cli
