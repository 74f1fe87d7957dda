#include "ravok_object_model/core/color/color_replacement.hpp"

#include <charconv>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/color/theme_colors.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

namespace {

Json* object_member(Json* node, std::string_view key) {
  if (node == nullptr) return nullptr;
  Json* member = find(*node, key);
  return member != nullptr && member->is_object() ? member : nullptr;
}

// The element at `index` of an array, or nullptr when it is not a position in it.
Json* element_at(Json* array, std::int64_t index) {
  if (array == nullptr || !array->is_array() || index < 0 || static_cast<std::size_t>(index) >= array->size()) {
    return nullptr;
  }
  return &(*array)[static_cast<std::size_t>(index)];
}

// Assigning to an existing member keeps its place; a new one goes last.
void put(Json& object, std::string_view key, const Json& value) { object[std::string(key)] = value; }

std::optional<std::int64_t> case_number(std::string_view head) {
  if (!starts_with(head, "case[") || !ends_with(head, "]") || head.size() < 6) return std::nullopt;
  const std::string inner = strip(head.substr(5, head.size() - 6));
  std::int64_t value = 0;
  std::string_view digits = inner;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool _set_color_holder(Json& node, const Json& new_expr) {
  if (!node.is_object()) return false;
  if (Json* color = object_member(object_member(&node, "solid"), "color")) {
    put(*color, "expr", new_expr);
    return true;
  }
  if (Json* color = object_member(&node, "color"); color != nullptr && find(*color, "expr") != nullptr) {
    put(*color, "expr", new_expr);
    return true;
  }
  if (find(node, "expr") != nullptr) {
    put(node, "expr", new_expr);
    return true;
  }
  return false;
}

bool set_color_node_at(Json& objects, const ColorLocation& location, const Json& new_expr) {
  const std::vector<std::string> segments = split(location.property_path, '.');
  if (segments.size() < 2) return false;
  const std::vector<std::string> suffix(segments.begin() + 2, segments.end());

  Json* entry = element_at(find(objects, segments[0]), location.entry_index);
  Json* properties = entry == nullptr ? nullptr : find(*entry, "properties");
  if (properties == nullptr || !properties->is_object()) return false;
  Json* prop = find(*properties, segments[1]);
  if (prop == nullptr || !prop->is_object()) return false;

  if (!suffix.empty()) {
    Json* current = prop;
    for (const std::string& key : suffix) {
      current = current->is_object() ? find(*current, key) : nullptr;
      if (current == nullptr) break;
    }
    if (current != nullptr && !current->is_null() && _set_color_holder(*current, new_expr)) return true;
  }

  Json* holder = object_member(object_member(prop, "solid"), "color");
  if (holder == nullptr) {
    if (find(*prop, "expr") == nullptr) return false;
    holder = prop;
  }
  if (suffix.empty()) {
    put(*holder, "expr", new_expr);
    return true;
  }
  Json* expr = object_member(holder, "expr");
  if (expr == nullptr) return false;
  const std::string& head = suffix[0];

  if (head == "linearGradient2" || head == "linearGradient3") {
    if (suffix.size() < 2) return false;
    Json* gradient = object_member(object_member(object_member(expr, "FillRule"), "FillRule"), head);
    if (gradient == nullptr) return false;
    const std::string& stop_name = suffix[1] == "nullColor" ? std::string("nullColoringStrategy") : suffix[1];
    Json* stop = object_member(gradient, stop_name);
    if (stop == nullptr) return false;
    put(*stop, "color", new_expr);
    return true;
  }

  Json* conditional = object_member(expr, "Conditional");
  if (conditional == nullptr) return false;
  if (head == "default") {
    if (find(*conditional, "Default") == nullptr) return false;
    put(*conditional, "Default", new_expr);
    return true;
  }
  const std::optional<std::int64_t> number = case_number(head);
  if (!number) return false;
  Json* item = element_at(find(*conditional, "Cases"), *number);
  if (item == nullptr || !item->is_object()) return false;
  put(*item, "Value", new_expr);
  return true;
}

std::vector<ColorLocation> replace_hex_in_objects(Json& objects, std::string_view old_hex, std::string_view new_hex,
                                                  const std::string& scope, const ReplaceHexOptions& options) {
  const std::string target = _match_hex(old_hex);
  std::vector<ColorLocation> selected;
  for (ColorLocation& location : extract_colors_from_objects(objects, scope, options.owner)) {
    const ColorExpression& expression = location.expression;
    if (expression.type != ColorType::HEX_LITERAL || !expression.hex || expression.hex->empty()) continue;
    if (_match_hex(*expression.hex) == target) selected.push_back(std::move(location));
  }
  std::vector<ColorLocation> written;
  if (selected.empty()) return written;

  Json copy;
  Json& tree = options.dry_run ? (copy = objects) : objects;
  for (ColorLocation& location : selected) {
    if (set_color_node_at(tree, location, _hex_literal_expr(new_hex))) written.push_back(std::move(location));
  }
  return written;
}

bool replace_color_in_expr(Json& obj_entries, std::int64_t entry_index, std::string_view property_name,
                           const Json& new_expr) {
  Json* entry = element_at(&obj_entries, entry_index);
  if (entry == nullptr || !entry->is_object()) return false;
  Json* properties = find(*entry, "properties");
  if (properties == nullptr || !properties->is_object()) return false;
  Json* prop = find(*properties, property_name);
  if (prop == nullptr || !prop->is_object()) return false;
  if (Json* color = object_member(object_member(prop, "solid"), "color"); color != nullptr && find(*color, "expr")) {
    put(*color, "expr", new_expr);
    return true;
  }
  if (find(*prop, "expr") != nullptr) {
    put(*prop, "expr", new_expr);
    return true;
  }
  return false;
}

}  // namespace ravok_object_model::core
