#include "ravok_object_model/core/formatting/format_clear.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/font.hpp"
#include "ravok_object_model/core/formatting/font_walk.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"

namespace ravok_object_model::core {

namespace {

using Predicate = bool (*)(std::string_view);

struct Category {
  std::string_view name;
  Predicate predicate;
};

const std::array<Category, 7>& category_predicates() {
  static const std::array<Category, 7> table{{
      {"family", &_is_font_family_key},
      {"size", &_is_font_size_key},
      {"weight", &_is_font_weight_key},
      {"style", &_is_font_style_key},
      {"display-units", &is_display_units_key},
      {"decimals", &is_decimal_places_key},
      {"format", &is_data_format_key},
  }};
  return table;
}

std::string render_list(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& n : names) quoted.push_back(py_repr(n));
  return "[" + join(quoted, ", ") + "]";
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

bool is_display_units_key(std::string_view key) {
  return key == "displayUnits" || ends_with(key, "DisplayUnits");
}

bool is_decimal_places_key(std::string_view key) { return key == "precision" || ends_with(key, "Precision"); }

bool is_data_format_key(std::string_view key) { return key == "formatString" || ends_with(key, "FormatString"); }

KeyMatcher predicate_for_categories(const std::vector<std::string>& categories) {
  std::vector<std::string> unknown;
  std::vector<Predicate> chosen;
  for (const auto& name : categories) {
    Predicate found = nullptr;
    for (const auto& c : category_predicates()) {
      if (c.name == name) found = c.predicate;
    }
    if (found) chosen.push_back(found);
    else unknown.push_back(name);
  }
  if (!unknown.empty()) {
    std::vector<std::string> valid(CLEAR_CATEGORIES.begin(), CLEAR_CATEGORIES.end());
    throw ValueError("Unknown clear categories: " + render_list(unknown) + ". Valid: " + render_list(valid));
  }
  return [chosen = std::move(chosen)](std::string_view key) {
    for (Predicate p : chosen) {
      if (p(key)) return true;
    }
    return false;
  };
}

std::string _readable(const Json& value) {
  const Json* expr = find(value, "expr");
  const Json* literal = expr && expr->is_object() ? find(*expr, "Literal") : nullptr;
  const Json* inner = literal && literal->is_object() ? find(*literal, "Value") : nullptr;
  if (inner) {
    if (inner->is_string()) {
      const std::string& text = inner->get_ref<const std::string&>();
      if (!text.empty() && (text.back() == 'D' || text.back() == 'L')) return text.substr(0, text.size() - 1);
      return pbir_decode(text);
    }
    return literal_text_form(*inner);
  }
  return literal_text_form(value);
}

std::vector<Json> clear_keys_in_objects(Json& objects, const KeyMatcher& matches, std::string_view scope,
                                        const ClearKeysOptions& options) {
  struct Removal {
    JsonPointer parent;
    std::string key;
  };
  std::vector<Json> records;
  std::vector<Removal> removals;
  if (!objects.is_object()) return records;
  std::vector<std::string> cards;
  for (auto it = objects.begin(); it != objects.end(); ++it) cards.push_back(it.key());
  for (const std::string& card : cards) {
    const Json* entries = find(objects, card);
    if (!entries || !entries->is_array()) continue;
    for (std::size_t index = 0; index < entries->size(); ++index) {
      const Json* properties = find((*entries)[index], "properties");
      if (!properties || !properties->is_object()) continue;
      font_walk_detail::Walker walker;
      walker.on_object = [&](Json& node, const JsonPointer& pointer, const std::string& path) {
        std::vector<std::string> rest;
        for (auto it = node.begin(); it != node.end(); ++it) {
          if (!matches(it.key())) {
            rest.push_back(it.key());
            continue;
          }
          std::string location = card;
          location.push_back('.');
          location += font_walk_detail::child_path(path, it.key());
          records.push_back(Json{{"location", std::move(location)},
                                 {"from", _readable(it.value())},
                                 {"to", "default"},
                                 {"scope", std::string(scope)},
                                 {"page_name", optional_text(options.page_name)},
                                 {"visual_name", optional_text(options.visual_name)}});
          removals.push_back(Removal{pointer, it.key()});
        }
        return rest;
      };
      walker.on_member = [](const font_walk_detail::MemberVisit&) { return true; };
      font_walk_detail::walk(objects, JsonPointer() / card / index / "properties", "", walker);
    }
  }
  if (!options.dry_run) {
    // Only object members go, never array elements, so the pointers stay valid.
    for (const Removal& r : removals) {
      if (Json* parent = resolve_pointer(objects, r.parent)) parent->erase(r.key);
    }
  }
  return records;
}

}  // namespace ravok_object_model::core
