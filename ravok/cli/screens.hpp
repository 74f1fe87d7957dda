#pragma once
// Screens of the root command that are no commands of their own: the splash
// (the block-letter logo with a shine animation on capable terminals), the
// welcome panel, and the listing of reports still in the legacy format.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "ravok/cli/app.hpp"

namespace ravok::core::term {
class Console;
}

namespace ravok::cli {

/// Anything that can tell whether it writes to an interactive terminal.
template <class T>
concept TerminalStatus = requires(const T& t) {
  { t.is_terminal() } -> std::convertible_to<bool>;
};

/// The logo rows: empty first and last rows, six block-letter rows of equal
/// length, each indented by two spaces.
extern const std::array<std::string, 8> SPLASH_LOGO;
/// The brand colour the logo is drawn in.
extern const std::string SPLASH_BASE_COLOR;
/// The tagline under the logo (markup).
extern const std::string SPLASH_TAGLINE;
/// The colours of the shine band by distance from its centre line.
extern const std::array<std::string_view, 7> SHINE_GRADIENT;
inline constexpr std::string_view TWINKLE_STYLE = "#ffffff bold";
inline constexpr int SHINE_FRAMES = 57;
inline constexpr double SHINE_DELAY = 0.015;
inline constexpr int TWINKLE_FRAMES = 5;
inline constexpr double TWINKLE_DELAY = 0.08;
inline constexpr double SETTLE_DELAY = 0.3;

/// Animation only on a terminal of a system other than Windows.
template <TerminalStatus T>
bool _supports_splash_animation(const T& console) {
  return console.is_terminal() && !_is_windows_runtime();
}

/// The colour of the logo character in `row`, `column` during shine frame
/// `frame`.
std::string_view shine_color(int frame, int row, int column);

/// The splash on the shared console, animated where supported.
void _show_splash_animation();
/// The same on `console`, sleeping through `sleep` (seconds) between frames.
void _show_splash_animation(core::term::Console& console, const std::function<void(double)>& sleep);

/// One still frame of the splash on `console`, or on the shared console.
void _show_static_splash(core::term::Console* console = nullptr);

void _show_welcome_screen();
/// The welcome panel on `console`.
void _show_welcome_screen(core::term::Console& console);

/// The legacy-format reports under the base folder, with conversion
/// instructions. File-system failures of the search pass to the caller.
void _show_legacy_reports();

}  // namespace ravok::cli
