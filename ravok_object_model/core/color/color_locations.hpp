#pragma once
// Every colour of one formatting store ("objects", "visualContainerObjects"),
// listed in a single walk with the place it stands and the property path that
// leads back to its node.
//
// Property path: object name, ".", property name, then for a colour below the
// property the nested member keys, a gradient key and stop
// ("fill.linearGradient2.min", ".nullColor"), "case[<i>]" or "default".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/color/color_expression.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// One colour found in report or theme JSON. The fields stay writable (the
/// report-wide listing fills in the page name of visual locations).
struct ColorLocation {
  std::optional<std::string> page_name;
  std::optional<std::string> visual_name;
  std::optional<std::string> visual_type;
  std::string scope;
  std::string object_name;
  std::string property_name;
  ColorExpression expression;
  std::optional<std::string> selector = std::nullopt;
  bool is_conditional_formatting = false;
  std::string property_path = {};
  std::int64_t entry_index = 0;

  /// Page name, the first 8 characters of the visual name (each only when
  /// present and not empty) and the scope, joined with "/".
  std::string location_str() const;
  /// Object name, ".", property name.
  std::string property_str() const;

  friend bool operator==(const ColorLocation&, const ColorLocation&) = default;
};

/// Where a store belongs; only copied into the locations.
struct ColorOwner {
  std::optional<std::string> page_name = std::nullopt;
  std::optional<std::string> visual_name = std::nullopt;
  std::optional<std::string> visual_type = std::nullopt;
};

/// The colours of a store in document order (a fill-rule or conditional
/// holder immediately before its stops, cases and default). A store or part
/// of an unexpected shape contributes nothing; a malformed colour expression
/// raises ColorExpression::parse's error.
std::vector<ColorLocation> extract_colors_from_objects(const Json& objects, const std::string& scope,
                                                       const ColorOwner& owner = {});

}  // namespace ravok_object_model::core
