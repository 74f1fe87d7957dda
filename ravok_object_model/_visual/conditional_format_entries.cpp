#include "ravok_object_model/_visual/conditional_format_entries.hpp"

#include "ravok_object_model/conditional_formatting/detection.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::conditional_formatting {

namespace {

using core::find;

constexpr std::string_view VCO = "visualContainerObjects";
constexpr std::string_view STORE_ORDER[] = {"visualContainerObjects", "objects"};

const Json& visual_member(const Visual& visual) {
  const Json* node = find(visual._data(), "visual");
  if (node == nullptr) return core::empty_json_object();
  if (!node->is_object()) throw core::TypeError("'visual' must be a JSON object");
  return *node;
}

Json& entry_object(Json& entry) {
  if (!entry.is_object()) throw core::TypeError("a formatting entry must be a JSON object");
  return entry;
}

bool selector_equals(const Json& entry, const std::optional<Json>& selector) {
  const Json* stored = find(entry, "selector");
  if (!selector) return stored == nullptr || stored->is_null();
  return stored != nullptr && core::py_equal(*stored, *selector);
}

bool holds_property(const Json& entry, std::string_view prop) {
  const Json* props = find(entry, "properties");
  return props != nullptr && props->is_object() && find(*props, prop) != nullptr;
}

Json without_highlight(const Json& selector) {
  Json out = selector;
  if (out.is_object()) out.erase("highlightMatching");
  return out;
}

}  // namespace

Json ConditionalFormatEntry::value() const { return Json::parse(value_json); }

std::string canonical_json_text(const Json& value) {
  core::DumpOptions options;
  options.indent = std::nullopt;
  options.ensure_ascii = true;
  options.sort_keys = true;
  options.item_separator = ", ";
  options.key_separator = ": ";
  return core::dumps_json(value, options);
}

std::vector<ConditionalFormatEntry> _entries_from_container(const Visual& visual, std::string_view location_name,
                                                            std::string_view container, const Json& entries) {
  std::vector<ConditionalFormatEntry> out;
  if (!entries.is_array()) return out;
  namespace detection = ravok_object_model::conditional_formatting::detection;
  detection::DetectionOptions options;
  options.allow_unscoped_measure = location_name == VCO;
  options.visual_type = visual.visual_type();
  options.container = std::string(container);
  for (const Json& entry : entries) {
    if (!entry.is_object() || !detection::is_conditional_format_entry(entry, std::nullopt, options)) continue;
    const Json* props = find(entry, "properties");
    if (props == nullptr || !props->is_object()) continue;
    for (const auto& [name, value] : props->items()) {
      if (value.is_object()) out.push_back({std::string(container), name, canonical_json_text(value)});
    }
  }
  return out;
}

std::vector<ConditionalFormatEntry> iter_conditional_formats(const Visual& visual) {
  std::vector<ConditionalFormatEntry> out;
  const Json& vis = visual_member(visual);
  for (std::string_view location : STORE_ORDER) {
    const Json* store = find(vis, location);
    if (store == nullptr || !store->is_object()) continue;
    for (const auto& [container, entries] : store->items()) {
      auto found = _entries_from_container(visual, location, container, entries);
      out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  return out;
}

Json _entry(Json properties, const std::optional<Json>& selector) {
  Json out = Json::object();
  out["properties"] = std::move(properties);
  if (selector && core::py_truthy(*selector)) out["selector"] = *selector;
  return out;
}

std::string _store_name(const Visual& visual, const Json& store) {
  const Json* vco = find(visual_member(visual), VCO);
  return vco == &store ? std::string(VCO) : std::string("objects");
}

Json* _find_highlight_equivalent_entry(Json& entries, const Json& selector, std::string_view target) {
  const Json bare = without_highlight(selector);
  for (Json& entry : entries) {
    const Json* stored = find(entry_object(entry), "selector");
    if (stored == nullptr || !stored->is_object() || !holds_property(entry, target)) continue;
    if (core::py_equal(without_highlight(*stored), bare)) return &entry;
  }
  return nullptr;
}

Json* find_object_entry_by_selector(Json& entries, const std::optional<Json>& selector,
                                    const std::optional<std::string>& target) {
  for (Json& entry : entries) {
    if (selector_equals(entry_object(entry), selector)) return &entry;
  }
  if (target && selector) return _find_highlight_equivalent_entry(entries, *selector, *target);
  return nullptr;
}

bool _replace_matching_property(Json& entries, const std::optional<Json>& selector, std::string_view prop,
                                const Json& value) {
  for (Json& entry : entries) {
    if (selector_equals(entry_object(entry), selector) && holds_property(entry, prop)) {
      (*find(entry, "properties"))[std::string(prop)] = value;
      return true;
    }
  }
  return false;
}

}  // namespace ravok_object_model::_visual::conditional_formatting
