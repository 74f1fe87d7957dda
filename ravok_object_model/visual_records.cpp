#include "ravok_object_model/visual_records.hpp"

#include <functional>

namespace ravok_object_model {

namespace {

/// One hash of the members, in order.
template <class... Members>
std::size_t hash_members(const Members&... members) {
  std::size_t seed = 0;
  ((seed ^= std::hash<Members>{}(members) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)), ...);
  return seed;
}

}  // namespace

std::string VisualBinding::display_type() const {
  if (field_type == "Measure" && is_extension) return "Extension Measure";
  if (field_type == "HierarchyLevel") return "Hierarchy level";
  return field_type.value_or("");
}

Json VisualSort::to_dict() const {
  auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  Json field = Json::object();
  if (field_type == "Unknown" && raw_field_json) {
    field["type"] = "Unknown";
    field["raw"] = Json::parse(*raw_field_json);
  } else {
    field["type"] = field_type;
    field["entity"] = text_or_null(entity);
    field["property"] = text_or_null(property);
  }
  Json out = Json::object();
  out["direction"] = direction;
  out["field"] = std::move(field);
  return out;
}

bool is_conditional_format_entry(const Json& entry, std::optional<std::string_view> prop,
                                 const conditional_formatting::detection::DetectionOptions& options) {
  return conditional_formatting::detection::is_conditional_format_entry(entry, prop, options);
}

conditional_formatting::detection::PreservedStore preserve_cf_in_object_store(const Json& store,
                                                                               std::string_view visual_type,
                                                                               bool allow_unscoped_measure) {
  return conditional_formatting::detection::preserve_cf_in_object_store(store, visual_type, allow_unscoped_measure);
}

}  // namespace ravok_object_model

std::size_t std::hash<ravok_object_model::VisualBinding>::operator()(
    const ravok_object_model::VisualBinding& b) const noexcept {
  return ravok_object_model::hash_members(b.role, b.query_ref, b.field_type, b.field_name, b.is_extension);
}

std::size_t std::hash<ravok_object_model::VisualSort>::operator()(
    const ravok_object_model::VisualSort& s) const noexcept {
  return ravok_object_model::hash_members(s.direction, s.field_type, s.entity, s.property, s.raw_field_json);
}

std::size_t std::hash<ravok_object_model::ConditionalFormatEntry>::operator()(
    const ravok_object_model::ConditionalFormatEntry& e) const noexcept {
  return ravok_object_model::hash_members(e.container, e.property, e.value_json);
}
