#include "ravok_object_model/model/field_references.hpp"

#include <array>
#include <set>
#include <tuple>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::model {

using core::find;

namespace {
const Json& empty_object();
}

namespace detail {

const Json& object_or_empty(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  return member != nullptr && member->is_object() ? *member : empty_object();
}

std::string text_member(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

bool same_lower(std::string_view a, std::string_view b) { return core::to_lower(a) == core::to_lower(b); }

}  // namespace detail

using detail::object_or_empty;
using detail::same_lower;
using detail::text_member;

namespace {

constexpr std::array<std::string_view, 3> kColumnPath{"Column", "Expression", "SourceRef"};
constexpr std::array<std::string_view, 3> kMeasurePath{"Measure", "Expression", "SourceRef"};
constexpr std::array<std::string_view, 5> kAggregationPath{"Aggregation", "Expression", "Column", "Expression",
                                                           "SourceRef"};
const std::array<FieldSourceRefPath, 3> kSourceRefPaths{{
    {"Column", kColumnPath},
    {"Measure", kMeasurePath},
    {"Aggregation", kAggregationPath},
}};

constexpr std::array<std::string_view, 5> kKindKeys{"Column", "Measure", "Aggregation", "Hierarchy",
                                                    "HierarchyLevel"};

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

/// The member as an object: a missing member reads as an empty object, one
/// of another kind raises.
const Json& object_member(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  if (member == nullptr) return empty_object();
  if (!member->is_object()) {
    throw core::TypeError("Field object member '" + std::string(key) + "' must be an object, not " +
                          core::py_type_name(*member));
  }
  return *member;
}

std::optional<std::string> optional_text(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  if (member != nullptr && member->is_string()) return member->get<std::string>();
  return std::nullopt;
}

bool has(const Json& obj, std::string_view key) { return find(obj, key) != nullptr; }

template <class J>
J* resolve_table_source_ref_impl(J& expr) {
  J* current = &expr;
  while (current->is_object()) {
    J* source_ref = find(*current, "SourceRef");
    if (source_ref != nullptr && source_ref->is_object()) return source_ref;
    J* variation = find(*current, "PropertyVariationSource");
    if (variation == nullptr || !variation->is_object()) return nullptr;
    J* inner = find(*variation, "Expression");
    if (inner == nullptr) return nullptr;
    current = inner;
  }
  return nullptr;
}

template <class J>
J* hierarchy_expression_impl(J& field_dict) {
  if (!field_dict.is_object()) return nullptr;
  if (J* level = find(field_dict, "HierarchyLevel")) {
    if (!level->is_object()) return nullptr;
    J* expression = find(*level, "Expression");
    if (expression == nullptr || !expression->is_object()) return nullptr;
    J* hierarchy = find(*expression, "Hierarchy");
    return hierarchy != nullptr && hierarchy->is_object() ? hierarchy : nullptr;
  }
  if (J* hierarchy = find(field_dict, "Hierarchy")) return hierarchy->is_object() ? hierarchy : nullptr;
  return nullptr;
}

template <class J>
J* field_source_ref_impl(J& field_dict) {
  if (!field_dict.is_object()) return nullptr;
  if (has(field_dict, "HierarchyLevel") || has(field_dict, "Hierarchy")) {
    J* hierarchy = hierarchy_expression_impl(field_dict);
    if (hierarchy == nullptr) return nullptr;
    J* expression = find(*hierarchy, "Expression");
    return expression == nullptr ? nullptr : resolve_table_source_ref_impl(*expression);
  }
  for (const FieldSourceRefPath& entry : kSourceRefPaths) {
    if (!has(field_dict, entry.kind)) continue;
    J* current = &field_dict;
    for (std::string_view key : entry.path) {
      if (!current->is_object()) return nullptr;
      current = find(*current, key);
      if (current == nullptr) return nullptr;
    }
    return current->is_object() ? current : nullptr;
  }
  return nullptr;
}

/// The table source reference of a hierarchy field object (an empty object
/// when there is none), read defensively.
const Json& hierarchy_source_ref(const Json& hierarchy) {
  const Json* expression = find(hierarchy, "Expression");
  const Json* source = expression == nullptr ? nullptr : _resolve_table_source_ref(*expression);
  return source != nullptr ? *source : empty_object();
}

const Json& hierarchy_or_empty(const Json& field_dict) {
  const Json* hierarchy = _hierarchy_expression(field_dict);
  return hierarchy != nullptr ? *hierarchy : empty_object();
}

// ---- text forms -------------------------------------------------------------

std::string repr_optional(const std::optional<std::string>& value) {
  return value ? core::py_repr(*value) : "None";
}

std::string repr_list(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += core::py_repr(values[i]);
  }
  return out + "]";
}

// ---- enumeration helpers ----------------------------------------------------------

void append(std::vector<FieldReferenceSite>& out, std::vector<FieldReferenceSite> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

/// The items of a list member: a missing member gives none, text and objects
/// give no usable items; numbers, booleans and null cannot be iterated.
const Json* iterable_member(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  if (member == nullptr) return nullptr;
  if (member->is_array()) return member;
  if (member->is_string() || member->is_object()) return nullptr;
  throw core::TypeError("'" + core::py_type_name(*member) + "' object is not iterable");
}

/// "visual" or "query" of a visual document: missing reads as empty, any
/// other kind raises.
const Json& document_member(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  if (member == nullptr) return empty_object();
  if (!member->is_object()) {
    throw core::TypeError("Visual document member '" + std::string(key) + "' must be an object, not " +
                          core::py_type_name(*member));
  }
  return *member;
}

void enumerate_object_store(std::vector<FieldReferenceSite>& out, const Json& visual, std::string_view store,
                            const VisualSiteOptions& options) {
  const Json* objects = find(visual, store);
  if (objects == nullptr || !objects->is_object()) return;
  const std::string store_name(store);
  for (const auto& [object_name, items] : objects->items()) {
    if (!items.is_array()) continue;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Json& item = items[i];
      if (!item.is_object()) continue;
      const std::string base =
          options.path_prefix + "/visual." + store_name + "." + object_name + "[" + std::to_string(i) + "]";
      if (const Json* properties = find(item, "properties"); properties != nullptr && properties->is_object()) {
        append(out, _enumerate_expression_sites(*properties, {.location = "Format (" + object_name + ")",
                                                              .scope = options.scope,
                                                              .source = store_name,
                                                              .path = base + ".properties",
                                                              .page_name = options.page_name,
                                                              .visual_name = options.visual_name,
                                                              .visual_type = options.visual_type}));
      }
      if (const Json* selector = find(item, "selector"); selector != nullptr && selector->is_object()) {
        const std::string source = store_name + ".selector";
        append(out, _enumerate_expression_sites(*selector, {.location = "Selector (" + object_name + ")",
                                                            .scope = options.scope,
                                                            .source = source,
                                                            .path = base + ".selector",
                                                            .page_name = options.page_name,
                                                            .visual_name = options.visual_name,
                                                            .visual_type = options.visual_type}));
        append(out, _enumerate_selector_metadata_site(*selector, options.scope, source, base + ".selector.metadata",
                                                      options.page_name, options.visual_name,
                                                      options.visual_type));
      }
    }
  }
}

}  // namespace

const std::span<const FieldSourceRefPath> FIELD_SOURCE_REF_PATHS{kSourceRefPaths};
const std::span<const std::string_view> FIELD_KIND_KEYS{kKindKeys};

// ---- records ------------------------------------------------------------------------

FieldReferenceSite::FieldReferenceSite(FieldReferenceSiteFields fields) : FieldReferenceSiteFields(std::move(fields)) {
  if (field_ref.empty()) field_ref = field.table.empty() ? field.name : field.table + "." + field.name;
}

bool FieldReferenceSite::operator==(const FieldReferenceSite& other) const {
  auto tie = [](const FieldReferenceSite& s) {
    return std::tie(s.field, s.scope, s.path, s.source, s.page_name, s.visual_name, s.visual_type, s.field_ref,
                    s.query_ref, s.actual_kind, s.role, s.filter_name, s.key);
  };
  return tie(*this) == tie(other);
}

std::string to_string(const VisualField& field) {
  return "VisualField(table=" + core::py_repr(field.table) + ", name=" + core::py_repr(field.name) +
         ", field_type=" + core::py_repr(field.field_type) + ", location=" + core::py_repr(field.location) +
         ", query_ref=" + repr_optional(field.query_ref) +
         ", is_extension=" + (field.is_extension ? "True" : "False") + ")";
}

std::string to_string(const FieldReferenceSite& site) {
  return "FieldReferenceSite(field=" + to_string(site.field) + ", scope=" + core::py_repr(site.scope) +
         ", path=" + core::py_repr(site.path) + ", source=" + core::py_repr(site.source) +
         ", page_name=" + core::py_repr(site.page_name) + ", visual_name=" + core::py_repr(site.visual_name) +
         ", visual_type=" + core::py_repr(site.visual_type) + ", field_ref=" + core::py_repr(site.field_ref) +
         ", query_ref=" + repr_optional(site.query_ref) + ", actual_kind=" + repr_optional(site.actual_kind) +
         ", role=" + repr_optional(site.role) + ", filter_name=" + repr_optional(site.filter_name) +
         ", key=" + repr_optional(site.key) + ")";
}

std::string to_string(const FieldReplacementChange& change) {
  return "FieldReplacementChange(scope=" + core::py_repr(change.scope) +
         ", page_name=" + core::py_repr(change.page_name) + ", visual_type=" + core::py_repr(change.visual_type) +
         ", visual_name=" + core::py_repr(change.visual_name) + ", locations=" + repr_list(change.locations) + ")";
}

std::string to_string(const FieldRenaming& renaming) {
  return "FieldRenaming(location=" + core::py_repr(renaming.location) +
         ", renaming_type=" + core::py_repr(renaming.renaming_type) +
         ", query_ref=" + core::py_repr(renaming.query_ref) +
         ", display_name=" + core::py_repr(renaming.display_name) + ", role=" + core::py_repr(renaming.role) +
         ", filter_name=" + core::py_repr(renaming.filter_name) + ")";
}

std::string aggregation_function_name(const Json& function) {
  static constexpr std::array<std::string_view, 6> kNames{"Sum", "Avg", "Count", "Min", "Max", "CountNonNull"};
  if (function.is_object() || function.is_array()) {
    throw core::TypeError("Aggregation function must be a number, not " + core::py_type_name(function));
  }
  if (core::py_is_number(function)) {
    const long double value = core::py_number_value(function);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (value == static_cast<long double>(i)) return std::string(kNames[i]);
    }
  }
  return "Agg" + core::py_str(function);
}

// ---- extraction ---------------------------------------------------------------------

const Json* _resolve_table_source_ref(const Json& expr) { return resolve_table_source_ref_impl(expr); }
Json* _resolve_table_source_ref(Json& expr) { return resolve_table_source_ref_impl(expr); }

const Json* _hierarchy_expression(const Json& field_dict) { return hierarchy_expression_impl(field_dict); }
Json* _hierarchy_expression(Json& field_dict) { return hierarchy_expression_impl(field_dict); }

std::string _source_ref_entity(const Json& source_ref, const AliasMap& aliases) {
  if (!source_ref.is_object()) {
    throw core::TypeError("Source reference must be an object, not " + core::py_type_name(source_ref));
  }
  if (const Json* entity = find(source_ref, "Entity"); entity != nullptr && entity->is_string()) {
    return entity->get<std::string>();
  }
  if (const Json* source = find(source_ref, "Source"); source != nullptr && source->is_string() && !aliases.empty()) {
    auto it = aliases.find(source->get_ref<const std::string&>());
    return it == aliases.end() ? std::string() : it->second;
  }
  return {};
}

std::optional<VisualField> _extract_field_from_dict(const Json& field_dict, std::string_view location,
                                                    const AliasMap& aliases) {
  if (!field_dict.is_object()) return std::nullopt;
  const std::string where(location);
  if (has(field_dict, "Column")) {
    const Json& column = object_member(field_dict, "Column");
    const Json& source_ref = object_member(object_member(column, "Expression"), "SourceRef");
    return VisualField{_source_ref_entity(source_ref, aliases), text_member(column, "Property"), "Column", where};
  }
  if (has(field_dict, "Measure")) {
    const Json& measure = object_member(field_dict, "Measure");
    const Json& source_ref = object_member(object_member(measure, "Expression"), "SourceRef");
    const Json* schema = find(source_ref, "Schema");
    const bool is_extension = schema != nullptr && *schema == "extension";
    return VisualField{.table = _source_ref_entity(source_ref, aliases),
                       .name = text_member(measure, "Property"),
                       .field_type = is_extension ? "Extension Measure" : "Measure",
                       .location = where,
                       .is_extension = is_extension};
  }
  if (has(field_dict, "Aggregation")) {
    const Json& aggregation = object_member(field_dict, "Aggregation");
    const Json& column = object_member(object_member(aggregation, "Expression"), "Column");
    const Json& source_ref = object_member(object_member(column, "Expression"), "SourceRef");
    const Json* function = find(aggregation, "Function");
    const std::string function_name = aggregation_function_name(function != nullptr ? *function : Json(0));
    return VisualField{_source_ref_entity(source_ref, aliases),
                       function_name + "(" + text_member(column, "Property") + ")", "Aggregation", where};
  }
  if (has(field_dict, "HierarchyLevel")) {
    const Json& hierarchy = hierarchy_or_empty(field_dict);
    const std::string level = text_member(object_or_empty(field_dict, "HierarchyLevel"), "Level");
    return VisualField{_source_ref_entity(hierarchy_source_ref(hierarchy), aliases),
                       text_member(hierarchy, "Hierarchy") + "." + level, "Hierarchy", where};
  }
  if (has(field_dict, "Hierarchy")) {
    const Json& hierarchy = hierarchy_or_empty(field_dict);
    return VisualField{_source_ref_entity(hierarchy_source_ref(hierarchy), aliases),
                       text_member(hierarchy, "Hierarchy"), "Hierarchy", where};
  }
  if (has(field_dict, "NativeVisualCalculation")) {
    const Json& calculation = object_member(field_dict, "NativeVisualCalculation");
    return VisualField{"", text_member(calculation, "Name"), "Visual Calculation", where};
  }
  return std::nullopt;
}

std::string _canonical_field_ref_from_dict(const Json& field_dict, const VisualField& field,
                                           const AliasMap& aliases) {
  if (has(field_dict, "Aggregation")) {
    const Json& column = object_member(object_member(object_member(field_dict, "Aggregation"), "Expression"), "Column");
    const std::string table = _source_ref_entity(object_member(object_member(column, "Expression"), "SourceRef"), aliases);
    const std::string property = text_member(column, "Property");
    return !table.empty() && !property.empty() ? table + "." + property : field.name;
  }
  if (has(field_dict, "HierarchyLevel") || has(field_dict, "Hierarchy")) {
    const Json& hierarchy_expr = hierarchy_or_empty(field_dict);
    const std::string table = _source_ref_entity(hierarchy_source_ref(hierarchy_expr), aliases);
    const std::string hierarchy = text_member(hierarchy_expr, "Hierarchy");
    if (has(field_dict, "HierarchyLevel")) {
      const Json& level_member = *find(field_dict, "HierarchyLevel");
      if (!level_member.is_object()) {
        throw core::TypeError("Field object member 'HierarchyLevel' must be an object, not " +
                              core::py_type_name(level_member));
      }
      const std::string level = text_member(level_member, "Level");
      if (!table.empty() && !hierarchy.empty() && !level.empty()) {
        return table + "." + hierarchy + "." + level + ".Hierarchy";
      }
      return field.name;
    }
    return !table.empty() && !hierarchy.empty() ? table + "." + hierarchy + ".Hierarchy" : field.name;
  }
  return field.table.empty() ? field.name : field.table + "." + field.name;
}

std::optional<FieldReferenceSite> _field_site_from_dict(const Json& field_dict, const FieldSiteContext& context,
                                                        const AliasMap& aliases) {
  std::optional<VisualField> field = _extract_field_from_dict(field_dict, context.location, aliases);
  if (!field) return std::nullopt;
  std::optional<std::string> actual_kind;
  for (std::string_view kind : kKindKeys) {
    if (has(field_dict, kind)) {
      actual_kind = std::string(kind);
      break;
    }
  }
  std::string field_ref = _canonical_field_ref_from_dict(field_dict, *field, aliases);
  return FieldReferenceSite({.field = std::move(*field),
                             .scope = context.scope,
                             .path = context.path,
                             .source = context.source,
                             .page_name = context.page_name,
                             .visual_name = context.visual_name,
                             .visual_type = context.visual_type,
                             .field_ref = std::move(field_ref),
                             .query_ref = context.query_ref,
                             .actual_kind = std::move(actual_kind),
                             .role = context.role,
                             .filter_name = context.filter_name,
                             .field_dict = &field_dict});
}

std::vector<FieldReferenceSite> _enumerate_expression_sites(const Json& expr, const FieldSiteContext& context,
                                                            const AliasMap& aliases) {
  std::vector<FieldReferenceSite> out;
  if (expr.is_array()) {
    FieldSiteContext item_context = context;
    for (std::size_t i = 0; i < expr.size(); ++i) {
      item_context.path = context.path + "[" + std::to_string(i) + "]";
      append(out, _enumerate_expression_sites(expr[i], item_context, aliases));
    }
    return out;
  }
  if (!expr.is_object()) return out;
  AliasMap local = aliases;
  if (const Json* from = find(expr, "From"); from != nullptr && from->is_array()) {
    for (const Json& entry : *from) {
      if (!entry.is_object()) continue;
      const std::string name = text_member(entry, "Name");
      const std::string entity = text_member(entry, "Entity");
      if (!name.empty() && !entity.empty()) local[name] = entity;
    }
  }
  FieldSiteContext own = context;
  own.query_ref.reset();
  own.role.reset();
  if (auto site = _field_site_from_dict(expr, own, local)) out.push_back(std::move(*site));
  FieldSiteContext member_context = own;
  for (const auto& [key, value] : expr.items()) {
    member_context.path = context.path + "." + key;
    append(out, _enumerate_expression_sites(value, member_context, local));
  }
  return out;
}

std::vector<FieldReferenceSite> _enumerate_selector_metadata_site(const Json& selector, std::string_view scope,
                                                                  std::string_view source, std::string_view path,
                                                                  std::string_view page_name,
                                                                  std::string_view visual_name,
                                                                  std::string_view visual_type) {
  const Json* metadata = find(selector, "metadata");
  if (metadata == nullptr || !metadata->is_string()) return {};
  const std::string& text = metadata->get_ref<const std::string&>();
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return {};
  std::vector<FieldReferenceSite> out;
  out.emplace_back(FieldReferenceSiteFields{.field = {.table = text.substr(0, dot),
                                                      .name = text.substr(dot + 1),
                                                      .field_type = "Selector Metadata",
                                                      .location = "Selector",
                                                      .query_ref = text},
                                            .scope = std::string(scope),
                                            .path = std::string(path),
                                            .source = std::string(source),
                                            .page_name = std::string(page_name),
                                            .visual_name = std::string(visual_name),
                                            .visual_type = std::string(visual_type),
                                            .field_ref = text,
                                            .query_ref = text,
                                            .actual_kind = "Metadata",
                                            .container = &selector,
                                            .key = "metadata"});
  return out;
}

std::vector<VisualField> _extract_fields_from_expression(const Json& expr, std::string_view location) {
  std::vector<VisualField> out;
  if (!expr.is_object()) return out;
  for (std::string_view kind : kKindKeys) {
    if (has(expr, kind)) {
      if (auto field = _extract_field_from_dict(expr, location)) out.push_back(std::move(*field));
      break;
    }
  }
  for (const auto& [key, value] : expr.items()) {
    if (value.is_object()) {
      auto more = _extract_fields_from_expression(value, location);
      out.insert(out.end(), more.begin(), more.end());
    } else if (value.is_array()) {
      for (const Json& item : value) {
        if (!item.is_object()) continue;
        auto more = _extract_fields_from_expression(item, location);
        out.insert(out.end(), more.begin(), more.end());
      }
    }
  }
  return out;
}

// ---- matching -----------------------------------------------------------------------

const Json* _field_source_ref(const Json& field_dict) { return field_source_ref_impl(field_dict); }
Json* _field_source_ref(Json& field_dict) { return field_source_ref_impl(field_dict); }

std::optional<std::string> field_table(const Json& field_dict) {
  const Json* source_ref = _field_source_ref(field_dict);
  if (source_ref == nullptr) return std::nullopt;
  return optional_text(*source_ref, "Entity");
}

bool table_matches(const Json& field_dict, std::string_view table) {
  const std::optional<std::string> found = field_table(field_dict);
  return found && same_lower(*found, table);
}

bool detail::field_matches_by(const Json& field_dict, std::string_view table, std::string_view field,
                              const std::function<std::string(const Json& source_ref)>& table_of) {
  if (!field_dict.is_object()) return false;
  auto named_field_matches = [&](const Json& node) {
    const Json& source_ref = object_or_empty(object_or_empty(node, "Expression"), "SourceRef");
    return same_lower(table_of(source_ref), table) && same_lower(text_member(node, "Property"), field);
  };
  if (has(field_dict, "Column")) return named_field_matches(object_or_empty(field_dict, "Column"));
  if (has(field_dict, "Measure")) return named_field_matches(object_or_empty(field_dict, "Measure"));
  if (has(field_dict, "Aggregation")) {
    return named_field_matches(
        object_or_empty(object_or_empty(object_or_empty(field_dict, "Aggregation"), "Expression"), "Column"));
  }
  if (has(field_dict, "HierarchyLevel") || has(field_dict, "Hierarchy")) {
    const Json& hierarchy = hierarchy_or_empty(field_dict);
    if (!same_lower(table_of(hierarchy_source_ref(hierarchy)), table)) return false;
    const std::string wanted = core::to_lower(field);
    if (core::to_lower(text_member(hierarchy, "Hierarchy")) == wanted) return true;
    const Json* level = find(field_dict, "HierarchyLevel");
    return level != nullptr && level->is_object() && core::to_lower(text_member(*level, "Level")) == wanted;
  }
  return false;
}

bool field_matches(const Json& field_dict, std::string_view table, std::string_view field) {
  return detail::field_matches_by(field_dict, table, field,
                                  [](const Json& source_ref) { return text_member(source_ref, "Entity"); });
}

bool projection_matches_field_ref(const Json& projection, std::string_view field_ref) {
  const std::optional<std::string> query_ref = optional_text(projection, "queryRef");
  const std::string wanted = core::casefold(field_ref);
  if (query_ref && core::casefold(*query_ref) == wanted) return true;
  const Json* field = find(projection, "field");
  if (field == nullptr || !field->is_object()) return false;
  auto site = _field_site_from_dict(*field, {.location = "Projection",
                                             .scope = "visual",
                                             .source = "queryState",
                                             .path = "visual.query.queryState.projections[].field",
                                             .query_ref = query_ref});
  return site && core::casefold(site->field_ref) == wanted;
}

// ---- enumeration --------------------------------------------------------------------

std::vector<FieldReferenceSite> enumerate_visual_field_reference_sites(const Json& visual_data,
                                                                       const VisualSiteOptions& options) {
  if (!visual_data.is_object()) {
    throw core::TypeError("Visual document must be an object, not " + core::py_type_name(visual_data));
  }
  const Json& visual = document_member(visual_data, "visual");
  const Json& query = document_member(visual, "query");
  std::vector<FieldReferenceSite> out;

  if (const Json* query_state = find(query, "queryState"); query_state != nullptr && query_state->is_object()) {
    for (const auto& [role, data] : query_state->items()) {
      if (!data.is_object()) continue;
      const Json* projections = iterable_member(data, "projections");
      if (projections == nullptr) continue;
      for (std::size_t i = 0; i < projections->size(); ++i) {
        const Json& projection = (*projections)[i];
        if (!projection.is_object()) continue;
        const Json* field = find(projection, "field");
        if (field == nullptr || !field->is_object()) continue;
        auto site = _field_site_from_dict(
            *field, {.location = role,
                     .scope = options.scope,
                     .source = "queryState",
                     .path = options.path_prefix + "/visual.query.queryState." + role + ".projections[" +
                             std::to_string(i) + "].field",
                     .page_name = options.page_name,
                     .visual_name = options.visual_name,
                     .visual_type = options.visual_type,
                     .query_ref = optional_text(projection, "queryRef"),
                     .role = role});
        if (site) out.push_back(std::move(*site));
      }
    }
  }

  if (const Json* sort_definition = find(query, "sortDefinition");
      sort_definition != nullptr && sort_definition->is_object()) {
    if (const Json* sort = iterable_member(*sort_definition, "sort")) {
      for (std::size_t i = 0; i < sort->size(); ++i) {
        const Json& item = (*sort)[i];
        if (!item.is_object()) continue;
        const Json* field = find(item, "field");
        if (field == nullptr || !field->is_object()) continue;
        auto site = _field_site_from_dict(
            *field, {.location = "Sort",
                     .scope = options.scope,
                     .source = "sortDefinition",
                     .path = options.path_prefix + "/visual.query.sortDefinition.sort[" + std::to_string(i) + "].field",
                     .page_name = options.page_name,
                     .visual_name = options.visual_name,
                     .visual_type = options.visual_type});
        if (site) out.push_back(std::move(*site));
      }
    }
  }

  enumerate_object_store(out, visual, "objects", options);
  enumerate_object_store(out, visual, "visualContainerObjects", options);

  const FilterConfigSiteOptions filter_options{.scope = options.scope,
                                               .path_prefix = options.path_prefix + "/filterConfig",
                                               .page_name = options.page_name,
                                               .visual_name = options.visual_name,
                                               .visual_type = options.visual_type};
  const Json* top_filters = find(visual_data, "filterConfig");
  append(out, enumerate_filter_config_field_reference_sites(top_filters ? *top_filters : empty_object(),
                                                            filter_options));
  FilterConfigSiteOptions visual_filter_options = filter_options;
  visual_filter_options.path_prefix = options.path_prefix + "/visual.filterConfig";
  const Json* visual_filters = find(visual, "filterConfig");
  append(out, enumerate_filter_config_field_reference_sites(visual_filters ? *visual_filters : empty_object(),
                                                            visual_filter_options));
  return out;
}

std::vector<FieldReferenceSite> enumerate_filter_config_field_reference_sites(
    const Json& filter_config, const FilterConfigSiteOptions& options) {
  std::vector<FieldReferenceSite> out;
  if (!filter_config.is_object()) return out;
  const Json* filters = find(filter_config, "filters");
  if (filters == nullptr || !filters->is_array()) return out;
  for (std::size_t i = 0; i < filters->size(); ++i) {
    const Json& filter = (*filters)[i];
    if (!filter.is_object()) continue;
    const std::optional<std::string> filter_name = optional_text(filter, "name");
    const std::string base = options.path_prefix + ".filters[" + std::to_string(i) + "]";
    if (const Json* field = find(filter, "field"); field != nullptr && field->is_object()) {
      auto site = _field_site_from_dict(*field, {.location = "Filter",
                                                 .scope = options.scope,
                                                 .source = "filterConfig.field",
                                                 .path = base + ".field",
                                                 .page_name = options.page_name,
                                                 .visual_name = options.visual_name,
                                                 .visual_type = options.visual_type,
                                                 .filter_name = filter_name});
      if (site) out.push_back(std::move(*site));
    }
    if (const Json* condition = find(filter, "filter")) {
      append(out, _enumerate_expression_sites(*condition, {.location = "Filter expression",
                                                           .scope = options.scope,
                                                           .source = "filterConfig.expression",
                                                           .path = base + ".filter",
                                                           .page_name = options.page_name,
                                                           .visual_name = options.visual_name,
                                                           .visual_type = options.visual_type,
                                                           .filter_name = filter_name}));
    }
  }
  return out;
}

std::vector<FieldReferenceSite> enumerate_report_field_reference_sites(const ReportSitesView& report) {
  const std::string report_name = report.name.empty() ? "Report" : report.name;
  auto filter_config_of = [](const Json* document) -> const Json& {
    if (document == nullptr) return empty_object();
    const Json* config = find(*document, "filterConfig");
    return config != nullptr ? *config : empty_object();
  };
  std::vector<FieldReferenceSite> out = enumerate_filter_config_field_reference_sites(
      filter_config_of(report.json), {.scope = "report", .path_prefix = "definition/report.json/filterConfig"});
  for (const PageSitesView& page : report.pages) {
    const std::string page_name = !page.display_name.empty() ? page.display_name : page.name;
    const std::string page_path = "definition/pages/" + page.name;
    append(out, enumerate_filter_config_field_reference_sites(
                    filter_config_of(page.json),
                    {.scope = "page", .path_prefix = page_path + "/page.json/filterConfig", .page_name = page_name}));
    for (const VisualSitesView& visual : page.visuals) {
      append(out, enumerate_visual_field_reference_sites(
                      visual.data != nullptr ? *visual.data : empty_object(),
                      {.scope = "visual",
                       .page_name = page_name,
                       .visual_name = visual.name,
                       .visual_type = visual.visual_type,
                       .path_prefix = page_path + "/visuals/" + visual.name + "/visual.json"}));
    }
  }
  for (FieldReferenceSite& site : out) {
    if (site.page_name.empty() && site.scope == "report") site.page_name = report_name;
  }
  return out;
}

std::vector<VisualField> extract_fields_from_visual_data(const Json& visual_data) {
  std::vector<VisualField> out;
  std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
  for (FieldReferenceSite& site : enumerate_visual_field_reference_sites(visual_data)) {
    VisualField& field = site.field;
    if (seen.emplace(field.table, field.name, field.field_type, field.location).second) {
      out.push_back(std::move(field));
    }
  }
  return out;
}

std::string get_field_ref_from_filter(const Json& filter_item) {
  if (!filter_item.is_object()) return "Unknown";
  const Json& field = object_or_empty(filter_item, "field");
  for (std::string_view kind : {std::string_view("Column"), std::string_view("Measure")}) {
    if (!has(field, kind)) continue;
    const Json& node = object_or_empty(field, kind);
    const Json& source_ref = object_or_empty(object_or_empty(node, "Expression"), "SourceRef");
    return text_member(source_ref, "Entity") + "." + text_member(node, "Property");
  }
  if (has(field, "HierarchyLevel") || has(field, "Hierarchy")) {
    const Json& hierarchy = hierarchy_or_empty(field);
    std::vector<std::string> parts{text_member(hierarchy_source_ref(hierarchy), "Entity"),
                                   text_member(hierarchy, "Hierarchy")};
    if (has(field, "HierarchyLevel")) parts.push_back(text_member(object_or_empty(field, "HierarchyLevel"), "Level"));
    std::vector<std::string> kept;
    for (std::string& part : parts) {
      if (!part.empty()) kept.push_back(std::move(part));
    }
    return kept.empty() ? "Unknown" : core::join(kept, ".");
  }
  return "Unknown";
}

}  // namespace ravok_object_model::model
