#include "ravok/cli/app.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "ravok/cli/callback.hpp"
#include "ravok/cli/exit.hpp"
#include "ravok/cli/help.hpp"
#include "ravok/core/interrupt.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/features.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok::cli {

using ravok_object_model::Json;

namespace {

// CLI11 keeps no data of ours on its objects. Groups are remembered by
// address for as long as they live; an option carries its fixed values and
// its completion kind in the names of validators, so they die with it.
struct GroupRegistry {
  std::mutex mutex;
  std::set<const CLI::App*> groups;
};

GroupRegistry& group_registry() {
  static GroupRegistry r;
  return r;
}

constexpr std::string_view CHOICES_TAG = "ravok-choices:";
constexpr std::string_view COMPLETION_TAG = "ravok-completion:";

std::optional<std::string> tagged(const CLI::Option* option, std::string_view tag) {
  // Reading only; CLI11 offers the validator list through non-const access.
  auto* o = const_cast<CLI::Option*>(option);
  for (int i = 0;; ++i) {
    const CLI::Validator* v = nullptr;
    try {
      v = o->get_validator(i);
    } catch (const CLI::OptionNotFound&) {
      return std::nullopt;
    }
    const std::string& name = v->get_name();
    if (name.rfind(tag, 0) == 0) return name.substr(tag.size());
  }
}

constexpr std::string_view HELP_FLAG_NAME = "--help";
constexpr std::string_view HELP_FLAG_TEXT = "Show this message and exit.";

// The wording of a value outside a fixed list.
std::string choice_failure(const std::string& value, const std::vector<std::string>& choices) {
  std::string listed;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i) listed += ", ";
    listed += "'" + choices[i] + "'";
  }
  return "'" + value + "' is not one of " + listed + ".";
}

void prepare_child(CLI::App& child, const std::shared_ptr<CLI::FormatterBase>& formatter) {
  child.set_help_flag(std::string(HELP_FLAG_NAME), std::string(HELP_FLAG_TEXT));
  child.formatter(formatter);
}

}  // namespace

Placement in_panel(std::string_view panel) { return Placement{.panel = std::string(panel)}; }
Placement hidden_entry() { return Placement{.hidden = true}; }

const std::array<std::string_view, 30> OrderedGroup::COMMAND_ORDER = {
    "config", "connect", "profile",  "ls",       "model",   "find",    "get",     "set",
    "script", "cat",     "add",      "mv",       "cp",      "rm",      "new",     "download",
    "batch",  "validate", "publish", "open",     "desktop", "report",  "pages",   "visuals",
    "fields", "filters", "bookmarks", "annotations", "dax", "theme"};

struct OrderedGroup::Impl {
  std::unique_ptr<CLI::App> cli;
  std::shared_ptr<CLI::FormatterBase> formatter;
  std::string help;
  std::vector<RootEntry> commands;
  std::vector<RootEntry> groups;
  RootCallback callback;
  bool callback_ran = false;
  std::vector<std::string> args;

  CLI::Option* interactive = nullptr;
  CLI::Option* show_legacy = nullptr;
  CLI::Option* install_completion = nullptr;
  CLI::Option* show_completion = nullptr;
  CLI::Option* version = nullptr;
  CLI::Option* quiet = nullptr;
  CLI::Option* output_format = nullptr;
  CLI::Option* error_format = nullptr;
  CLI::Option* debug = nullptr;
  CLI::Option* rawdog = nullptr;
  CLI::Option* skip = nullptr;
  CLI::Option* help_flag = nullptr;
};

OrderedGroup::OrderedGroup(std::string help) : impl_(std::make_unique<Impl>()) {
  auto& d = *impl_;
  d.help = std::move(help);
  d.cli = std::make_unique<CLI::App>(d.help, "ravok");
  CLI::App& a = *d.cli;
  // The root declares its own --help/-h flag: the callback decides what help
  // means, and a root help flag followed by a command runs the command.
  a.set_help_flag();
  a.require_subcommand(0, 1);
  d.formatter = make_help_formatter(*this);
  a.formatter(d.formatter);

  auto flag = [&](const char* names, const char* text) { return a.add_flag(names)->description(text); };
  d.interactive = flag("--interactive,-i", "Launch interactive browser mode (arrow keys to navigate, q to quit)");
  d.show_legacy = flag("--show-legacy", "Show legacy format reports that need conversion to PBIR");
  d.install_completion =
      flag("--install-completion", "Install shell completion for current shell (human users only, not agents)");
  d.show_completion =
      flag("--show-completion", "Show completion script for current shell (human users only, not agents)");
  d.version = flag("--version,-V", "Show version and exit.");
  d.quiet = flag("--quiet,-q", "Reduce output (suppress animations, tips, and spinners)");
  // Checked as soon as they are read, so that a bad value is a usage error
  // before the root callback runs.
  d.output_format = set_choices(a.add_option("--output-format")
                                    ->description("Stdout format for commands that support structured output.")
                                    ->default_str("text")
                                    ->trigger_on_parse(),
                                {"text", "json"});
  d.error_format = set_choices(
      a.add_option("--error-format")
          ->description("Stderr format for errors and warnings routed through the structured error layer "
                        "(best-effort; some commands still emit plain text).")
          ->default_str("text")
          ->trigger_on_parse(),
      {"text", "json"});
  d.debug = flag("--debug", "Enable debug logging to stderr (tracebacks, timing, resolution)");
  d.rawdog = flag("--rawdog", "Skip every validation check (umbrella for --skip all)");
  d.skip = a.add_option("--skip")
               ->description("Skip a validation category (repeatable, comma-separated): structure, schema, "
                             "schema-version, fields, enums, qa")
               ->type_name("TEXT")
               ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  d.help_flag = flag("--help,-h", std::string(HELP_FLAG_TEXT).c_str())->group("");
}

OrderedGroup::~OrderedGroup() = default;

CLI::App& OrderedGroup::cli() { return *impl_->cli; }
const CLI::App& OrderedGroup::cli() const { return *impl_->cli; }

CLI::App* OrderedGroup::command(std::string_view name, std::string help, Placement placement) {
  auto& d = *impl_;
  CLI::App* sub = d.cli->add_subcommand(std::string(name), help);
  prepare_child(*sub, d.formatter);
  if (placement.hidden) sub->group("");
  sub->preparse_callback([this, sub](std::size_t) {
    if (!impl_->callback_ran) {
      impl_->callback_ran = true;
      if (impl_->callback) impl_->callback(*this, sub);
    }
  });
  d.commands.push_back(RootEntry{std::string(name), sub, std::move(placement), std::move(help)});
  return sub;
}

void OrderedGroup::add_group(const std::shared_ptr<CLI::App>& group, std::string_view name, Placement placement,
                             std::string help) {
  auto& d = *impl_;
  bool attached = std::any_of(d.groups.begin(), d.groups.end(),
                              [&](const RootEntry& e) { return e.app == group.get(); });
  if (attached) {
    group->alias(std::string(name));
  } else {
    group->name(std::string(name));
    prepare_child(*group, d.formatter);
    d.cli->add_subcommand(group);
    group->preparse_callback([this, raw = group.get()](std::size_t) {
      if (!impl_->callback_ran) {
        impl_->callback_ran = true;
        if (impl_->callback) impl_->callback(*this, raw);
      }
    });
  }
  d.groups.push_back(RootEntry{std::string(name), group.get(), std::move(placement), std::move(help)});
}

const std::vector<RootEntry>& OrderedGroup::registered_commands() const { return impl_->commands; }
const std::vector<RootEntry>& OrderedGroup::registered_groups() const { return impl_->groups; }

const RootEntry* OrderedGroup::find(std::string_view name) const {
  for (const auto* list : {&impl_->commands, &impl_->groups}) {
    for (const auto& e : *list) {
      if (e.name == name) return &e;
    }
  }
  return nullptr;
}

std::vector<std::string> OrderedGroup::list_commands() const {
  std::set<std::string> names;
  for (const auto& e : impl_->commands) names.insert(e.name);
  for (const auto& e : impl_->groups) names.insert(e.name);
  std::vector<std::string> ordered;
  for (std::string_view n : COMMAND_ORDER) {
    auto it = names.find(std::string(n));
    if (it != names.end()) {
      ordered.push_back(*it);
      names.erase(it);
    }
  }
  // std::set orders UTF-8 bytes, which is code-point order.
  ordered.insert(ordered.end(), names.begin(), names.end());
  return ordered;
}

const std::string& OrderedGroup::help() const { return impl_->help; }

void OrderedGroup::set_help(std::string help) {
  impl_->help = std::move(help);
  impl_->cli->description(impl_->help);
}

void OrderedGroup::set_callback(RootCallback callback) { impl_->callback = std::move(callback); }

RootOptionValues OrderedGroup::option_values() const {
  const auto& d = *impl_;
  auto on = [](const CLI::Option* o) { return o->count() > 0; };
  auto last = [](const CLI::Option* o, std::string fallback) {
    const auto& r = o->results();
    return r.empty() ? fallback : r.back();
  };
  RootOptionValues v;
  v.interactive = on(d.interactive);
  v.show_legacy = on(d.show_legacy);
  v.install_completion = on(d.install_completion);
  v.show_completion = on(d.show_completion);
  v.version = on(d.version);
  v.quiet = on(d.quiet);
  v.output_format = last(d.output_format, "text");
  v.error_format = last(d.error_format, "text");
  v.debug = on(d.debug);
  v.rawdog = on(d.rawdog);
  v.skip = d.skip->results();
  v.help_flag = on(d.help_flag);
  return v;
}

const std::vector<std::string>& OrderedGroup::process_args() const { return impl_->args; }

namespace {

// The deepest command that the parser entered.
const CLI::App* selected_command(const CLI::App& root) {
  const CLI::App* current = &root;
  for (;;) {
    auto subs = current->get_subcommands();
    if (subs.empty()) return current;
    current = subs.front();
  }
}

bool is_option_token(std::string_view token) { return token.size() > 1 && token.front() == '-'; }

// The parser's complaints in the wording users of other command-line tools
// know.
std::string usage_error_message(const CLI::ParseError& e, const CLI::App& failing) {
  std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // The words left over sit with the command that could not place them,
    // which is the deepest one entered or one of its parents.
    std::vector<std::string> extras;
    for (const CLI::App* a = &failing; a && extras.empty(); a = a->get_parent()) extras = a->remaining(false);
    if (!extras.empty() && is_option_token(extras.front())) return "No such option: " + extras.front();
    std::string joined;
    for (const auto& x : extras) joined += (joined.empty() ? "" : " ") + x;
    return extras.size() > 1 ? "Got unexpected extra arguments (" + joined + ")"
                             : "Got unexpected extra argument (" + joined + ")";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.find("subcommand is required") != std::string::npos) {
    std::vector<std::string> words = failing.remaining(false);
    if (!words.empty() && !is_option_token(words.front())) return "No such command '" + words.front() + "'.";
    return "Missing command.";
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    auto colon = what.find(": ");
    if (colon != std::string::npos && colon > 0 && what.find(' ') > colon) {
      std::string name = what.substr(0, colon);
      // Positional arguments go by their upper-case name, as in usage lines.
      if (!is_option_token(name)) name = ravok_object_model::core::ascii_upper(name);
      return "Invalid value for '" + name + "': " + what.substr(colon + 2);
    }
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e)) {
    const std::string prefix = "Could not convert: ";
    auto eq = what.find(" = ");
    if (what.rfind(prefix, 0) == 0 && eq != std::string::npos) {
      std::string name = what.substr(prefix.size(), eq - prefix.size());
      if (!is_option_token(name)) name = ravok_object_model::core::ascii_upper(name);
      return "Invalid value for '" + name + "': '" + what.substr(eq + 3) + "' could not be converted.";
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    auto colon = what.find(": ");
    if (colon != std::string::npos && what.rfind("-", 0) == 0 && what.find("required") != std::string::npos)
      return "Option '" + what.substr(0, colon) + "' requires an argument.";
  }
  return what;
}

[[noreturn]] void usage_error(const OrderedGroup& root, const CLI::App& failing, const std::string& message) {
  auto& err = core::err_console();
  std::string path = command_path(failing);
  err.write_plain(usage_line(failing, root) + "\n");
  err.write_plain("Try '" + path + " --help' for help.\n\n");
  err.print("[red]Error:[/red] " + core::term::escape(message));
  throw ExitRequest{USAGE_ERROR_STATUS};
}

}  // namespace

void OrderedGroup::run(const std::vector<std::string>& args) {
  auto& d = *impl_;
  d.args = args;
  d.callback_ran = false;
  d.cli->clear();
  core::InterruptPhase phase(core::Phase::Layer);

  std::vector<std::string> tokens(args.empty() ? args.begin() : args.begin() + 1, args.end());

  // The parser would take an unknown first word as a stray argument and go on
  // to the next; the user meant it as a command, and hears so first.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "--") break;
    if (is_option_token(t)) {
      bool known;
      bool value_follows = false;
      if (t.rfind("--", 0) == 0) {
        std::string name = t.substr(0, t.find('='));
        const CLI::Option* o = d.cli->get_option_no_throw(name);
        known = o != nullptr;
        value_follows = known && takes_value(o) && t.find('=') == std::string::npos;
      } else {
        known = std::all_of(t.begin() + 1, t.end(), [&](char c) {
          const CLI::Option* o = d.cli->get_option_no_throw(std::string("-") + c);
          return o != nullptr && !takes_value(o);
        });
      }
      if (!known) break;
      if (value_follows) ++i;
      continue;
    }
    if (!find(t)) usage_error(*this, *d.cli, "No such command '" + t + "'.");
    break;
  }

  std::vector<std::string> reversed(tokens.rbegin(), tokens.rend());
  try {
    d.cli->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    const CLI::App* target = selected_command(*d.cli);
    print_help(*target, *this, core::console());
    throw ExitRequest{0};
  } catch (const CLI::ParseError& e) {
    const CLI::App* failing = selected_command(*d.cli);
    usage_error(*this, *failing, usage_error_message(e, *failing));
  }
  if (!d.callback_ran) {
    d.callback_ran = true;
    if (d.callback) d.callback(*this, nullptr);
  }
}

std::shared_ptr<CLI::App> make_group(std::string help) {
  auto* raw = new CLI::App(std::move(help), "");
  {
    std::lock_guard lock(group_registry().mutex);
    group_registry().groups.insert(raw);
  }
  std::shared_ptr<CLI::App> group(raw, [](CLI::App* app) {
    {
      std::lock_guard lock(group_registry().mutex);
      group_registry().groups.erase(app);
    }
    delete app;
  });
  group->require_subcommand(1);
  return group;
}

bool is_group(const CLI::App* app) {
  std::lock_guard lock(group_registry().mutex);
  return group_registry().groups.count(app) > 0;
}

CLI::Option* set_choices(CLI::Option* option, std::vector<std::string> choices) {
  std::string metavar = "[";
  for (std::size_t i = 0; i < choices.size(); ++i) metavar += (i ? "|" : "") + choices[i];
  metavar += "]";
  Json list = Json::array();
  for (const auto& c : choices) list.push_back(c);
  option->check(CLI::Validator(
      [choices](std::string& value) -> std::string {
        if (std::find(choices.begin(), choices.end(), value) != choices.end()) return {};
        return choice_failure(value, choices);
      },
      metavar, std::string(CHOICES_TAG) + list.dump()));
  return option;
}

bool takes_value(const CLI::Option* option) { return option->get_items_expected_max() > 0; }

std::vector<std::string> option_choices(const CLI::Option* option) {
  std::vector<std::string> out;
  if (auto list = tagged(option, CHOICES_TAG)) {
    for (const auto& c : ravok_object_model::core::parse_json(*list)) out.push_back(c.get<std::string>());
  }
  return out;
}

CLI::Option* set_path_completion(CLI::Option* positional, PathCompletion kind) {
  if (kind == PathCompletion::None) return positional;
  std::string name = std::string(COMPLETION_TAG) + (kind == PathCompletion::Report ? "report" : "path");
  positional->check(CLI::Validator([](std::string&) { return std::string(); }, "", name));
  return positional;
}

PathCompletion path_completion(const CLI::Option* positional) {
  auto kind = tagged(positional, COMPLETION_TAG);
  if (!kind) return PathCompletion::None;
  return *kind == "report" ? PathCompletion::Report : PathCompletion::Path;
}

// ---- the registration table --------------------------------------------------

namespace {

/// A registration unit: declares root commands on the root application.
using Unit = void (*)(OrderedGroup&);

/// The command-group objects, created once each with the group's help text.
/// `fill` declares the group's commands; it is empty while they do not exist.
struct GroupObject {
  std::string_view key;
  std::string_view help;
  void (*fill)(CLI::App&) = nullptr;
};

constexpr GroupObject GROUP_OBJECTS[] = {
    {"batch_app", "Declarative multi-step automation for repeatable report changes"},
    {"config_app", "View and manage CLI configuration"},
    {"report_app", "Report-level operations (rename, rebind, convert, merge, split-pages, split-from-thick)"},
    {"schema_app", "Discover visual properties and manage PBIR schemas"},
    {"theme_app", "Theme operations (colors, fonts, background, serialize, build, validate)"},
    {"annotations_app", "Annotation operations (list, update, rename)"},
    {"auth_app", "Sign in to Microsoft Fabric"},
    {"bookmarks_app", "Bookmark operations (list, rename, data, display, current-page, visuals, json)"},
    {"color_app", "Find, audit, and replace colors across a whole report and its theme"},
    {"dax_app", "DAX operations (extension measures, visual calculations)"},
    {"fields_app", "Field operations (list, find, replace, rename, add)"},
    {"filters_app", "Filter operations (list, set, clear, hide, lock) and filter pane management"},
    {"fonts_app", "Find, audit, and replace fonts across a report and its theme"},
    {"new_app", "Create a new report"},
    {"add_app", "Add pages, visuals, filters, and annotations to existing reports"},
    {"pages_app", "Page operations (rename, resize, type, background, wallpaper, move)"},
    {"visuals_app", "Visual operations (position, resize, align, format, deneb, python, r)"},
    {"profile_app", "Manage saved connection profiles"},
    {"bpa_app", "Best Practice Analyzer -- analyze reports and manage rules"},
    {"desktop_app", "Drive a running Power BI Desktop instance (Windows, preview feature)"},
    {"merge_app", "Merge operations (combine into thick report, merge multiple reports)"},
};

/// One step of the registration: attach a group object under a name, or load
/// a unit that declares root commands.
struct Step {
  std::string_view group{};  // key of GROUP_OBJECTS; empty for a unit
  std::string_view name{};
  std::optional<std::string_view> panel{};  // nullopt: hidden
  Unit unit = nullptr;
  bool needs_connect = false;
};

// Units whose commands are not built yet are listed with no function, so the
// order stays visible where they will plug in.
constexpr Unit _cmd_connect = nullptr;
constexpr Unit _cmd_core = nullptr;
constexpr Unit _cmd_ops = nullptr;
constexpr Unit _access = nullptr;
constexpr Unit _bpa = nullptr;
constexpr Unit _cmd_workflow = nullptr;
constexpr Unit _usage = nullptr;
constexpr Unit _desktop = nullptr;
constexpr Unit _cmd_misc = nullptr;

const Step REGISTRATION[] = {
    {.group = "config_app", .name = "config", .panel = P_START},
    {.group = "auth_app", .name = "auth", .panel = P_START},
    {.unit = _cmd_connect, .needs_connect = true},
    {.group = "profile_app", .name = "profile", .panel = P_START, .needs_connect = true},
    {.unit = _cmd_core},
    {.group = "add_app", .name = "add", .panel = P_EDIT},
    {.unit = _cmd_ops},
    {.group = "new_app", .name = "new", .panel = P_EDIT},
    {.unit = _access},
    {.unit = _bpa},
    {.unit = _cmd_workflow},
    {.unit = _usage},
    {.group = "batch_app", .name = "batch", .panel = P_WORKFLOW},
    {.group = "bpa_app", .name = "bpa", .panel = P_WORKFLOW},
    {.group = "report_app", .name = "report", .panel = P_OBJECTS},
    {.group = "pages_app", .name = "pages", .panel = P_OBJECTS},
    {.group = "visuals_app", .name = "visuals", .panel = P_OBJECTS},
    {.group = "color_app", .name = "color", .panel = P_OBJECTS},
    {.group = "fonts_app", .name = "fonts", .panel = P_OBJECTS},
    {.group = "fields_app", .name = "fields", .panel = P_OBJECTS},
    {.group = "filters_app", .name = "filters", .panel = P_OBJECTS},
    {.group = "bookmarks_app", .name = "bookmarks", .panel = P_OBJECTS},
    {.group = "annotations_app", .name = "annotations", .panel = P_OBJECTS},
    {.group = "dax_app", .name = "dax", .panel = P_OBJECTS},
    {.group = "theme_app", .name = "theme", .panel = P_OBJECTS},
    {.group = "schema_app", .name = "schema", .panel = P_WORKFLOW},
    {.group = "schema_app", .name = "capabilities", .panel = P_WORKFLOW},
    {.unit = _desktop},
    {.group = "desktop_app", .name = "desktop", .panel = P_WORKFLOW},
    // The misc unit's hidden `merge` group; its commands come with the unit.
    {.unit = _cmd_misc},
    {.group = "merge_app", .name = "merge", .panel = std::nullopt},
    {.group = "pages_app", .name = "page", .panel = std::nullopt},
    {.group = "filters_app", .name = "filter", .panel = std::nullopt},
    {.group = "bookmarks_app", .name = "bookmark", .panel = std::nullopt},
    {.group = "annotations_app", .name = "annotation", .panel = std::nullopt},
};

}  // namespace

void register_command_groups(OrderedGroup& root) {
  std::map<std::string_view, std::shared_ptr<CLI::App>> objects;
  for (const auto& g : GROUP_OBJECTS) {
    auto group = make_group(std::string(g.help));
    if (g.fill) g.fill(*group);
    objects.emplace(g.key, std::move(group));
  }
  for (const auto& step : REGISTRATION) {
    if (step.needs_connect && !ENABLE_CONNECT) continue;
    if (step.group.empty()) {
      if (step.unit) step.unit(root);
      continue;
    }
    Placement placement = step.panel ? in_panel(*step.panel) : hidden_entry();
    root.add_group(objects.at(step.group), step.name, std::move(placement));
  }
}

std::unique_ptr<OrderedGroup> build_app() {
  auto root = std::make_unique<OrderedGroup>(_build_help_text(FAB_STATUS_PLACEHOLDER));
  root->set_callback(callback);
  register_command_groups(*root);
  return root;
}

OrderedGroup& app() {
  static std::unique_ptr<OrderedGroup> root = build_app();
  return *root;
}

bool _is_windows_runtime() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace ravok::cli
