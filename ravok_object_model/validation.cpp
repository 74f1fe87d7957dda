#include "ravok_object_model/validation.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/version.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "ravok_object_model/schemas/json_schema/registry.hpp"
#include "ravok_object_model/schemas/json_schema/validator.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;
namespace js = schemas::json_schema;
using schemas::SchemaFetchDiagnostic;
using schemas::SchemaFetchError;
using schemas::SchemaFetchFailureKind;
using schemas::SchemaResolutionResult;

namespace {

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

bool non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string line_of(const SchemaValidationDetail& detail) { return detail.path + ": " + detail.message; }

template <class E>
std::optional<std::string> text_of(const std::optional<E>& member) {
  if (!member) return std::nullopt;
  return std::string(value(*member));
}

// Fields 20 to 26 of a finding repeat the resolution's policy fields as text.
// Every detail carries where its schema came from and what the policy says
// about it, whatever the finding itself is.
void fill_resolution_fields(SchemaValidationDetail& detail, const SchemaResolutionResult& resolution) {
  detail.schema_url = resolution.declared_schema_url;
  detail.declared_schema_type = resolution.declared_schema_type;
  detail.declared_schema_version = resolution.declared_schema_version;
  detail.resolved_schema_type = resolution.resolved_schema_type;
  detail.resolved_schema_version = resolution.resolved_schema_version;
  detail.schema_source = resolution.source;
  detail.schema_status = resolution.status;
  detail.is_authoritative = resolution.is_authoritative;
  detail.is_exact_match = resolution.is_exact_match;
  detail.schema_family = resolution.schema_family;
  detail.bundled_schema_version = resolution.bundled_schema_version;
  detail.latest_known_schema_version = resolution.latest_known_schema_version;
  detail.policy_state = text_of(resolution.policy_state);
  detail.save_eligibility = text_of(resolution.save_eligibility);
  detail.recommended_action = resolution.recommended_action;
  detail.source_label = text_of(resolution.source_label);
  detail.processed_support = text_of(resolution.processed_support);
  detail.processed_support_message = resolution.processed_support_message;
  detail.fallback_reason = resolution.fallback_reason;
}

}  // namespace

bool StructuredSchemaValidationResult::operator==(const StructuredSchemaValidationResult& other) const {
  const SchemaResolutionResult& a = resolution;
  const SchemaResolutionResult& b = other.resolution;
  // The serialised form covers every field but these two.
  const bool same_resolution = a.to_dict() == b.to_dict() && a.resolved_schema == b.resolved_schema &&
                               a.should_report_issue == b.should_report_issue;
  return schema_type == other.schema_type && same_resolution && details == other.details;
}

// ---- records ----------------------------------------------------------------------

Json SchemaValidationDetail::to_dict() const {
  Json out = Json::object();
  out["path"] = path;
  out["message"] = message;
  out["validator"] = optional_text(validator);
  out["validator_value"] = validator_value ? *validator_value : Json(nullptr);
  out["instance_path"] = js::path_to_json(instance_path);
  out["schema_path"] = js::path_to_json(schema_path);
  out["context"] = Json(context_messages);
  out["schema_url"] = optional_text(schema_url);
  out["declared_schema_type"] = optional_text(declared_schema_type);
  out["declared_schema_version"] = optional_text(declared_schema_version);
  out["resolved_schema_type"] = optional_text(resolved_schema_type);
  out["resolved_schema_version"] = optional_text(resolved_schema_version);
  out["schema_source"] = schema_source;
  out["schema_status"] = schema_status;
  out["is_authoritative"] = is_authoritative;
  out["is_exact_match"] = is_exact_match;
  out["schema_family"] = optional_text(schema_family);
  out["bundled_schema_version"] = optional_text(bundled_schema_version);
  out["latest_known_schema_version"] = optional_text(latest_known_schema_version);
  out["policy_state"] = optional_text(policy_state);
  out["save_eligibility"] = optional_text(save_eligibility);
  out["recommended_action"] = optional_text(recommended_action);
  out["source_label"] = optional_text(source_label);
  out["processed_support"] = optional_text(processed_support);
  out["processed_support_message"] = optional_text(processed_support_message);
  out["fallback_reason"] = optional_text(fallback_reason);
  out["is_validation_error"] = is_validation_error;
  return out;
}

std::vector<std::string> StructuredSchemaValidationResult::messages() const {
  std::vector<std::string> out;
  out.reserve(details.size());
  for (const auto& detail : details) out.push_back(line_of(detail));
  return out;
}

std::vector<std::string> StructuredSchemaValidationResult::error_messages() const {
  std::vector<std::string> out;
  for (const auto& detail : details) {
    if (detail.is_validation_error) out.push_back(line_of(detail));
  }
  return out;
}

std::string StructuredSchemaValidationResult::formatted_error_message() const {
  return core::join(error_messages(), "\n");
}

bool StructuredSchemaValidationResult::has_errors() const {
  for (const auto& detail : details) {
    if (detail.is_validation_error) return true;
  }
  return false;
}

// ---- library state ----------------------------------------------------------------

namespace {

std::optional<bool>& jsonschema_available() {
  static std::optional<bool> available;
  return available;
}

}  // namespace

bool _ensure_jsonschema() {
  std::optional<bool>& available = jsonschema_available();
  // The validator is compiled in, so the first attempt always succeeds; the
  // state exists so that the unavailable road can be exercised.
  if (!available) available = true;
  return *available;
}

void _set_jsonschema_available(std::optional<bool> available) { jsonschema_available() = available; }

// ---- tables -----------------------------------------------------------------------

namespace {

// Friendly key and Microsoft type of the report-family built-in schemas, in
// the order of SCHEMAS.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kReportSchemaRows{{
    {"report", "report"},
    {"page", "page"},
    {"visual", "visualContainer"},
    {"visualContainerMobileState", "visualContainerMobileState"},
    {"reportExtension", "reportExtension"},
    {"pagesMetadata", "pagesMetadata"},
    {"bookmark", "bookmark"},
    {"bookmarksMetadata", "bookmarksMetadata"},
    {"visualConfiguration", "visualConfiguration"},
    {"definitionProperties", "definitionProperties"},
}};

const std::string* schema_path_of(std::string_view schema_type) {
  for (const auto& [key, path] : SchemaValidator::SCHEMAS()) {
    if (key == schema_type) return &path;
  }
  return nullptr;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& SchemaValidator::SCHEMA_TYPE_MAP() {
  static const std::vector<std::pair<std::string, std::string>> map{
      {"visual", "visualContainer"},
      {"report", "report"},
      {"page", "page"},
      {"theme", "reportThemeSchema"},
      {"bookmark", "bookmark"},
      {"reportExtension", "reportExtension"},
      {"pagesMetadata", "pagesMetadata"},
      {"bookmarksMetadata", "bookmarksMetadata"},
      {"visualConfiguration", "visualConfiguration"},
      {"definition", "definition"},
  };
  return map;
}

std::vector<std::pair<std::string, std::string>> SchemaValidator::_build_bundled_schema_paths() {
  std::vector<std::pair<std::string, std::string>> paths;
  for (const auto& [key, microsoft_type] : kReportSchemaRows) {
    std::optional<std::string> version = schemas::get_bundled_version(microsoft_type, "report");
    if (!version) {
      throw core::RuntimeError("Bundled schema version metadata is missing for " + std::string(microsoft_type) +
                               ".");
    }
    paths.emplace_back(std::string(key), "report/" + std::string(microsoft_type) + "/" + *version + "/schema.json");
  }
  std::optional<std::string> theme_version = schemas::get_bundled_version("theme", "theme");
  if (!theme_version) throw core::RuntimeError("Bundled theme schema version metadata is missing.");
  paths.emplace_back("theme", "theme/reportThemeSchema-" + *theme_version + ".json");
  return paths;
}

const std::vector<std::pair<std::string, std::string>>& SchemaValidator::SCHEMAS() {
  static const std::vector<std::pair<std::string, std::string>> paths = _build_bundled_schema_paths();
  return paths;
}

std::string SchemaValidator::map_schema_type(std::string_view schema_type) {
  for (const auto& [friendly, microsoft] : SCHEMA_TYPE_MAP()) {
    if (friendly == schema_type) return microsoft;
  }
  return std::string(schema_type);
}

// ---- construction and memo --------------------------------------------------------

SchemaValidator::SchemaValidator(std::optional<fs::path> schemas_dir, bool warn_outdated, bool allow_download)
    : schemas_dir_(schemas_dir ? std::move(*schemas_dir) : core::data_dir() / "schemas"),
      cached_schemas_dir_(schemas::get_schemas_dir()),
      schema_fetcher_(std::make_unique<schemas::MicrosoftSchemaFetcher>(cached_schemas_dir_, schemas_dir_)),
      warn_outdated_(warn_outdated),
      allow_download_(allow_download) {
  // Part of setting up the type: no validator exists without the tables.
  (void)SCHEMAS();
}

SchemaValidator::~SchemaValidator() = default;

bool SchemaValidator::_schema_cache_contains(std::string_view key) const {
  return schema_cache_.find(key) != schema_cache_.end() || source_cache_.find(key) != source_cache_.end();
}

bool SchemaValidator::_registry_cache_contains(std::string_view key) const {
  return registry_cache_.find(key) != registry_cache_.end();
}

std::optional<std::string> SchemaValidator::_get_bundled_schema_version(std::string_view schema_type) {
  const std::string item_kind = schema_type == "theme" ? "theme" : "report";
  if (auto version = schemas::get_bundled_version(schema_type, item_kind)) return version;
  const std::string* path = schema_path_of(schema_type);
  if (!path || path->empty()) return std::nullopt;
  if (schema_type == "theme") {
    const std::string name = fs::path(*path).filename().string();
    constexpr std::string_view prefix = "reportThemeSchema-";
    constexpr std::string_view suffix = ".json";
    if (name.size() >= prefix.size() + suffix.size() && core::starts_with(name, prefix) &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    }
    return std::nullopt;
  }
  std::vector<std::string> parts = core::split(*path, '/');
  if (parts.size() >= 3) return parts[parts.size() - 2];
  return std::nullopt;
}

SchemaDocument SchemaValidator::_get_schema(std::string_view schema_type) {
  if (auto it = schema_cache_.find(schema_type); it != schema_cache_.end()) return it->second;
  if (!schema_path_of(schema_type)) return nullptr;
  const std::string microsoft_type = map_schema_type(schema_type);
  const std::string item_kind = microsoft_type == "reportThemeSchema" ? "theme" : "report";
  std::optional<std::string> version = schemas::get_bundled_version(microsoft_type, item_kind);
  if (!version) return nullptr;
  SchemaDocument schema = _get_schema_by_version(microsoft_type, *version, item_kind).first;
  schema_cache_.emplace(std::string(schema_type), schema);
  return schema;
}

std::pair<SchemaDocument, std::optional<std::string>> SchemaValidator::_get_schema_by_version(
    std::string_view schema_type, std::string_view version, std::string_view item_kind) {
  const std::string key = std::string(item_kind) + ":" + std::string(schema_type) + "@" + std::string(version);
  if (auto it = schema_cache_.find(key); it != schema_cache_.end()) {
    if (!it->second) return {nullptr, std::nullopt};
    std::optional<std::string> source;
    if (auto s = source_cache_.find(key + ":source"); s != source_cache_.end()) source = s->second;
    return {it->second, source};
  }
  const std::string category = item_kind == "semanticModel" ? "semanticModel"
                               : item_kind == "theme"       ? "theme"
                                                            : "report";
  const std::string filename = category == "theme" && schema_type == "reportThemeSchema"
                                   ? "reportThemeSchema-" + std::string(version) + ".json"
                                   : "schema.json";
  Json document;
  std::string source;
  try {
    auto loaded = schema_fetcher_->load_local_schema(category, std::string(schema_type), std::string(version),
                                                     filename);
    document = std::move(loaded.first);
    source = std::move(loaded.second);
  } catch (const SchemaFetchError& error) {
    // Only absence is an answer; anything else is a broken file that a later
    // call must read again.
    if (error.diagnostic().kind() == SchemaFetchFailureKind::NOT_FOUND) return {nullptr, std::nullopt};
    throw;
  }
  auto schema = std::make_shared<const Json>(std::move(document));
  schema_cache_.emplace(key, schema);
  source_cache_.emplace(key + ":source", source);
  return {schema, source};
}

// ---- resolution -------------------------------------------------------------------

namespace {

struct Catalogue {
  std::optional<std::string> family;
  std::optional<std::string> bundled;
  std::optional<std::string> latest;
};

Catalogue catalogue_of(std::string_view schema_type, std::string_view item_kind) {
  return {schemas::get_schema_family(schema_type, item_kind), schemas::get_bundled_version(schema_type, item_kind),
          schemas::get_known_latest_version(schema_type, item_kind)};
}

bool is_non_empty_object(const SchemaDocument& schema) {
  return schema && schema->is_object() && !schema->empty();
}

}  // namespace

SchemaResolutionResult SchemaValidator::resolve_schema(const Json& data, std::string_view fallback_type,
                                                       const ResolveOptions& options) {
  const std::string fallback(fallback_type);
  const std::string canonical = map_schema_type(fallback_type);
  const std::string fallback_kind = non_empty(options.item_kind) ? *options.item_kind
                                    : fallback_type == "theme"    ? "theme"
                                                                  : "report";

  // Step 12 of every road that ends without a usable declaration.
  auto implicit_baseline = [&]() {
    SchemaDocument schema;
    std::optional<std::string> version;
    std::optional<SchemaFetchDiagnostic> diagnostic;
    try {
      std::tie(schema, version) = _get_bundled_schema_for_validation(fallback, fallback_kind);
    } catch (const SchemaFetchError& error) {
      schema = nullptr;
      version = schemas::get_bundled_version(canonical, fallback_kind);
      diagnostic = error.diagnostic();
    }
    const Catalogue catalogue = catalogue_of(canonical, fallback_kind);
    if (schema) {
      return _build_resolution_result({.fallback_type = fallback,
                                       .resolved_schema = *schema,
                                       .resolved_schema_type = canonical,
                                       .resolved_schema_version = version,
                                       .source = "bundled",
                                       .status = "implicit",
                                       .is_authoritative = true,
                                       .is_exact_match = false,
                                       .schema_family = catalogue.family,
                                       .bundled_schema_version = catalogue.bundled,
                                       .latest_known_schema_version = catalogue.latest,
                                       .should_report_issue = false,
                                       .message = "No declared $schema; validated against bundled schema support."});
    }
    return _build_resolution_result({.fallback_type = fallback,
                                     .source = "none",
                                     .status = "unavailable",
                                     .schema_family = catalogue.family,
                                     .bundled_schema_version = catalogue.bundled,
                                     .latest_known_schema_version = catalogue.latest,
                                     .should_report_issue = false,
                                     .message = "No bundled schema support available for validation.",
                                     .fetch_diagnostic = diagnostic});
  };

  const Json* declared = nullptr;
  if (options.use_declared_schema && data.is_object()) declared = core::find(data, "$schema");
  if (!declared || !declared->is_string()) return implicit_baseline();
  const std::string url = declared->get<std::string>();

  std::optional<std::string> declared_kind, declared_type, declared_version;
  try {
    schemas::SchemaIdentity identity = schema_fetcher_->parse_schema_uri(url);
    declared_kind = identity.category;
    declared_type = identity.schema_type;
    declared_version = identity.version;
  } catch (const SchemaFetchError& error) {
    if (!(fallback_kind == "theme" && schemas::MicrosoftSchemaFetcher::is_supported_schema_alias(url))) {
      const Catalogue catalogue = catalogue_of(canonical, fallback_kind);
      return _build_resolution_result({.fallback_type = fallback,
                                       .declared_schema_url = url,
                                       .source = "none",
                                       .status = "unavailable",
                                       .schema_family = catalogue.family,
                                       .bundled_schema_version = catalogue.bundled,
                                       .latest_known_schema_version = catalogue.latest,
                                       .should_report_issue = true,
                                       .message = error.diagnostic().message(),
                                       .fallback_reason = "declared_schema_unsafe",
                                       .fetch_diagnostic = error.diagnostic()});
    }
  }
  if (!non_empty(declared_type) || !non_empty(declared_version)) return implicit_baseline();

  if (non_empty(declared_kind) && *declared_kind != fallback_kind) {
    const Catalogue catalogue = catalogue_of(canonical, fallback_kind);
    return _build_resolution_result(
        {.fallback_type = fallback,
         .declared_schema_url = url,
         .declared_schema_type = declared_type,
         .declared_schema_version = declared_version,
         .source = "none",
         .status = "unavailable",
         .schema_family = catalogue.family,
         .bundled_schema_version = catalogue.bundled,
         .latest_known_schema_version = catalogue.latest,
         .should_report_issue = true,
         .message = "Declared schema family '" + *declared_kind + "' does not match the expected '" +
                    fallback_kind + "' family for '" + fallback + "'.",
         .fallback_reason = "declared_schema_family_mismatch"});
  }

  const std::string resolution_kind = non_empty(declared_kind) ? *declared_kind : fallback_kind;
  std::optional<SchemaFetchDiagnostic> diagnostic;

  auto exact = [&](const SchemaDocument& schema, std::string source, const char* message) {
    if (warn_outdated_) _check_and_warn_outdated(*declared_type, *declared_version, resolution_kind);
    const Catalogue catalogue = catalogue_of(*declared_type, resolution_kind);
    return _build_resolution_result({.fallback_type = fallback,
                                     .declared_schema_url = url,
                                     .declared_schema_type = declared_type,
                                     .declared_schema_version = declared_version,
                                     .resolved_schema = *schema,
                                     .resolved_schema_type = declared_type,
                                     .resolved_schema_version = declared_version,
                                     .source = std::move(source),
                                     .status = "exact",
                                     .is_authoritative = true,
                                     .is_exact_match = true,
                                     .schema_family = catalogue.family,
                                     .bundled_schema_version = catalogue.bundled,
                                     .latest_known_schema_version = catalogue.latest,
                                     .should_report_issue = false,
                                     .message = message});
  };

  {
    SchemaDocument schema;
    std::optional<std::string> source;
    try {
      std::tie(schema, source) = _get_schema_by_version(*declared_type, *declared_version, resolution_kind);
    } catch (const SchemaFetchError& error) {
      diagnostic = error.diagnostic();
    }
    // An empty local copy is as good as none: the download and the fallback
    // still get their turn.
    if (is_non_empty_object(schema)) {
      return exact(schema, non_empty(source) ? *source : "bundled", "Validated against declared schema.");
    }
  }

  bool available = false;
  if (allow_download_) {
    try {
      if (resolution_kind == "report") {
        available = schemas::ensure_schema(*declared_type, *declared_version);
      } else if (resolution_kind == "semanticModel") {
        available = schemas::ensure_schema(*declared_type, *declared_version, "semanticModel");
      } else if (resolution_kind == "theme" && *declared_type == "reportThemeSchema") {
        available = schemas::ensure_theme_schema(*declared_version);
      }
    } catch (const SchemaFetchError& error) {
      diagnostic = error.diagnostic();
      available = false;
    }
  }
  if (available) {
    SchemaDocument schema = _get_schema_by_version(*declared_type, *declared_version, resolution_kind).first;
    if (is_non_empty_object(schema)) {
      return exact(schema, "fetched", "Validated against declared schema after fetching the exact version.");
    }
  }

  SchemaDocument fallback_schema;
  std::optional<std::string> bundled_version;
  try {
    std::tie(fallback_schema, bundled_version) = _get_bundled_schema_for_validation(fallback, fallback_kind);
  } catch (const SchemaFetchError& error) {
    fallback_schema = nullptr;
    bundled_version = schemas::get_bundled_version(canonical, fallback_kind);
    diagnostic = error.diagnostic();
  }
  const Catalogue catalogue = catalogue_of(canonical, fallback_kind);
  const bool fallback_allowed = resolution_kind == "theme" || resolution_kind == "report";
  const std::string missing =
      "Declared schema '" + *declared_type + "' version '" + *declared_version + "' is not available locally";
  if (fallback_allowed && fallback_schema) {
    return _build_resolution_result(
        {.fallback_type = fallback,
         .declared_schema_url = url,
         .declared_schema_type = declared_type,
         .declared_schema_version = declared_version,
         .resolved_schema = *fallback_schema,
         .resolved_schema_type = canonical,
         .resolved_schema_version = bundled_version,
         .source = "bundled",
         .status = "degraded",
         .is_authoritative = false,
         .is_exact_match = false,
         .schema_family = catalogue.family,
         .bundled_schema_version = catalogue.bundled,
         .latest_known_schema_version = catalogue.latest,
         .should_report_issue = true,
         .message = missing + "; validation used bundled fallback schema '" + fallback + "'.",
         .fallback_reason = "declared_schema_unavailable",
         .fetch_diagnostic = diagnostic});
  }
  return _build_resolution_result({.fallback_type = fallback,
                                   .declared_schema_url = url,
                                   .declared_schema_type = declared_type,
                                   .declared_schema_version = declared_version,
                                   .source = "none",
                                   .status = "unavailable",
                                   .schema_family = catalogue.family,
                                   .bundled_schema_version = catalogue.bundled,
                                   .latest_known_schema_version = catalogue.latest,
                                   .should_report_issue = true,
                                   .message = missing + ", and no bundled fallback schema '" + fallback + "' exists.",
                                   .fallback_reason = "declared_schema_unavailable",
                                   .fetch_diagnostic = diagnostic});
}

SchemaResolutionResult SchemaValidator::_build_resolution_result(const ResolutionFields& fields) {
  const schemas::SchemaSourceLabel source_label =
      schemas::get_schema_source_label(fields.source, fields.is_exact_match, fields.is_authoritative);
  const schemas::SchemaPolicyState policy_state =
      schemas::get_schema_policy_state(fields.status, fields.is_authoritative, fields.resolved_schema.has_value());
  const schemas::SchemaSaveEligibility save_eligibility =
      schemas::get_schema_save_eligibility(policy_state, fields.is_authoritative);
  auto [processed_support, processed_support_message] = schemas::get_processed_support_status(
      fields.schema_family, fields.fallback_type, fields.resolved_schema_type, fields.resolved_schema_version,
      fields.bundled_schema_version, source_label);
  std::optional<std::string> recommended_action =
      schemas::get_schema_recommended_action(policy_state, source_label, fields.schema_family, processed_support);
  SchemaResolutionResult result;
  result.fallback_type = fields.fallback_type;
  result.declared_schema_url = fields.declared_schema_url;
  result.declared_schema_type = fields.declared_schema_type;
  result.declared_schema_version = fields.declared_schema_version;
  result.resolved_schema = fields.resolved_schema;
  result.resolved_schema_type = fields.resolved_schema_type;
  result.resolved_schema_version = fields.resolved_schema_version;
  result.source = fields.source;
  result.status = fields.status;
  result.is_authoritative = fields.is_authoritative;
  result.is_exact_match = fields.is_exact_match;
  result.schema_family = fields.schema_family;
  result.bundled_schema_version = fields.bundled_schema_version;
  result.latest_known_schema_version = fields.latest_known_schema_version;
  result.policy_state = policy_state;
  result.save_eligibility = save_eligibility;
  result.recommended_action = std::move(recommended_action);
  result.source_label = source_label;
  result.processed_support = processed_support;
  result.processed_support_message = std::move(processed_support_message);
  result.should_report_issue = fields.should_report_issue;
  result.message = fields.message;
  result.fallback_reason = fields.fallback_reason;
  result.fetch_diagnostic = fields.fetch_diagnostic;
  return result;
}

std::pair<SchemaDocument, std::optional<std::string>> SchemaValidator::_get_bundled_schema_for_validation(
    std::string_view fallback_type, std::string_view item_kind) {
  const std::string mapped = map_schema_type(fallback_type);
  std::optional<std::string> version = schemas::get_bundled_version(mapped, item_kind);
  if (!version) return {nullptr, std::nullopt};
  const std::string type = item_kind == "theme" ? "reportThemeSchema" : mapped;
  return {_get_schema_by_version(type, *version, item_kind).first, version};
}

SchemaValidationDetail SchemaValidator::_build_resolution_detail(const SchemaResolutionResult& resolution,
                                                                 const std::optional<std::string>& message) {
  std::string text = non_empty(message)                ? *message
                     : non_empty(resolution.message) ? *resolution.message
                                                       : "Schema resolution failed.";
  SchemaValidationDetail detail{.path = "$schema",
                                .message = std::move(text),
                                .validator = std::nullopt,
                                .validator_value = std::nullopt,
                                .instance_path = {std::string("$schema")},
                                .schema_path = {},
                                .context_messages = {}};
  fill_resolution_fields(detail, resolution);
  detail.is_validation_error = false;
  return detail;
}

void SchemaValidator::_check_and_warn_outdated(std::string_view schema_type, std::string_view version,
                                               std::string_view item_kind) {
  std::optional<std::string> latest;
  if (allow_download_) {
    try {
      latest = schemas::get_latest_version(schema_type, item_kind);
    } catch (const SchemaFetchError&) {
      return;
    }
    if (!non_empty(latest)) latest = schemas::get_known_latest_version(schema_type, item_kind);
  } else {
    latest = schemas::get_known_latest_version(schema_type, item_kind);
  }
  if (!non_empty(latest) || *latest == version) return;
  auto current = core::Version::try_parse(version);
  auto newest = core::Version::try_parse(*latest);
  if (!current || !newest) return;
  if (*current < *newest) {
    core::warn(core::UserWarning, "Schema " + std::string(schema_type) + " version " + std::string(version) +
                                      " is outdated (latest: " + *latest +
                                      "). Update your cached schemas to the latest version.");
  }
}

// ---- the run ----------------------------------------------------------------------

SchemaDocument SchemaValidator::_build_runtime_validation_schema(const SchemaResolutionResult& resolution) {
  if (!resolution.resolved_schema) return nullptr;
  if (!resolution.declared_schema_url || !_is_version_fallback_resolution(resolution)) {
    return std::make_shared<const Json>(*resolution.resolved_schema);
  }
  // The fallback schema pins "$schema" to its own address; let exactly the
  // declared address through and leave every other rule alone.
  auto copy = std::make_shared<Json>(*resolution.resolved_schema);
  Json* properties = copy->is_object() ? core::find(*copy, "properties") : nullptr;
  if (!properties || !properties->is_object()) return copy;
  Json* property = core::find(*properties, "$schema");
  if (!property || !property->is_object()) return copy;
  Json allowed = Json::array();
  if (const Json* constant = core::find(*property, "const")) {
    Json removed = *constant;
    property->erase("const");
    if (removed.is_string()) allowed.push_back(std::move(removed));
  }
  if (const Json* values = core::find(*property, "enum"); values && values->is_array()) {
    for (const Json& value : *values) {
      if (value.is_string()) allowed.push_back(value);
    }
  }
  const Json url(*resolution.declared_schema_url);
  if (std::find(allowed.begin(), allowed.end(), url) == allowed.end()) allowed.push_back(url);
  (*property)["enum"] = std::move(allowed);
  return copy;
}

namespace {

std::string offline_registry_key(const std::optional<std::string>& seed_url) {
  return "offline:" + (non_empty(seed_url) ? *seed_url : std::string("__no_seed__"));
}

}  // namespace

std::shared_ptr<js::Registry> SchemaValidator::_build_registry(const std::string& schema_url) {
  if (!_ensure_jsonschema()) return nullptr;
  if (auto it = registry_cache_.find(schema_url); it != registry_cache_.end()) return it->second;
  auto registry = schema_fetcher_->build_registry({.allow_download = true});
  registry_cache_.emplace(schema_url, registry);
  return registry;
}

std::shared_ptr<js::Registry> SchemaValidator::_build_offline_registry(const std::optional<std::string>& seed_url,
                                                                       const SchemaDocument& seed_schema) {
  if (!_ensure_jsonschema()) return nullptr;
  const std::string key = offline_registry_key(seed_url);
  if (auto it = registry_cache_.find(key); it != registry_cache_.end()) return it->second;
  std::optional<Json> seed;
  if (seed_schema) seed = *seed_schema;
  auto registry =
      schema_fetcher_->build_registry({.seed_uri = seed_url, .seed_schema = std::move(seed), .allow_download = false});
  registry_cache_.emplace(key, registry);
  return registry;
}

std::vector<std::exception_ptr> _exception_chain(const std::exception_ptr& error) {
  std::vector<std::exception_ptr> chain;
  std::exception_ptr current = error;
  while (current) {
    if (std::find(chain.begin(), chain.end(), current) != chain.end()) break;
    chain.push_back(current);
    try {
      std::rethrow_exception(current);
    } catch (const core::Exception& e) {
      current = e.cause();
    } catch (...) {
      current = nullptr;
    }
  }
  return chain;
}

std::optional<SchemaFetchDiagnostic> _expected_registry_fetch_error(const std::exception_ptr& error) {
  // Only a fetch failure that reached the run through the validator library's
  // own wrapping counts: one wrapped by anything else is some other failure.
  for (const std::exception_ptr& member : _exception_chain(error)) {
    try {
      std::rethrow_exception(member);
    } catch (const SchemaFetchError& fetch) {
      return fetch.diagnostic();
    } catch (const js::JsonSchemaError&) {
      continue;
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

SchemaValidationDetail detail_of_error(const js::ValidationError& error, const SchemaResolutionResult& resolution) {
  std::vector<std::string> context;
  context.reserve(error.context.size());
  for (const auto& sub : error.context) context.push_back(sub.message);
  SchemaValidationDetail detail{.path = js::dotted_path(error.instance_path),
                                .message = error.message,
                                .validator = error.keyword,
                                .validator_value = error.keyword ? std::optional<Json>(error.keyword_value)
                                                                 : std::nullopt,
                                .instance_path = error.instance_path,
                                .schema_path = error.schema_path,
                                .context_messages = std::move(context)};
  fill_resolution_fields(detail, resolution);
  return detail;
}

bool reports_itself(const SchemaResolutionResult& resolution) {
  return resolution.should_report_issue && non_empty(resolution.message);
}

}  // namespace

SchemaValidator::PreparedValidation SchemaValidator::_prepare_validation(const Json& data, std::string_view schema_type,
                                                                         const ValidateOptions& options) {
  const ResolveOptions resolve{.use_declared_schema = options.use_declared_schema, .item_kind = options.item_kind};
  PreparedValidation prepared{.schema_type = std::string(schema_type)};
  prepared.library_available = _ensure_jsonschema();
  prepared.resolution = resolve_schema(data, schema_type, resolve);
  if (!prepared.library_available || !prepared.resolution.resolved_schema) return prepared;
  const SchemaResolutionResult& resolution = prepared.resolution;

  // Built only when a registry or a validator has to be made: a cached
  // validator already holds the schema it was compiled from.
  SchemaDocument runtime;
  auto runtime_schema = [&]() -> const SchemaDocument& {
    if (!runtime) runtime = _build_runtime_validation_schema(resolution);
    return runtime;
  };
  try {
    std::shared_ptr<js::Registry> registry;
    if (auto it = registry_cache_.find(offline_registry_key(resolution.declared_schema_url));
        it != registry_cache_.end()) {
      registry = it->second;
    } else {
      registry = _build_offline_registry(resolution.declared_schema_url, runtime_schema());
    }
    if (resolution.declared_schema_url && allow_download_) {
      if (auto downloading = _build_registry(*resolution.declared_schema_url)) registry = std::move(downloading);
    }
    const ValidatorKey key{resolution.resolved_schema_type,
                           resolution.resolved_schema_version,
                           resolution.source,
                           resolution.status,
                           resolution.schema_family,
                           resolution.fallback_type,
                           resolution.declared_schema_url,
                           _is_version_fallback_resolution(resolution),
                           allow_download_,
                           registry != nullptr};
    auto found = validator_cache_.find(key);
    if (found == validator_cache_.end()) {
      auto validator = std::make_shared<js::Validator>(runtime_schema(), js::ValidatorOptions{.registry = registry});
      found = validator_cache_.emplace(key, std::move(validator)).first;
    }
    prepared.validator = found->second;
  } catch (...) {
    prepared.failure = std::current_exception();
  }
  return prepared;
}

StructuredSchemaValidationResult SchemaValidator::_run_validation(PreparedValidation prepared, const Json& data,
                                                                  const ValidateOptions& options) {
  SchemaResolutionResult& resolution = prepared.resolution;
  if (!prepared.library_available) return {std::move(prepared.schema_type), std::move(resolution), {}};
  const std::string label =
      non_empty(resolution.resolved_schema_type) ? *resolution.resolved_schema_type : prepared.schema_type;

  auto finish = [&](StructuredSchemaValidationResult result) {
    if (options.raise_on_error && _should_raise_on_structured_result(result)) {
      throw SchemaValidationError(label, result.messages());
    }
    return result;
  };

  if (!resolution.resolved_schema) {
    std::vector<SchemaValidationDetail> details;
    if (reports_itself(resolution)) details.push_back(_build_resolution_detail(resolution));
    return finish({std::move(prepared.schema_type), std::move(resolution), std::move(details)});
  }

  std::vector<SchemaValidationDetail> details;
  try {
    if (prepared.failure) std::rethrow_exception(prepared.failure);
    if (reports_itself(resolution)) details.push_back(_build_resolution_detail(resolution));
    prepared.validator->iter_errors(data, [&](js::ValidationError error) {
      details.push_back(detail_of_error(error, resolution));
    });
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    std::optional<SchemaFetchDiagnostic> fetch = _expected_registry_fetch_error(error);
    if (!fetch) {
      std::vector<std::exception_ptr> chain = _exception_chain(error);
      if (chain.size() > 1) std::rethrow_exception(chain.back());
      throw;
    }
    std::string message = "Failed to resolve schema references locally for validation. " +
                          (resolution.message ? *resolution.message : std::string());
    SchemaResolutionResult unresolved = _build_resolution_result(
        {.fallback_type = prepared.schema_type,
         .declared_schema_url = resolution.declared_schema_url,
         .declared_schema_type = resolution.declared_schema_type,
         .declared_schema_version = resolution.declared_schema_version,
         .resolved_schema = resolution.resolved_schema,
         .resolved_schema_type = resolution.resolved_schema_type,
         .resolved_schema_version = resolution.resolved_schema_version,
         .source = resolution.source,
         .status = "unresolved",
         .is_authoritative = false,
         .is_exact_match = resolution.is_exact_match,
         .schema_family = resolution.schema_family,
         .bundled_schema_version = resolution.bundled_schema_version,
         .latest_known_schema_version = resolution.latest_known_schema_version,
         .should_report_issue = true,
         .message = core::strip(message),
         .fallback_reason = non_empty(resolution.fallback_reason) ? *resolution.fallback_reason
                                                                  : std::string("local_ref_unresolved"),
         .fetch_diagnostic = *fetch});
    std::vector<SchemaValidationDetail> only{_build_resolution_detail(unresolved)};
    return finish({std::move(prepared.schema_type), std::move(unresolved), std::move(only)});
  }
  return finish({std::move(prepared.schema_type), std::move(resolution), std::move(details)});
}

StructuredSchemaValidationResult SchemaValidator::validate_structured(const Json& data, std::string_view schema_type,
                                                                      const ValidateOptions& options) {
  return _run_validation(_prepare_validation(data, schema_type, options), data, options);
}

// ---- entry points -------------------------------------------------------------------

std::vector<std::string> SchemaValidator::validate(const Json& data, std::string_view schema_type,
                                                   const ValidateOptions& options) {
  StructuredSchemaValidationResult result = validate_structured(data, schema_type, options);
  // Valid against the built-in schema of another version: nothing to say here,
  // although the result carries the resolution's notice.
  if (_is_version_fallback_resolution(result.resolution) && !result.has_errors()) return {};
  return result.messages();
}

std::vector<SchemaValidationDetail> SchemaValidator::validate_detailed(const Json& data, std::string_view schema_type,
                                                                       const ValidateOptions& options) {
  return validate_structured(data, schema_type, options).details;
}

std::vector<std::string> SchemaValidator::validate_report(const Json& data, bool raise_on_error) {
  return validate(data, "report", {.raise_on_error = raise_on_error});
}
std::vector<SchemaValidationDetail> SchemaValidator::validate_report_detailed(const Json& data, bool raise_on_error) {
  return validate_detailed(data, "report", {.raise_on_error = raise_on_error});
}
std::vector<std::string> SchemaValidator::validate_page(const Json& data, bool raise_on_error) {
  return validate(data, "page", {.raise_on_error = raise_on_error});
}
std::vector<SchemaValidationDetail> SchemaValidator::validate_page_detailed(const Json& data, bool raise_on_error) {
  return validate_detailed(data, "page", {.raise_on_error = raise_on_error});
}
std::vector<std::string> SchemaValidator::validate_visual(const Json& data, bool raise_on_error) {
  return validate(data, "visual", {.raise_on_error = raise_on_error});
}
std::vector<SchemaValidationDetail> SchemaValidator::validate_visual_detailed(const Json& data, bool raise_on_error) {
  return validate_detailed(data, "visual", {.raise_on_error = raise_on_error});
}
std::vector<std::string> SchemaValidator::validate_semantic_model(const Json& data, std::string_view schema_type,
                                                                  bool raise_on_error) {
  return validate(data, schema_type, {.raise_on_error = raise_on_error, .item_kind = "semanticModel"});
}
std::vector<SchemaValidationDetail> SchemaValidator::validate_semantic_model_detailed(const Json& data,
                                                                                      std::string_view schema_type,
                                                                                      bool raise_on_error) {
  return validate_detailed(data, schema_type, {.raise_on_error = raise_on_error, .item_kind = "semanticModel"});
}
std::vector<std::string> SchemaValidator::validate_theme(const Json& data, bool raise_on_error) {
  return validate(data, "theme", {.raise_on_error = raise_on_error});
}

namespace {

// The type each report file's own entry point validates it as, by file name.
std::optional<ValidateOptions> entry_point_of(const std::string& name, std::string& schema_type) {
  static const std::pair<std::string_view, std::string_view> kByName[] = {
      {"report.json", "report"},
      {"page.json", "page"},
      {"visual.json", "visual"},
      {"reportExtensions.json", "reportExtension"},
      {"pages.json", "pagesMetadata"},
      {"bookmarks.json", "bookmarksMetadata"},
      {"definition.pbir", "definitionProperties"},
  };
  for (const auto& [file, type] : kByName) {
    if (name == file) {
      schema_type = type;
      return ValidateOptions{};
    }
  }
  // Against the declared schema, unlike validate_visual_mobile_state: the
  // built-in schema pins "$schema" to its own address, so every file of
  // another version would fail on that alone.
  if (name == "mobile.json") {
    schema_type = "visualContainerMobileState";
    return ValidateOptions{};
  }
  if (core::ends_with(name, ".bookmark.json")) {
    schema_type = "bookmark";
    return ValidateOptions{};
  }
  return std::nullopt;
}

// The JSON files below the folder open as `dir_fd` (links to files included;
// links to folders not followed, as a directory walk does by default), by path
// below the report folder. Each folder is opened relative to its parent and
// listed with large reads into one buffer: a report has a folder per visual,
// and whole-path lookups, directory streams and path objects per entry cost
// more than the listing itself.
struct FolderWalk {
  std::vector<std::pair<std::string, fs::path>>& files;
  std::vector<char> listing = std::vector<char>(std::size_t{32} << 10);

  void collect(int dir_fd, const std::string& dir, const std::string& relative) {
    std::vector<std::string> folders;
    for (;;) {
      const ssize_t got = ::getdents64(dir_fd, listing.data(), listing.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        core::raise_os_error(errno, dir);
      }
      if (got == 0) break;
      bool at_end = false;
      for (ssize_t at = 0; at < got;) {
        const auto* record = reinterpret_cast<const dirent64*>(listing.data() + at);
        at += record->d_reclen;
        // ext4 and btrfs give the last record the greatest offset: nothing
        // follows it, and the closing read, a third of the cost of listing a
        // hashed ext4 folder, can be spared.
        at_end = record->d_off == std::numeric_limits<decltype(record->d_off)>::max();
        const std::string_view name = record->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = record->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && ::fstatat(dir_fd, record->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
          folders.emplace_back(name);
          continue;
        }
        const bool wanted = (name.size() > 5 && core::ends_with(name, ".json")) || name == "definition.pbir";
        if (!wanted) continue;
        if (type == DT_LNK) {
          if (::fstatat(dir_fd, record->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        } else if (type != DT_REG) {
          continue;
        }
        std::string below = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
        files.emplace_back(std::move(below), fs::path(dir + "/" + std::string(name)));
      }
      if (at_end) break;
    }
    for (const std::string& name : folders) {
      const std::string path = dir + "/" + name;
      const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) core::raise_os_error(errno, path);
      struct Close {
        int fd;
        ~Close() { ::close(fd); }
      } close{fd};
      collect(fd, path, relative.empty() ? name : relative + "/" + name);
    }
  }
};

// Files in path order, so that results never depend on the directory's order.
std::vector<std::pair<std::string, fs::path>> report_json_files(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> files;
  const std::string root = folder.string();
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) core::raise_os_error(errno, root);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  FolderWalk{files}.collect(fd, root, "");
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<ReportFileValidation> SchemaValidator::validate_report_files(const fs::path& report_folder,
                                                                         const ValidateReportFilesOptions& options) {
  const std::vector<std::pair<std::string, fs::path>> files = report_json_files(report_folder);
  // Results are written in place and the files that do not count are squeezed
  // out at the end: a second array of results would double the largest
  // allocation of the run.
  std::vector<ReportFileValidation> results(files.size());
  std::vector<char> counted(files.size(), 0);
  // The memos and the schema fetcher are not thread-safe: resolving a schema
  // and finding its compiled validator take the fetcher's lock, which its
  // registries also take to retrieve a document a reference first reaches;
  // reading, parsing and the validation itself take no lock. A resolution
  // reads nothing of a document but its "$schema", so files that declare the
  // same one under the same type share one for the whole run, which spares a
  // look at the schema folders per file.
  std::recursive_mutex& memo_lock = schema_fetcher_->state_mutex();
  std::map<std::string, std::shared_ptr<const PreparedValidation>, std::less<>> prepared_by_declaration;

  auto validate_one = [&](std::size_t index) {
    const auto& [relative, path] = files[index];
    ReportFileValidation entry{.relative_path = relative};
    const std::size_t slash = relative.rfind('/');
    std::optional<ValidateOptions> validate_options =
        entry_point_of(slash == std::string::npos ? relative : relative.substr(slash + 1), entry.schema_type);
    try {
      Json data = core::read_json_file(path);
      const Json* declared = data.is_object() ? core::find(data, "$schema") : nullptr;
      if (!validate_options) {
        // Any other file counts when it declares its schema: its address names the type.
        if (!declared || !declared->is_string()) return;
        schemas::SchemaUrlComponents parts = schemas::parse_schema_url_components(*declared);
        if (!parts.schema_type) return;
        entry.schema_type = *parts.schema_type;
        validate_options = ValidateOptions{};
      }
      // A declared address counts by its text after an "s"; any other value by
      // its JSON text, which never begins with an "s".
      std::string key = entry.schema_type + '\n' + (validate_options->use_declared_schema ? "1" : "0") +
                        (data.is_object() ? "1" : "0");
      if (declared && declared->is_string()) key += "s" + declared->get_ref<const std::string&>();
      else if (declared) key += declared->dump();
      std::shared_ptr<const PreparedValidation> shared;
      {
        std::lock_guard<std::recursive_mutex> guard(memo_lock);
        auto found = prepared_by_declaration.find(key);
        if (found == prepared_by_declaration.end()) {
          auto fresh = std::make_shared<PreparedValidation>(
              _prepare_validation(data, entry.schema_type, *validate_options));
          // The compiled validator holds the schema; a copy of the document in
          // every file's result would cost more memory than the report itself.
          if (fresh->resolution.resolved_schema) fresh->resolution.resolved_schema = Json();
          found = prepared_by_declaration.emplace(std::move(key), std::move(fresh)).first;
        }
        shared = found->second;
      }
      entry.result = _run_validation(*shared, data, *validate_options);
    } catch (...) {
      entry.error = core::exception_text(std::current_exception());
    }
    results[index] = std::move(entry);
    counted[index] = 1;
  };

  std::size_t threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, files.size());
  if (threads <= 1) {
    for (std::size_t i = 0; i < files.size(); ++i) validate_one(i);
  } else {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (std::size_t i = next++; i < files.size(); i = next++) validate_one(i);
      });
    }
    for (std::thread& worker : pool) worker.join();
  }

  std::size_t kept = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!counted[i]) continue;
    if (kept != i) results[kept] = std::move(results[i]);
    ++kept;
  }
  results.resize(kept);
  return results;
}

bool SchemaValidator::is_available(std::string_view schema_type) {
  if (!_ensure_jsonschema()) return false;
  return _get_schema(schema_type) != nullptr;
}

namespace {

std::array<std::shared_ptr<SchemaValidator>, 2>& shared_validators() {
  static std::array<std::shared_ptr<SchemaValidator>, 2> validators;
  return validators;
}

}  // namespace

std::shared_ptr<SchemaValidator> get_validator(bool allow_download) {
  std::shared_ptr<SchemaValidator>& slot = shared_validators()[allow_download ? 1 : 0];
  if (!slot) slot = std::make_shared<SchemaValidator>(std::nullopt, false, allow_download);
  return slot;
}

void _reset_validators() { shared_validators() = {}; }

namespace {

std::vector<std::string> shared(const Json& data, std::string_view schema_type, const ValidateOptions& options) {
  return get_validator()->validate(data, schema_type, options);
}

}  // namespace

std::vector<std::string> validate_report(const Json& data, bool raise_on_error) {
  return get_validator()->validate_report(data, raise_on_error);
}
std::vector<std::string> validate_page(const Json& data, bool raise_on_error) {
  return get_validator()->validate_page(data, raise_on_error);
}
std::vector<std::string> validate_visual(const Json& data, bool raise_on_error) {
  return get_validator()->validate_visual(data, raise_on_error);
}
std::vector<std::string> validate_report_extension(const Json& data, bool raise_on_error) {
  return shared(data, "reportExtension", {.raise_on_error = raise_on_error});
}
std::vector<std::string> validate_pages_metadata(const Json& data, bool raise_on_error) {
  return shared(data, "pagesMetadata", {.raise_on_error = raise_on_error});
}
std::vector<std::string> validate_bookmarks_metadata(const Json& data, bool raise_on_error) {
  return shared(data, "bookmarksMetadata", {.raise_on_error = raise_on_error});
}
std::vector<std::string> validate_bookmark(const Json& data, bool raise_on_error) {
  return shared(data, "bookmark", {.raise_on_error = raise_on_error});
}
std::vector<std::string> validate_definition_properties(const Json& data, bool raise_on_error) {
  return shared(data, "definitionProperties", {.raise_on_error = raise_on_error});
}
std::vector<std::string> validate_semantic_model_definition_properties(const Json& data, bool raise_on_error) {
  return shared(data, "definitionProperties", {.raise_on_error = raise_on_error, .item_kind = "semanticModel"});
}
std::vector<std::string> validate_semantic_model_editor_settings(const Json& data, bool raise_on_error) {
  return shared(data, "editorSettings", {.raise_on_error = raise_on_error, .item_kind = "semanticModel"});
}
std::vector<std::string> validate_semantic_model_local_settings(const Json& data, bool raise_on_error) {
  return shared(data, "localSettings", {.raise_on_error = raise_on_error, .item_kind = "semanticModel"});
}
std::vector<std::string> validate_semantic_model_unapplied_changes(const Json& data, bool raise_on_error) {
  return shared(data, "unappliedChanges", {.raise_on_error = raise_on_error, .item_kind = "semanticModel"});
}
std::vector<std::string> validate_semantic_model_reference(const Json& data, bool raise_on_error) {
  return shared(data, "modelReference", {.raise_on_error = raise_on_error, .item_kind = "semanticModel"});
}
std::vector<std::string> validate_visual_mobile_state(const Json& data, bool raise_on_error) {
  return shared(data, "visualContainerMobileState",
                {.raise_on_error = raise_on_error, .use_declared_schema = false});
}
std::vector<std::string> validate_theme(const Json& data, bool raise_on_error) {
  return get_validator()->validate_theme(data, raise_on_error);
}
std::vector<ReportFileValidation> validate_report_files(const fs::path& report_folder,
                                                        const ValidateReportFilesOptions& options) {
  return get_validator()->validate_report_files(report_folder, options);
}

}  // namespace ravok_object_model
