#include "ravok/cli/callback.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "ravok/build_config.hpp"
#include "ravok/cli/app.hpp"
#include "ravok/cli/completion_cache.hpp"
#include "ravok/cli/exit.hpp"
#include "ravok/cli/help.hpp"
#include "ravok/cli/pending.hpp"
#include "ravok/cli/screens.hpp"
#include "ravok/core/active.hpp"
#include "ravok/core/cli_config.hpp"
#include "ravok/core/completion.hpp"
#include "ravok/core/debug_log.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/skip.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/core/update_check.hpp"
#include "ravok/runtime_profile.hpp"
#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/model_fetch_notice.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/integrations/fabric_rest/client.hpp"

namespace ravok::cli {

namespace rom = ravok_object_model::core;

namespace {

constexpr std::array<std::string_view, 3> JSON_FLAGS = {"--json", "-j", "--verbose-json"};
constexpr std::array<std::string_view, 6> VALUE_OPTIONS = {"-o",       "--output",        "--format",
                                                           "-F",       "--output-format", "--error-format"};

bool contains(auto const& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool env_non_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool _env_switch(const char* name) {
  const char* raw = std::getenv(name);
  std::string value = rom::to_lower(raw ? raw : "");
  return value == "1" || value == "true" || value == "yes";
}

bool _force_config_recovery(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "config" && args[i + 1] == "init" &&
        std::find(args.begin() + static_cast<std::ptrdiff_t>(i) + 2, args.end(), "--force") != args.end())
      return true;
  }
  return false;
}

bool _argv_requests_json_output(const std::vector<std::string>& argv) {
  std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  for (const auto& a : args) {
    if (contains(JSON_FLAGS, a)) return true;
  }
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (contains(VALUE_OPTIONS, args[i]) && rom::to_lower(args[i + 1]) == "json") return true;
  }
  for (const auto& a : args) {
    auto eq = a.find('=');
    if (eq != std::string::npos && contains(VALUE_OPTIONS, a.substr(0, eq)) &&
        rom::to_lower(a.substr(eq + 1)) == "json")
      return true;
  }
  std::vector<std::string> parts;
  for (const auto& a : args) {
    if (a.empty() || a.front() != '-') parts.push_back(a);
  }
  if (parts.empty()) return false;
  if (parts.front() == "cat") return true;
  if (contains(parts, "json")) return true;
  return parts.size() >= 2 && parts[0] == "batch" && (parts[1] == "schema" || parts[1] == "example");
}

bool _should_skip_update_notice(bool quiet, bool has_help_flag, const std::vector<std::string>& argv) {
  if (quiet || has_help_flag) return true;
  return _argv_requests_json_output(argv);
}

void _show_update_notice_if_available() {
  if (auto notice = core::check_for_update(VERSION))
    core::err_console().write_plain(core::format_update_notice(*notice, get_runtime_profile()) + "\n");
}

std::string _first_model_fetch_message(std::string_view model_name) {
  return "Fetching model '" + core::term::escape(model_name) +
         "' from Fabric for the first time. It is cached locally for 24h, so later runs are instant.";
}

void callback(OrderedGroup& root, CLI::App* invoked) {
  if (env_non_empty("_RAVOK_COMPLETE")) return;

  const std::vector<std::string>& argv = root.process_args();
  std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  const bool recovery = _force_config_recovery(args);
  // A broken configuration file must not block `config init --force`.
  std::shared_ptr<core::CliConfig> config =
      recovery ? std::make_shared<core::CliConfig>() : core::get_config();

  RootOptionValues options = root.option_values();
  const bool env_quiet = _env_switch("RAVOK_QUIET");
  const bool env_debug = _env_switch("RAVOK_DEBUG");
  const bool env_rawdog = _env_switch("RAVOK_RAWDOG");
  const bool quiet = options.quiet || env_quiet || config->quiet;
  const bool debug = options.debug || env_debug || config->debug;
  const bool rawdog = options.rawdog || env_rawdog;

  core::set_quiet(quiet);
  core::set_output_format(options.output_format);
  core::set_error_format(options.error_format);
  core::set_debug(debug);
  core::set_rawdog(rawdog);
  core::configure_warning_output();

  rom::set_fetch_notifier([](std::string_view, std::string_view model_name) {
    core::warning(_first_model_fetch_message(model_name));
  });

  std::vector<std::string> skip_inputs = options.skip;
  if (env_non_empty("RAVOK_SKIP")) skip_inputs.emplace_back(std::getenv("RAVOK_SKIP"));
  if (!skip_inputs.empty()) {
    try {
      core::set_skips(core::parse_skip_values(skip_inputs));
    } catch (const rom::ValueError& e) {
      core::error(e.message());
      throw ExitRequest{USAGE_ERROR_STATUS};
    }
  }

  core::debug_log::enable(debug);
  ravok_object_model::integrations::fabric_rest::set_fabric_rest_log_sink(
      [](const std::string& line) { core::debug_log::log("fabric", line); });

  if (!recovery) {
    if (auto base = core::get_active_base_dir()) rom::get_settings()->set_base_dir_override(*base);
  }

  auto generate_cache = [&root] { return _generate_completion_cache(root); };
  if (options.install_completion) throw ExitRequest{core::_install_completion(std::nullopt, generate_cache)};
  if (options.show_completion) throw ExitRequest{core::_show_completion(std::nullopt)};
  if (options.show_legacy) {
    _show_legacy_reports();
    throw ExitRequest{0};
  }
  if (options.interactive) {
    pending::interactive_mode();
    throw ExitRequest{0};
  }

  const bool has_help_flag = options.help_flag || contains(args, "--help") || contains(args, "-h");

  if (options.version) {
    core::console().write_plain("ravok " + std::string(VERSION) + "\n");
    if (!quiet) _show_update_notice_if_available();
    throw ExitRequest{0};
  }
  if (has_help_flag && !invoked) {
    if (!quiet) _show_update_notice_if_available();
    _hydrate_top_level_help(root);
    print_help(root.cli(), root, core::console());
    throw ExitRequest{0};
  }
  if (!invoked) {
    if (!quiet && core::console().is_terminal()) {
      _show_splash_animation();
      _show_welcome_screen();
    } else {
      _hydrate_top_level_help(root);
      print_help(root.cli(), root, core::console());
    }
    throw ExitRequest{0};
  }
  if (!_should_skip_update_notice(quiet, has_help_flag, argv)) _show_update_notice_if_available();
}

}  // namespace ravok::cli
