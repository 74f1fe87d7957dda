#include "ravok/cli/entry.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <iostream>
#include <set>

#include "ravok/cli/app.hpp"
#include "ravok/cli/exit.hpp"
#include "ravok/core/interrupt.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/errors.hpp"

namespace ravok::cli {

namespace rom = ravok_object_model::core;

namespace {

constexpr std::array<std::string_view, 3> PATH_MARKERS = {".Report", ".Page", ".Visual"};
constexpr std::array<std::string_view, 3> OPTION_VALUE_WORDS = {"true", "false", "none"};

bool starts_with_dash(std::string_view s) { return !s.empty() && s.front() == '-'; }

// Digits with single underscores between them; advances `i` past them.
bool digit_run(std::string_view s, std::size_t& i) {
  std::size_t start = i;
  while (i < s.size()) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s[i] == '_' && i > start && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      ++i;
    } else {
      break;
    }
  }
  return i > start;
}

bool is_float_literal(std::string_view raw) {
  std::string text = rom::strip(raw);
  std::string_view s = text;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  std::string lower = rom::ascii_lower(s);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  std::size_t i = 0;
  bool whole = digit_run(s, i);
  bool fraction = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digit_run(s, i);
  }
  if (!whole && !fraction) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit_run(s, i)) return false;
  }
  return i == s.size();
}

void print_trace(const std::exception& e, bool first = true) {
  std::string line = first ? "" : "Caused by ";
  if (auto* ours = dynamic_cast<const rom::Exception*>(&e)) {
    line += std::string(ours->type_name()) + ": " + ours->message() + "\n";
    for (const auto& note : ours->notes()) line += "  " + note + "\n";
    core::_err_console().write_plain(line);
    if (ours->cause()) {
      try {
        std::rethrow_exception(ours->cause());
      } catch (const std::exception& inner) {
        print_trace(inner, false);
      } catch (...) {
      }
    }
    return;
  }
  core::_err_console().write_plain(line + "std::exception: " + e.what() + "\n");
}

// The end of a failure that nothing handled: one error line, or the whole
// chain of causes in debug mode.
int report_unhandled(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const rom::Exception& e) {
    if (core::is_debug())
      print_trace(e);
    else
      core::write_error(e.message().empty() ? std::string(e.type_name()) : e.message());
  } catch (const std::exception& e) {
    if (core::is_debug())
      print_trace(e);
    else
      core::write_error(e.what());
  } catch (...) {
    core::write_error("Unexpected failure");
  }
  return 1;
}

// The message console: standard output, or standard error while standard
// output carries a JSON document.
ravok::Console& message_console() { return core::_structured_stdout_enabled() ? core::err_console() : core::console(); }

void maybe_print_hint(const std::vector<std::string>& args, const OrderedGroup& root) {
  std::vector<std::string> argv(args.begin() + 1, args.end());
  auto suggestion = split_path_suggestion(argv, root);
  if (!suggestion) return;
  message_console().print("\n[yellow]Hint:[/yellow] Path contains spaces. Wrap it in quotes:\n  " + *suggestion +
                          "\n");
}

int run_guarded(const std::vector<std::string>& args, const EntryServices& services, const OrderedGroup*& root) {
  try {
    if (services.migrate)
      services.migrate();
    else
      rom::migrate_legacy_app_paths();
    if (services.run) {
      services.run(args);
    } else {
      root = &app();
      app().run(args);
    }
    return _flush_pbix_on_success(services.flush);
  } catch (const ExitRequest& request) {
    int status = request.code();
    if (status == 0) return _flush_pbix_on_success(services.flush);
    if (status == USAGE_ERROR_STATUS && args.size() > 1) {
      if (!root) root = &app();
      maybe_print_hint(args, *root);
    }
    return status;
  } catch (const rom::KeyError& e) {
    std::string_view text = e.message();
    if (text.find("COMP_WORDS") != std::string_view::npos || text.find("COMP_LINE") != std::string_view::npos)
      return 0;
    throw;
  } catch (const ravok_object_model::RavokError& e) {
    if (core::is_debug()) throw;
    core::write_error(e.message());
    return 1;
  }
}

}  // namespace

bool _looks_like_split_path_fragment(std::string_view arg) {
  if (arg.find('/') != std::string_view::npos || arg.find('\\') != std::string_view::npos) return true;
  return std::any_of(PATH_MARKERS.begin(), PATH_MARKERS.end(),
                     [&](std::string_view m) { return arg.find(m) != std::string_view::npos; });
}

bool _looks_like_option_value(std::string_view arg) {
  std::string lower = rom::to_lower(arg);
  if (std::find(OPTION_VALUE_WORDS.begin(), OPTION_VALUE_WORDS.end(), lower) != OPTION_VALUE_WORDS.end())
    return true;
  return is_float_literal(arg);
}

std::optional<std::string> split_path_suggestion(const std::vector<std::string>& argv, const OrderedGroup& root) {
  std::set<std::size_t> flag_values;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (starts_with_dash(argv[i]) && argv[i].find('=') == std::string::npos && i + 1 < argv.size() &&
        !starts_with_dash(argv[i + 1]))
      flag_values.insert(i + 1);
  }
  std::vector<std::size_t> positional_indices;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (!starts_with_dash(argv[i]) && !flag_values.count(i)) positional_indices.push_back(i);
  }
  bool has_marker_end = std::any_of(positional_indices.begin(), positional_indices.end(), [&](std::size_t i) {
    return std::any_of(PATH_MARKERS.begin(), PATH_MARKERS.end(), [&](std::string_view m) {
      return rom::ends_with(argv[i], m);
    });
  });
  if (!has_marker_end || positional_indices.size() <= 1) return std::nullopt;

  std::set<std::string> known;
  std::set<std::string> group_names;
  for (const RootEntry& e : root.registered_commands()) known.insert(e.name);
  for (const RootEntry& e : root.registered_groups()) {
    known.insert(e.name);
    group_names.insert(e.name);
    for (const CLI::App* sub : static_cast<const CLI::App*>(e.app)->get_subcommands([](const CLI::App*) { return true; })) {
      known.insert(sub->get_name());
      for (const auto& alias : sub->get_aliases()) known.insert(alias);
    }
  }

  std::vector<std::string> cmd_parts;
  std::vector<std::string> path_parts;
  std::vector<std::size_t> path_indices;
  for (std::size_t i : positional_indices) {
    if (path_parts.empty() && known.count(argv[i])) {
      cmd_parts.push_back(argv[i]);
    } else {
      path_parts.push_back(argv[i]);
      path_indices.push_back(i);
    }
  }
  bool unknown_subcommand = !cmd_parts.empty() && group_names.count(cmd_parts.back()) && !path_parts.empty() &&
                            !_looks_like_split_path_fragment(path_parts.front()) &&
                            path_parts.front().find('.') == std::string::npos;
  auto any = [&](auto pred) { return std::any_of(path_parts.begin(), path_parts.end(), pred); };
  if (path_parts.size() <= 1 || unknown_subcommand ||
      !any([](const std::string& p) { return _looks_like_split_path_fragment(p); }) ||
      any([](const std::string& p) { return _looks_like_option_value(p); }) ||
      any([](const std::string& p) { return p.find(' ') != std::string::npos; }))
    return std::nullopt;

  std::string quoted;
  for (const auto& p : path_parts) quoted += (quoted.empty() ? "" : " ") + p;
  quoted = "[green]\"" + core::term::escape(quoted) + "\"[/green]";
  std::string suggestion = "ravok";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == path_indices.front())
      suggestion += " " + quoted;
    else if (std::find(path_indices.begin(), path_indices.end(), i) == path_indices.end())
      suggestion += " " + core::term::escape(argv[i]);
  }
  return suggestion;
}

int _flush_pbix_on_success(const std::function<void()>& flush) {
  try {
    // A write-back cut short by Ctrl-C would leave a broken package.
    core::CriticalSection section;
    if (flush)
      flush();
    else
      rom::flush_pbix_writebacks();
  } catch (const rom::PbixWritebackError& e) {
    message_console().print("[red]Error:[/red] " + core::term::escape(e.message()));
    return 1;
  }
  return 0;
}

int main(const std::vector<std::string>& args, const EntryServices& services) {
  core::InterruptPhase phase(core::Phase::Outside);
  const OrderedGroup* root = services.root;
  int status;
  try {
    status = run_guarded(args, services, root);
  } catch (const ExitRequest& request) {
    status = request.code();
  } catch (...) {
    status = report_unhandled(std::current_exception());
  }
  // Output lost to a closed pipe is a failed run, not a successful one.
  std::cout.flush();
  if (!std::cout && status == 0) status = 1;
  return status;
}

}  // namespace ravok::cli
