// The report's own DAX measures: the one extensions document in
// `_extensions` (read from definition/reportExtensions.json, a legacy
// `queryExtensions` file migrated on load), listing, adding, updating,
// selecting, removing and renaming measures, and the catalogue of a loaded
// semantic model kept in line with every change.

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "ravok_object_model/_report/extensions.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/semantic_model.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;
using models::ExtensionMeasureInfo;

namespace {

Json default_extensions() {
  return Json{{"$schema", std::string(_report::EXTENSIONS_SCHEMA_URL)}, {"name", "extension"}, {"entities", Json::array()}};
}

/// `value` when it is an array, else an empty one (absent, null or another kind).
const Json& array_or_empty(const Json& holder, std::string_view key) {
  static const Json empty = Json::array();
  if (!holder.is_object()) return empty;
  auto found = holder.find(key);
  return found != holder.end() && found->is_array() ? *found : empty;
}

/// The text of `key`: a string as itself, another value by its text form,
/// the empty text when absent.
std::string text_of(const Json& holder, std::string_view key) {
  if (!holder.is_object()) return "";
  auto found = holder.find(key);
  if (found == holder.end() || found->is_null()) return "";
  return found->is_string() ? found->get<std::string>() : core::py_str(*found);
}

bool name_is(const Json& holder, std::string_view name) {
  if (!holder.is_object()) return false;
  auto found = holder.find("name");
  return found != holder.end() && found->is_string() && found->get_ref<const std::string&>() == name;
}

std::string joined_or_none(const std::vector<std::string>& names) {
  return names.empty() ? std::string("none") : core::join(names, ", ");
}

std::vector<std::string> names_of(const Json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(text_of(item, "name"));
  return out;
}

std::string legacy_data_type(const Json& property) {
  auto found = property.find("dataType");
  if (found == property.end()) return "Double";
  if (!found->is_string()) return "Variant";
  const std::string& text = found->get_ref<const std::string&>();
  if (text == "String") return "Text";
  if (text == "Int64") return "Integer";
  if (text == "Unknown") return "Variant";
  for (const auto& entry : models::detail::kMeasureDataType)
    if (entry.value == text) return text;
  return "Variant";
}

bool truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

Report::FieldReplacer& rename_field_replacer() {
  static Report::FieldReplacer replacer;
  return replacer;
}

std::u32string folded(std::string_view text) {
  std::u32string out;
  for (char32_t cp : core::utf8_decode(text)) out.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
  return out;
}

/// Replaces every `[old]` (simple case folding per code point) in one code segment.
void rename_in_code(std::string_view code, const std::u32string& pattern, std::string_view new_name, std::string& out) {
  const std::vector<char32_t> cps = core::utf8_decode(code);
  std::size_t i = 0;
  while (i < cps.size()) {
    if (cps[i] == U'[' && i + pattern.size() + 1 < cps.size() && cps[i + pattern.size() + 1] == U']') {
      bool match = true;
      for (std::size_t k = 0; match && k < pattern.size(); ++k)
        match = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cps[i + 1 + k]), U_FOLD_CASE_DEFAULT)) == pattern[k];
      if (match) {
        out += '[';
        out += new_name;
        out += ']';
        i += pattern.size() + 2;
        continue;
      }
    }
    core::utf8_append(out, cps[i]);
    ++i;
  }
}

}  // namespace

namespace _report {

Json _migrate_legacy_extensions(const Json& legacy) {
  core::warn(core::DeprecationWarning,
             "Migrating legacy queryExtensions format to official entities[].measures[] format. Save the report to "
             "persist the migration.");
  Json document = default_extensions();
  const Json query = legacy.contains("queryExtensions") ? legacy.at("queryExtensions") : Json::object();
  if (!query.is_object()) throw core::TypeError("queryExtensions must be a JSON object");
  for (const auto& entity : array_or_empty(query, "entities")) {
    if (!entity.is_object()) throw core::TypeError("queryExtensions entities must be JSON objects");
    Json migrated{{"name", entity.contains("name") ? entity.at("name") : Json("")}, {"measures", Json::array()}};
    for (const auto& property : array_or_empty(entity, "properties")) {
      if (!property.is_object()) throw core::TypeError("queryExtensions properties must be JSON objects");
      Json measure = Json::object();
      measure["name"] = property.contains("name") ? property.at("name") : Json("");
      measure["dataType"] = legacy_data_type(property);
      Json expression = property.contains("expression") ? property.at("expression") : Json("");
      if (expression.is_array()) expression = expression.empty() ? Json("") : expression.at(0);
      measure["expression"] = expression;
      if (property.contains("isHidden") && truthy(property.at("isHidden"))) measure["hidden"] = true;
      for (const char* key : {"formatString", "description", "displayFolder", "dataCategory"})
        if (property.contains(key) && truthy(property.at(key))) measure[key] = property.at(key);
      migrated["measures"].push_back(std::move(measure));
    }
    document["entities"].push_back(std::move(migrated));
  }
  return document;
}

std::string _rename_dax_measure_reference(std::string_view expression, std::string_view old_name,
                                          std::string_view new_name) {
  const std::u32string pattern = folded(old_name);
  std::string out;
  std::size_t code_start = 0;
  std::size_t i = 0;
  while (i < expression.size()) {
    if (expression[i] != '"') {
      ++i;
      continue;
    }
    // A literal runs to the quote that is not doubled; without one the quote is code.
    std::size_t j = i + 1;
    bool closed = false;
    while (j < expression.size()) {
      if (expression[j] == '"') {
        if (j + 1 < expression.size() && expression[j + 1] == '"') {
          j += 2;
          continue;
        }
        closed = true;
        break;
      }
      ++j;
    }
    if (!closed) {
      ++i;
      continue;
    }
    rename_in_code(expression.substr(code_start, i - code_start), pattern, new_name, out);
    out.append(expression.substr(i, j + 1 - i));
    i = j + 1;
    code_start = i;
  }
  rename_in_code(expression.substr(code_start), pattern, new_name, out);
  return out;
}

}  // namespace _report

// ---- the document -------------------------------------------------------------------------

Json& Report::_load_extensions_canonical() {
  if (extensions_) return *extensions_;
  const fs::path path = definition_folder_ / "reportExtensions.json";
  core::ensure_resolved_within(path, report_folder_, "extensions_path");
  if (!fs::exists(path)) {
    uncached_extensions_ = default_extensions();
    return uncached_extensions_;
  }
  Json document = core::read_json_file(path);
  if (!document.is_object()) throw core::TypeError("reportExtensions.json must contain a JSON object: " + path.string());
  bool repaired = false;
  if (document.contains("queryExtensions")) {
    document = _report::_migrate_legacy_extensions(document);
    repaired = true;
  }
  if (!document.contains("$schema")) {
    document["$schema"] = std::string(_report::EXTENSIONS_SCHEMA_URL);
    repaired = true;
  }
  if (!document.contains("name")) {
    document["name"] = "extension";
    repaired = true;
  }
  extensions_ = std::move(document);
  if (repaired) mark_dirty("extensions");
  return *extensions_;
}

namespace {

/// Keeps an edited document: the uncached default becomes the cache.
void keep_extensions(Report& report, Json& document) {
  auto& cache = report._extensions();
  if (!cache || &*cache != &document) cache = std::move(document);
  report.mark_dirty("extensions");
}

}  // namespace

// ---- listing, reading, adding --------------------------------------------------------------

std::vector<Json> Report::extension_measures() {
  std::vector<Json> rows;
  for (const auto& entity : array_or_empty(_load_extensions_canonical(), "entities")) {
    const std::string table = text_of(entity, "name");
    for (const auto& measure : array_or_empty(entity, "measures")) {
      Json row{{"table", table}};
      if (measure.is_object())
        for (auto it = measure.begin(); it != measure.end(); ++it) row[it.key()] = it.value();
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::vector<ExtensionMeasureInfo> Report::list_extension_measures() {
  std::vector<ExtensionMeasureInfo> out;
  for (const auto& entity : array_or_empty(_load_extensions_canonical(), "entities"))
    for (const auto& measure : array_or_empty(entity, "measures"))
      out.push_back(ExtensionMeasureInfo::from_json(text_of(entity, "name"), measure));
  return out;
}

Json* Report::get_extension_measure(std::string_view table, std::string_view name) {
  Json& document = report_extensions();
  if (!document.contains("entities") || !document["entities"].is_array()) return nullptr;
  for (auto& entity : document["entities"]) {
    if (!name_is(entity, table) || !entity.contains("measures") || !entity["measures"].is_array()) continue;
    for (auto& measure : entity["measures"])
      if (name_is(measure, name)) return &measure;
  }
  return nullptr;
}

bool Report::_has_extension_measure(std::string_view table, std::string_view measure) {
  return get_extension_measure(table, measure) != nullptr;
}

void Report::add_extension_measure(const conditional_formatting::apply::ExtensionMeasureRequest& request) {
  Json input{{"table", request.table},
             {"name", request.name},
             {"expression", request.expression},
             {"dataType", request.data_type},
             {"hidden", request.hidden}};
  if (request.format_string) input["formatString"] = *request.format_string;
  if (request.description) input["description"] = *request.description;
  if (request.data_category) input["dataCategory"] = *request.data_category;
  if (request.display_folder) input["displayFolder"] = *request.display_folder;
  const auto record = models::ExtensionMeasure::validate(input);

  Json& document = _load_extensions_canonical();
  Json* entity = nullptr;
  if (document.contains("entities") && document["entities"].is_array())
    for (auto& candidate : document["entities"])
      if (name_is(candidate, request.table)) {
        entity = &candidate;
        break;
      }
  const std::string wanted = core::to_lower(request.name);
  if (entity != nullptr)
    for (const auto& measure : array_or_empty(*entity, "measures"))
      if (measure.is_object() && core::to_lower(text_of(measure, "name")) == wanted)
        throw core::ValueError("Measure '" + request.name + "' already exists in table '" + request.table + "'");
  if (entity == nullptr) {
    if (!document.contains("entities") || !document["entities"].is_array()) document["entities"] = Json::array();
    document["entities"].push_back(Json{{"name", request.table}, {"measures", Json::array()}});
    entity = &document["entities"].back();
  }
  if (!(*entity).contains("measures") || !(*entity)["measures"].is_array()) (*entity)["measures"] = Json::array();
  (*entity)["measures"].push_back(record.to_json());
  keep_extensions(*this, document);
  _sync_extension_to_model(request.table, request.name, request.format_string);
}

void Report::_sync_extension_to_model(std::string_view table, std::string_view name,
                                      const std::optional<std::string>& format_string, bool remove) {
  if (!semantic_model_loaded_ || semantic_model_ == nullptr) return;
  std::string key = std::string(table) + "." + std::string(name);
  auto& catalogue = semantic_model_->_extension_fields_for_resolution();
  if (remove) {
    catalogue.erase(key);
    return;
  }
  model::FieldInfo info{.name = std::string(name), .table = std::string(table), .field_type = "Measure"};
  info.is_extension = true;
  info.format_string = format_string;
  catalogue.put(std::move(key), std::move(info));
}

// ---- updating, selecting, removing ---------------------------------------------------------

void Report::_set_optional_measure_field(Json& measure, std::string_view key, const _report::Patch<Json>& value) {
  if (std::holds_alternative<_report::Unset>(value)) return;
  if (std::holds_alternative<_report::Null>(value)) {
    measure.erase(std::string(key));
    return;
  }
  measure[std::string(key)] = std::get<Json>(value);
}

namespace {

_report::Patch<Json> as_json_patch(const _report::Patch<std::string>& patch) {
  if (std::holds_alternative<_report::Unset>(patch)) return _report::Unset{};
  if (std::holds_alternative<_report::Null>(patch)) return _report::Null{};
  return Json(std::get<std::string>(patch));
}

/// The validated value of an optional text field for a given argument.
_report::Patch<Json> validated_patch(const _report::Patch<std::string>& given, const std::optional<std::string>& value) {
  if (std::holds_alternative<_report::Unset>(given)) return _report::Unset{};
  if (!value) return _report::Null{};
  return Json(*value);
}

}  // namespace

bool Report::set_extension_measure(std::string_view table, std::string_view name,
                                   const _report::ExtensionMeasurePatch& patch) {
  using _report::Null;
  using _report::Unset;
  Json& document = _load_extensions_canonical();
  Json* target = nullptr;
  if (document.contains("entities") && document["entities"].is_array())
    for (auto& entity : document["entities"]) {
      if (!name_is(entity, table) || !entity.contains("measures") || !entity["measures"].is_array()) continue;
      for (auto& measure : entity["measures"])
        if (name_is(measure, name)) {
          target = &measure;
          break;
        }
      if (target != nullptr) break;
    }
  if (target == nullptr || !target->is_object()) return false;

  Json trial = *target;
  if (!std::holds_alternative<Unset>(patch.expression))
    trial["expression"] = std::holds_alternative<Null>(patch.expression) ? Json(nullptr)
                                                                          : Json(std::get<std::string>(patch.expression));
  if (std::holds_alternative<std::string>(patch.data_type)) trial["dataType"] = std::get<std::string>(patch.data_type);
  _set_optional_measure_field(trial, "formatString", as_json_patch(patch.format_string));
  _set_optional_measure_field(trial, "dataCategory", as_json_patch(patch.data_category));
  _set_optional_measure_field(trial, "description", as_json_patch(patch.description));
  _set_optional_measure_field(trial, "displayFolder", as_json_patch(patch.display_folder));
  _set_optional_measure_field(trial, "references", patch.references);
  if (!std::holds_alternative<Unset>(patch.hidden)) {
    if (std::holds_alternative<bool>(patch.hidden) && std::get<bool>(patch.hidden))
      trial["hidden"] = true;
    else
      trial.erase("hidden");
  }
  Json input{{"table", std::string(table)}};
  for (auto it = trial.begin(); it != trial.end(); ++it) input[it.key()] = it.value();
  const auto record = models::ExtensionMeasure::validate(input);

  Json& measure = *target;
  if (!std::holds_alternative<Unset>(patch.expression)) measure["expression"] = record.expression();
  if (std::holds_alternative<std::string>(patch.data_type))
    measure["dataType"] = std::string(value(record.data_type()));
  _set_optional_measure_field(measure, "formatString", validated_patch(patch.format_string, record.format_string()));
  _set_optional_measure_field(measure, "dataCategory", validated_patch(patch.data_category, record.data_category()));
  _set_optional_measure_field(measure, "description", validated_patch(patch.description, record.description()));
  _set_optional_measure_field(measure, "displayFolder",
                              validated_patch(patch.display_folder, record.display_folder()));
  _set_optional_measure_field(measure, "references", patch.references);
  if (!std::holds_alternative<Unset>(patch.hidden)) {
    if (record.hidden())
      measure["hidden"] = true;
    else
      measure.erase("hidden");
  }
  std::optional<std::string> format;
  if (measure.contains("formatString") && measure["formatString"].is_string())
    format = measure["formatString"].get<std::string>();
  keep_extensions(*this, document);
  _sync_extension_to_model(table, name, format);
  return true;
}

std::vector<ExtensionMeasureInfo> Report::_select_extension_measures(
    const std::optional<std::vector<std::string>>& measure_names, bool all_measures) {
  std::vector<ExtensionMeasureInfo> measures = list_extension_measures();
  if (all_measures) return measures;
  if (!measure_names || measure_names->empty())
    throw core::ValueError("Specify measures with measure_names, or use all_measures=True.");
  std::vector<ExtensionMeasureInfo> selection;
  for (const auto& token : *measure_names) {
    const std::string wanted = core::to_lower(token);
    std::vector<const ExtensionMeasureInfo*> matches;
    for (const auto& measure : measures)
      if (core::to_lower(measure.name) == wanted || core::to_lower(measure.table + "." + measure.name) == wanted)
        matches.push_back(&measure);
    if (matches.empty()) {
      std::vector<std::string> names;
      for (const auto& measure : measures) names.push_back(measure.name);
      std::sort(names.begin(), names.end());
      throw core::ValueError("Measure '" + token + "' not found. Available: " + core::join(names, ", "));
    }
    if (matches.size() > 1) {
      std::vector<std::string> qualified;
      for (const auto* match : matches) qualified.push_back(match->table + "." + match->name);
      std::sort(qualified.begin(), qualified.end());
      throw core::ValueError("Measure '" + token +
                             "' is ambiguous across entities; qualify it as Entity.Measure (one of: " +
                             core::join(qualified, ", ") + ").");
    }
    selection.push_back(*matches.front());
  }
  return selection;
}

std::vector<_report::MeasurePair> Report::clear_extension_measures(const _report::ClearExtensionMeasuresOptions& options) {
  std::vector<_report::MeasurePair> pairs;
  std::set<_report::MeasurePair> seen;
  for (const auto& measure : _select_extension_measures(options.measure_names, options.all_measures)) {
    _report::MeasurePair pair{measure.table, measure.name};
    // Two tokens may name one measure, and one table may hold a name twice
    // (removed together): each pair is removed once.
    if (seen.insert(pair).second) pairs.push_back(std::move(pair));
  }
  if (options.dry_run) return pairs;
  for (const auto& [table, name] : pairs) remove_extension_measure(table, name);
  return pairs;
}

void Report::remove_extension_measure(std::string_view table, std::string_view name) {
  Json& document = _load_extensions_canonical();
  Json* entities = document.contains("entities") && document["entities"].is_array() ? &document["entities"] : nullptr;
  std::size_t position = 0;
  Json* entity = nullptr;
  if (entities != nullptr)
    for (std::size_t i = 0; i < entities->size(); ++i)
      if (name_is((*entities)[i], table)) {
        entity = &(*entities)[i];
        position = i;
        break;
      }
  if (entity == nullptr)
    throw core::KeyError("Table '" + std::string(table) + "' not found. Available: " +
                         joined_or_none(entities != nullptr ? names_of(*entities) : std::vector<std::string>{}));
  const Json& measures = array_or_empty(*entity, "measures");
  Json kept = Json::array();
  for (const auto& measure : measures)
    if (!name_is(measure, name)) kept.push_back(measure);
  if (kept.size() == measures.size())
    throw core::KeyError("Measure '" + std::string(name) + "' not found in table '" + std::string(table) +
                         "'. Available: " + joined_or_none(names_of(measures)));
  const bool emptied = kept.empty();
  (*entity)["measures"] = std::move(kept);
  if (emptied) entities->erase(position);
  keep_extensions(*this, document);
  _sync_extension_to_model(table, name, std::nullopt, true);
}

std::vector<Json> Report::list_all_extension_measures() {
  std::vector<Json> rows;
  auto stored = [](const Json& measure, const char* key) -> Json {
    return measure.is_object() && measure.contains(key) ? measure.at(key) : Json(nullptr);
  };
  for (const auto& entity : array_or_empty(report_extensions(), "entities")) {
    const Json table = entity.is_object() && entity.contains("name") ? entity.at("name") : Json("Unknown");
    for (const auto& measure : array_or_empty(entity, "measures"))
      rows.push_back(Json{{"table", table},
                          {"name", stored(measure, "name")},
                          {"expression", stored(measure, "expression")},
                          {"dataType", stored(measure, "dataType")},
                          {"formatString", stored(measure, "formatString")}});
  }
  return rows;
}

// ---- renaming ------------------------------------------------------------------------------

Report::FieldReplacer Report::_set_rename_field_replacer(FieldReplacer replacer) {
  FieldReplacer previous = std::move(rename_field_replacer());
  rename_field_replacer() = std::move(replacer);
  return previous;
}

void Report::rename_extension_measure(std::string_view table, std::string_view old_name, std::string_view new_name) {
  Json& document = _load_extensions_canonical();
  Json* entities = document.contains("entities") && document["entities"].is_array() ? &document["entities"] : nullptr;
  Json* entity = nullptr;
  if (entities != nullptr)
    for (auto& candidate : *entities)
      if (name_is(candidate, table)) {
        entity = &candidate;
        break;
      }
  if (entity == nullptr)
    throw core::KeyError("Table '" + std::string(table) + "' not found. Available: " +
                         joined_or_none(entities != nullptr ? names_of(*entities) : std::vector<std::string>{}));
  const std::string new_lower = core::to_lower(new_name);
  std::optional<std::size_t> target;
  const Json& measures = array_or_empty(*entity, "measures");
  for (std::size_t i = 0; i < measures.size(); ++i) {
    if (name_is(measures[i], old_name)) {
      target = i;
    } else if (measures[i].is_object() && core::to_lower(text_of(measures[i], "name")) == new_lower) {
      // Adding refuses a name that differs only in letter case; so does a rename.
      throw core::ValueError("Measure '" + std::string(new_name) + "' already exists in table '" + std::string(table) +
                             "'");
    }
  }
  if (!target)
    throw core::KeyError("Measure '" + std::string(old_name) + "' not found in table '" + std::string(table) +
                         "'. Available: " + joined_or_none(names_of(measures)));

  const std::string from_ref = std::string(table) + "." + std::string(old_name);
  const std::string to_ref = std::string(table) + "." + std::string(new_name);
  if (rename_field_replacer())
    rename_field_replacer()(*this, from_ref, to_ref);
  else
    replace_field(from_ref, to_ref, true);

  const std::string table_folded = core::casefold(table);
  const std::string old_folded = core::casefold(old_name);
  for (auto& each_entity : *entities) {
    if (!each_entity.is_object() || !each_entity.contains("measures") || !each_entity["measures"].is_array()) continue;
    for (auto& measure : each_entity["measures"]) {
      if (!measure.is_object()) continue;
      if (measure.contains("references") && measure["references"].is_object() &&
          measure["references"].contains("measures") && measure["references"]["measures"].is_array())
        for (auto& reference : measure["references"]["measures"])
          if (core::casefold(text_of(reference, "schema")) == "extension" &&
              core::casefold(text_of(reference, "entity")) == table_folded &&
              core::casefold(text_of(reference, "name")) == old_folded)
            reference["name"] = std::string(new_name);
      if (measure.contains("expression") && measure["expression"].is_string())
        measure["expression"] =
            _report::_rename_dax_measure_reference(measure["expression"].get<std::string>(), old_name, new_name);
    }
  }
  Json& renamed = (*entity)["measures"][*target];
  renamed["name"] = std::string(new_name);
  std::optional<std::string> format;
  if (renamed.contains("formatString") && renamed["formatString"].is_string())
    format = renamed["formatString"].get<std::string>();
  keep_extensions(*this, document);
  _sync_extension_to_model(table, old_name, std::nullopt, true);
  _sync_extension_to_model(table, new_name, format);
}

}  // namespace ravok_object_model
