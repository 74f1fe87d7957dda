#pragma once
// The report's settings: the "settings" object of report.json read and
// written by key (generic, stored values only) and through typed accessors
// (through the schema-driven settings component, with schema defaults), the
// "slowDataSourceSettings" record and its five flags, the report-level
// formatting containers reachable by name, and the DAX query of one saved
// visual.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/model/query_extractor.hpp"
#include "ravok_object_model/models.hpp"

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::_report {

/// The report-level formatting containers that can be reached by name.
inline constexpr std::array<std::string_view, 3> REPORT_SCHEMA_CONTAINERS{"settings", "section", "outspacePane"};

/// The component of one of REPORT_SCHEMA_CONTAINERS, made once per report;
/// AttributeError "'Report' has no attribute '<name>'" for any other name.
std::shared_ptr<core::EntitySchemaDrivenComponent> component(Report& report, std::string_view name);

// ---- generic access by key ------------------------------------------------------------------

/// The stored value; null when "settings", the entry or its value is absent.
Json get_setting(const Report& report, std::string_view name);
/// True when "settings" holds the entry, whatever its value.
bool has_setting(const Report& report, std::string_view name);
/// Checks a described key against its schema (ValueError "settings.<name>:
/// <reason>"), warns "Unknown setting '<name>'. Value not validated." for an
/// undescribed one, stores the value as given, records "settings.<name>" and
/// marks "settings".
void set_setting(Report& report, std::string_view name, const Json& value,
                 core::source_location where = core::source_location::current());
/// Removes the entry, recording "settings.<name>" when its value was not null.
void remove_setting(Report& report, std::string_view name);
/// Removes the entry and marks "settings"; records nothing.
void clear_setting(Report& report, std::string_view key);

// ---- typed access ---------------------------------------------------------------------------

/// The component's value (schema default when unset) by truth value; none
/// stays none.
std::optional<bool> read_bool_setting(Report& report, std::string_view key);
/// Hands the value to the settings component, which refuses anything that is
/// not a boolean with its ValueError.
void write_bool_setting(Report& report, std::string_view key, const Json& value);
/// The component's value as text (a number in its decimal form); none stays
/// none.
std::optional<std::string> read_text_setting(Report& report, std::string_view key);
/// None clears the entry; text goes to the component.
void write_text_setting(Report& report, std::string_view key, const std::optional<std::string>& value);

/// The member whose value the component gives; none for a value no member has.
template <StringEnum E>
std::optional<E> read_enum_setting(Report& report, std::string_view key) {
  const auto text = read_text_setting(report, key);
  if (!text) return std::nullopt;
  for (E member : members<E>()) {
    if (value(member) == *text) return member;
  }
  return std::nullopt;
}

/// Refuses a text that is no member's value with InvalidPropertyError naming
/// `property_name`.
void _write_enum_text(Report& report, std::string_view key, std::string_view property_name,
                      const std::optional<std::string>& text, const std::vector<std::string_view>& valid_values);

template <StringEnum E>
void write_enum_setting(Report& report, std::string_view key, std::string_view property_name,
                        const std::optional<EnumOrText<E>>& input) {
  std::vector<std::string_view> valid;
  for (E member : members<E>()) valid.push_back(value(member));
  _write_enum_text(report, key, property_name, input ? std::optional<std::string>(value_text<E>(*input)) : std::nullopt,
                   valid);
}

// ---- slow data sources ----------------------------------------------------------------------

/// The cached record; built from "slowDataSourceSettings" on first read (taken
/// unchecked when validation refuses it). TypeError when the stored value is
/// not an object.
models::SlowDataSourceSettings& slow_data_source_settings(Report& report);
/// Overlays `entries` (by JSON key) on the record, caches the result, stores
/// its JSON form as "slowDataSourceSettings" and marks that field.
void update_slow_data_source_settings(Report& report, const Json& entries);
/// The flag as the record holds it; null when unset.
Json read_flag(Report& report, std::string_view json_key);
/// TypeError "<json_key> must be bool, got <type>" for a value that is not a
/// boolean.
void write_flag(Report& report, std::string_view json_key, const Json& value);

// ---- undo --------------------------------------------------------------------------------------

/// Puts a recorded "settings.<key>" value back (null removes the entry) and
/// marks "settings".
void restore_setting(Report& report, std::string_view key, const Json& value);

// ---- query extraction ------------------------------------------------------------------------

/// The query of the saved visual: the page by `get_page`, the visual by the
/// page's `get_visual`; ValueError "Visual must be backed by visual.json to
/// extract a query" when either has no file.
model::ExtractedQuery extract_visual_query(Report& report, std::string_view page_name, std::string_view visual_name);

}  // namespace ravok_object_model::_report
