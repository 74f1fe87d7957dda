#pragma once
// The one definition of conditional formatting inside a formatting store
// entry, and the cut-down store that keeps only conditional formatting (with
// field slots and companion properties) when ordinary formatting is cleared.
// Pure functions over JSON: arguments are never changed, results are copies.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::conditional_formatting::detection {

struct DetectionOptions {
  /// Counts a measure-driven value as conditional without a selector (entries
  /// of visualContainerObjects carry none).
  bool allow_unscoped_measure = false;
  /// With both given, semantic field slots of the target are never conditional.
  std::optional<std::string> visual_type;
  std::optional<std::string> container;
};

/// Whether the entry holds conditional formatting (only in property `prop`
/// when given and not empty). Never raises on any shape of JSON.
bool is_conditional_format_entry(const Json& entry, std::optional<std::string_view> prop = std::nullopt,
                                 const DetectionOptions& options = {});

struct PreservedStore {
  /// container -> kept entries; containers with nothing kept are absent.
  Json kept_store;
  /// Containers that lost anything.
  int cleared = 0;
  /// Entries kept over all containers.
  int preserved = 0;
};

/// What survives of a store (`objects` or `visualContainerObjects`) when
/// ordinary formatting is cleared.
PreservedStore preserve_cf_in_object_store(const Json& store, std::string_view visual_type,
                                           bool allow_unscoped_measure = false);

/// The expression object of a property value (solid.color.expr, else
/// value.expr, else expr), or nullptr; points into `value`.
const Json* _expression(const Json& value);
/// FillRule or Conditional always; Measure only while a measure is scoped.
bool _expression_is_conditional(const Json* expr, bool measure_is_scoped);

/// One entry cut down to its kept properties, or nullopt when none is kept.
std::optional<Json> _preserve_cf_and_semantic_properties(const Json& entry, std::string_view visual_type,
                                                         std::string_view container,
                                                         bool allow_unscoped_measure = false,
                                                         const std::set<std::string>& companions = {});
/// One container's kept entries (an empty array for a value that is no array).
Json _preserve_container(const Json& entries, std::string_view visual_type, std::string_view container,
                         bool allow_unscoped_measure);

}  // namespace ravok_object_model::conditional_formatting::detection
