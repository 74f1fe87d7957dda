#include "ravok_object_model/schemas/policy.hpp"

#include <map>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/version.hpp"

namespace ravok_object_model::schemas {

namespace fs = std::filesystem;
using K = SchemaFetchFailureKind;

const std::string* TextTable::find(std::string_view key) const {
  for (const Row& row : rows_) {
    if (row.first == key) return &row.second;
  }
  return nullptr;
}

// Definition order matters: each latest-known table is copied from its
// built-in table when the module starts.
const TextTable REPORT_BUNDLED_SCHEMA_VERSIONS{
    {"bookmark", "2.1.0"},
    {"bookmarksMetadata", "1.0.0"},
    {"definition", "2.0.0"},
    {"definitionProperties", "2.0.0"},
    {"filterConfiguration", "1.3.0"},
    {"formattingObjectDefinitions", "1.5.0"},
    {"localSettings", "1.0.0"},
    {"page", "2.1.0"},
    {"pagesMetadata", "1.1.0"},
    {"report", "3.3.0"},
    {"reportExtension", "1.0.0"},
    {"semanticQuery", "1.4.0"},
    {"versionMetadata", "1.0.0"},
    {"visualConfiguration", "2.3.0"},
    {"visualContainer", "2.9.0"},
    {"visualContainerMobileState", "2.4.0"},
};
const TextTable KNOWN_UPSTREAM_LATEST_VERSIONS = REPORT_BUNDLED_SCHEMA_VERSIONS;
const TextTable& KNOWN_LATEST_VERSIONS = KNOWN_UPSTREAM_LATEST_VERSIONS;

const TextTable SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS{
    {"definitionProperties", "1.0.0"}, {"editorSettings", "1.0.0"},   {"localSettings", "1.1.0"},
    {"modelReference", "2.0.0"},       {"unappliedChanges", "1.0.0"},
};
const TextTable KNOWN_UPSTREAM_LATEST_SEMANTIC_MODEL_VERSIONS = SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS;

// The newest theme schema Microsoft has published and the build ships.
const TextTable THEME_BUNDLED_SCHEMA_VERSIONS{{"reportThemeSchema", "2.152"}};
const TextTable KNOWN_UPSTREAM_LATEST_THEME_VERSIONS = THEME_BUNDLED_SCHEMA_VERSIONS;

const TextTable& BUNDLED_SCHEMA_VERSIONS = REPORT_BUNDLED_SCHEMA_VERSIONS;

const TextTable SCHEMA_TYPE_ALIASES{
    {"definition", "definitionProperties"},
    {"theme", "reportThemeSchema"},
    {"visual", "visualContainer"},
};

const TextTable FILE_TYPE_TO_SCHEMA{
    {"visual.json", "visualContainer"},          {"page.json", "page"},
    {"report.json", "report"},                   {"reportExtensions.json", "reportExtension"},
    {"pages.json", "pagesMetadata"},             {"bookmarks.json", "bookmarksMetadata"},
    {"definition.pbir", "definitionProperties"},
};

namespace {

std::optional<std::string> from(const std::string* value) {
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

std::optional<std::string> lookup(std::string_view schema_type, ItemKind item_kind, const TextTable& report,
                                  const TextTable& semantic_model, const TextTable& theme) {
  std::string normalized = normalize_schema_type(schema_type);
  if (item_kind == "report") return from(report.find(normalized));
  if (item_kind == "semanticModel") return from(semantic_model.find(normalized));
  if (item_kind == "theme") return from(theme.find(normalized));
  for (const TextTable* table : {&report, &semantic_model}) {
    if (const std::string* v = table->find(normalized); v && !v->empty()) return *v;
  }
  return from(theme.find(normalized));
}

std::string category_for_item_kind(std::string_view item_kind) {
  return item_kind == "semanticModel" ? "semanticModel" : "report";
}

std::string theme_file_name(std::string_view ver) { return "reportThemeSchema-" + std::string(ver) + ".json"; }

std::string_view cut_fragment(std::string_view filename) {
  return filename.substr(0, std::min(filename.find('#'), filename.size()));
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

template <class E>
Json enum_or_null(const std::optional<E>& member) {
  return member ? Json(std::string(value(*member))) : Json(nullptr);
}

}  // namespace

std::string normalize_schema_type(std::string_view schema_type) {
  if (const std::string* canonical = SCHEMA_TYPE_ALIASES.find(schema_type)) return *canonical;
  return std::string(schema_type);
}

std::optional<std::string> get_schema_family(std::string_view schema_type, ItemKind item_kind) {
  std::string normalized = normalize_schema_type(schema_type);
  bool report = REPORT_BUNDLED_SCHEMA_VERSIONS.contains(normalized);
  bool semantic = SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS.contains(normalized);
  bool theme = THEME_BUNDLED_SCHEMA_VERSIONS.contains(normalized);
  auto family = [](bool member, std::string_view name) {
    return member ? std::optional<std::string>(std::string(name)) : std::nullopt;
  };
  if (item_kind == "report") return family(report, SCHEMA_FAMILY_REPORT_RAW);
  if (item_kind == "semanticModel") return family(semantic, SCHEMA_FAMILY_SEMANTIC_MODEL_RAW);
  if (item_kind == "theme") return family(theme, SCHEMA_FAMILY_THEME_RAW);
  if (report) return std::string(SCHEMA_FAMILY_REPORT_RAW);
  if (semantic) return std::string(SCHEMA_FAMILY_SEMANTIC_MODEL_RAW);
  if (theme) return std::string(SCHEMA_FAMILY_THEME_RAW);
  return std::nullopt;
}

std::optional<std::string> get_bundled_version(std::string_view schema_type, ItemKind item_kind) {
  return lookup(schema_type, item_kind, REPORT_BUNDLED_SCHEMA_VERSIONS, SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS,
                THEME_BUNDLED_SCHEMA_VERSIONS);
}

std::optional<std::string> get_known_latest_version(std::string_view schema_type, ItemKind item_kind) {
  return lookup(schema_type, item_kind, KNOWN_UPSTREAM_LATEST_VERSIONS, KNOWN_UPSTREAM_LATEST_SEMANTIC_MODEL_VERSIONS,
                KNOWN_UPSTREAM_LATEST_THEME_VERSIONS);
}

// ---- addresses ---------------------------------------------------------------------

std::string build_schema_url(std::string_view schema_type, std::string_view ver) {
  std::string normalized = normalize_schema_type(schema_type);
  std::string version(ver);
  if (normalized == "reportThemeSchema") {
    return "https://" + std::string(GITHUB_RAW_HOST) +
           "/microsoft/powerbi-desktop-samples/main/Report%20Theme%20JSON%20Schema/reportThemeSchema-" + version +
           ".json";
  }
  std::string base = "https://" + std::string(JSON_SCHEMA_HOST) + "/json-schemas/fabric/item/report/";
  if (normalized == "localSettings" || normalized == "definitionProperties") {
    return base + normalized + "/" + version + "/schema.json";
  }
  return base + "definition/" + normalized + "/" + version + "/schema.json";
}

std::string get_schema_version_for_type(std::string_view schema_type) {
  std::string normalized = normalize_schema_type(schema_type);
  std::optional<std::string> version = get_known_latest_version(normalized, std::nullopt);
  if (!present(version)) throw core::ValueError("Unknown schema type: " + normalized);
  return *version;
}

std::string get_latest_schema_url_for_type(std::string_view schema_type) {
  std::string normalized = normalize_schema_type(schema_type);
  return build_schema_url(normalized, get_schema_version_for_type(normalized));
}

SchemaUrlComponents parse_schema_url_components(std::string_view schema_url) {
  MicrosoftSchemaFetcher fetcher;
  try {
    SchemaIdentity identity = fetcher.parse_schema_uri(schema_url);
    return {identity.category, normalize_schema_type(identity.schema_type), identity.version};
  } catch (const SchemaFetchError&) {
    return {};
  }
}

SchemaUrlComponents parse_schema_url_components(const Json& schema_url) {
  if (!schema_url.is_string()) return {};
  return parse_schema_url_components(schema_url.get_ref<const std::string&>());
}

std::pair<std::optional<std::string>, std::optional<std::string>> parse_schema_url(const Json& schema_url) {
  SchemaUrlComponents parts = parse_schema_url_components(schema_url);
  return {parts.schema_type, parts.version};
}

// ---- resolution result ----------------------------------------------------------------

Json SchemaResolutionResult::to_dict() const {
  Json out = Json::object();
  out["fallback_type"] = fallback_type;
  out["schema_url"] = text_or_null(declared_schema_url);
  out["declared_schema_type"] = text_or_null(declared_schema_type);
  out["declared_schema_version"] = text_or_null(declared_schema_version);
  out["resolved_schema_type"] = text_or_null(resolved_schema_type);
  out["resolved_schema_version"] = text_or_null(resolved_schema_version);
  out["schema_source"] = source;
  out["schema_status"] = status;
  out["is_authoritative"] = is_authoritative;
  out["is_exact_match"] = is_exact_match;
  out["schema_family"] = text_or_null(schema_family);
  out["bundled_schema_version"] = text_or_null(bundled_schema_version);
  out["latest_known_schema_version"] = text_or_null(latest_known_schema_version);
  out["policy_state"] = enum_or_null(policy_state);
  out["save_eligibility"] = enum_or_null(save_eligibility);
  out["recommended_action"] = text_or_null(recommended_action);
  out["source_label"] = enum_or_null(source_label);
  out["processed_support"] = enum_or_null(processed_support);
  out["processed_support_message"] = text_or_null(processed_support_message);
  out["message"] = text_or_null(message);
  out["fallback_reason"] = text_or_null(fallback_reason);
  out["fetch_diagnostic"] = fetch_diagnostic ? fetch_diagnostic->to_dict() : Json(nullptr);
  return out;
}

SchemaSourceLabel get_schema_source_label(std::string_view source, bool is_exact_match, bool /*is_authoritative*/) {
  if (is_exact_match && source == "bundled") return SchemaSourceLabel::EXACT_BUNDLED;
  if (is_exact_match && source == "cached") return SchemaSourceLabel::EXACT_CACHED;
  if (is_exact_match && source == "fetched") return SchemaSourceLabel::EXACT_FETCHED;
  if (source == "bundled") return SchemaSourceLabel::FALLBACK_BUNDLED;
  return SchemaSourceLabel::NONE;
}

SchemaPolicyState get_schema_policy_state(std::string_view status, bool is_authoritative, bool has_schema) {
  if (status == "unresolved") return SchemaPolicyState::UNRESOLVED;
  if (!has_schema) return SchemaPolicyState::UNSUPPORTED;
  if (status == "degraded") return SchemaPolicyState::DEGRADED;
  if ((status == "implicit" || status == "exact") && is_authoritative) return SchemaPolicyState::SUPPORTED;
  if (status == "implicit") return SchemaPolicyState::SUPPORTED;
  return SchemaPolicyState::UNSUPPORTED;
}

SchemaSaveEligibility get_schema_save_eligibility(SchemaPolicyState policy_state, bool is_authoritative) {
  if (policy_state == SchemaPolicyState::SUPPORTED) {
    return is_authoritative ? SchemaSaveEligibility::AUTHORITATIVE : SchemaSaveEligibility::NON_AUTHORITATIVE;
  }
  if (policy_state == SchemaPolicyState::DEGRADED) return SchemaSaveEligibility::NON_AUTHORITATIVE;
  return SchemaSaveEligibility::UNAVAILABLE;
}

std::string _processed_support_message(const std::optional<std::string>& resolved_schema_type,
                                       const std::optional<std::string>& resolved_schema_version,
                                       const std::optional<std::string>& bundled_schema_version) {
  std::string subject = present(resolved_schema_type) ? *resolved_schema_type : "this file";
  if (present(resolved_schema_version) && present(bundled_schema_version)) {
    subject += " schema " + *resolved_schema_version + " (bundled: " + *bundled_schema_version + ")";
  }
  return "processed support unavailable for " + subject +
         "; raw schema validation still applies. Run 'ravok schema regenerate' to adopt processed support.";
}

std::pair<ProcessedSupport, std::optional<std::string>> get_processed_support_status(
    const std::optional<std::string>& schema_family, std::string_view fallback_type,
    const std::optional<std::string>& resolved_schema_type,
    const std::optional<std::string>& resolved_schema_version,
    const std::optional<std::string>& bundled_schema_version, SchemaSourceLabel source_label) {
  bool mismatch = present(resolved_schema_version) && present(bundled_schema_version) &&
                  *resolved_schema_version != *bundled_schema_version;
  bool visual_runtime = fallback_type == "visual" ||
                        (resolved_schema_type && (*resolved_schema_type == "visualContainer" ||
                                                  *resolved_schema_type == "visualConfiguration"));
  auto unsupported = [&] {
    return std::make_pair(ProcessedSupport::UNSUPPORTED,
                          std::optional<std::string>(_processed_support_message(
                              resolved_schema_type, resolved_schema_version, bundled_schema_version)));
  };
  if (schema_family == SCHEMA_FAMILY_THEME_RAW) {
    if (mismatch) return unsupported();
    return {ProcessedSupport::SUPPORTED, std::nullopt};
  }
  if (visual_runtime && mismatch) return unsupported();
  if (visual_runtime &&
      (source_label == SchemaSourceLabel::EXACT_FETCHED || source_label == SchemaSourceLabel::EXACT_CACHED)) {
    return unsupported();
  }
  if (visual_runtime) return {ProcessedSupport::SUPPORTED, std::nullopt};
  return {ProcessedSupport::NOT_APPLICABLE, std::nullopt};
}

std::optional<std::string> get_schema_recommended_action(SchemaPolicyState policy_state,
                                                         SchemaSourceLabel source_label,
                                                         const std::optional<std::string>& schema_family,
                                                         ProcessedSupport processed_support) {
  if (processed_support == ProcessedSupport::UNSUPPORTED) {
    return "Raw validation is available, but processed runtime support requires schema regenerate.";
  }
  switch (policy_state) {
    case SchemaPolicyState::SUPPORTED:
      if (source_label == SchemaSourceLabel::FALLBACK_BUNDLED) return "Using the bundled baseline for a schema-less file.";
      return std::nullopt;
    case SchemaPolicyState::DEGRADED:
      return "Fetch the exact raw schema or enable downloads to restore authoritative validation.";
    case SchemaPolicyState::UNSUPPORTED:
      if (schema_family == SCHEMA_FAMILY_SEMANTIC_MODEL_RAW) {
        return "Provide the exact semantic-model schema locally or validate with downloads enabled.";
      }
      return "Provide the exact raw schema locally or validate with downloads enabled.";
    case SchemaPolicyState::UNRESOLVED:
      return "Resolve local schema references or disable validation intentionally for recovery.";
  }
  return std::nullopt;
}

// ---- policy functions -------------------------------------------------------------------

fs::path get_schemas_dir() { return core::get_app_paths().schemas_cache_dir; }

MicrosoftSchemaFetcher get_schema_fetcher(const std::optional<fs::path>& output_dir) {
  fs::path root = output_dir && !output_dir->empty() ? *output_dir : get_schemas_dir();
  return MicrosoftSchemaFetcher(root, BUNDLED_SCHEMAS_DIR);
}

std::optional<fs::path> get_schema_path(std::string_view schema_type, std::string_view ver,
                                        std::string_view filename, std::string_view item_kind) {
  MicrosoftSchemaFetcher fetcher(get_schemas_dir());
  try {
    return fetcher.resolve_local_schema(category_for_item_kind(item_kind), schema_type, ver, cut_fragment(filename));
  } catch (const SchemaFetchError& e) {
    if (e.diagnostic().kind() == K::NOT_FOUND) return std::nullopt;
    throw;
  }
}

std::optional<fs::path> get_theme_schema_path(std::string_view ver) {
  MicrosoftSchemaFetcher fetcher(get_schemas_dir());
  try {
    return fetcher.resolve_local_schema("theme", "reportThemeSchema", ver, theme_file_name(ver));
  } catch (const SchemaFetchError& e) {
    if (e.diagnostic().kind() == K::NOT_FOUND) return std::nullopt;
    throw;
  }
}

namespace {

bool ensure(std::string_view category, std::string_view schema_type, std::string_view ver,
            std::string_view filename) {
  MicrosoftSchemaFetcher fetcher = get_schema_fetcher();
  try {
    fetcher.resolve_local_schema(category, schema_type, ver, filename);
    return true;
  } catch (const SchemaFetchError& e) {
    K kind = e.diagnostic().kind();
    if (kind != K::NOT_FOUND && kind != K::INVALID_CONTENT) throw;
  }
  fetcher.fetch_version(category, schema_type, ver);
  return true;
}

}  // namespace

bool ensure_schema(std::string_view schema_type, std::string_view ver, std::string_view item_kind) {
  return ensure(category_for_item_kind(item_kind), schema_type, ver, "schema.json");
}

bool ensure_theme_schema(std::string_view ver) {
  return ensure("theme", "reportThemeSchema", ver, theme_file_name(ver));
}

std::optional<std::string> get_latest_version(std::string_view schema_type, ItemKind item_kind) {
  std::string normalized = normalize_schema_type(schema_type);
  std::optional<std::string> family = get_schema_family(normalized, std::nullopt);
  std::string category;
  if (family == SCHEMA_FAMILY_THEME_RAW) category = "theme";
  else if (item_kind == "semanticModel") category = "semanticModel";
  else category = "report";
  std::vector<std::string> versions;
  {
    MicrosoftSchemaFetcher fetcher = get_schema_fetcher();
    versions = fetcher.list_versions(category, normalized);
  }
  if (!versions.empty()) return versions.back();
  return get_known_latest_version(normalized, item_kind);
}

std::vector<std::string> get_theme_versions() {
  MicrosoftSchemaFetcher fetcher = get_schema_fetcher();
  return fetcher.list_versions("theme", "reportThemeSchema");
}

std::optional<std::pair<std::string, std::string>> get_latest_theme_version() {
  std::vector<std::string> versions = get_theme_versions();
  if (versions.empty()) return std::nullopt;
  const std::string& latest = versions.back();
  return std::make_pair(theme_file_name(latest), latest);
}

std::pair<std::optional<std::string>, std::optional<std::string>> check_schema_version(const Json& schema_url) {
  SchemaUrlComponents parts = parse_schema_url_components(schema_url);
  if (!present(parts.schema_type) || !present(parts.version)) return {std::nullopt, std::nullopt};
  std::optional<std::string> latest;
  if (parts.item_kind == "theme" || parts.item_kind == "semanticModel") {
    latest = get_known_latest_version(*parts.schema_type, std::string_view(*parts.item_kind));
  } else {
    latest = get_latest_version(*parts.schema_type);
  }
  return {parts.version, latest};
}

std::optional<std::string> get_latest_schema_url(std::string_view file_type) {
  const std::string* schema_type = FILE_TYPE_TO_SCHEMA.find(file_type);
  if (!schema_type) return std::nullopt;
  std::optional<std::string> version = get_latest_version(*schema_type);
  if (!present(version)) return std::nullopt;
  return build_schema_url(*schema_type, *version);
}

// ---- report scan --------------------------------------------------------------------------

std::vector<SchemaScanRow> scan_report_schemas(const fs::path& report_path) {
  std::vector<SchemaScanRow> rows;
  std::map<std::string, std::optional<std::string>, std::less<>> latest_by_type;
  std::error_code ec;
  fs::recursive_directory_iterator it(report_path, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".json") || !FILE_TYPE_TO_SCHEMA.contains(name)) continue;
    std::error_code file_ec;
    if (entry.is_directory(file_ec)) continue;
    Json document;
    try {
      document = core::read_json_file(entry.path());
    } catch (const core::OSError&) {
      continue;
    } catch (const core::ValueError&) {
      // JSON decode errors and bytes that are not UTF-8.
      continue;
    }
    if (!document.is_object()) continue;
    auto schema = document.find("$schema");
    if (schema == document.end() || schema->is_null() || (schema->is_string() && schema->empty())) continue;
    auto [schema_type, current] = parse_schema_url(*schema);
    if (!present(schema_type) || !present(current)) continue;
    auto memo = latest_by_type.find(*schema_type);
    if (memo == latest_by_type.end()) {
      memo = latest_by_type.emplace(*schema_type, get_known_latest_version(*schema_type)).first;
    }
    const std::optional<std::string>& latest = memo->second;
    SchemaScanRow row{entry.path(), *schema_type, *current, "-", "unknown"};
    if (present(latest)) {
      row.latest_version = *latest;
      std::optional<core::Version> c = core::Version::try_parse(*current);
      std::optional<core::Version> l = core::Version::try_parse(*latest);
      if (c && l) row.status = *c >= *l ? "up-to-date" : "update-available";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Json get_report_version_at_import(const Json& report_json) {
  Json schema_url = Json("");
  if (report_json.is_object()) {
    if (auto it = report_json.find("$schema"); it != report_json.end()) schema_url = *it;
  }
  auto [schema_type, version] = parse_schema_url(schema_url);
  bool expects_text = false;
  if (schema_type == "report" && version) {
    // A version the parser refuses counts as a current (object-form) report.
    std::optional<core::Version> parsed = core::Version::try_parse(*version);
    expects_text = parsed && parsed->major() < 3;
  }
  const Json* collection = nullptr;
  if (report_json.is_object()) {
    if (auto it = report_json.find("themeCollection"); it != report_json.end() && it->is_object()) {
      collection = &*it;
    }
  }
  for (const char* key : {"customTheme", "baseTheme"}) {
    if (!collection) break;
    auto entry = collection->find(key);
    if (entry == collection->end() || !entry->is_object()) continue;
    auto value = entry->find("reportVersionAtImport");
    if (value == entry->end()) continue;
    if (expects_text && value->is_string()) return *value;
    if (!expects_text && value->is_object()) return *value;
  }
  if (expects_text) return Json("5.51");
  Json object = Json::object();
  object["visual"] = "1.8.95";
  object["report"] = "2.0.95";
  object["page"] = "1.3.95";
  return object;
}

}  // namespace ravok_object_model::schemas
