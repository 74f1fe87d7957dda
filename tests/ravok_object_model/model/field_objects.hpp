#pragma once
// Field objects as report JSON writes them, for the field-reference tests.

#include <string>

#include "ravok_object_model/core/json/json.hpp"

namespace field_objects {

using ravok_object_model::Json;

/// {"SourceRef": {"Entity": table}}: a table source naming its table.
inline Json source(const std::string& table) { return {{"SourceRef", {{"Entity", table}}}}; }

/// A "Column" or "Measure" field object on a named table.
inline Json named(const char* kind, const std::string& table, const std::string& property) {
  return {{kind, {{"Expression", source(table)}, {"Property", property}}}};
}
inline Json column(const std::string& table, const std::string& property) { return named("Column", table, property); }
inline Json measure(const std::string& table, const std::string& property) { return named("Measure", table, property); }

/// A "Column" or "Measure" field object citing its table through an alias.
inline Json aliased(const char* kind, const std::string& alias, const std::string& property) {
  return {{kind, {{"Expression", {{"SourceRef", {{"Source", alias}}}}}, {"Property", property}}}};
}

}  // namespace field_objects
