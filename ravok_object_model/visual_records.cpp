#include "ravok_object_model/visual_records.hpp"

#include <functional>

namespace ravok_object_model {

namespace {

template <class T>
void mix(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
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
  std::size_t seed = 0;
  ravok_object_model::mix(seed, b.role);
  ravok_object_model::mix(seed, b.query_ref);
  ravok_object_model::mix(seed, b.field_type);
  ravok_object_model::mix(seed, b.field_name);
  ravok_object_model::mix(seed, b.is_extension);
  return seed;
}

std::size_t std::hash<ravok_object_model::VisualSort>::operator()(
    const ravok_object_model::VisualSort& s) const noexcept {
  std::size_t seed = 0;
  ravok_object_model::mix(seed, s.direction);
  ravok_object_model::mix(seed, s.field_type);
  ravok_object_model::mix(seed, s.entity);
  ravok_object_model::mix(seed, s.property);
  ravok_object_model::mix(seed, s.raw_field_json);
  return seed;
}
