#include "ravok_object_model/model/catalog.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/warnings.hpp"

namespace ravok_object_model::model {

namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json optional_list(const std::optional<std::vector<std::string>>& list) {
  if (!list) return nullptr;
  Json out = Json::array();
  for (const auto& item : *list) out.push_back(item);
  return out;
}

Json source_entity(const std::string& table) { return Json::object({{"Entity", table}}); }

}  // namespace

const std::string& FieldInfo::property(core::source_location where) const {
  core::warn(core::DeprecationWarning, "FieldInfo.property is deprecated, use FieldInfo.property_name instead",
             where);
  return name;
}

Json FieldInfo::get_attribute(std::string_view attribute, core::source_location where) const {
  if (attribute == "name") return name;
  if (attribute == "table") return table;
  if (attribute == "field_type") return field_type;
  if (attribute == "data_type") return optional_text(data_type);
  if (attribute == "format_string") return optional_text(format_string);
  if (attribute == "expression") return optional_text(expression);
  if (attribute == "description") return optional_text(description);
  if (attribute == "is_extension") return is_extension;
  if (attribute == "data_category") return optional_text(data_category);
  if (attribute == "sort_by_column") return optional_text(sort_by_column);
  if (attribute == "levels") return optional_list(levels);
  if (attribute == "level") return optional_text(level);
  if (attribute == "entity") return table;
  if (attribute == "property_name") return name;
  if (attribute == "qualified_name" || attribute == "full_name") return qualified_name();
  if (attribute == "property") return property(where);
  throw core::AttributeError("'FieldInfo' object has no attribute " + core::py_repr(attribute));
}

std::string FieldInfo::to_string() const {
  return "FieldInfo(name=" + core::py_repr(name) + ", table=" + core::py_repr(table) +
         ", field_type=" + core::py_repr(field_type) + ", data_type=" + core::py_literal(optional_text(data_type)) +
         ", format_string=" + core::py_literal(optional_text(format_string)) +
         ", expression=" + core::py_literal(optional_text(expression)) +
         ", description=" + core::py_literal(optional_text(description)) +
         ", is_extension=" + core::py_literal(is_extension) +
         ", data_category=" + core::py_literal(optional_text(data_category)) +
         ", sort_by_column=" + core::py_literal(optional_text(sort_by_column)) +
         ", levels=" + core::py_literal(optional_list(levels)) + ", level=" + core::py_literal(optional_text(level)) +
         ")";
}

Json FieldInfo::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["table"] = table;
  out["field_type"] = field_type;
  out["qualified_name"] = qualified_name();
  if (data_type && !data_type->empty()) out["data_type"] = *data_type;
  if (format_string && !format_string->empty()) out["format_string"] = *format_string;
  if (expression && !expression->empty()) out["expression"] = *expression;
  if (is_extension) out["is_extension"] = true;
  return out;
}

Json FieldInfo::to_expression() const {
  if (field_type == kHierarchy) {
    if (!level) {
      throw core::ValueError("Cannot build a single expression for whole hierarchy '" + qualified_name() +
                             "'; bind each level instead (see hierarchy_level_field_infos()).");
    }
    return hierarchy_level_expression(*level);
  }
  Json source_ref = source_entity(table);
  if (is_extension) source_ref["Schema"] = "extension";
  Json body = Json::object();
  body["Expression"] = Json::object({{"SourceRef", std::move(source_ref)}});
  body["Property"] = name;
  return Json::object({{field_type == kColumn ? "Column" : "Measure", std::move(body)}});
}

Json FieldInfo::hierarchy_level_expression(std::string_view level_name) const {
  Json hierarchy = Json::object();
  hierarchy["Expression"] = Json::object({{"SourceRef", source_entity(table)}});
  hierarchy["Hierarchy"] = name;
  Json body = Json::object();
  body["Expression"] = Json::object({{"Hierarchy", std::move(hierarchy)}});
  body["Level"] = std::string(level_name);
  return Json::object({{"HierarchyLevel", std::move(body)}});
}

std::vector<FieldInfo> FieldInfo::hierarchy_level_field_infos() const {
  std::vector<FieldInfo> out;
  if (field_type != kHierarchy || !levels) return out;
  for (const auto& entry : *levels) {
    FieldInfo record{.name = name, .table = table, .field_type = std::string(kHierarchy)};
    record.levels = *levels;
    record.level = entry;
    out.push_back(std::move(record));
  }
  return out;
}

Json FieldInfo::to_projection(std::optional<bool> active) const {
  std::string query_ref = qualified_name();
  std::string native_query_ref = name;
  if (field_type == kHierarchy && level) {
    query_ref = table + "." + name + "." + *level;
    native_query_ref = name + " " + *level;
  }
  Json out = Json::object();
  out["field"] = to_expression();
  out["queryRef"] = std::move(query_ref);
  out["nativeQueryRef"] = std::move(native_query_ref);
  if (active) out["active"] = *active;
  return out;
}

// ---- Table ------------------------------------------------------------------

namespace {

std::vector<FieldInfo> values_of(const Table::FieldMap& map) {
  std::vector<FieldInfo> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(entry.second);
  return out;
}

FieldInfo make_field(std::string name, const std::string& table, std::string_view field_type,
                     const FieldAttributes& more) {
  FieldInfo record{.name = std::move(name), .table = table, .field_type = std::string(field_type)};
  record.data_type = more.data_type;
  record.format_string = more.format_string;
  record.expression = more.expression;
  record.description = more.description;
  record.is_extension = more.is_extension.value_or(false);
  record.data_category = more.data_category;
  record.sort_by_column = more.sort_by_column;
  record.levels = more.levels;
  record.level = more.level;
  return record;
}

}  // namespace

std::vector<FieldInfo> Table::columns() const { return values_of(columns_); }
std::vector<FieldInfo> Table::measures() const { return values_of(measures_); }
std::vector<FieldInfo> Table::hierarchies() const { return values_of(hierarchies_); }

std::vector<FieldInfo> Table::fields() const {
  std::vector<FieldInfo> out = columns();
  for (const auto& entry : measures_) out.push_back(entry.second);
  for (const auto& entry : hierarchies_) out.push_back(entry.second);
  return out;
}

std::vector<std::string> Table::column_names() const { return columns_.keys(); }
std::vector<std::string> Table::measure_names() const { return measures_.keys(); }

const FieldInfo* Table::get(std::string_view field_name) const {
  if (const FieldInfo* found = columns_.find(field_name)) return found;
  if (const FieldInfo* found = measures_.find(field_name)) return found;
  return hierarchies_.find(field_name);
}

bool Table::contains(std::string_view field_name) const { return get(field_name) != nullptr; }

std::size_t Table::size() const noexcept { return columns_.size() + measures_.size() + hierarchies_.size(); }

std::string Table::to_string() const {
  return "Table(" + core::py_repr(name) + ", columns=" + std::to_string(columns_.size()) +
         ", measures=" + std::to_string(measures_.size()) + ")";
}

const FieldInfo& Table::add_column(std::string field_name, std::optional<std::string> data_type,
                                   std::optional<std::string> sort_by_column, const FieldAttributes& more) {
  FieldInfo record = make_field(field_name, name, kColumn, more);
  record.data_type = std::move(data_type);
  record.sort_by_column = std::move(sort_by_column);
  return columns_.put(std::move(field_name), std::move(record));
}

const FieldInfo& Table::add_measure(std::string field_name, std::optional<std::string> format_string,
                                    bool is_extension, const FieldAttributes& more) {
  FieldInfo record = make_field(field_name, name, kMeasure, more);
  record.format_string = std::move(format_string);
  record.is_extension = is_extension;
  return measures_.put(std::move(field_name), std::move(record));
}

const FieldInfo& Table::add_hierarchy(std::string field_name, std::optional<std::vector<std::string>> levels,
                                      const FieldAttributes& more) {
  FieldInfo record = make_field(field_name, name, kHierarchy, more);
  record.levels = std::move(levels);
  return hierarchies_.put(std::move(field_name), std::move(record));
}

// ---- load state --------------------------------------------------------------

std::string_view value(ModelLoadStatus status) noexcept {
  switch (status) {
    case ModelLoadStatus::NOT_LOADED:
      return "not_loaded";
    case ModelLoadStatus::LOADED:
      return "loaded";
    case ModelLoadStatus::NO_MODEL:
      return "no_model";
    case ModelLoadStatus::LOAD_FAILED:
      return "load_failed";
  }
  return "not_loaded";
}

std::optional<std::string> ModelLoadDiagnostic::cause_text() const {
  if (!cause) return std::nullopt;
  return core::exception_text(cause);
}

}  // namespace ravok_object_model::model
