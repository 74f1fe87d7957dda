#pragma once
// The immutable records that the query-state listings of a visual hand out:
// one bound projection (`VisualBinding`) and one sort item (`VisualSort`).

#include <optional>
#include <string>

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

  bool operator==(const VisualSort&) const = default;
  auto operator<=>(const VisualSort&) const = default;
};

}  // namespace ravok_object_model

template <>
struct std::hash<ravok_object_model::VisualBinding> {
  std::size_t operator()(const ravok_object_model::VisualBinding& b) const noexcept;
};

template <>
struct std::hash<ravok_object_model::VisualSort> {
  std::size_t operator()(const ravok_object_model::VisualSort& s) const noexcept;
};
