#include "ravok/core/term/style.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

namespace ravok::core::term {

namespace {

constexpr std::array<std::string_view, 16> kStandardNames = {
    "black",       "red",          "green",      "yellow",       "blue",          "magenta",     "cyan",
    "white",       "bright_black", "bright_red", "bright_green", "bright_yellow", "bright_blue", "bright_magenta",
    "bright_cyan", "bright_white"};

// xterm's default values of the 16 standard colours, used to find the nearest
// standard colour for a 24-bit one.
constexpr std::array<std::array<int, 3>, 16> kStandardRgb = {{{0, 0, 0},
                                                              {205, 0, 0},
                                                              {0, 205, 0},
                                                              {205, 205, 0},
                                                              {0, 0, 238},
                                                              {205, 0, 205},
                                                              {0, 205, 205},
                                                              {229, 229, 229},
                                                              {127, 127, 127},
                                                              {255, 0, 0},
                                                              {0, 255, 0},
                                                              {255, 255, 0},
                                                              {92, 92, 255},
                                                              {255, 0, 255},
                                                              {0, 255, 255},
                                                              {255, 255, 255}}};

std::optional<int> parse_int(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<int> hex_byte(std::string_view s) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::array<int, 3> eight_bit_rgb(int n) {
  if (n < 16) return kStandardRgb[static_cast<std::size_t>(n)];
  if (n >= 232) {
    int v = 8 + (n - 232) * 10;
    return {v, v, v};
  }
  n -= 16;
  auto level = [](int i) { return i == 0 ? 0 : 55 + i * 40; };
  return {level(n / 36), level((n / 6) % 6), level(n % 6)};
}

int nearest_standard(int r, int g, int b) {
  int best = 0;
  long best_distance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const auto& c = kStandardRgb[static_cast<std::size_t>(i)];
    long dr = r - c[0], dg = g - c[1], db = b - c[2];
    long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

int nearest_eight_bit(int r, int g, int b) {
  auto cube = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int ci = 16 + 36 * cube(r) + 6 * cube(g) + cube(b);
  auto c = eight_bit_rgb(ci);
  int grey_avg = (r + g + b) / 3;
  int gi = grey_avg > 238 ? 23 : (grey_avg - 3) / 10;
  if (gi < 0) gi = 0;
  auto gc = eight_bit_rgb(232 + gi);
  auto dist = [&](const std::array<int, 3>& x) {
    return (x[0] - r) * (x[0] - r) + (x[1] - g) * (x[1] - g) + (x[2] - b) * (x[2] - b);
  };
  return dist(gc) < dist(c) ? 232 + gi : ci;
}

std::string color_sgr(const Color& color, bool background) {
  switch (color.kind) {
    case Color::Kind::Default:
      return background ? "49" : "39";
    case Color::Kind::Standard:
      if (color.number < 8) return std::to_string((background ? 40 : 30) + color.number);
      return std::to_string((background ? 100 : 90) + color.number - 8);
    case Color::Kind::EightBit:
      return std::string(background ? "48;5;" : "38;5;") + std::to_string(color.number);
    case Color::Kind::TrueColor:
      return fmt::format("{};2;{};{};{}", background ? 48 : 38, int{color.r}, int{color.g}, int{color.b});
  }
  return {};
}

std::optional<bool>* attribute(Style& style, std::string_view word) {
  if (word == "bold" || word == "b") return &style.bold;
  if (word == "dim" || word == "d") return &style.dim;
  if (word == "italic" || word == "i") return &style.italic;
  if (word == "underline" || word == "u") return &style.underline;
  if (word == "blink") return &style.blink;
  if (word == "reverse" || word == "r") return &style.reverse;
  if (word == "strike" || word == "s") return &style.strike;
  return nullptr;
}

}  // namespace

std::optional<Color> Color::parse(std::string_view word) {
  if (word == "default") return Color{};
  for (std::size_t i = 0; i < kStandardNames.size(); ++i) {
    if (word == kStandardNames[i]) return Color{Kind::Standard, static_cast<std::uint8_t>(i)};
  }
  if (word.size() == 7 && word.front() == '#') {
    auto r = hex_byte(word.substr(1, 2)), g = hex_byte(word.substr(3, 2)), b = hex_byte(word.substr(5, 2));
    if (!r || !g || !b) return std::nullopt;
    return Color{Kind::TrueColor, 0, static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g),
                 static_cast<std::uint8_t>(*b)};
  }
  auto inside = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (word.size() > prefix.size() + 1 && word.substr(0, prefix.size()) == prefix && word.back() == ')')
      return word.substr(prefix.size(), word.size() - prefix.size() - 1);
    return std::nullopt;
  };
  if (auto args = inside("color(")) {
    auto n = parse_int(*args);
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    if (*n < 16) return Color{Kind::Standard, static_cast<std::uint8_t>(*n)};
    return Color{Kind::EightBit, static_cast<std::uint8_t>(*n)};
  }
  if (auto args = inside("rgb(")) {
    std::vector<int> parts;
    std::string_view rest = *args;
    while (true) {
      auto comma = rest.find(',');
      auto n = parse_int(rest.substr(0, comma));
      if (!n || *n < 0 || *n > 255) return std::nullopt;
      parts.push_back(*n);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (parts.size() != 3) return std::nullopt;
    return Color{Kind::TrueColor, 0, static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                 static_cast<std::uint8_t>(parts[2])};
  }
  return std::nullopt;
}

Color Color::downgrade(ColorSystem system) const {
  if (kind == Kind::Default || kind == Kind::Standard) return *this;
  if (system == ColorSystem::TrueColor) return *this;
  if (kind == Kind::EightBit) {
    if (system == ColorSystem::EightBit) return *this;
    auto c = eight_bit_rgb(number);
    return Color{Kind::Standard, static_cast<std::uint8_t>(nearest_standard(c[0], c[1], c[2]))};
  }
  if (system == ColorSystem::EightBit)
    return Color{Kind::EightBit, static_cast<std::uint8_t>(nearest_eight_bit(r, g, b))};
  return Color{Kind::Standard, static_cast<std::uint8_t>(nearest_standard(r, g, b))};
}

Style Style::parse(std::string_view definition) {
  Style style;
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < definition.size()) {
    while (i < definition.size() && definition[i] == ' ') ++i;
    std::size_t start = i;
    // A colour such as rgb(1, 2, 3) holds blanks: keep the parentheses whole.
    int depth = 0;
    while (i < definition.size() && (definition[i] != ' ' || depth > 0)) {
      if (definition[i] == '(') ++depth;
      if (definition[i] == ')') --depth;
      ++i;
    }
    if (i > start) words.push_back(definition.substr(start, i - start));
  }
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::string_view word = words[w];
    if (word == "on") {
      if (w + 1 >= words.size()) return {};
      auto c = Color::parse(words[++w]);
      if (!c) return {};
      style.bgcolor = *c;
    } else if (word == "not") {
      if (w + 1 >= words.size()) return {};
      auto* attr = attribute(style, words[++w]);
      if (!attr) return {};
      *attr = false;
    } else if (auto* attr = attribute(style, word)) {
      *attr = true;
    } else if (auto c = Color::parse(word)) {
      style.color = *c;
    } else {
      return {};
    }
  }
  return style;
}

Style Style::operator+(const Style& overlay) const {
  Style out = *this;
  if (overlay.color) out.color = overlay.color;
  if (overlay.bgcolor) out.bgcolor = overlay.bgcolor;
  for (auto member :
       {&Style::bold, &Style::dim, &Style::italic, &Style::underline, &Style::blink, &Style::reverse, &Style::strike}) {
    if (overlay.*member) out.*member = overlay.*member;
  }
  return out;
}

bool Style::is_null() const { return *this == Style{}; }

std::string Style::sgr(ColorSystem system, bool no_color) const {
  if (system == ColorSystem::None) return {};
  std::string out;
  auto add = [&](const std::string& code) {
    if (!out.empty()) out += ';';
    out += code;
  };
  if (bold.value_or(false)) add("1");
  if (dim.value_or(false)) add("2");
  if (italic.value_or(false)) add("3");
  if (underline.value_or(false)) add("4");
  if (blink.value_or(false)) add("5");
  if (reverse.value_or(false)) add("7");
  if (strike.value_or(false)) add("9");
  if (!no_color) {
    if (color) add(color_sgr(color->downgrade(system), false));
    if (bgcolor) add(color_sgr(bgcolor->downgrade(system), true));
  }
  return out;
}

}  // namespace ravok::core::term
