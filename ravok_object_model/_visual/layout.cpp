#include "ravok_object_model/_visual/layout.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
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

/// a - b, whole when both are whole.
Json subtract(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) return a.get<std::int64_t>() - b.get<std::int64_t>();
  return core::as_double(a) - core::as_double(b);
}

/// a // 2, rounded down as the dynamic language does for whole and
/// fractional numbers alike.
Json half_floor(const Json& a) {
  if (a.is_number_integer()) {
    const std::int64_t v = a.get<std::int64_t>();
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
  }
  return std::floor(core::as_double(a) / 2.0);
}

void require_number(const Json& value, std::string_view what) {
  if (!core::is_number(value)) {
    throw core::TypeError(std::string(what) + " must be a number, got " + core::py_type_name(value));
  }
}

/// A position change checked against the size guard and the page, ready to
/// be applied.
struct PreparedPosition {
  Json merged;
  std::vector<std::string> keys;
};

PreparedPosition prepare(Visual& visual, const PositionFields& fields) {
  PreparedPosition prepared{get_position(visual).to_json(), {}};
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
    if (!value->has_value()) continue;
    prepared.merged[key] = **value;
    prepared.keys.emplace_back(key);
  }
  _validate_page_bounds(visual, prepared.merged);
  return prepared;
}

void apply(Visual& visual, PreparedPosition prepared) {
  visual._capture_original_state_if_needed();
  models::VisualPosition record = build(prepared.merged);
  visual._data()["position"] = record.to_json();
  visual._position_model() = std::move(record);
  for (const auto& key : prepared.keys) visual._visual_overrides().insert("position." + key);
  visual.mark_dirty("position");
}

/// Applies the change and records the whole position object before and
/// after it: a write stores the record's form (whole pixels, its own key
/// order), so only the whole object lets undo give back the stored bytes.
void apply_recorded(Visual& visual, PreparedPosition prepared) {
  const Json* stored = core::find(visual._data(), "position");
  const Json before = stored != nullptr ? *stored : Json(nullptr);
  apply(visual, std::move(prepared));
  visual._record_change("position", before, visual._data()["position"]);
}

PositionFields one_field(std::string_view field, const Json& value) {
  PositionFields fields;
  assign_position_field(fields, field, value);
  return fields;
}

std::string stored_key(std::string_view field) {
  return field == "tab_order" ? std::string("tabOrder") : std::string(field);
}

}  // namespace

void assign_position_field(PositionFields& fields, std::string_view field, const Json& value) {
  if (field == "x") fields.x = value;
  else if (field == "y") fields.y = value;
  else if (field == "width") fields.width = value;
  else if (field == "height") fields.height = value;
  else if (field == "z") fields.z = value;
  else if (field == "tab_order" || field == "tabOrder") fields.tab_order = value;
  else throw core::ValueError("Unknown position field: " + core::py_repr(field));
}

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

void update_position(Visual& visual, const PositionFields& fields) { apply(visual, prepare(visual, fields)); }

void invalidate_position_cache(Visual& visual) { visual._position_model().reset(); }

Json get_position_field(Visual& visual, std::string_view field) {
  return get_position(visual).get(field == "tabOrder" ? std::string_view("tab_order") : field);
}

void set_position_field(Visual& visual, std::string_view field, const Json& value) {
  const PositionFields fields = one_field(field, value);
  const Json* stored = core::find(visual._data(), "position");
  const Json* old_value = stored != nullptr && stored->is_object() ? core::find(*stored, stored_key(field)) : nullptr;
  const Json old = old_value != nullptr ? *old_value : Json(nullptr);
  const bool is_tab_order = field == "tab_order" || field == "tabOrder";
  if (!is_tab_order && core::json_equal(old, value)) return;
  apply_recorded(visual, prepare(visual, fields));
}

void restore_position(Visual& visual, const Json& position) {
  auto& overrides = visual._visual_overrides();
  for (auto it = overrides.begin(); it != overrides.end();) {
    it = it->rfind("position.", 0) == 0 ? overrides.erase(it) : std::next(it);
  }
  if (position.is_object()) {
    visual._data()["position"] = position;
    for (const auto& [key, value] : position.items()) {
      (void)value;
      overrides.insert("position." + key);
    }
  } else {
    visual._data().erase("position");
  }
  visual._position_model().reset();
  visual.mark_dirty("position");
}

// ---- z-order and visibility ---------------------------------------------------------------

VisualPageContext& _attached_page(const Visual& visual, std::string_view operation) {
  VisualPageContext* page = visual._page_context();
  if (page == nullptr) {
    throw core::RuntimeError("Visual must be attached to a page to use " + std::string(operation) +
                             "(). Add it to a page first with page.add_visual()");
  }
  return *page;
}

namespace {

/// The z of every visual of the page, read through their cached records.
std::vector<Json> page_layers(VisualPageContext& page) {
  std::vector<Json> layers;
  for (const auto& other : page._page_visuals()) {
    if (other) layers.push_back(get_position_field(*other, "z"));
  }
  return layers;
}

bool less_number(const Json& a, const Json& b) { return core::py_number_value(a) < core::py_number_value(b); }

/// Moves z with the checks first, so a refused move leaves no undo step.
void move_layer(Visual& visual, const Json& new_z) {
  apply_recorded(visual, prepare(visual, PositionFields{.z = new_z}));
}

}  // namespace

Json bring_to_front(Visual& visual) {
  VisualPageContext& page = _attached_page(visual, "bring_to_front");
  const std::vector<Json> layers = page_layers(page);
  Json top = 0;
  if (!layers.empty()) top = *std::max_element(layers.begin(), layers.end(), less_number);
  const Json current = get_position_field(visual, "z");
  if (less_number(current, top)) move_layer(visual, add(top, 1));
  page._renumber_layers();
  return get_position_field(visual, "z");
}

Json send_to_back(Visual& visual) {
  VisualPageContext& page = _attached_page(visual, "send_to_back");
  const std::vector<Json> layers = page_layers(page);
  Json bottom = 0;
  if (!layers.empty()) bottom = *std::min_element(layers.begin(), layers.end(), less_number);
  const Json current = get_position_field(visual, "z");
  if (core::json_equal(current, bottom) && core::json_equal(current, Json(0))) return 0;
  move_layer(visual, -1);
  page._renumber_layers();
  return 0;
}

bool get_is_hidden(const Visual& visual) {
  const Json* hidden = core::find(visual._data(), "isHidden");
  return hidden != nullptr && core::py_truthy(*hidden);
}

void set_is_hidden(Visual& visual, bool hidden) {
  visual._capture_original_state_if_needed();
  const Json* stored = core::find(visual._data(), "isHidden");
  visual._record_change("isHidden", stored != nullptr ? *stored : Json(false), Json(hidden));
  if (hidden) {
    visual._data()["isHidden"] = true;
  } else {
    visual._data().erase("isHidden");
  }
  visual._visual_overrides().insert("isHidden");
  visual.mark_dirty("isHidden");
}

// ---- mobile layout --------------------------------------------------------------------------

Json& ensure_mobile_data(Visual& visual) {
  auto& mobile = visual._mobile_data();
  if (!mobile) {
    Json position = Json::object();
    position["x"] = get_position_field(visual, "x");
    position["y"] = get_position_field(visual, "y");
    position["z"] = get_position_field(visual, "z");
    position["width"] = get_position_field(visual, "width");
    position["height"] = get_position_field(visual, "height");
    const Json tab_order = get_position_field(visual, "tab_order");
    position["tabOrder"] = tab_order.is_null() ? Json(0) : tab_order;
    Json document = Json::object();
    document["$schema"] = std::string(MOBILE_STATE_SCHEMA);
    document["position"] = std::move(position);
    mobile = std::move(document);
  }
  return *mobile;
}

void set_mobile_position(Visual& visual, const MobilePosition& values) {
  const std::pair<const char*, const std::optional<Json>*> given[] = {
      {"x", &values.x}, {"y", &values.y},         {"width", &values.width},
      {"height", &values.height}, {"z", &values.z}, {"tabOrder", &values.tab_order}};
  const bool any = std::any_of(std::begin(given), std::end(given), [](const auto& pair) {
    return pair.second->has_value() && !(*pair.second)->is_null();
  });
  Json& document = ensure_mobile_data(visual);
  if (any) {
    Json* position = document.is_object() ? core::find(document, "position") : nullptr;
    if (position == nullptr || !position->is_object()) throw core::KeyError(core::py_repr("position"));
    for (const auto& [key, value] : given) {
      if (value->has_value() && !(*value)->is_null()) (*position)[key] = **value;
    }
  }
  visual.mark_dirty("mobile.position");
}

void remove_mobile_layout(Visual& visual) {
  auto& path = visual._mobile_path();
  std::error_code ec;
  const bool file_there = path && std::filesystem::exists(*path, ec);
  const bool existed = visual._mobile_data().has_value() || file_there;
  visual._mobile_data().reset();
  if (file_there) visual._mobile_removal() = *path;
  if (existed) visual.mark_dirty("mobile");
}

void load_mobile(Visual& visual) {
  const auto& visual_path = visual._visual_path();
  if (!visual_path) return;
  const std::filesystem::path candidate = visual_path->parent_path() / "mobile.json";
  std::error_code ec;
  if (!std::filesystem::exists(candidate, ec)) return;
  Json document = core::read_json_file(candidate);
  visual._mobile_data() = std::move(document);
  visual._mobile_path() = candidate;
}

bool has_mobile_layout(const Visual& visual) { return visual._mobile_data().has_value(); }

Json get_mobile_field(const Visual& visual, std::string_view field) {
  const auto& mobile = visual._mobile_data();
  if (!mobile || !mobile->is_object()) return nullptr;
  const Json* position = core::find(*mobile, "position");
  if (position == nullptr || !position->is_object()) return nullptr;
  return core::get_or_null(*position, field);
}

void set_mobile_field(Visual& visual, std::string_view field, const Json& value) {
  Json& document = ensure_mobile_data(visual);
  Json* position = document.is_object() ? core::find(document, "position") : nullptr;
  if (position == nullptr || !position->is_object()) throw core::KeyError(core::py_repr("position"));
  (*position)[std::string(field)] = value;
  visual.mark_dirty("mobile.position." + std::string(field));
}

// ---- snapping and alignment ----------------------------------------------------------------

namespace {

const std::set<std::string, std::less<>>& valid_alignments() {
  static const std::set<std::string, std::less<>> names = {"left",     "right",    "top",         "bottom",
                                                           "center-x", "center-y", "after-right", "after-bottom"};
  return names;
}

Json snap(const Json& value, std::int64_t grid_size) {
  require_number(value, "position value");
  const double steps = std::nearbyint(core::as_double(value) / static_cast<double>(grid_size));
  return static_cast<std::int64_t>(steps) * grid_size;
}

}  // namespace

std::tuple<Json, Json, Json, Json> snap_to_grid(Visual& visual, std::int64_t grid_size, bool snap_dimensions) {
  if (grid_size <= 0) throw core::ValueError("grid_size must be > 0, got " + std::to_string(grid_size));
  const Json x = snap(get_position_field(visual, "x"), grid_size);
  const Json y = snap(get_position_field(visual, "y"), grid_size);
  Json width = get_position_field(visual, "width");
  Json height = get_position_field(visual, "height");
  if (snap_dimensions) {
    width = snap(width, grid_size);
    height = snap(height, grid_size);
  }
  set_position_field(visual, "x", x);
  set_position_field(visual, "y", y);
  if (snap_dimensions) {
    set_position_field(visual, "width", width);
    set_position_field(visual, "height", height);
  }
  return {x, y, width, height};
}

std::pair<Json, Json> _alignment_coordinates(Visual& visual, Visual& reference, std::string_view alignment,
                                             std::int64_t gap) {
  const Json vx = get_position_field(visual, "x"), vy = get_position_field(visual, "y");
  const Json vw = get_position_field(visual, "width"), vh = get_position_field(visual, "height");
  const Json rx = get_position_field(reference, "x"), ry = get_position_field(reference, "y");
  const Json rw = get_position_field(reference, "width"), rh = get_position_field(reference, "height");
  for (const Json* value : {&vx, &vy, &vw, &vh, &rx, &ry, &rw, &rh}) require_number(*value, "position value");
  if (alignment == "left") return {rx, vy};
  if (alignment == "right") return {subtract(add(rx, rw), vw), vy};
  if (alignment == "top") return {vx, ry};
  if (alignment == "bottom") return {vx, subtract(add(ry, rh), vh)};
  if (alignment == "center-x") return {subtract(add(rx, half_floor(rw)), half_floor(vw)), vy};
  if (alignment == "center-y") return {vx, subtract(add(ry, half_floor(rh)), half_floor(vh))};
  if (alignment == "after-right") return {add(add(rx, rw), gap), ry};
  return {rx, add(add(ry, rh), gap)};  // after-bottom
}

std::pair<Json, Json> align_with(Visual& visual, const std::shared_ptr<Visual>& reference,
                                 std::string_view alignment, std::int64_t gap) {
  if (!reference) throw core::ValueError("reference visual cannot be None");
  const auto& names = valid_alignments();
  if (names.find(alignment) == names.end()) {
    std::string listed;
    for (const auto& name : names) listed += (listed.empty() ? "" : ", ") + name;
    throw core::ValueError("Invalid alignment '" + std::string(alignment) + "'. Valid: " + listed);
  }
  auto [x, y] = _alignment_coordinates(visual, *reference, alignment, gap);
  set_position_field(visual, "x", x);
  set_position_field(visual, "y", y);
  return {x, y};
}

}  // namespace ravok_object_model::_visual::layout
