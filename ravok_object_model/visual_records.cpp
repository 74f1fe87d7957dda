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

}  // namespace ravok_object_model

std::size_t std::hash<ravok_object_model::VisualBinding>::operator()(
    const ravok_object_model::VisualBinding& b) const noexcept {
  return ravok_object_model::hash_members(b.role, b.query_ref, b.field_type, b.field_name, b.is_extension);
}

std::size_t std::hash<ravok_object_model::VisualSort>::operator()(
    const ravok_object_model::VisualSort& s) const noexcept {
  return ravok_object_model::hash_members(s.direction, s.field_type, s.entity, s.property, s.raw_field_json);
}
