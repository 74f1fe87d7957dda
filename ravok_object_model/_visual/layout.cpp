#include "ravok_object_model/_visual/layout.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/records.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::layout {

namespace {

models::VisualPosition build(const Json& data) {
  try {
    return models::VisualPosition::validate(data);
  } catch (const core::RecordValidationError&) {
    return models::VisualPosition::unchecked(data);
  }
}

Json member_or(const Json& obj, std::string_view key, Json fallback) {
  const Json* value = core::find(obj, key);
  return value == nullptr ? fallback : *value;
}

/// a + b in the dynamic-language sense: whole when both are whole.
Json add(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) return a.get<std::int64_t>() + b.get<std::int64_t>();
  return core::as_double(a) + core::as_double(b);
}

bool greater(const Json& a, const Json& b) { return core::py_number_value(a) > core::py_number_value(b); }

}  // namespace

const models::VisualPosition& get_position(Visual& visual) {
  auto& cache = visual._position_model();
  if (!cache) {
    const Json* stored = core::find(visual._data(), "position");
    cache = build(stored != nullptr && stored->is_object() ? *stored : Json::object());
  }
  return *cache;
}

void _validate_page_bounds(const Visual& visual, const Json& current) {
  auto* page = visual._page_context();
  if (page == nullptr) return;
  auto [page_width, page_height] = page->_page_size();
  Json x = member_or(current, "x", 0), y = member_or(current, "y", 0);
  Json width = member_or(current, "width", 200), height = member_or(current, "height", 200);
  if (!core::py_is_number(x) || !core::py_is_number(y) || !core::py_is_number(width) ||
      !core::py_is_number(height)) {
    return;  // the record's own validation reports what is not a number
  }
  Json right = add(x, width);
  if (greater(right, page_width)) {
    throw core::ValueError("Visual exceeds page width: x(" + core::py_str(x) + ") + width(" + core::py_str(width) +
                           ") = " + core::py_str(right) + " > page.width(" + core::py_str(page_width) + ")");
  }
  Json bottom = add(y, height);
  if (greater(bottom, page_height)) {
    throw core::ValueError("Visual exceeds page height: y(" + core::py_str(y) + ") + height(" +
                           core::py_str(height) + ") = " + core::py_str(bottom) + " > page.height(" +
                           core::py_str(page_height) + ")");
  }
}

void update_position(Visual& visual, const PositionFields& fields) {
  Json current = get_position(visual).to_json();
  const std::pair<const char*, const std::optional<Json>*> given[] = {
      {"x", &fields.x},           {"y", &fields.y}, {"width", &fields.width}, {"height", &fields.height},
      {"z", &fields.z},           {"tabOrder", &fields.tab_order}};
  for (const auto& [key, value] : given) {
    if (!value->has_value()) continue;
    std::string_view name = key;
    if ((name == "width" || name == "height") && core::is_number(**value) && core::as_double(**value) <= 0) {
      throw core::ValueError(std::string(name) + " must be greater than 0, got " + core::py_str(**value));
    }
  }
  for (const auto& [key, value] : given) {
    if (value->has_value()) current[key] = **value;
  }
  _validate_page_bounds(visual, current);
  visual._capture_original_state_if_needed();
  models::VisualPosition record = build(current);
  visual._data()["position"] = record.to_json();
  visual._position_model() = std::move(record);
  for (const auto& [key, value] : given) {
    if (value->has_value()) visual._visual_overrides().insert("position." + std::string(key));
  }
  visual.mark_dirty("position");
}

}  // namespace ravok_object_model::_visual::layout
