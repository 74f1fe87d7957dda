#include "ravok_object_model/conditional_formatting/detection.hpp"

#include <utility>
#include <vector>

#include "ravok_object_model/conditional_formatting/capability.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::conditional_formatting::detection {

namespace {

bool given(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

bool eligible_property(std::string_view name, const Json& value, std::optional<std::string_view> prop,
                       const DetectionOptions& options) {
  if (prop && !prop->empty() && *prop != name) return false;
  if (!value.is_object()) return false;
  if (given(options.visual_type) && given(options.container) &&
      capability::is_semantic_field_slot(*options.visual_type, *options.container, name)) {
    return false;
  }
  return true;
}

bool property_is_conditional(std::string_view name, const Json& value, std::optional<std::string_view> prop,
                             bool measure_is_scoped, const DetectionOptions& options) {
  if (!eligible_property(name, value, prop, options)) return false;
  if (name == "dataBars") return true;
  return _expression_is_conditional(_expression(value), measure_is_scoped);
}

}  // namespace

const Json* _expression(const Json& value) {
  if (!value.is_object()) return nullptr;
  if (const Json* solid = core::find(value, "solid"); solid != nullptr && solid->is_object()) {
    if (const Json* color = core::find(*solid, "color"); color != nullptr && color->is_object()) {
      return core::find(*color, "expr");
    }
  }
  if (const Json* inner = core::find(value, "value"); inner != nullptr && inner->is_object()) {
    return core::find(*inner, "expr");
  }
  return core::find(value, "expr");
}

bool _expression_is_conditional(const Json* expr, bool measure_is_scoped) {
  if (expr == nullptr || !expr->is_object()) return false;
  if (expr->contains("FillRule") || expr->contains("Conditional")) return true;
  return measure_is_scoped && expr->contains("Measure");
}

bool is_conditional_format_entry(const Json& entry, std::optional<std::string_view> prop,
                                 const DetectionOptions& options) {
  if (!entry.is_object()) return false;
  const Json* properties = core::find(entry, "properties");
  if (properties == nullptr || !properties->is_object()) return false;
  const Json* selector = core::find(entry, "selector");
  const bool selector_has_keys = selector != nullptr && selector->is_object() && !selector->empty();
  const bool measure_is_scoped = selector_has_keys || options.allow_unscoped_measure;
  for (const auto& [name, value] : properties->items()) {
    if (property_is_conditional(name, value, prop, measure_is_scoped, options)) return true;
  }
  return false;
}

std::optional<Json> _preserve_cf_and_semantic_properties(const Json& entry, std::string_view visual_type,
                                                         std::string_view container, bool allow_unscoped_measure,
                                                         const std::set<std::string>& companions) {
  const Json* properties = core::find(entry, "properties");
  if (properties == nullptr || !properties->is_object()) return std::nullopt;
  const DetectionOptions options{.allow_unscoped_measure = allow_unscoped_measure,
                                 .visual_type = std::string(visual_type),
                                 .container = std::string(container)};
  Json kept = Json::object();
  for (const auto& [name, value] : properties->items()) {
    if (companions.contains(name) || capability::is_semantic_field_slot(visual_type, container, name) ||
        is_conditional_format_entry(entry, name, options)) {
      kept[name] = value;
    }
  }
  if (kept.empty()) return std::nullopt;
  Json result = entry;
  // Assigning to an existing key keeps its place among the entry's keys.
  result["properties"] = std::move(kept);
  return result;
}

Json _preserve_container(const Json& entries, std::string_view visual_type, std::string_view container,
                         bool allow_unscoped_measure) {
  Json kept = Json::array();
  if (!entries.is_array()) return kept;
  std::vector<const Json*> objects;
  for (const Json& element : entries) {
    if (element.is_object()) objects.push_back(&element);
  }
  std::vector<std::string> retained;
  for (const Json* entry : objects) {
    auto first = _preserve_cf_and_semantic_properties(*entry, visual_type, container, allow_unscoped_measure);
    if (!first) continue;
    for (const auto& [name, _] : core::find(*first, "properties")->items()) retained.push_back(name);
  }
  const std::set<std::string> companions = capability::companion_properties(visual_type, container, retained);
  for (const Json* entry : objects) {
    if (auto result =
            _preserve_cf_and_semantic_properties(*entry, visual_type, container, allow_unscoped_measure, companions)) {
      kept.push_back(std::move(*result));
    }
  }
  return kept;
}

PreservedStore preserve_cf_in_object_store(const Json& store, std::string_view visual_type,
                                           bool allow_unscoped_measure) {
  PreservedStore result{.kept_store = Json::object()};
  if (!store.is_object()) return result;
  for (const auto& [container, value] : store.items()) {
    Json kept_entries = _preserve_container(value, visual_type, container, allow_unscoped_measure);
    if (!kept_entries.empty()) {
      result.preserved += static_cast<int>(kept_entries.size());
    }
    if (!core::json_equal(kept_entries, value)) ++result.cleared;
    if (!kept_entries.empty()) result.kept_store[container] = std::move(kept_entries);
  }
  return result;
}

}  // namespace ravok_object_model::conditional_formatting::detection
