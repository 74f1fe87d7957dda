#pragma once
// Styles of the terminal renderer: a style string such as "bold red",
// "dim yellow" or "#ffc000" parsed into attributes and colours, and their
// SGR escape form for a given colour capability.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravok::core::term {

/// What a terminal can show. `None` writes no escape sequences at all.
enum class ColorSystem { None, Standard, EightBit, TrueColor };

/// One colour: the terminal's default, one of the 16 standard colours, one of
/// the 256 indexed colours, or a 24-bit colour.
struct Color {
  enum class Kind { Default, Standard, EightBit, TrueColor };
  Kind kind = Kind::Default;
  std::uint8_t number = 0;  // Standard: 0-15, EightBit: 0-255
  std::uint8_t r = 0, g = 0, b = 0;

  /// Parses a colour word: "default", a standard name ("red", "bright_cyan"),
  /// "#rrggbb", "color(n)" or "rgb(r,g,b)". Nullopt when it is none of them.
  static std::optional<Color> parse(std::string_view word);
  /// The same colour brought down to what `system` can show.
  Color downgrade(ColorSystem system) const;
  bool operator==(const Color&) const = default;
};

/// A set of text attributes and colours. Unset members inherit from the style
/// underneath when styles are combined.
struct Style {
  std::optional<Color> color{};
  std::optional<Color> bgcolor{};
  std::optional<bool> bold, dim, italic, underline, blink, reverse, strike;

  /// Parses a style string. A string that cannot be parsed as a whole gives
  /// the null style, so an unknown style name shows text unstyled.
  static Style parse(std::string_view definition);
  /// `overlay` drawn over this style: its set members win.
  Style operator+(const Style& overlay) const;
  bool is_null() const;
  /// The SGR parameters ("1;31"), empty for the null style. Colours are left
  /// out when `no_color` is set; attributes stay.
  std::string sgr(ColorSystem system, bool no_color = false) const;
  bool operator==(const Style&) const = default;
};

}  // namespace ravok::core::term
