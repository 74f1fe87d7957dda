#pragma once
// The semantic palette of the command layer: one style per meaning.

#include <optional>
#include <string_view>

namespace ravok::core {

struct Palette {
  std::string_view success = "green";
  std::string_view warning = "yellow";
  std::string_view error = "red";
  std::string_view info = "cyan";
  std::string_view identifier = "cyan";
  std::string_view command = "cyan";
  std::string_view heading = "bold";
  std::string_view muted = "dim";
  std::string_view brand = "#ffc000";

  /// The style of a palette key ("success", "muted", ...), nullopt for any
  /// other word.
  constexpr std::optional<std::string_view> get(std::string_view key) const {
    if (key == "success") return success;
    if (key == "warning") return warning;
    if (key == "error") return error;
    if (key == "info") return info;
    if (key == "identifier") return identifier;
    if (key == "command") return command;
    if (key == "heading") return heading;
    if (key == "muted") return muted;
    if (key == "brand") return brand;
    return std::nullopt;
  }
};

inline constexpr Palette STYLES{};

}  // namespace ravok::core
