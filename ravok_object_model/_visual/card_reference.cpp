#include "ravok_object_model/_visual/card_reference.hpp"

#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/_visual/persistence.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/model/field_resolver.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::card_reference {

namespace {

namespace store = _visual::object_store;

constexpr std::string_view LABEL = "referenceLabel";
constexpr std::string_view TITLE = "referenceLabelTitle";
constexpr std::string_view DETAIL = "referenceLabelDetail";

/// The container's live entry array in "objects", or nullptr; creates nothing.
Json* live_entries(Visual& visual, std::string_view container) {
  Json& data = visual._data();
  auto visual_it = data.find("visual");
  if (visual_it == data.end() || !visual_it->is_object()) return nullptr;
  auto objects_it = visual_it->find("objects");
  if (objects_it == visual_it->end() || !objects_it->is_object()) return nullptr;
  auto items_it = objects_it->find(std::string(container));
  if (items_it == objects_it->end() || !items_it->is_array()) return nullptr;
  return &*items_it;
}

const Json& selector_or_empty(const Json& entry) {
  static const Json empty = Json::object();
  if (!entry.is_object()) return empty;
  auto it = entry.find("selector");
  return it != entry.end() && it->is_object() ? *it : empty;
}

std::string id_text(const Json& selector) {
  auto it = selector.find("id");
  if (it == selector.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

Json literal(std::string_view text) {
  Json value = Json::object();
  value["expr"]["Literal"]["Value"] = std::string(text);
  return value;
}

Json expression_value(const model::FieldInfo& field) {
  Json value = Json::object();
  value["expr"] = field.to_expression();
  return value;
}

std::string existing_field_id(Visual& visual, const std::string& actual_ref) {
  const Json* items = live_entries(visual, LABEL);
  if (items == nullptr) return "";
  for (const auto& entry : *items) {
    const Json& selector = selector_or_empty(entry);
    auto metadata = selector.find("metadata");
    if (metadata == selector.end() || *metadata != Json(actual_ref)) continue;
    std::string id = id_text(selector);
    if (id.rfind("field-", 0) == 0) return id;
  }
  return "";
}

std::optional<model::FieldInfo> resolve_optional(model::FieldResolver& resolver,
                                                 const std::optional<std::string>& reference) {
  if (!reference || reference->empty()) return std::nullopt;
  return resolver.resolve_field(*reference, std::string("Measure"));
}

}  // namespace

Json _field_selector(std::string_view query_ref, std::string_view field_id, bool data) {
  Json selector = Json::object();
  selector["metadata"] = std::string(query_ref);
  selector["id"] = std::string(field_id);
  if (data) {
    Json wildcard = Json::object();
    wildcard["dataViewWildcard"]["matchingOption"] = 0;
    selector["data"] = Json::array({std::move(wildcard)});
  }
  return selector;
}

void _remove_semantic_property(Visual& visual, std::string_view container, std::string_view property_name,
                               std::string_view actual_ref, std::string_view field_id) {
  Json* items = live_entries(visual, container);
  if (items == nullptr) return;
  bool changed = false;
  for (auto& entry : *items) {
    const Json& selector = selector_or_empty(entry);
    auto metadata = selector.find("metadata");
    auto id = selector.find("id");
    const bool by_measure = metadata != selector.end() && *metadata == Json(std::string(actual_ref));
    const bool by_id = id != selector.end() && *id == Json(std::string(field_id));
    const bool default_entry =
        (metadata == selector.end() || metadata->is_null()) && id != selector.end() && *id == Json("default");
    if (!(by_measure || by_id || default_entry)) continue;
    auto props = entry.find("properties");
    if (props == entry.end() || !props->is_object() || !props->contains(std::string(property_name))) continue;
    if (!changed) visual._capture_original_state_if_needed();
    props->erase(std::string(property_name));
    changed = true;
  }
  if (!changed) return;
  store::remove_entries_by_predicate(
      visual, container,
      [](const Json& entry) {
        if (!entry.is_object()) return false;
        auto props = entry.find("properties");
        return props == entry.end() || props->is_null() || (props->is_object() && props->empty());
      },
      false);
  visual.mark_dirty("objects");
}

void _upsert_entry(Visual& visual, std::string_view container, const Json& selector, const Json& properties) {
  if (Json* items = live_entries(visual, container)) {
    for (auto& entry : *items) {
      if (!entry.is_object()) continue;
      auto found = entry.find("selector");
      if (found == entry.end() || *found != selector) continue;
      visual._capture_original_state_if_needed();
      auto props = entry.find("properties");
      if (props == entry.end() || !props->is_object()) {
        entry["properties"] = Json::object();
        props = entry.find("properties");
      }
      for (const auto& [key, value] : properties.items()) (*props)[key] = value;
      visual.mark_dirty("objects");
      return;
    }
  }
  Json entry = Json::object();
  entry["properties"] = properties;
  entry["selector"] = selector;
  store::add_object_entry(visual, container, entry, false);
  visual.mark_dirty("objects");
}

std::string upsert_card_reference(Visual& visual, const model::FieldInfo& actual, const model::FieldInfo& target,
                                  const CardReferenceOptions& options) {
  if (visual.visual_type() != "cardVisual") {
    throw core::ValueError("card-reference is only supported for cardVisual visuals");
  }
  const std::string actual_ref = actual.qualified_name();
  // Every expression is built before the first change, so a field that has
  // no expression (a whole hierarchy) leaves the visual untouched.
  const Json target_value = expression_value(target);
  std::optional<Json> detail_value, detail_color;
  if (options.detail) detail_value = expression_value(*options.detail);
  if (options.detail_color) {
    Json color = Json::object();
    color["solid"]["color"]["expr"] = options.detail_color->to_expression();
    detail_color = std::move(color);
  }
  std::string field_id = existing_field_id(visual, actual_ref);
  if (field_id.empty()) field_id = "field-" + core::generate_uuid4();

  store::with_store_undo(visual, [&] {
    _remove_semantic_property(visual, LABEL, "value", actual_ref, field_id);
    _remove_semantic_property(visual, DETAIL, "detailValue", actual_ref, field_id);

    Json label_selector = _field_selector(actual_ref, field_id, true);
    label_selector["order"] = 0;
    Json label = Json::object();
    label["value"] = target_value;
    _upsert_entry(visual, LABEL, label_selector, label);

    Json title = Json::object();
    title["show"] = literal("true");
    title["titleContentType"] = literal("'custom'");
    title["titleText"] = literal(core::pbir_encode(options.title));
    _upsert_entry(visual, TITLE, _field_selector(actual_ref, field_id, false), title);

    if (detail_value || detail_color) {
      Json detail = Json::object();
      if (detail_value) detail["detailValue"] = *detail_value;
      if (detail_color) detail["detailFontColor"] = *detail_color;
      _upsert_entry(visual, DETAIL, _field_selector(actual_ref, field_id, true), detail);
    }
  });
  return field_id;
}

std::string set_card_reference(const std::filesystem::path& visual_path, std::string_view actual,
                               std::string_view target, const CardReferenceRefs& refs) {
  auto visual = Visual::load(visual_path, {.apply_theme = false});
  model::FieldResolver resolver(core::find_report_root(visual_path), {.strict = false});
  auto actual_field = resolver.resolve_field(actual, std::string("Measure"));
  auto target_field = resolver.resolve_field(target, std::string("Measure"));
  auto detail = resolve_optional(resolver, refs.detail);
  auto detail_color = resolve_optional(resolver, refs.detail_color);
  if (!actual_field || !target_field) {
    throw FieldValidationError("Could not resolve actual or target measure");
  }
  std::string field_id = upsert_card_reference(*visual, *actual_field, *target_field,
                                               {.detail = detail, .detail_color = detail_color, .title = refs.title});
  visual->save();
  return field_id;
}

}  // namespace ravok_object_model::_visual::card_reference
