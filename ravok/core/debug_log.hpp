#pragma once
// The categorised debug log: plain "  [debug:<category>] <message>" lines on
// standard error, written only while switched on.

#include <string_view>

namespace ravok::core::debug_log {

/// Switches the log on, or off with false. Off when the process starts.
void enable(bool value = true);
bool is_enabled();

/// Writes one line to standard error when the log is on. Nothing in the line
/// is styled or interpreted.
void log(std::string_view category, std::string_view message);

/// `log` under the category "command".
void command(std::string_view message);

}  // namespace ravok::core::debug_log
