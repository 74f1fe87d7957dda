#pragma once
// One conditional format of a visual property flattened into a record: its
// kind, stops, cases, null handling, driving measure and data-bar settings.
// Reading only; the record holds copies of the stored JSON.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::dotpath {

struct CfProjection {
  /// "gradient-2", "gradient-3", "rules", "measure", "dataBars" or "unknown".
  std::string kind;
  std::string container;
  std::string prop;
  std::string source = "visual";
  std::optional<std::string> gradient_type;
  /// {"position", "color", "value"} maps: min, mid (three colours), max.
  std::vector<Json> gradient_stops;
  std::optional<std::string> null_strategy;
  std::optional<std::string> null_color;
  /// {"op", "value", "color"} maps in stored order.
  std::vector<Json> cases;
  std::optional<std::string> else_color;
  std::optional<std::string> measure_entity;
  std::optional<std::string> measure_property;
  bool measure_is_extension = false;
  std::optional<Json> data_bars;
  /// Never part of the JSON form.
  std::optional<Json> raw_expression;

  Json to_json() const;

  friend bool operator==(const CfProjection&, const CfProjection&) = default;
};

/// The first conditional-format entry of `container`.`prop` that projects,
/// visualContainerObjects before objects, only entries whose selector answers
/// `selector` when one is given; nullopt when there is none.
std::optional<CfProjection> get_cf_projection(const Visual& visual, std::string_view container, std::string_view prop,
                                              const std::optional<Json>& selector = std::nullopt);

/// One conditional-format entry of a property: its store, its index in the
/// container's array, and the entry (valid until the store changes).
struct CfEntrySite {
  std::string store;
  std::size_t index;
  const Json* entry;
};

/// The entries holding conditional formatting on `container`.`prop`,
/// visualContainerObjects first, each store in stored order; only those whose
/// selector answers `selector` when one is given.
std::vector<CfEntrySite> _matching_entries(const Visual& visual, std::string_view container, std::string_view prop,
                                           const std::optional<Json>& selector);

/// nullopt when the property holds neither data bars nor an expression.
std::optional<CfProjection> _build_projection(const Json& entry, std::string_view container, std::string_view prop,
                                              std::string_view source);

}  // namespace ravok_object_model::conditional_formatting::dotpath
