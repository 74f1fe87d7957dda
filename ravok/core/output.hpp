#pragma once
// What commands print and where: the process-wide output and error formats,
// the JSON text of command output, the error and warning writers, the shared
// consoles, the quiet and debug switches and the message helpers.
//
// In JSON output mode standard output carries the JSON document and nothing
// else: success, information and header lines go to standard error instead,
// and tips, muted lines, spinners, progress displays and next-step hints are
// not shown.

#include <concepts>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "ravok/console.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {
struct WarningRecord;
}

namespace ravok::core {

using Json = ravok_object_model::Json;

// ---- output and error formats ------------------------------------------------

enum class OutputFormat { TEXT, JSON };

/// "text" or "json".
std::string_view format_value(OutputFormat format);

/// The format named by `value` (blanks around it and letter case ignored).
/// Raises ValueError "<option_name> must be one of: text, json".
OutputFormat _coerce_format(std::string_view value, std::string_view option_name);

void set_output_format(OutputFormat value);
/// Raises the ValueError of `_coerce_format` for "--output-format"; the format
/// is then unchanged.
void set_output_format(std::string_view value);
OutputFormat get_output_format();
void set_error_format(OutputFormat value);
/// As `set_output_format`, for "--error-format".
void set_error_format(std::string_view value);
OutputFormat get_error_format();

/// Whether a command prints its JSON form: its own switch turns JSON on, and so
/// does the process-wide JSON output format.
bool wants_json(bool command_flag = false);

// ---- JSON of command output -------------------------------------------------

/// Values that have a JSON form of their own (formatting expressions, property
/// models, conditional-formatting projections).
template <class T>
concept JsonConvertible = requires(const T& value) {
  { value.to_json() } -> std::convertible_to<Json>;
};

/// The JSON form of a value that is no JSON: its `to_json()`, or else its text.
template <JsonConvertible T>
Json object_model_json_default(const T& value) {
  return Json(value.to_json());
}
Json object_model_json_default(const std::filesystem::path& value);
template <class T>
requires(!JsonConvertible<T> && !std::convertible_to<T, std::filesystem::path> &&
         requires(std::ostream & os, const T& v) { os << v; }) Json object_model_json_default(const T& value) {
  std::ostringstream out;
  out << value;
  return Json(out.str());
}

struct JsonOutputOptions {
  /// Blanks per level; nullopt writes one line.
  std::optional<int> indent = 2;
};

/// The JSON text of command output: keys in held order, every non-ASCII
/// character as a \u escape, numbers that are not finite as null.
std::string dumps_json(const Json& data, const JsonOutputOptions& options = {});
/// `dumps_json` and a line break on standard output, unwrapped and unstyled.
void write_json(const Json& data, const JsonOutputOptions& options = {});

// ---- errors and warnings ----------------------------------------------------

struct WriteErrorOptions {
  std::optional<std::string> hint{};
  std::optional<std::string> code{};
};

/// An error on standard error: a red "Error:" line (and a dim "Hint:" line) in
/// text error format; one JSON object {"error", "hint", "code"} per line in
/// JSON error format, where hint and code appear only when not empty.
void write_error(std::string_view message, const WriteErrorOptions& options = {});
/// A warning on standard error: a yellow "Warning:" line, or {"warning": ...}.
void write_warning(std::string_view message);

// ---- consoles, switches, symbols --------------------------------------------

/// The shared consoles on standard output and standard error.
ravok::Console& console();
ravok::Console& err_console();
/// The console of the text forms of `write_error` and `write_warning`.
ravok::Console& _err_console();

/// Status symbols: markup for a green ✓, red ✗, yellow ⚠, cyan ● and dim •.
extern const std::string CHECK;
extern const std::string CROSS;
extern const std::string WARN;
extern const std::string INFO;
extern const std::string BULLET;

void set_quiet(bool value);
bool is_quiet();
void set_debug(bool value);
bool is_debug();

/// Standard output is reserved for machine-readable output (the process-wide
/// output format is JSON; a command's own --json switch does not count).
bool _structured_stdout_enabled();

// ---- message helpers (messages are markup, inserted unescaped) -------------

void success(std::string_view message);
void info(std::string_view message);
/// A bold heading ("action target") followed by an empty line.
void header(std::string_view action, std::optional<std::string_view> target = std::nullopt);
/// A dim "Tip: " line; not shown in quiet mode or JSON output mode.
void tip(std::string_view message);
/// A dim line; not shown in quiet mode or JSON output mode.
void muted(std::string_view message);
void error(std::string_view message, std::optional<std::string_view> hint = std::nullopt);
void warning(std::string_view message);

/// Shows the object model's warnings through `_show` from now on.
void configure_warning_output();
/// The display of the warnings channel: the escaped text through `warning`,
/// nothing in quiet mode (read when the warning arrives).
void _show(const ravok_object_model::core::WarningRecord& record);

// ---- capture --------------------------------------------------------------

struct OutputCaptureOptions {
  bool terminal = false;
  int width = 80;
  term::ColorSystem color_system = term::ColorSystem::None;
};

/// Sends everything the command layer writes to standard output and standard
/// error into two strings while alive (the shared consoles, the error console
/// and the standard streams). Not for nesting across threads.
class OutputCapture {
 public:
  explicit OutputCapture(OutputCaptureOptions options = {});
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  std::string out() const;
  std::string err() const;

 private:
  std::ostringstream out_;
  std::ostringstream err_;
  term::ConsoleOptions saved_console_, saved_err_console_, saved_error_console_;
  std::streambuf* saved_cout_;
  std::streambuf* saved_cerr_;
};

}  // namespace ravok::core
