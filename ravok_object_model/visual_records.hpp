#pragma once
// The immutable records that a visual hands out instead of live JSON: one
// bound projection (`VisualBinding`), one sort item (`VisualSort`) and one
// conditional-format property (`ConditionalFormatEntry`); and the visual
// module's entry points onto conditional-format detection.

#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/_visual/conditional_format_entries.hpp"
#include "ravok_object_model/conditional_formatting/detection.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {

/// One projection of a visual's query state, or a role without projections.
struct VisualBinding {
  std::string role;
  std::optional<std::string> query_ref;
  std::optional<std::string> field_type;
  std::optional<std::string> field_name;
  bool is_extension = false;

  /// "Extension Measure" for an extension measure, "Hierarchy level" for a
  /// hierarchy level, else the field type (empty when there is none).
  std::string display_type() const;

  bool operator==(const VisualBinding&) const = default;
  auto operator<=>(const VisualBinding&) const = default;
};

/// One item of a visual's sort definition.
struct VisualSort {
  std::string direction;
  std::string field_type;
  std::optional<std::string> entity;
  std::optional<std::string> property;
  /// The field object as sorted-key JSON text, only for an "Unknown" field.
  std::optional<std::string> raw_field_json;

  /// {"direction", "field": {"type", "entity", "property"}}; an "Unknown"
  /// field with raw JSON gives {"type": "Unknown", "raw": <parsed afresh>}.
  /// The JSON reader's error for raw text that does not parse.
  Json to_dict() const;

  bool operator==(const VisualSort&) const = default;
  auto operator<=>(const VisualSort&) const = default;
};

using ConditionalFormatEntry = _visual::conditional_formatting::ConditionalFormatEntry;

/// Whether the formatting-store entry carries conditional formatting (see
/// `conditional_formatting::detection`).
bool is_conditional_format_entry(const Json& entry, std::optional<std::string_view> prop = std::nullopt,
                                 const conditional_formatting::detection::DetectionOptions& options = {});

/// What of a formatting store survives when ordinary formatting is cleared;
/// `allow_unscoped_measure` for "visualContainerObjects".
conditional_formatting::detection::PreservedStore preserve_cf_in_object_store(const Json& store,
                                                                               std::string_view visual_type,
                                                                               bool allow_unscoped_measure = false);

}  // namespace ravok_object_model

template <>
struct std::hash<ravok_object_model::VisualBinding> {
  std::size_t operator()(const ravok_object_model::VisualBinding& b) const noexcept;
};

template <>
struct std::hash<ravok_object_model::VisualSort> {
  std::size_t operator()(const ravok_object_model::VisualSort& s) const noexcept;
};

template <>
struct std::hash<ravok_object_model::ConditionalFormatEntry> {
  std::size_t operator()(const ravok_object_model::ConditionalFormatEntry& e) const noexcept;
};
