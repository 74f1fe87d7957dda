#pragma once
// Visual documents and field expressions for the query-extraction tests.

#include <optional>
#include <string>
#include <vector>

#include "field_objects.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace query_objects {

using ravok_object_model::Json;
using field_objects::column;
using field_objects::measure;

/// A measure of the report's extension schema.
inline Json extension_measure(const std::string& table, const std::string& name) {
  return {{"Measure", {{"Expression", {{"SourceRef", {{"Schema", "extension"}, {"Entity", table}}}}}, {"Property", name}}}};
}

/// A level of a model hierarchy ({"SourceRef"} source), or of an automatic
/// date hierarchy when `variation_property` is given.
inline Json hierarchy_level(const std::string& table, const std::string& hierarchy, const std::string& level,
                            const std::optional<std::string>& variation_property = std::nullopt,
                            const char* ref_key = "Entity") {
  Json source = {{"SourceRef", {{ref_key, table}}}};
  if (variation_property) {
    source = {{"PropertyVariationSource",
               {{"Expression", source}, {"Name", "Variation"}, {"Property", *variation_property}}}};
  }
  return {{"HierarchyLevel",
           {{"Expression", {{"Hierarchy", {{"Expression", source}, {"Hierarchy", hierarchy}}}}}, {"Level", level}}}};
}

/// One projection of a query-state bucket.
inline Json projection(const Json& field, std::optional<bool> active = std::nullopt) {
  Json out = {{"field", field}, {"queryRef", "ref"}};
  if (active) out["active"] = *active;
  return out;
}

/// A visual.json document of the type with the given buckets
/// ({"Category": {"projections": [...]}, ...}).
inline Json visual_doc(const std::string& type, const Json& query_state = Json::object()) {
  return {{"name", "v1"}, {"visual", {{"visualType", type}, {"query", {{"queryState", query_state}}}}}};
}

/// A bucket holding the projections of these fields.
inline Json bucket(const std::vector<Json>& fields, bool show_all = false) {
  Json projections = Json::array();
  for (const Json& field : fields) projections.push_back(projection(field));
  Json out = {{"projections", projections}};
  if (show_all) out["showAll"] = true;
  return out;
}

/// A conditional colour rule on a measure, as the formatting objects hold it.
inline Json colour_rule(const Json& measure_field) {
  Json colour = {{"color", {{"expr", measure_field}}}};
  Json properties = {{"fill", {{"solid", colour}}}};
  return {{"dataPoint", Json::array({Json{{"properties", properties}}})}};
}

/// A filter entry whose payload has one "From" alias and these conditions.
inline Json filter_entry(const std::string& alias, const std::string& table, const std::vector<Json>& conditions) {
  Json where = Json::array();
  for (const Json& condition : conditions) where.push_back({{"Condition", condition}});
  return {{"name", "f"},
          {"filter", {{"Version", 2}, {"From", Json::array({Json{{"Name", alias}, {"Entity", table}, {"Type", 0}}})}, {"Where", where}}}};
}

/// {"Literal": {"Value": text}}.
inline Json literal(const std::string& value) { return {{"Literal", {{"Value", value}}}}; }

/// An In condition over one expression with single-value rows.
inline Json in_condition(const Json& expression, const std::vector<std::string>& values) {
  Json rows = Json::array();
  for (const std::string& value : values) rows.push_back(Json::array({literal(value)}));
  return {{"In", {{"Expressions", Json::array({expression})}, {"Values", rows}}}};
}

/// The lines of a query text, joined with line feeds.
inline std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + parts[i];
  return out;
}

}  // namespace query_objects
