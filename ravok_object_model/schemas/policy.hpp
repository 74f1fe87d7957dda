#pragma once
// The schema policy: version tables and aliases, "$schema" address builders
// and lenient parsers, what a resolution means for saving, the module-level
// functions that locate, ensure and date schemas, and the report scan.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"

namespace ravok_object_model {

namespace schemas {
enum class SchemaPolicyState : std::uint8_t { SUPPORTED, DEGRADED, UNSUPPORTED, UNRESOLVED };
enum class SchemaSaveEligibility : std::uint8_t { AUTHORITATIVE, NON_AUTHORITATIVE, UNAVAILABLE };
enum class SchemaSourceLabel : std::uint8_t { EXACT_BUNDLED, EXACT_CACHED, EXACT_FETCHED, FALLBACK_BUNDLED, NONE };
enum class ProcessedSupport : std::uint8_t { SUPPORTED, UNSUPPORTED, NOT_APPLICABLE };
}  // namespace schemas

namespace detail {
inline constexpr EnumEntry kSchemaPolicyState[] = {
    {"SUPPORTED", "supported"}, {"DEGRADED", "degraded"}, {"UNSUPPORTED", "unsupported"}, {"UNRESOLVED", "unresolved"}};
inline constexpr EnumEntry kSchemaSaveEligibility[] = {
    {"AUTHORITATIVE", "authoritative"}, {"NON_AUTHORITATIVE", "non_authoritative"}, {"UNAVAILABLE", "unavailable"}};
inline constexpr EnumEntry kSchemaSourceLabel[] = {{"EXACT_BUNDLED", "exact_bundled"},
                                                   {"EXACT_CACHED", "exact_cached"},
                                                   {"EXACT_FETCHED", "exact_fetched"},
                                                   {"FALLBACK_BUNDLED", "fallback_bundled"},
                                                   {"NONE", "none"}};
inline constexpr EnumEntry kProcessedSupport[] = {
    {"SUPPORTED", "supported"}, {"UNSUPPORTED", "unsupported"}, {"NOT_APPLICABLE", "not_applicable"}};
}  // namespace detail

template <>
struct EnumTraits<schemas::SchemaPolicyState> {
  static constexpr detail::EnumTable table{"SchemaPolicyState", detail::kSchemaPolicyState};
};
template <>
struct EnumTraits<schemas::SchemaSaveEligibility> {
  static constexpr detail::EnumTable table{"SchemaSaveEligibility", detail::kSchemaSaveEligibility};
};
template <>
struct EnumTraits<schemas::SchemaSourceLabel> {
  static constexpr detail::EnumTable table{"SchemaSourceLabel", detail::kSchemaSourceLabel};
};
template <>
struct EnumTraits<schemas::ProcessedSupport> {
  static constexpr detail::EnumTable table{"ProcessedSupport", detail::kProcessedSupport};
};

namespace schemas {

// ---- tables ------------------------------------------------------------------------

inline constexpr std::string_view SCHEMA_FAMILY_REPORT_RAW = "report_raw";
inline constexpr std::string_view SCHEMA_FAMILY_SEMANTIC_MODEL_RAW = "semantic_model_raw";
inline constexpr std::string_view SCHEMA_FAMILY_THEME_RAW = "theme_raw";

/// An ordered table of text keys to text values.
class TextTable {
public:
  using Row = std::pair<std::string, std::string>;
  TextTable(std::initializer_list<Row> rows) : rows_(rows) {}
  /// The value of `key`, or nullptr.
  const std::string* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const noexcept { return rows_.size(); }
  auto begin() const noexcept { return rows_.begin(); }
  auto end() const noexcept { return rows_.end(); }

private:
  std::vector<Row> rows_;
};

/// Schema type to the version shipped in the built-in folder.
extern const TextTable REPORT_BUNDLED_SCHEMA_VERSIONS;
extern const TextTable SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS;
/// The built-in theme version is the one whose file ships: 2.152.
extern const TextTable THEME_BUNDLED_SCHEMA_VERSIONS;
/// Second name of REPORT_BUNDLED_SCHEMA_VERSIONS (the same table).
extern const TextTable& BUNDLED_SCHEMA_VERSIONS;

/// Schema type to the newest upstream version known without the network.
extern const TextTable KNOWN_UPSTREAM_LATEST_VERSIONS;
extern const TextTable KNOWN_UPSTREAM_LATEST_SEMANTIC_MODEL_VERSIONS;
extern const TextTable KNOWN_UPSTREAM_LATEST_THEME_VERSIONS;
/// Second name of KNOWN_UPSTREAM_LATEST_VERSIONS (the same table).
extern const TextTable& KNOWN_LATEST_VERSIONS;

/// "definition", "theme" and "visual" to their canonical schema types.
extern const TextTable SCHEMA_TYPE_ALIASES;

/// Report file name to the schema type of its "$schema".
extern const TextTable FILE_TYPE_TO_SCHEMA;

/// The item kind that asks the lookups to detect the category.
using ItemKind = std::optional<std::string_view>;
inline constexpr std::string_view DEFAULT_ITEM_KIND = "report";

std::string normalize_schema_type(std::string_view schema_type);
/// One of the three raw family values, or nullopt. `item_kind` nullopt (or a
/// text other than the three categories) detects across report,
/// semantic-model and theme tables.
std::optional<std::string> get_schema_family(std::string_view schema_type, ItemKind item_kind = DEFAULT_ITEM_KIND);
std::optional<std::string> get_bundled_version(std::string_view schema_type, ItemKind item_kind = DEFAULT_ITEM_KIND);
std::optional<std::string> get_known_latest_version(std::string_view schema_type,
                                                    ItemKind item_kind = DEFAULT_ITEM_KIND);

// ---- addresses ----------------------------------------------------------------------

/// The "$schema" address of `ver` of the (normalised) schema type; nothing is
/// checked.
std::string build_schema_url(std::string_view schema_type, std::string_view ver);
/// The address of the latest known version; ValueError "Unknown schema type:
/// <type>" for a type without one. Offline.
std::string get_latest_schema_url_for_type(std::string_view schema_type);
std::string get_schema_version_for_type(std::string_view schema_type);

struct SchemaUrlComponents {
  std::optional<std::string> item_kind;
  std::optional<std::string> schema_type;  // normalised
  std::optional<std::string> version;
  friend bool operator==(const SchemaUrlComponents&, const SchemaUrlComponents&) = default;
};
/// All absent for a refused address or a value that is not text.
SchemaUrlComponents parse_schema_url_components(const Json& schema_url);
SchemaUrlComponents parse_schema_url_components(std::string_view schema_url);
inline SchemaUrlComponents parse_schema_url_components(const std::string& schema_url) {
  return parse_schema_url_components(std::string_view(schema_url));
}
inline SchemaUrlComponents parse_schema_url_components(const char* schema_url) {
  return parse_schema_url_components(std::string_view(schema_url));
}
/// (schema type, version).
std::pair<std::optional<std::string>, std::optional<std::string>> parse_schema_url(const Json& schema_url);

// ---- resolution result -----------------------------------------------------------------

struct SchemaResolutionResult {
  std::string fallback_type;
  std::optional<std::string> declared_schema_url;
  std::optional<std::string> declared_schema_type;
  std::optional<std::string> declared_schema_version;
  std::optional<Json> resolved_schema;
  std::optional<std::string> resolved_schema_type;
  std::optional<std::string> resolved_schema_version;
  /// "bundled", "cached", "fetched" or "none".
  std::string source;
  /// "exact", "implicit", "degraded", "unavailable", "unresolved", ...
  std::string status;
  bool is_authoritative = false;
  bool is_exact_match = false;
  std::optional<std::string> schema_family;
  std::optional<std::string> bundled_schema_version;
  std::optional<std::string> latest_known_schema_version;
  std::optional<SchemaPolicyState> policy_state;
  std::optional<SchemaSaveEligibility> save_eligibility;
  std::optional<std::string> recommended_action;
  std::optional<SchemaSourceLabel> source_label;
  std::optional<ProcessedSupport> processed_support;
  std::optional<std::string> processed_support_message;
  bool should_report_issue = false;
  std::optional<std::string> message;
  std::optional<std::string> fallback_reason;
  std::optional<SchemaFetchDiagnostic> fetch_diagnostic;

  /// The 22 serialised keys ("schema_url", "schema_source", "schema_status"
  /// for three fields; no "resolved_schema", no "should_report_issue").
  Json to_dict() const;
};

SchemaSourceLabel get_schema_source_label(std::string_view source, bool is_exact_match, bool is_authoritative);
SchemaPolicyState get_schema_policy_state(std::string_view status, bool is_authoritative, bool has_schema);
SchemaSaveEligibility get_schema_save_eligibility(SchemaPolicyState policy_state, bool is_authoritative);
std::string _processed_support_message(const std::optional<std::string>& resolved_schema_type,
                                       const std::optional<std::string>& resolved_schema_version,
                                       const std::optional<std::string>& bundled_schema_version);
std::pair<ProcessedSupport, std::optional<std::string>> get_processed_support_status(
    const std::optional<std::string>& schema_family, std::string_view fallback_type,
    const std::optional<std::string>& resolved_schema_type,
    const std::optional<std::string>& resolved_schema_version,
    const std::optional<std::string>& bundled_schema_version, SchemaSourceLabel source_label);
std::optional<std::string> get_schema_recommended_action(SchemaPolicyState policy_state,
                                                         SchemaSourceLabel source_label,
                                                         const std::optional<std::string>& schema_family,
                                                         ProcessedSupport processed_support);

// ---- policy functions -------------------------------------------------------------------

/// The per-user schema cache folder (not created).
std::filesystem::path get_schemas_dir();
/// A fetcher over `output_dir` (the per-user cache when absent or empty)
/// with BUNDLED_SCHEMAS_DIR as fallback.
MicrosoftSchemaFetcher get_schema_fetcher(const std::optional<std::filesystem::path>& output_dir = std::nullopt);
/// The cached file (never the built-in one), or nullopt when not cached.
std::optional<std::filesystem::path> get_schema_path(std::string_view schema_type, std::string_view ver,
                                                     std::string_view filename = "schema.json",
                                                     std::string_view item_kind = DEFAULT_ITEM_KIND);
std::optional<std::filesystem::path> get_theme_schema_path(std::string_view ver);
/// Makes `ver` available locally, downloading it when missing or broken.
bool ensure_schema(std::string_view schema_type, std::string_view ver,
                   std::string_view item_kind = DEFAULT_ITEM_KIND);
bool ensure_theme_schema(std::string_view ver);
/// The newest listed version (network), else the known latest one.
std::optional<std::string> get_latest_version(std::string_view schema_type, ItemKind item_kind = DEFAULT_ITEM_KIND);
std::vector<std::string> get_theme_versions();
/// (file name, version) of the newest listed theme schema.
std::optional<std::pair<std::string, std::string>> get_latest_theme_version();
/// (current version, latest version) of a declared address.
std::pair<std::optional<std::string>, std::optional<std::string>> check_schema_version(const Json& schema_url);
/// The address of the latest version of a report file's schema ("visual.json").
std::optional<std::string> get_latest_schema_url(std::string_view file_type);

// ---- report scan --------------------------------------------------------------------------

struct SchemaScanRow {
  std::filesystem::path file;
  std::string schema_type;
  std::string current_version;
  /// The latest known version, or "-".
  std::string latest_version;
  /// "up-to-date", "update-available" or "unknown".
  std::string status;
  friend bool operator==(const SchemaScanRow&, const SchemaScanRow&) = default;
};

/// Every report file under `report_path` (a definition folder) that declares
/// a "$schema", in walk order. Offline; unreadable files are skipped.
std::vector<SchemaScanRow> scan_report_schemas(const std::filesystem::path& report_path);

/// The "reportVersionAtImport" value for a theme entry of `report_json`: a
/// text for report schemas 1.x and 2.x, an object otherwise, keeping a
/// compatible value the report holds.
Json get_report_version_at_import(const Json& report_json);

}  // namespace schemas
}  // namespace ravok_object_model
