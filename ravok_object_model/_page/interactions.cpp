#include "ravok_object_model/_page/interactions.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/models.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_object_model::_page::interactions {

namespace {

constexpr std::string_view VISUAL_SUFFIX = ".Visual";
constexpr std::string_view SECTION = "visualInteractions";
constexpr std::size_t NAME_BYTES = 10;

std::string without_suffix(std::string_view reference) {
  std::string out(reference);
  for (auto at = out.find(VISUAL_SUFFIX); at != std::string::npos; at = out.find(VISUAL_SUFFIX, at)) {
    out.erase(at, VISUAL_SUFFIX.size());
  }
  return out;
}

bool is_visual_id(std::string_view text) {
  return text.size() == 20 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string folder_name(Visual& visual) {
  const auto& path = visual._visual_path();
  return path ? path->parent_path().filename().string() : std::string();
}

std::string text_at(const Json& entry, std::string_view key) {
  const Json* value = entry.is_object() ? core::find(entry, key) : nullptr;
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool names_pair(const Json& entry, const std::string& source, const std::string& target) {
  return text_at(entry, "source") == source && text_at(entry, "target") == target;
}

const Json* stored_section(const Json& document) {
  const Json* section = core::find(document, SECTION);
  return section != nullptr && section->is_array() ? section : nullptr;
}

Json column_expression(std::string_view entity, std::string_view property_name) {
  return Json{{"Column", {{"Expression", {{"SourceRef", {{"Entity", std::string(entity)}}}}},
                          {"Property", std::string(property_name)}}}};
}

bool is_drillthrough_filter(const Json& filter) {
  return filter.is_object() && text_at(filter, "howCreated") == "Drillthrough";
}

[[noreturn]] void refuse_shape(std::string_view what, const Json& value, std::string_view expected) {
  throw core::TypeError(std::string(what) + " of the page must be a " + std::string(expected) + ", got " +
                        core::py_type_name(value));
}

}  // namespace

// ---- interactions ------------------------------------------------------------------------------

Json interactions(const Page& page) {
  const Json* section = stored_section(page._json());
  return section != nullptr ? *section : Json::array();
}

std::string _resolve_visual_id(Page& page, std::string_view visual_ref) {
  const std::string reference = without_suffix(visual_ref);
  const auto& visuals = page.visuals();
  if (!reference.empty()) {
    if (is_visual_id(reference)) {
      for (const auto& visual : visuals) {
        if (visual->name() == reference) return reference;
      }
    } else {
      // A whole folder name anywhere on the page is a better match than the
      // beginning of an earlier one.
      const std::string with_suffix = reference + std::string(VISUAL_SUFFIX);
      for (const auto& visual : visuals) {
        const std::string folder = folder_name(*visual);
        if (folder == reference || folder == with_suffix) return visual->name();
      }
      for (const auto& visual : visuals) {
        if (folder_name(*visual).starts_with(reference)) return visual->name();
      }
    }
  }
  std::vector<std::string> available;
  for (const auto& visual : visuals) available.push_back(visual->name());
  throw VisualNotFoundError(reference, page.display_name(), available);
}

void set_interaction(Page& page, std::string_view source, std::string_view target,
                     const InteractionTypeValue& interaction_type) {
  const std::string source_name = page._resolve_visual_id(source);
  const std::string target_name = page._resolve_visual_id(target);
  const Json type = std::holds_alternative<InteractionType>(interaction_type)
                        ? Json(std::string(value(std::get<InteractionType>(interaction_type))))
                        : Json(std::get<std::string>(interaction_type));
  const auto record =
      models::VisualInteraction::validate(Json{{"source", source_name}, {"target", target_name}, {"type", type}});
  if (record.source() == record.target()) throw InvalidInteractionError("Source and target cannot be the same visual");
  const Json* stored = core::find(page._json(), SECTION);
  if (stored != nullptr && !stored->is_array()) refuse_shape("'visualInteractions'", *stored, "list");

  page._capture_original_state_if_needed();
  Json kept = Json::array();
  if (stored != nullptr) {
    for (const Json& entry : *stored) {
      if (!names_pair(entry, record.source(), record.target())) kept.push_back(entry);
    }
  }
  if (record.interaction_type() != InteractionType::DEFAULT) {
    kept.push_back(Json{{"source", record.source()},
                        {"target", record.target()},
                        {"type", std::string(value(record.interaction_type()))}});
  }
  if (kept.empty()) {
    page._json().erase(std::string(SECTION));
  } else {
    page._json()[std::string(SECTION)] = std::move(kept);
  }
  page.mark_dirty(SECTION);
}

std::string get_interaction(Page& page, std::string_view source, std::string_view target) {
  const std::string source_name = page._resolve_visual_id(source);
  const std::string target_name = page._resolve_visual_id(target);
  for (const Json& entry : page.interactions()) {
    if (!names_pair(entry, source_name, target_name)) continue;
    const Json* type = core::find(entry, "type");
    if (type == nullptr || !core::py_truthy(*type)) return "Default";
    return type->is_string() ? type->get<std::string>() : core::py_str(*type);
  }
  return "Default";
}

namespace {

/// "NoFilter" between the visual and every other one, from it or to it.
int disable_all(Page& page, std::string_view reference, bool from) {
  const std::string resolved = page._resolve_visual_id(reference);
  int count = 0;
  const auto visuals = page.visuals();
  for (const auto& visual : visuals) {
    if (visual->name() == resolved) continue;
    if (from) {
      page.set_interaction(resolved, visual->name(), std::string("NoFilter"));
    } else {
      page.set_interaction(visual->name(), resolved, std::string("NoFilter"));
    }
    ++count;
  }
  return count;
}

}  // namespace

int disable_interactions_from(Page& page, std::string_view source) { return disable_all(page, source, true); }

int disable_interactions_to(Page& page, std::string_view target) { return disable_all(page, target, false); }

int clear_interactions(Page& page) {
  const Json* stored = core::find(page._json(), SECTION);
  if (stored == nullptr) return 0;
  const int count = stored->is_array() ? static_cast<int>(stored->size()) : 0;
  page._capture_original_state_if_needed();
  page._json().erase(std::string(SECTION));
  page.mark_dirty(SECTION);
  return count;
}

int remove_interactions_for_visual(Page& page, std::string_view visual_name) {
  const Json* stored = stored_section(page._json());
  if (stored == nullptr || stored->empty()) return 0;
  Json kept = Json::array();
  for (const Json& entry : *stored) {
    if (text_at(entry, "source") != visual_name && text_at(entry, "target") != visual_name) kept.push_back(entry);
  }
  const int removed = static_cast<int>(stored->size() - kept.size());
  if (removed == 0) return 0;
  page._capture_original_state_if_needed();
  page._record_change(SECTION, *stored, kept.empty() ? Json(nullptr) : kept);
  if (kept.empty()) {
    page._json().erase(std::string(SECTION));
  } else {
    page._json()[std::string(SECTION)] = std::move(kept);
  }
  page.mark_dirty(SECTION);
  return removed;
}

// ---- drillthrough --------------------------------------------------------------------------------

Json drillthrough_fields(const Page& page) {
  Json fields = Json::array();
  if (!page.is_drillthrough()) return fields;
  const Json* binding = core::find(page._json(), "pageBinding");
  const Json* parameters = binding != nullptr && binding->is_object() ? core::find(*binding, "parameters") : nullptr;
  if (parameters == nullptr || !parameters->is_array()) return fields;
  for (const Json& parameter : *parameters) {
    if (const Json* expression = parameter.is_object() ? core::find(parameter, "fieldExpr") : nullptr) {
      fields.push_back(*expression);
    }
  }
  return fields;
}

std::optional<std::string> get_drillthrough_scope(const Page& page) {
  if (!page.is_drillthrough()) return std::nullopt;
  const Json* binding = core::find(page._json(), "pageBinding");
  const Json* scope = binding != nullptr && binding->is_object() ? core::find(*binding, "referenceScope") : nullptr;
  if (scope == nullptr || scope->is_null()) return std::nullopt;
  return scope->is_string() ? scope->get<std::string>() : core::py_str(*scope);
}

void set_drillthrough_scope(Page& page, const std::optional<std::string>& value) {
  if (!page.is_drillthrough()) throw DrillthroughError("Can only set drillthrough scope on drillthrough pages");
  if (value && *value != "CrossReport") {
    throw DrillthroughError("Invalid scope: " + *value + ". Must be None or 'CrossReport'");
  }
  const Json* stored = core::find(page._json(), "pageBinding");
  if (stored != nullptr && !stored->is_object()) refuse_shape("'pageBinding'", *stored, "dict");
  page._capture_original_state_if_needed();
  Json& document = page._json();
  if (stored == nullptr) document["pageBinding"] = Json{{"type", "Drillthrough"}, {"parameters", Json::array()}};
  Json& binding = document["pageBinding"];
  if (value) {
    binding["referenceScope"] = *value;
  } else {
    binding.erase("referenceScope");
  }
  page.mark_dirty("pageBinding");
}

void add_drillthrough_field(Page& page, std::string_view entity, std::string_view property_name,
                            bool as_aggregation, bool cross_report) {
  // Every shape is checked before the first change, so a refusal leaves the
  // page as it was.
  const Json& document = page._json();
  const Json* config = core::find(document, "filterConfig");
  if (config != nullptr && !config->is_object()) refuse_shape("'filterConfig'", *config, "dict");
  const Json* filters = config != nullptr ? core::find(*config, "filters") : nullptr;
  if (filters != nullptr && !filters->is_array()) refuse_shape("'filterConfig.filters'", *filters, "list");
  const Json* binding = core::find(document, "pageBinding");
  if (binding != nullptr && !binding->is_object()) refuse_shape("'pageBinding'", *binding, "dict");
  const Json* parameters = binding != nullptr ? core::find(*binding, "parameters") : nullptr;
  if (parameters != nullptr && !parameters->is_array()) refuse_shape("'pageBinding.parameters'", *parameters, "list");

  page._capture_original_state_if_needed();
  if (page.page_type() != Json("Drillthrough")) page.set_page_type("Drillthrough");
  Json& json = page._json();
  const std::string filter_name = core::random_hex(NAME_BYTES);
  Json& filter_config = core::ensure_object(json, "filterConfig");
  if (!filter_config.contains("filters")) filter_config["filters"] = Json::array();
  filter_config["filters"].push_back(Json{{"name", filter_name},
                                          {"field", column_expression(entity, property_name)},
                                          {"type", "Categorical"},
                                          {"howCreated", "Drillthrough"}});
  if (!json.contains("pageBinding")) {
    json["pageBinding"] =
        Json{{"name", core::random_hex(NAME_BYTES)}, {"type", "Drillthrough"}, {"parameters", Json::array()}};
  }
  Json& page_binding = json["pageBinding"];
  if (!page_binding.contains("parameters")) page_binding["parameters"] = Json::array();
  page_binding["parameters"].push_back(Json{{"name", core::random_hex(NAME_BYTES)},
                                            {"boundFilter", filter_name},
                                            {"asAggregation", as_aggregation},
                                            {"qnaSingleSelectRequired", false},
                                            {"fieldExpr", column_expression(entity, property_name)}});
  if (cross_report) page_binding["referenceScope"] = "CrossReport";
  page.mark_dirty("filterConfig");
  page.mark_dirty("pageBinding");
}

void clear_drillthrough(Page& page) {
  page._capture_original_state_if_needed();
  Json& json = page._json();
  json.erase("pageBinding");
  json.erase("type");
  Json* config = core::find(json, "filterConfig");
  if (config != nullptr && config->is_object()) {
    if (Json* filters = core::find(*config, "filters"); filters != nullptr && filters->is_array()) {
      Json kept = Json::array();
      for (const Json& filter : *filters) {
        if (!is_drillthrough_filter(filter)) kept.push_back(filter);
      }
      if (kept.empty()) {
        config->erase("filters");
      } else {
        *filters = std::move(kept);
      }
      if (config->empty()) json.erase("filterConfig");
    }
  }
  page.mark_dirty("pageBinding");
  page.mark_dirty("filterConfig");
}

}  // namespace ravok_object_model::_page::interactions
