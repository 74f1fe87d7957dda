#include "ravok_object_model/filter.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/model/field_references.hpp"
#include "ravok_object_model/model/field_resolver.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/validation.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;
using core::find;

namespace {

constexpr std::string_view kWhereField = "filter.Where";
constexpr std::string_view kAlias = "d";

// ---- small JSON readers ------------------------------------------------------------

[[noreturn]] void refuse_kind(std::string_view what, const Json& value, std::string_view expected) {
  throw core::TypeError(std::string(what) + " must be a " + std::string(expected) + ", not " +
                        core::py_type_name(value));
}

// The member when present; a present member of another kind is refused.
const Json* object_member(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value != nullptr && !value->is_object()) refuse_kind("'" + std::string(key) + "'", *value, "dict");
  return value;
}

std::string text_of(const Json& object, std::string_view key) {
  const Json* value = object.is_object() ? find(object, key) : nullptr;
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) refuse_kind("'" + std::string(key) + "'", *value, "str");
  return value->get<std::string>();
}

Json alias_source_ref(std::string_view alias) { return Json{{"Source", alias}}; }

Json* step(Json* object, std::string_view key) {
  return object != nullptr && object->is_object() ? core::find(*object, key) : nullptr;
}

// A deep copy of the field dictionary reading its table from alias "d".
Json aliased_copy(const Json& field_dict) {
  Json copy = field_dict;
  if (Json* ref = model::_field_source_ref(copy)) *ref = alias_source_ref(kAlias);
  return copy;
}

// A column or measure read from alias "d".
Json expression_over_alias(const std::string& kind, const std::string& property) {
  Json body = Json::object();
  body["Expression"] = Json{{"SourceRef", alias_source_ref(kAlias)}};
  body["Property"] = property;
  return Json{{kind, std::move(body)}};
}

Json column_over_alias(const Field& field) { return expression_over_alias("Column", field.property); }

Json literal(const Json& value) { return Json{{"Literal", {{"Value", _format_filter_value(value)}}}}; }

Json value_rows(std::span<const Json> values) {
  Json rows = Json::array();
  for (const Json& value : values) rows.push_back(Json::array({literal(value)}));
  return rows;
}

Json in_condition(Json expression, std::span<const Json> values) {
  Json in = Json::object();
  in["Expressions"] = Json::array({std::move(expression)});
  in["Values"] = value_rows(values);
  return Json{{"In", std::move(in)}};
}

Json comparison(int kind, Json left, Json right) {
  Json body = Json::object();
  body["ComparisonKind"] = kind;
  body["Left"] = std::move(left);
  body["Right"] = std::move(right);
  return Json{{"Comparison", std::move(body)}};
}

Json negation(Json expression) { return Json{{"Not", {{"Expression", std::move(expression)}}}}; }

Json in_place_from_entry(const Field& field) {
  Json entry = Json::object();
  entry["Name"] = kAlias;
  entry["Entity"] = field.entity;
  entry["Type"] = 0;
  return entry;
}

Json query_object(Json from, Json condition) {
  Json query = Json::object();
  query["Version"] = 2;
  query["From"] = std::move(from);
  query["Where"] = Json::array({Json{{"Condition", std::move(condition)}}});
  return query;
}

// ---- the entry of a new filter ------------------------------------------------------

struct EntryFlags {
  bool hidden = false;
  bool locked = false;
  const std::optional<std::string>* display_name = nullptr;
  const Json* ordinal = nullptr;
};

Json new_entry(const std::string& name, Json field, std::string_view type, std::optional<Json> query,
               const EntryFlags& flags) {
  Json entry = Json::object();
  entry["name"] = name;
  entry["field"] = std::move(field);
  entry["type"] = type;
  entry["howCreated"] = "User";
  if (query) entry["filter"] = std::move(*query);
  if (flags.hidden) entry["isHiddenInViewMode"] = true;
  if (flags.locked) entry["isLockedInViewMode"] = true;
  if (flags.display_name != nullptr && flags.display_name->has_value() && !(*flags.display_name)->empty()) {
    entry["displayName"] = **flags.display_name;
  }
  if (flags.ordinal != nullptr && !core::py_equal(*flags.ordinal, Json(0))) entry["ordinal"] = *flags.ordinal;
  return entry;
}

EntryFlags flags_of(const FilterFactoryOptions& options) {
  return {options.hidden, options.locked, &options.display_name, &options.ordinal};
}

// A detached filter's file until an owner adopts it: never created or read.
std::shared_ptr<Filter> detached_filter(Json entry) {
  const std::string name = entry.at("name").get<std::string>();
  fs::path placeholder = core::get_app_paths().runtime_dir / (name + ".json");
  return Filter::create_detached(std::move(entry), std::move(placeholder));
}

void model_check(const Field& field, const FilterFactoryOptions& options) {
  if (options.report_dir) _validate_field_against_model(field, *options.report_dir, options.filesystem_boundary);
}

struct RelativePeriod {
  std::string_view name;
  int time_unit;
  int amount;
  bool includes_today;
};

constexpr RelativePeriod kRelativePeriods[] = {
    {"Last7Days", 0, -7, true},     {"Last14Days", 0, -14, true},  {"Last30Days", 0, -30, true},
    {"Last3Months", 2, -3, true},   {"Last6Months", 2, -6, true},  {"Last12Months", 2, -12, true},
    {"LastYear", 3, -1, false},
};

std::optional<std::string> schema_type_of(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "report.json") return "report";
  if (name == "page.json") return "page";
  if (name == "visual.json") return "visual";
  return std::nullopt;
}

// The "filters" array of a document, created when missing; TypeError before
// any change when a level has another kind.
Json& ensure_filters(Json& document) {
  if (!document.is_object()) refuse_kind("The parent document", document, "dict");
  const Json* config = find(document, "filterConfig");
  if (config != nullptr && !config->is_object()) refuse_kind("'filterConfig'", *config, "dict");
  const Json* filters = config != nullptr ? find(*config, "filters") : nullptr;
  if (filters != nullptr && !filters->is_array()) refuse_kind("'filters'", *filters, "list");
  Json& config_ref = core::ensure_object(document, "filterConfig");
  if (find(config_ref, "filters") == nullptr) config_ref["filters"] = Json::array();
  return *find(config_ref, "filters");
}

std::optional<std::string> entry_name(const Json& entry) {
  const Json* name = entry.is_object() ? find(entry, "name") : nullptr;
  if (name == nullptr || !name->is_string() || name->get<std::string>().empty()) return std::nullopt;
  return name->get<std::string>();
}

}  // namespace

// ---- literals and module functions ------------------------------------------------------

std::string _format_filter_value(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return value.dump() + "L";
  if (value.is_number_float()) return core::py_float_repr(value.get<double>()) + "D";
  return core::pbir_encode(core::py_str(value));
}

std::string _normalize_field_kind(const FieldKind& kind, std::string_view default_kind) {
  if (!kind.has_value()) return std::string(default_kind);
  if (kind->is_string()) {
    const std::string text = kind->get<std::string>();
    if (text == "Column" || text == "Measure" || text == "Hierarchy") return text;
    return std::string(default_kind);
  }
  if (core::py_equal(*kind, Json(1))) return "Measure";
  if (core::py_equal(*kind, Json(2))) return "Hierarchy";
  return std::string(default_kind);
}

Json _query_from_entry(std::string_view name, const Field& field) {
  Json entry = Json::object();
  entry["Name"] = name;
  entry["Entity"] = field.entity;
  if (field.schema && !field.schema->empty()) entry["Schema"] = *field.schema;
  entry["Type"] = 0;
  return entry;
}

Json _field_expression(const Field& field, const Json& source_ref, std::string_view kind) {
  const std::string key = kind == "Measure" ? "Measure" : kind == "Hierarchy" ? "Hierarchy" : "Column";
  Json body = Json::object();
  body["Expression"] = Json{{"SourceRef", source_ref}};
  body[key == "Hierarchy" ? "Hierarchy" : "Property"] = field.property;
  return Json{{key, std::move(body)}};
}

Json Filter::_parse_literal_value(const Json& value) {
  if (value.is_null() || !value.is_string()) return value;
  const std::string text = value.get<std::string>();
  if (text == "'") return "";
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return core::pbir_decode(text);
  if (!text.empty() && text.back() == 'L') {
    std::string_view digits(text.data(), text.size() - 1);
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      std::int64_t number = 0;
      const char* first = text.data();
      const char* last = text.data() + text.size() - 1;
      auto [end, error] = std::from_chars(first, last, number);
      // Beyond 64 bits the literal stays text rather than turning into a float.
      if (error == std::errc() && end == last) return number;
      return value;
    }
  }
  if (!text.empty() && text.back() == 'D') {
    if (auto number = core::try_parse_float_literal(std::string_view(text.data(), text.size() - 1))) return *number;
  }
  if (text == "true") return true;
  if (text == "false") return false;
  return value;
}

std::optional<std::string> _validate_field_against_model(const Field& field, const fs::path& report_dir,
                                                         const std::optional<fs::path>& filesystem_boundary) {
  model::FieldResolver resolver(report_dir, {.strict = true, .allowed_root = filesystem_boundary});
  model::FieldValidation result = resolver.validate_field(field.entity, field.property);
  if (result.valid) return result.detected_type;
  throw FieldValidationError("Field '" + field.entity + "." + field.property + "' not found in model", std::nullopt,
                             result.suggestions.value_or(std::vector<std::string>{}));
}

// ---- construction and the entry --------------------------------------------------------

Filter::Filter(Key, Json filter_json, fs::path parent_path, std::optional<Json> parent_json)
    : storage_(Storage::Own),
      own_entry_(std::move(filter_json)),
      own_parent_json_(std::move(parent_json)),
      path_(std::move(parent_path)) {}

Filter::Filter(Key, const std::shared_ptr<core::DirtyTracker>& owner, fs::path parent_path, std::size_t index)
    : DirtyTracker(owner), storage_(Storage::Owner), locator_index_(index), path_(std::move(parent_path)) {
  remember_locator(locate_in(*owner_document()), index);
}

std::shared_ptr<Filter> Filter::create_detached(Json filter_json, fs::path parent_path,
                                                std::optional<Json> parent_json) {
  return std::make_shared<Filter>(Key{}, std::move(filter_json), std::move(parent_path), std::move(parent_json));
}

std::shared_ptr<Filter> Filter::over_owner_entry(const std::shared_ptr<core::DirtyTracker>& owner,
                                                 fs::path parent_path, std::size_t index) {
  if (!owner) throw core::ValueError("A filter over an owner's entry needs the owner");
  return std::make_shared<Filter>(Key{}, owner, std::move(parent_path), index);
}

Json* Filter::owner_document() const {
  std::shared_ptr<DirtyTracker> owner = parent();
  if (!owner) throw core::RuntimeError("The owner of the filter no longer exists");
  Json* document = owner->_json_document();
  if (document == nullptr) document = owner->_data_document();
  if (document == nullptr) throw core::RuntimeError("'" + owner->class_name() + "' holds no JSON document for its filters");
  return document;
}

void Filter::remember_locator(const Json& entry, std::size_t index) {
  locator_name_ = entry_name(entry);
  locator_index_ = index;
}

Json& Filter::locate_in(Json& document) {
  Json* filters = step(step(&document, "filterConfig"), "filters");
  if (filters != nullptr && filters->is_array()) {
    if (locator_name_) {
      for (std::size_t i = 0; i < filters->size(); ++i) {
        if (entry_name((*filters)[i]) == locator_name_) {
          locator_index_ = i;
          return (*filters)[i];
        }
      }
    } else if (locator_index_ < filters->size()) {
      return (*filters)[locator_index_];
    }
  }
  throw core::RuntimeError(locator_name_ ? "Filter '" + *locator_name_ + "' is no longer among its owner's filters"
                                         : "Filter entry " + std::to_string(locator_index_) +
                                               " is no longer among its owner's filters");
}

Json& Filter::_json() {
  switch (storage_) {
    case Storage::Own:
      return own_entry_;
    case Storage::OwnDocument:
      return locate_in(*own_parent_json_);
    case Storage::Owner:
      break;
  }
  return locate_in(*owner_document());
}

Json* Filter::_parent_json() {
  switch (storage_) {
    case Storage::Own:
    case Storage::OwnDocument:
      return own_parent_json_ ? &*own_parent_json_ : nullptr;
    case Storage::Owner:
      break;
  }
  return owner_document();
}

// A write through the shell may rename the entry: follow it.
void Filter::mark_dirty(std::optional<std::string_view> field) {
  if (storage_ != Storage::Own) {
    Json* document = storage_ == Storage::Owner ? owner_document() : &*own_parent_json_;
    Json* filters = step(step(document, "filterConfig"), "filters");
    if (filters != nullptr && filters->is_array() && locator_index_ < filters->size()) {
      remember_locator((*filters)[locator_index_], locator_index_);
    }
  }
  DirtyTracker::mark_dirty(field);
}

void Filter::_adopt(const std::shared_ptr<core::DirtyTracker>& owner, fs::path parent_path) {
  if (!owner) throw core::ValueError("A filter can only be adopted by an owner");
  Json entry = _json();
  Json* document = owner->_json_document();
  if (document == nullptr) document = owner->_data_document();
  if (document == nullptr) throw core::RuntimeError("'" + owner->class_name() + "' holds no JSON document for its filters");
  Json& filters = ensure_filters(*document);
  filters.push_back(std::move(entry));
  remember_locator(filters.back(), filters.size() - 1);
  storage_ = Storage::Owner;
  own_entry_ = nullptr;
  own_parent_json_.reset();
  set_parent(owner);
  path_ = std::move(parent_path);
}

// ---- shell and accessors -------------------------------------------------------------

core::DirectSchemaDrivenComponent& Filter::shell() {
  if (!shell_) {
    std::shared_ptr<DirtyTracker> self = std::static_pointer_cast<Filter>(shared_from_this());
    shell_ = core::DirectSchemaDrivenComponent::create(self, std::string(FILTER_SHELL_CONTAINER), "filter_config");
  }
  return *shell_;
}

std::optional<core::AttributeValue> Filter::_dynamic_attribute(std::string_view name) {
  if (name == FILTER_SHELL_CONTAINER) {
    shell();
    return core::AttributeValue(std::static_pointer_cast<core::AttributeHost>(shell_));
  }
  return std::nullopt;
}

std::span<const core::AttributeDef> Filter::attribute_table() const {
  using core::AttributeHost;
  using core::AttributeValue;
  static const core::AttributeDef table[] = {
      {"name", [](AttributeHost& host) -> AttributeValue { return Json(static_cast<Filter&>(host).name()); }},
      {"filter_type",
       [](AttributeHost& host) -> AttributeValue {
         return Json(std::string(value(static_cast<Filter&>(host).filter_type())));
       },
       [](AttributeHost& host, const Json& v) {
         if (!v.is_string()) refuse_kind("filter_type", v, "str");
         static_cast<Filter&>(host).set_filter_type(v.get<std::string>());
       }},
      {"display_name",
       [](AttributeHost& host) -> AttributeValue {
         auto display = static_cast<Filter&>(host).display_name();
         return display ? Json(*display) : Json(nullptr);
       },
       [](AttributeHost& host, const Json& v) {
         if (!v.is_null() && !v.is_string()) refuse_kind("display_name", v, "str");
         static_cast<Filter&>(host).set_display_name(v.is_null() ? std::nullopt
                                                                 : std::optional<std::string>(v.get<std::string>()));
       }},
      {"is_hidden", [](AttributeHost& host) -> AttributeValue { return Json(static_cast<Filter&>(host).is_hidden()); },
       [](AttributeHost& host, const Json& v) { static_cast<Filter&>(host).set_is_hidden(core::py_truthy(v)); }},
      {"is_locked", [](AttributeHost& host) -> AttributeValue { return Json(static_cast<Filter&>(host).is_locked()); },
       [](AttributeHost& host, const Json& v) { static_cast<Filter&>(host).set_is_locked(core::py_truthy(v)); }},
      {"ordinal", [](AttributeHost& host) -> AttributeValue { return Json(static_cast<Filter&>(host).ordinal()); },
       [](AttributeHost& host, const Json& v) { static_cast<Filter&>(host).set_ordinal(v); }},
      {"field",
       [](AttributeHost& host) -> AttributeValue {
         auto field = static_cast<Filter&>(host).field();
         return field ? Json(field->full_name()) : Json(nullptr);
       }},
      {"values", [](AttributeHost& host) -> AttributeValue { return Json(static_cast<Filter&>(host).values()); }},
  };
  return table;
}

core::AttributeValue Filter::getattr(std::string_view name) {
  if (auto found = get_attribute(name)) return std::move(*found);
  throw core::AttributeError("'Filter' has no attribute '" + std::string(name) + "'");
}

core::FormattingValue Filter::shell_get(std::string_view property) { return shell().get_attribute(property); }

void Filter::shell_set(std::string_view property, const Json& value) {
  shell().set_attribute(property, core::FormattingValue(value));
}

std::string Filter::name() const {
  Json value = core::formatting_value_json(const_cast<Filter*>(this)->shell_get("name"));
  return core::py_truthy(value) ? core::py_str(value) : std::string();
}

FilterType Filter::filter_type() {
  Json value = core::formatting_value_json(shell_get("type"));
  if (!core::py_truthy(value)) return FilterType::CATEGORICAL;
  try {
    return from_value<FilterType>(value);
  } catch (const core::ValueError&) {
    return FilterType::CATEGORICAL;
  } catch (const core::TypeError&) {
    return FilterType::CATEGORICAL;
  }
}

void Filter::set_filter_type(const FilterTypeInput& filter_type) {
  if (const auto* member = std::get_if<FilterType>(&filter_type)) {
    shell_set("type", Json(std::string(value(*member))));
  } else {
    shell_set("type", Json(std::get<std::string>(filter_type)));
  }
}

bool Filter::is_hidden() { return core::py_truthy(core::formatting_value_json(shell_get("isHiddenInViewMode"))); }
void Filter::set_is_hidden(bool value) { shell_set("isHiddenInViewMode", Json(value)); }
bool Filter::is_locked() { return core::py_truthy(core::formatting_value_json(shell_get("isLockedInViewMode"))); }
void Filter::set_is_locked(bool value) { shell_set("isLockedInViewMode", Json(value)); }

std::optional<std::string> Filter::display_name() {
  Json value = core::formatting_value_json(shell_get("displayName"));
  if (!core::py_truthy(value)) return std::nullopt;
  return core::py_str(value);
}

void Filter::set_display_name(const std::optional<std::string>& value) {
  if (value && !value->empty()) {
    shell_set("displayName", Json(*value));
    return;
  }
  Json& entry = _json();
  if (!entry.is_object() || !entry.contains("displayName")) return;
  entry.erase("displayName");
  mark_dirty("displayName");
}

std::optional<Field> Filter::field() const {
  const Json& entry = _json();
  const Json* field = entry.is_object() ? find(entry, "field") : nullptr;
  if (field == nullptr) return std::nullopt;
  return Field::from_dict(*field);
}

Json Filter::where_clauses() const {
  const Json& entry = _json();
  const Json* query = entry.is_object() ? find(entry, "filter") : nullptr;
  const Json* where = query != nullptr && query->is_object() ? find(*query, "Where") : nullptr;
  return where != nullptr ? *where : Json::array();
}

std::vector<Json> Filter::values() const {
  std::vector<Json> result;
  const Json where = where_clauses();
  if (!where.is_array()) return result;
  for (const Json& clause : where) {
    const Json* condition = clause.is_object() ? find(clause, "Condition") : nullptr;
    if (condition == nullptr || !condition->is_object()) continue;
    for (const auto& [op, body] : condition->items()) {
      const Json* rows = body.is_object() ? find(body, "Values") : nullptr;
      if (rows == nullptr || !rows->is_array()) continue;
      for (const Json& row : *rows) {
        if (!row.is_array()) continue;
        for (const Json& item : row) {
          const Json* lit = item.is_object() ? find(item, "Literal") : nullptr;
          if (lit == nullptr) continue;
          const Json* raw = lit->is_object() ? find(*lit, "Value") : nullptr;
          result.push_back(_parse_literal_value(raw != nullptr ? *raw : Json(nullptr)));
        }
      }
    }
  }
  return result;
}

Json Filter::display_settings() {
  Json settings = Json::object();
  std::optional<std::string> display = display_name();
  settings["displayName"] = display ? Json(*display) : Json(nullptr);
  settings["hidden"] = is_hidden();
  settings["locked"] = is_locked();
  settings["ordinal"] = ordinal();
  return settings;
}

std::int64_t Filter::ordinal() const {
  const Json& entry = _json();
  const Json* ordinal = entry.is_object() ? find(entry, "ordinal") : nullptr;
  return ordinal == nullptr ? 0 : detail::int_value(*ordinal);
}

void Filter::set_ordinal(const Json& value) {
  Json& entry = _json();
  if (!entry.is_object()) refuse_kind("The filter entry", entry, "dict");
  entry["ordinal"] = value;
  mark_dirty("ordinal");
}

void Filter::clear() {
  Json& entry = _json();
  Json* query = entry.is_object() ? find(entry, "filter") : nullptr;
  Json* where = query != nullptr && query->is_object() ? find(*query, "Where") : nullptr;
  if (where == nullptr) return;
  *where = Json::array();
  mark_dirty(kWhereField);
}

// ---- where clauses and names ----------------------------------------------------------

void Filter::set_where_clause(std::string_view operator_name, std::span<const Json> values) {
  Json& entry = _json();
  if (!entry.is_object()) refuse_kind("The filter entry", entry, "dict");
  // Everything is read and checked first, so a malformed entry fails with
  // nothing changed and nothing marked.
  const Json* query = object_member(entry, "filter");
  const Json* field_member = object_member(entry, "field");
  const Json& field_dict = field_member != nullptr ? *field_member : Json::object();
  const Json* from = query != nullptr ? find(*query, "From") : nullptr;
  if (from != nullptr && !from->is_array()) refuse_kind("'From'", *from, "list");
  if (from != nullptr) {
    for (const Json& item : *from) {
      if (!item.is_object()) refuse_kind("A From entry", item, "dict");
    }
  }

  std::string table;
  std::string property;
  std::string kind = "Column";
  std::optional<Json> prepared;
  for (std::string_view key : {"Column", "Measure"}) {
    const Json* body = object_member(field_dict, key);
    if (body == nullptr) continue;
    const Json* expression = object_member(*body, "Expression");
    const Json* source_ref = expression != nullptr ? object_member(*expression, "SourceRef") : nullptr;
    const Json& ref = source_ref != nullptr ? *source_ref : Json::object();
    table = text_of(ref, "Entity");
    property = text_of(*body, "Property");
    kind = std::string(key);
    if (table.empty() && ref.contains("Source") && from != nullptr) {
      const Json& alias = ref.at("Source");
      for (const Json& item : *from) {
        const Json* item_name = find(item, "Name");
        if (item_name != nullptr && *item_name == alias) {
          table = text_of(item, "Entity");
          break;
        }
      }
    }
    break;
  }
  const bool plain = field_dict.contains("Column") || field_dict.contains("Measure");
  if (!plain && (field_dict.contains("HierarchyLevel") || field_dict.contains("Hierarchy") ||
                 field_dict.contains("Aggregation"))) {
    // Levels, hierarchies and aggregations keep their own shape and read
    // their table from alias "d", as the basic factory writes them.
    Json copy = field_dict;
    if (Json* ref = model::_field_source_ref(copy)) {
      table = text_of(*ref, "Entity");
      *ref = alias_source_ref(kAlias);
    }
    prepared = std::move(copy);
  }

  Json source_entry = Json::object();
  source_entry["Name"] = kAlias;
  source_entry["Entity"] = table;
  source_entry["Type"] = 0;
  Json expression = prepared ? std::move(*prepared) : expression_over_alias(kind, property);
  Json condition = Json::object();
  condition["Expressions"] = Json::array({std::move(expression)});
  condition["Values"] = value_rows(values);

  if (query == nullptr) entry["filter"] = Json{{"Version", 2}};
  Json& query_ref = *find(entry, "filter");
  Json from_list = from != nullptr ? *from : Json::array();
  auto existing = std::find_if(from_list.begin(), from_list.end(), [](const Json& item) {
    const Json* item_name = find(item, "Name");
    return item_name != nullptr && *item_name == kAlias;
  });
  if (existing != from_list.end()) {
    *existing = std::move(source_entry);
  } else {
    from_list.push_back(std::move(source_entry));
  }
  query_ref["From"] = std::move(from_list);
  query_ref["Where"] = Json::array({Json{{"Condition", Json{{std::string(operator_name), std::move(condition)}}}}});
  mark_dirty(kWhereField);
}

bool Filter::match_by_name(Filter& filter_obj, std::string_view name) {
  if (filter_obj.name() == name) return true;
  if (auto display = filter_obj.display_name(); display && !display->empty() && *display == name) return true;
  std::optional<Field> field = filter_obj.field();
  if (!field) return false;
  return field->full_name() == name || field->property == name;
}

std::string Filter::repr() {
  std::optional<Field> field_value = field();
  const std::string field_text = field_value ? field_value->full_name() : "unknown";
  return "Filter('" + field_text + "', type='FilterType." + std::string(ravok_object_model::name(filter_type())) +
         "')";
}

// ---- factories -------------------------------------------------------------------------

std::shared_ptr<Filter> Filter::create(const Field& field, const FilterCreateOptions& options) {
  std::string type = options.filter_type;
  try {
    type = std::string(value(from_value<FilterType>(Json(options.filter_type))));
  } catch (const core::ValueError&) {
    // A type text that names no member is stored as given.
  }
  if (options.values && !options.values->empty() && type == "Categorical") {
    return create_basic(field, *options.values,
                        {.hidden = options.hidden, .locked = options.locked, .display_name = options.display_name});
  }
  EntryFlags flags{options.hidden, options.locked, &options.display_name, nullptr};
  return detached_filter(new_entry(core::generate_filter_id(), field.to_dict(), type, std::nullopt, flags));
}

std::shared_ptr<Filter> Filter::create_basic(const Field& field, std::span<const Json> values,
                                             const FilterFactoryOptions& options) {
  model_check(field, options);
  Json field_dict = field.to_dict();
  Json from = Json::array({_query_from_entry(kAlias, field)});
  Json query = query_object(std::move(from), in_condition(aliased_copy(field_dict), values));
  return detached_filter(
      new_entry(core::generate_filter_id(), std::move(field_dict), "Categorical", std::move(query), flags_of(options)));
}

std::shared_ptr<Filter> Filter::create_advanced(const Field& field, std::string_view operator_name,
                                                std::optional<std::vector<Json>> values,
                                                const FilterFactoryOptions& options) {
  model_check(field, options);
  const std::vector<Json> given = values ? std::move(*values) : std::vector<Json>{};
  const Json first = given.empty() ? Json(0) : given.front();
  static const std::map<std::string_view, int, std::less<>> comparisons = {
      {"Is", 0}, {"GreaterThan", 1}, {"GreaterThanOrEqual", 2}, {"LessThan", 3}, {"LessThanOrEqual", 4}};
  Json condition;
  if (operator_name == "In") {
    condition = in_condition(column_over_alias(field), given);
  } else if (operator_name == "NotIn") {
    condition = negation(in_condition(column_over_alias(field), given));
  } else if (operator_name == "IsNot") {
    condition = negation(comparison(0, column_over_alias(field), literal(first)));
  } else if (auto it = comparisons.find(operator_name); it != comparisons.end()) {
    condition = comparison(it->second, column_over_alias(field), literal(first));
  } else {
    throw core::ValueError("Unknown operator '" + std::string(operator_name) +
                           "'. Valid: In, NotIn, GreaterThan, GreaterThanOrEqual, LessThan, LessThanOrEqual, Is, IsNot");
  }
  Json query = query_object(Json::array({in_place_from_entry(field)}), std::move(condition));
  return detached_filter(
      new_entry(core::generate_filter_id(), field.to_dict(), "Advanced", std::move(query), flags_of(options)));
}

std::shared_ptr<Filter> Filter::create_topn(const Field& field, const Json& n, const Field& by_field,
                                            std::string_view direction, const FilterFactoryOptions& options) {
  const bool positive = (n.is_number_unsigned() && n.get<std::uint64_t>() > 0) ||
                        (n.is_number_integer() && !n.is_number_unsigned() && n.get<std::int64_t>() > 0);
  if (!positive) throw core::ValueError("TopN count must be a positive integer, got " + core::py_literal(n));
  std::string target_kind = _normalize_field_kind(field.kind, "Column");
  std::string ranking_kind = _normalize_field_kind(by_field.kind, "Measure");
  if (options.report_dir) {
    if (auto kind = _validate_field_against_model(field, *options.report_dir, options.filesystem_boundary)) {
      target_kind = *kind;
    }
    if (auto kind = _validate_field_against_model(by_field, *options.report_dir, options.filesystem_boundary)) {
      ranking_kind = *kind;
    }
  }
  if (target_kind != "Column") {
    throw core::ValueError("TopN filter field must be a column, got " + target_kind + ": " + field.entity + "." +
                           field.property);
  }
  const std::string ranking_alias =
      by_field.entity == field.entity && by_field.schema == field.schema ? std::string(kAlias) : "f";
  Json subquery_from = Json::array({_query_from_entry(kAlias, field)});
  if (ranking_alias == "f") subquery_from.push_back(_query_from_entry("f", by_field));

  Json target_entity = _field_expression(field, field.to_source_ref(), target_kind);
  Json target_alias = _field_expression(field, alias_source_ref(kAlias), target_kind);
  Json ranking = _field_expression(by_field, alias_source_ref(ranking_alias), ranking_kind);

  Json select = target_alias;
  select["Name"] = "field";
  Json order = Json::object();
  order["Direction"] = direction == "Top" ? 2 : 1;
  order["Expression"] = std::move(ranking);
  Json subquery = Json::object();
  subquery["Version"] = 2;
  subquery["From"] = std::move(subquery_from);
  subquery["Select"] = Json::array({std::move(select)});
  subquery["OrderBy"] = Json::array({std::move(order)});
  subquery["Top"] = n;

  Json subquery_entry = Json::object();
  subquery_entry["Name"] = "subquery";
  subquery_entry["Expression"] = Json{{"Subquery", {{"Query", std::move(subquery)}}}};
  subquery_entry["Type"] = 2;
  Json from = Json::array({std::move(subquery_entry), _query_from_entry(kAlias, field)});

  Json in = Json::object();
  in["Expressions"] = Json::array({std::move(target_alias)});
  in["Table"] = Json{{"SourceRef", alias_source_ref("subquery")}};
  Json query = query_object(std::move(from), Json{{"In", std::move(in)}});
  return detached_filter(
      new_entry(core::generate_filter_id(), std::move(target_entity), "TopN", std::move(query), flags_of(options)));
}

std::shared_ptr<Filter> Filter::create_relative_date(const Field& field, std::string_view period,
                                                     const FilterFactoryOptions& options) {
  model_check(field, options);
  if (period == "ThisYear") {
    throw core::ValueError(
        "ThisYear requires a DateSpan expression (year-boundary truncation) which is not yet implemented. Use "
        "LastYear or a day/month period.");
  }
  const auto* found = std::find_if(std::begin(kRelativePeriods), std::end(kRelativePeriods),
                                   [&](const RelativePeriod& p) { return p.name == period; });
  if (found == std::end(kRelativePeriods)) {
    std::vector<std::string> names;
    for (const RelativePeriod& p : kRelativePeriods) names.emplace_back(p.name);
    std::sort(names.begin(), names.end());
    throw core::ValueError("Unknown period '" + std::string(period) + "'. Valid: " + core::join(names, ", "));
  }
  const Json now = Json{{"Now", Json::object()}};
  Json date_add = Json::object();
  date_add["Amount"] = found->amount;
  date_add["TimeUnit"] = found->time_unit;
  date_add["Expression"] = now;
  const Json offset = Json{{"DateAdd", std::move(date_add)}};
  Json condition;
  if (found->includes_today) {
    Json between = Json::object();
    between["Expression"] = column_over_alias(field);
    between["LowerBound"] = offset;
    between["UpperBound"] = now;
    condition = Json{{"Between", std::move(between)}};
  } else {
    Json both = Json::object();
    both["Left"] = comparison(2, column_over_alias(field), offset);
    both["Right"] = comparison(3, column_over_alias(field), now);
    condition = Json{{"And", std::move(both)}};
  }
  Json query = query_object(Json::array({in_place_from_entry(field)}), std::move(condition));
  return detached_filter(
      new_entry(core::generate_filter_id(), field.to_dict(), "RelativeDate", std::move(query), flags_of(options)));
}

// ---- saving ------------------------------------------------------------------------------

void Filter::save(const FilterSaveOptions& options) {
  _save_with_validation(resolve_validation_mode(options.validation_mode, options.validate));
}

void Filter::_save_with_validation(ValidationMode validation_mode) {
  if (std::optional<fs::path> root = io::_infer_report_root(path_)) {
    core::ensure_resolved_within(path_, *root, "filter path");
  }
  const fs::path parent_path = path_;
  const std::optional<std::string> schema_type = schema_type_of(parent_path);
  io::ValidateFunc validate_func;
  std::optional<StructuredSchemaValidationResult> baseline;
  if (schema_type) {
    std::shared_ptr<SchemaValidator> validator = get_validator();
    validate_func = [validator, type = *schema_type](const Json& data) {
      return validator->validate_structured(data, type);
    };
    baseline = io::_validate_existing_destination(parent_path, validation_mode, validate_func);
  }
  if (storage_ == Storage::Own) {
    if (!own_parent_json_) own_parent_json_ = core::read_json_file(parent_path);
    Json& filters = ensure_filters(*own_parent_json_);
    const Json* own_name = own_entry_.is_object() ? find(own_entry_, "name") : nullptr;
    std::size_t index = filters.size();
    for (std::size_t i = 0; i < filters.size(); ++i) {
      if (!filters[i].is_object()) refuse_kind("A filter entry", filters[i], "dict");
      const Json* other = find(filters[i], "name");
      if ((other == nullptr && own_name == nullptr) || (other != nullptr && own_name != nullptr && *other == *own_name)) {
        index = i;
        break;
      }
    }
    if (index < filters.size()) {
      filters[index] = std::move(own_entry_);
    } else {
      filters.push_back(std::move(own_entry_));
    }
    own_entry_ = nullptr;
    storage_ = Storage::OwnDocument;
    remember_locator(filters[index], index);
  }
  // An attached entry is already in place inside its owner's document.
  Json& document = *_parent_json();
  if (schema_type) {
    io::_handle_validation(*schema_type, document, validation_mode, validate_func, baseline ? &*baseline : nullptr);
  }
  core::atomic_write_json(parent_path, document);
  mark_clean();
}

const Json* _stored_filters(const Json& document) {
  const Json* config = find(document, "filterConfig");
  const Json* filters = config != nullptr && config->is_object() ? find(*config, "filters") : nullptr;
  return filters != nullptr && filters->is_array() ? filters : nullptr;
}

Json* _stored_filters(Json& document) {
  return const_cast<Json*>(_stored_filters(static_cast<const Json&>(document)));
}

std::optional<std::size_t> _find_filter_entry(const Json& document, std::string_view filter_name) {
  const Json* stored = _stored_filters(document);
  if (stored == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const Json* name = find((*stored)[i], "name");
    if (name != nullptr && name->is_string() && name->get_ref<const std::string&>() == filter_name) return i;
  }
  return std::nullopt;
}

void _erase_filter_entry(Json& document, std::size_t index) {
  Json& config = *find(document, "filterConfig");
  Json& filters = *find(config, "filters");
  filters.erase(filters.begin() + static_cast<std::ptrdiff_t>(index));
  if (!filters.empty()) return;
  config.erase("filters");
  if (config.empty()) document.erase("filterConfig");
}

}  // namespace ravok_object_model
