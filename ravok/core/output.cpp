#include "ravok/core/output.hpp"

#include <fmt/format.h>

#include <atomic>
#include <iostream>

#include "ravok/core/palette.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/core/term/output_lock.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;

namespace {

std::atomic<OutputFormat> g_output_format{OutputFormat::TEXT};
std::atomic<OutputFormat> g_error_format{OutputFormat::TEXT};
std::atomic<bool> g_quiet{false};
std::atomic<bool> g_debug{false};

std::string symbol(std::string_view style, std::string_view character) {
  return fmt::format("[{}]{}[/]", style, character);
}

// Messages may carry bytes from the file system or the platform; the JSON
// writer refuses text that is not UTF-8, and an error report must not fail.
std::string valid_utf8(std::string_view text) {
  if (rom::utf8_valid(text)) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = rom::utf8_next(text, pos);
    if (cp == rom::kInvalidCodePoint || (cp >= 0xD800 && cp <= 0xDFFF))
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

void write_json_line(ravok::Console& target, const Json& object) {
  target.write_plain(dumps_json(object, JsonOutputOptions{.indent = std::nullopt}) + "\n");
}

// Lines that belong on standard output in text mode, and on standard error
// when standard output carries a JSON document.
ravok::Console& message_console() { return _structured_stdout_enabled() ? err_console() : console(); }

}  // namespace

const std::string CHECK = symbol(STYLES.success, "✓");
const std::string CROSS = symbol(STYLES.error, "✗");
const std::string WARN = symbol(STYLES.warning, "⚠");
const std::string INFO = symbol(STYLES.info, "●");
const std::string BULLET = symbol(STYLES.muted, "•");

std::string_view format_value(OutputFormat format) { return format == OutputFormat::JSON ? "json" : "text"; }

OutputFormat _coerce_format(std::string_view value, std::string_view option_name) {
  std::string normalized = rom::to_lower(rom::strip(value));
  for (OutputFormat f : {OutputFormat::TEXT, OutputFormat::JSON}) {
    if (normalized == format_value(f)) return f;
  }
  rom::ValueError failure(std::string(option_name) + " must be one of: text, json");
  failure.set_cause(
      std::make_exception_ptr(rom::ValueError(rom::py_repr(normalized) + " is not a valid OutputFormat")));
  throw failure;
}

void set_output_format(OutputFormat value) { g_output_format = value; }
void set_output_format(std::string_view value) { g_output_format = _coerce_format(value, "--output-format"); }
OutputFormat get_output_format() { return g_output_format; }
void set_error_format(OutputFormat value) { g_error_format = value; }
void set_error_format(std::string_view value) { g_error_format = _coerce_format(value, "--error-format"); }
OutputFormat get_error_format() { return g_error_format; }

bool wants_json(bool command_flag) { return command_flag || get_output_format() == OutputFormat::JSON; }

Json object_model_json_default(const std::filesystem::path& value) { return Json(value.string()); }

std::string dumps_json(const Json& data, const JsonOutputOptions& options) {
  rom::DumpOptions dump;
  dump.indent = options.indent;
  dump.ensure_ascii = true;
  dump.non_finite = rom::NonFinitePolicy::Null;
  return rom::dumps_json(data, dump);
}

void write_json(const Json& data, const JsonOutputOptions& options) {
  console().write_plain(dumps_json(data, options) + "\n");
}

void write_error(std::string_view message, const WriteErrorOptions& options) {
  std::string_view hint = options.hint ? std::string_view(*options.hint) : std::string_view();
  std::string_view code = options.code ? std::string_view(*options.code) : std::string_view();
  if (get_error_format() == OutputFormat::JSON) {
    Json object = Json::object();
    object["error"] = valid_utf8(message);
    if (!hint.empty()) object["hint"] = valid_utf8(hint);
    if (!code.empty()) object["code"] = valid_utf8(code);
    write_json_line(_err_console(), object);
    return;
  }
  _err_console().print(fmt::format("[{}]Error:[/] {}", STYLES.error, message));
  if (!hint.empty()) _err_console().print(fmt::format("[dim]Hint: {}[/dim]", hint));
}

void write_warning(std::string_view message) {
  if (get_error_format() == OutputFormat::JSON) {
    Json object = Json::object();
    object["warning"] = valid_utf8(message);
    write_json_line(_err_console(), object);
    return;
  }
  _err_console().print(fmt::format("[{}]Warning:[/] {}", STYLES.warning, message));
}

ravok::Console& console() {
  static ravok::Console c;
  return c;
}

ravok::Console& err_console() {
  static ravok::Console c(term::ConsoleOptions{.to_stderr = true});
  return c;
}

ravok::Console& _err_console() {
  static ravok::Console c(term::ConsoleOptions{.to_stderr = true});
  return c;
}

void set_quiet(bool value) { g_quiet = value; }
bool is_quiet() { return g_quiet; }
void set_debug(bool value) { g_debug = value; }
bool is_debug() { return g_debug; }

bool _structured_stdout_enabled() { return get_output_format() == OutputFormat::JSON; }

void success(std::string_view message) { message_console().print(fmt::format("{} {}", CHECK, message)); }

void info(std::string_view message) { message_console().print(fmt::format("{} {}", INFO, message)); }

void header(std::string_view action, std::optional<std::string_view> target) {
  std::string heading = target ? fmt::format("{} {}", action, *target) : std::string(action);
  message_console().print(fmt::format("[{}]{}[/]\n", STYLES.heading, heading));
}

void tip(std::string_view message) {
  if (is_quiet() || _structured_stdout_enabled()) return;
  console().print(fmt::format("[dim]Tip: {}[/dim]", message));
}

void muted(std::string_view message) {
  if (is_quiet() || _structured_stdout_enabled()) return;
  console().print(fmt::format("[dim]{}[/dim]", message));
}

void error(std::string_view message, std::optional<std::string_view> hint) {
  WriteErrorOptions options;
  if (hint) options.hint = std::string(*hint);
  write_error(message, options);
}

void warning(std::string_view message) { write_warning(message); }

void configure_warning_output() {
  rom::set_warning_sink([](const rom::WarningRecord& record) { _show(record); });
}

void _show(const rom::WarningRecord& record) {
  if (is_quiet()) return;
  warning(term::escape(record.message));
}

OutputCapture::OutputCapture(OutputCaptureOptions options)
    : saved_console_(console().options()),
      saved_err_console_(err_console().options()),
      saved_error_console_(_err_console().options()),
      saved_cout_(std::cout.rdbuf()),
      saved_cerr_(std::cerr.rdbuf()) {
  auto redirect = [&](ravok::Console& c, std::ostringstream& target) {
    term::ConsoleOptions o = c.options();
    o.file = &target;
    o.width = options.width;
    o.force_terminal = options.terminal;
    o.color_system = options.color_system;
    c.reconfigure(o);
  };
  redirect(console(), out_);
  redirect(err_console(), err_);
  redirect(_err_console(), err_);
  std::cout.rdbuf(out_.rdbuf());
  std::cerr.rdbuf(err_.rdbuf());
}

OutputCapture::~OutputCapture() {
  std::cout.rdbuf(saved_cout_);
  std::cerr.rdbuf(saved_cerr_);
  console().reconfigure(saved_console_);
  err_console().reconfigure(saved_err_console_);
  _err_console().reconfigure(saved_error_console_);
}

std::string OutputCapture::out() const {
  std::lock_guard lock(term::detail::output_mutex());
  return out_.str();
}

std::string OutputCapture::err() const {
  std::lock_guard lock(term::detail::output_mutex());
  return err_.str();
}

}  // namespace ravok::core
