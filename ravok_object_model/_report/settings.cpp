#include "ravok_object_model/_report/settings.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model::_report {

namespace {

bool is_container(std::string_view name) {
  return std::find(REPORT_SCHEMA_CONTAINERS.begin(), REPORT_SCHEMA_CONTAINERS.end(), name) !=
         REPORT_SCHEMA_CONTAINERS.end();
}

const Json* stored_settings(const Report& report) {
  const Json* settings = core::find(report._json(), "settings");
  return settings != nullptr && settings->is_object() ? settings : nullptr;
}

Json component_value(Report& report, std::string_view key) {
  return core::formatting_value_json(report._settings_component()->get_attribute(key));
}

/// The record from a stored object: validated, or taken as stored when the
/// record refuses it, so that a flag write never loses what was there.
models::SlowDataSourceSettings slow_record_from(const Json& data) {
  try {
    return models::SlowDataSourceSettings::validate(data);
  } catch (const core::ValueError&) {
    return models::SlowDataSourceSettings::unchecked(data);
  }
}

}  // namespace

std::shared_ptr<core::EntitySchemaDrivenComponent> component(Report& report, std::string_view name) {
  if (!is_container(name)) throw core::AttributeError("'Report' has no attribute '" + std::string(name) + "'");
  auto& components = report._schema_components();
  auto it = components.find(name);
  if (it == components.end()) {
    it = components
             .emplace(std::string(name),
                      core::EntitySchemaDrivenComponent::create(report._as_report(), std::string(name), "report"))
             .first;
  }
  return it->second;
}

// ---- generic access by key ------------------------------------------------------------------

Json get_setting(const Report& report, std::string_view name) {
  const Json* settings = stored_settings(report);
  const Json* value = settings != nullptr ? core::find(*settings, name) : nullptr;
  return value != nullptr ? *value : Json(nullptr);
}

bool has_setting(const Report& report, std::string_view name) {
  const Json* settings = stored_settings(report);
  return settings != nullptr && core::find(*settings, name) != nullptr;
}

void clear_setting(Report& report, std::string_view key) {
  Json* settings = core::find(report._json(), "settings");
  if (settings == nullptr || !settings->is_object() || core::find(*settings, key) == nullptr) return;
  report._capture_original_state_if_needed();
  settings->erase(std::string(key));
  report.mark_dirty("settings");
}

void remove_setting(Report& report, std::string_view name) {
  const Json old_value = get_setting(report, name);
  clear_setting(report, name);
  if (!old_value.is_null()) report._record_change("settings." + std::string(name), old_value, nullptr);
}

void set_setting(Report& report, std::string_view name, const Json& value, core::source_location where) {
  const core::SchemaRef described = core::EntitySchemaLoader::get_container_properties("report", "settings");
  const Json* description = described && described->is_object() ? core::find(*described, name) : nullptr;
  if (description != nullptr) {
    const core::PropertyCheck check = core::PropertyValidator::validate(value, *description);
    if (!check.valid) throw core::ValueError("settings." + std::string(name) + ": " + check.error.value_or(""));
  } else {
    core::warn(core::UserWarning, "Unknown setting '" + std::string(name) + "'. Value not validated.", where);
  }
  Json& document = report._json();
  if (const Json* settings = core::find(document, "settings"); settings != nullptr && !settings->is_object()) {
    throw core::TypeError("'settings' of the report must be a dict, got " + core::py_type_name(*settings));
  }
  report._capture_original_state_if_needed();
  Json& settings = core::ensure_object(document, "settings");
  const Json* stored = core::find(settings, name);
  const Json old_value = stored != nullptr ? *stored : Json(nullptr);
  settings[std::string(name)] = value;
  report._record_change("settings." + std::string(name), old_value, value);
  report.mark_dirty("settings");
}

void restore_setting(Report& report, std::string_view key, const Json& value) {
  Json& document = report._json();
  if (value.is_null()) {
    Json* settings = core::find(document, "settings");
    if (settings != nullptr && settings->is_object()) settings->erase(std::string(key));
  } else {
    core::ensure_object(document, "settings")[std::string(key)] = value;
  }
  report.mark_dirty("settings");
}

// ---- typed access ---------------------------------------------------------------------------

std::optional<bool> read_bool_setting(Report& report, std::string_view key) {
  const Json value = component_value(report, key);
  if (value.is_null()) return std::nullopt;
  return core::py_truthy(value);
}

void write_bool_setting(Report& report, std::string_view key, const Json& value) {
  report._settings_component()->set_attribute(key, value);
}

std::optional<std::string> read_text_setting(Report& report, std::string_view key) {
  const Json value = component_value(report, key);
  if (value.is_null()) return std::nullopt;
  return value.is_string() ? value.get<std::string>() : core::py_str(value);
}

void write_text_setting(Report& report, std::string_view key, const std::optional<std::string>& value) {
  if (!value) {
    clear_setting(report, key);
    return;
  }
  report._settings_component()->set_attribute(key, Json(*value));
}

void _write_enum_text(Report& report, std::string_view key, std::string_view property_name,
                      const std::optional<std::string>& text, const std::vector<std::string_view>& valid_values) {
  if (!text) {
    clear_setting(report, key);
    return;
  }
  if (std::find(valid_values.begin(), valid_values.end(), *text) == valid_values.end()) {
    std::vector<Json> valid;
    for (std::string_view member : valid_values) valid.emplace_back(std::string(member));
    throw InvalidPropertyError(std::string(property_name), Json(*text), std::move(valid));
  }
  report._settings_component()->set_attribute(key, Json(*text));
}

// ---- slow data sources ----------------------------------------------------------------------

models::SlowDataSourceSettings& slow_data_source_settings(Report& report) {
  auto& cached = report._slow_data_source_settings_model();
  if (cached) return *cached;
  const Json* stored = core::find(report._json(), "slowDataSourceSettings");
  const Json data = stored != nullptr ? *stored : Json::object();
  if (!data.is_object()) {
    throw core::TypeError("slowDataSourceSettings must be a dict, got " + core::py_type_name(data));
  }
  cached = slow_record_from(data);
  return *cached;
}

void update_slow_data_source_settings(Report& report, const Json& entries) {
  Json merged = slow_data_source_settings(report).to_json();
  for (const auto& [key, value] : entries.items()) merged[key] = value;
  models::SlowDataSourceSettings record = slow_record_from(merged);
  report._capture_original_state_if_needed();
  report._json()["slowDataSourceSettings"] = record.to_json();
  report._slow_data_source_settings_model() = std::move(record);
  report.mark_dirty("slowDataSourceSettings");
}

Json read_flag(Report& report, std::string_view json_key) {
  const models::SlowDataSourceSettings& record = slow_data_source_settings(report);
  const core::FieldSpec* field = record.schema().find_field(json_key);
  return record.get(field != nullptr ? std::string_view(field->name) : json_key);
}

void write_flag(Report& report, std::string_view json_key, const Json& value) {
  if (!value.is_boolean()) {
    throw core::TypeError(std::string(json_key) + " must be bool, got " + core::py_type_name(value));
  }
  Json entries = Json::object();
  entries[std::string(json_key)] = value;
  update_slow_data_source_settings(report, entries);
}

// ---- query extraction ------------------------------------------------------------------------

model::ExtractedQuery extract_visual_query(Report& report, std::string_view page_name, std::string_view visual_name) {
  const auto page = report.get_page(page_name);
  const auto visual = page->get_visual(visual_name);
  const std::optional<std::filesystem::path> page_dir = page->path();
  const std::optional<std::filesystem::path>& visual_path = visual->path();
  if (!page_dir || !visual_path) throw core::ValueError("Visual must be backed by visual.json to extract a query");
  const std::filesystem::path definition = report.report_dir() / "definition";
  model::VisualQueryFiles files;
  files.report_extensions_path = definition / "reportExtensions.json";
  files.report_json_path = definition / "report.json";
  files.page_json_path = *page_dir / "page.json";
  files.report_dir = report.report_dir();
  return model::extract_query_from_visual(*visual_path, files);
}

}  // namespace ravok_object_model::_report

namespace ravok_object_model {

std::optional<core::AttributeValue> Report::_dynamic_attribute(std::string_view name) {
  if (std::find(_report::REPORT_SCHEMA_CONTAINERS.begin(), _report::REPORT_SCHEMA_CONTAINERS.end(), name) ==
      _report::REPORT_SCHEMA_CONTAINERS.end()) {
    return std::nullopt;
  }
  return core::AttributeValue(std::static_pointer_cast<core::AttributeHost>(component(name)));
}

bool Report::_history_set_property(std::string_view container, std::string_view property_name, const Json& value) {
  if (container == "settings") {
    _report::restore_setting(*this, property_name, value);
    return true;
  }
  if (container == "annotation") {
    _report::restore_annotation(*this, property_name, value);
    return true;
  }
  return false;
}

const Json& Report::config() const {
  const Json* stored = core::find(json_, "config");
  return stored != nullptr ? *stored : core::empty_json_object();
}

Json& Report::annotations() {
  if (Json* stored = core::find(json_, "annotations")) return *stored;
  unlinked_annotations_ = Json::array();
  return unlinked_annotations_;
}

}  // namespace ravok_object_model
