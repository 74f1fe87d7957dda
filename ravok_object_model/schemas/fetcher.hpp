#pragma once
// Microsoft's published JSON schemas for report, semantic-model and theme
// files: the one class through which the program reads them from the
// per-user cache or the built-in folder, lists and downloads them, and the
// typed failures every schema operation shares.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model::core::http {
class Session;
class Transport;
}  // namespace ravok_object_model::core::http

namespace ravok_object_model::schemas::json_schema {
class Registry;
}  // namespace ravok_object_model::schemas::json_schema

namespace ravok_object_model {

namespace schemas {

/// The schema families Microsoft publishes under, in this order.
enum class SchemaCategory : std::uint8_t { REPORT, SEMANTIC_MODEL, THEME };

/// Stable categories for schema transport, cache and policy failures.
enum class SchemaFetchFailureKind : std::uint8_t {
  NOT_FOUND,
  TIMEOUT,
  RATE_LIMITED,
  NETWORK,
  UNSAFE_PATH,
  INVALID_CONTENT,
  CACHE_IO,
};

}  // namespace schemas

namespace detail {
inline constexpr EnumEntry kSchemaCategory[] = {
    {"REPORT", "report"},
    {"SEMANTIC_MODEL", "semanticModel"},
    {"THEME", "theme"},
};
inline constexpr EnumEntry kSchemaFetchFailureKind[] = {
    {"NOT_FOUND", "not_found"},       {"TIMEOUT", "timeout"},
    {"RATE_LIMITED", "rate_limited"}, {"NETWORK", "network"},
    {"UNSAFE_PATH", "unsafe_path"},   {"INVALID_CONTENT", "invalid_content"},
    {"CACHE_IO", "cache_io"},
};
}  // namespace detail

template <>
struct EnumTraits<schemas::SchemaCategory> {
  static constexpr detail::EnumTable table{"SchemaCategory", detail::kSchemaCategory};
};
template <>
struct EnumTraits<schemas::SchemaFetchFailureKind> {
  static constexpr detail::EnumTable table{"SchemaFetchFailureKind", detail::kSchemaFetchFailureKind};
};

namespace schemas {

/// Seconds: bounds connecting and every wait for data of each request.
inline constexpr int REQUEST_TIMEOUT = 30;
/// Bytes: the largest single schema file a download accepts (10 MiB).
inline constexpr std::uint64_t MAX_DOWNLOAD_SIZE = 10485760;

/// The built-in schema folder: "schemas" in the packaged data folder,
/// fixed at start-up. Layout: report/<type>/<version>/<file>,
/// semanticModel/<type>/<version>/<file>, theme/reportThemeSchema-<version>.json.
extern const std::filesystem::path BUNDLED_SCHEMAS_DIR;

/// Host settings: GitHub's REST API, GitHub's raw-content service,
/// Microsoft's JSON-schema site and the Power BI product site.
inline constexpr std::string_view GITHUB_API_HOST = "api.github.com";
inline constexpr std::string_view GITHUB_RAW_HOST = "raw.githubusercontent.com";
inline constexpr std::string_view JSON_SCHEMA_HOST = "developer.microsoft.com";
inline constexpr std::string_view PRODUCT_SITE_HOST = "powerbi.microsoft.com";

/// The name of the fetcher's log channel.
inline constexpr std::string_view FETCHER_LOG_CHANNEL = "ravok_object_model.schemas.fetcher";
enum class FetcherLogLevel { DEBUG, WARNING };
using FetcherLogSink = std::function<void(FetcherLogLevel, const std::string&)>;
/// Replaces where the fetcher's log lines go; returns the previous sink. An
/// empty sink restores the default: warnings go to the warnings channel as
/// SchemaFetchWarning, debug lines are dropped.
FetcherLogSink set_fetcher_log_sink(FetcherLogSink sink);

/// Remote listings and failed downloads are remembered for the life of the
/// process (one command); this forgets them.
void reset_remote_schema_memo();

/// The optional fields of a diagnostic, always given by name.
struct SchemaDiagnosticFields {
  bool retryable = false;
  std::optional<std::string> category;
  std::optional<std::string> schema_type;
  std::optional<std::string> version;
  std::optional<std::string> filename;
};

/// Typed, render-neutral detail of an expected schema failure. Immutable.
class SchemaFetchDiagnostic {
public:
  SchemaFetchDiagnostic(SchemaFetchFailureKind kind, std::string message, SchemaDiagnosticFields fields = {});

  SchemaFetchFailureKind kind() const noexcept { return kind_; }
  /// The complete sentence a user sees; also the diagnostic's text form.
  const std::string& message() const noexcept { return message_; }
  bool retryable() const noexcept { return fields_.retryable; }
  const std::optional<std::string>& category() const noexcept { return fields_.category; }
  const std::optional<std::string>& schema_type() const noexcept { return fields_.schema_type; }
  const std::optional<std::string>& version() const noexcept { return fields_.version; }
  const std::optional<std::string>& filename() const noexcept { return fields_.filename; }
  const SchemaDiagnosticFields& fields() const noexcept { return fields_; }

  const std::string& str() const noexcept { return message_; }
  /// {"kind", "message", "retryable", "category", "schema_type", "version",
  /// "filename"}: absent values as null.
  Json to_dict() const;

  friend bool operator==(const SchemaFetchDiagnostic& a, const SchemaFetchDiagnostic& b);
  std::size_t hash() const noexcept;

private:
  SchemaFetchFailureKind kind_;
  std::string message_;
  SchemaDiagnosticFields fields_;
};

/// Result of fetching one exact schema version. Immutable.
class SchemaFetchResult {
public:
  SchemaFetchResult(std::string category, std::string schema_type, std::string version,
                    std::vector<std::filesystem::path> files, std::vector<SchemaFetchDiagnostic> diagnostics = {});
  const std::string& category() const noexcept { return category_; }
  const std::string& schema_type() const noexcept { return schema_type_; }
  const std::string& version() const noexcept { return version_; }
  const std::vector<std::filesystem::path>& files() const noexcept { return files_; }
  const std::vector<SchemaFetchDiagnostic>& diagnostics() const noexcept { return diagnostics_; }
  /// Files were committed and nothing failed.
  bool success() const noexcept { return !files_.empty() && diagnostics_.empty(); }
  friend bool operator==(const SchemaFetchResult&, const SchemaFetchResult&) = default;

private:
  std::string category_;
  std::string schema_type_;
  std::string version_;
  std::vector<std::filesystem::path> files_;
  std::vector<SchemaFetchDiagnostic> diagnostics_;
};

/// The one exception of the schema registry; its message is the
/// diagnostic's message.
class SchemaFetchError : public core::Exception {
public:
  explicit SchemaFetchError(SchemaFetchDiagnostic diagnostic);
  const char* type_name() const noexcept override { return "SchemaFetchError"; }
  const SchemaFetchDiagnostic& diagnostic() const noexcept { return diagnostic_; }

private:
  SchemaFetchDiagnostic diagnostic_;
};

/// What an accepted "$schema" address names.
struct SchemaIdentity {
  std::string category;
  std::string schema_type;
  std::string version;
  std::string filename;
  friend bool operator==(const SchemaIdentity&, const SchemaIdentity&) = default;
};

/// One local schema read through the typed failure boundary.
struct LocalSchema {
  std::filesystem::path path;
  Json document;
  /// "cached" (under output_dir) or "bundled" (under fallback_dir).
  std::string source;
};

struct BuildRegistryOptions {
  std::optional<std::string> seed_uri;
  std::optional<Json> seed_schema;
  bool allow_download = false;
};

struct DownloadFileOptions {
  std::optional<std::string> raw_base;
  std::optional<std::string> category;
  std::optional<std::string> schema_type;
  std::optional<std::string> schema_version;
  std::optional<std::string> filename;
};

/// One row of a version comparison.
struct VersionComparisonRow {
  std::string schema_type;
  std::string local_version;   // "-" when absent
  std::string remote_version;  // "-" when absent
  /// "up-to-date", "update-available", "new" or "local-only".
  std::string status;
  friend bool operator==(const VersionComparisonRow&, const VersionComparisonRow&) = default;
};

/// Rows per category, each sorted by schema type.
struct VersionComparison {
  std::vector<VersionComparisonRow> report;
  std::vector<VersionComparisonRow> semantic_model;
  std::vector<VersionComparisonRow> theme;
  /// The rows of "report", "semanticModel" or "theme".
  const std::vector<VersionComparisonRow>& rows(std::string_view category) const;
};

using ProgressCallback = std::function<void(const std::string& message)>;
/// Pairs of (category, schema type).
using SchemaSelection = std::set<std::pair<std::string, std::string>>;

struct FetchUpdatesOptions {
  ProgressCallback callback;
  /// {"report": {type: version}, "semanticModel": {...}, "theme": {...}};
  /// listed remotely when absent.
  std::optional<Json> remote_versions;
  /// Every "new" or "update-available" schema when absent.
  std::optional<SchemaSelection> schemas_to_update;
};

struct FetchUpdatesResult {
  /// Schema type to {"version", "files", "path", "failed_files"}, per category.
  Json report = Json::object();
  Json semantic_model = Json::object();
  Json theme = Json::object();
  std::vector<SchemaFetchDiagnostic> errors;
  /// {"report", "semanticModel", "theme", "errors"} with diagnostics as dicts.
  Json to_json() const;
};

/// Fetches and manages schemas from Microsoft's GitHub repositories. Owns
/// its HTTP session (opened on first remote use) and its diagnostics; one
/// thread at a time. Closing happens on destruction too.
class MicrosoftSchemaFetcher {
public:
  static const std::string GITHUB_API_BASE;
  static const std::string GITHUB_RAW_BASE;
  static const std::string THEME_API_BASE;
  static const std::string THEME_RAW_BASE;
  static constexpr std::string_view REPORT_DEFINITION_PATH = "fabric/item/report/definition";
  static constexpr std::string_view REPORT_BASE_PATH = "fabric/item/report";
  static constexpr std::string_view SEMANTIC_MODEL_PATH = "fabric/item/semanticModel";
  static constexpr std::array<std::string_view, 2> REPORT_SUBFOLDERS = {"definitionProperties", "localSettings"};
  static constexpr std::string_view THEME_VERSION_PATTERN = R"(reportThemeSchema-(\d+\.\d+)\.json)";
  static constexpr std::string_view SAFE_PATH_PATTERN = R"(^[\w\.\-]+$)";

  /// Without `output_dir`: the per-user schema cache, with BUNDLED_SCHEMAS_DIR
  /// as fallback unless one is given. With `output_dir`: that folder, and
  /// `fallback_dir` or no fallback. Touches neither disk nor network.
  /// `transport` replaces the default HTTP transport.
  explicit MicrosoftSchemaFetcher(std::optional<std::filesystem::path> output_dir = std::nullopt,
                                  std::optional<std::filesystem::path> fallback_dir = std::nullopt,
                                  std::shared_ptr<core::http::Transport> transport = nullptr);
  ~MicrosoftSchemaFetcher();
  MicrosoftSchemaFetcher(MicrosoftSchemaFetcher&&) noexcept;
  MicrosoftSchemaFetcher& operator=(MicrosoftSchemaFetcher&&) noexcept;
  MicrosoftSchemaFetcher(const MicrosoftSchemaFetcher&) = delete;
  MicrosoftSchemaFetcher& operator=(const MicrosoftSchemaFetcher&) = delete;

  const std::filesystem::path& output_dir() const noexcept { return output_dir_; }
  const std::optional<std::filesystem::path>& fallback_dir() const noexcept { return fallback_dir_; }

  // ---- session ---------------------------------------------------------------
  /// The HTTP session, created on first use with the headers Accept
  /// "application/vnd.github.v3+json" and User-Agent "PowerBI-Schema-Fetcher".
  core::http::Session& session();
  bool has_session() const noexcept { return session_ != nullptr; }
  /// Closes the session, if any; the next use opens a fresh one.
  void close() noexcept;

  // ---- roots and diagnostics --------------------------------------------------
  std::filesystem::path get_schemas_dir() const { return output_dir_; }
  /// output_dir / "schema_summary.json", whether or not it exists.
  std::filesystem::path get_summary_path() const;
  /// A copy of the diagnostics, oldest first.
  std::vector<SchemaFetchDiagnostic> get_errors() const { return diagnostics_; }
  void clear_errors() { diagnostics_.clear(); }
  /// Appends a diagnostic and returns it.
  SchemaFetchDiagnostic _record(SchemaFetchFailureKind kind, std::string message, SchemaDiagnosticFields fields = {});
  /// Records a diagnostic and returns (does not throw) the error carrying it.
  SchemaFetchError _error(SchemaFetchFailureKind kind, std::string message, SchemaDiagnosticFields fields = {});

  /// Held while a registry of this fetcher retrieves a document, which may
  /// happen on any thread that validates. A caller that validates on several
  /// threads holds it too whenever it uses the fetcher itself.
  std::recursive_mutex& state_mutex() const noexcept { return *state_mutex_; }

  // ---- paths ------------------------------------------------------------------
  /// Non-empty, no "..", "/" or "\", only word characters, "." and "-".
  static bool _validate_path_component(std::string_view component);
  /// `parts` joined under output_dir, or nullopt after recording why not.
  std::optional<std::filesystem::path> _safe_local_path(const std::vector<std::string>& parts);
  /// `parts` joined under `root`; raises UNSAFE_PATH when it leaves the root.
  std::filesystem::path _rooted_path(const std::filesystem::path& root, const std::vector<std::string>& parts);
  /// Cache candidate, then the built-in one when there is a fallback.
  std::vector<std::filesystem::path> _identity_paths(std::string_view category, std::string_view schema_type,
                                                     std::string_view schema_version, std::string_view filename);
  static bool _is_valid_version(std::string_view version_str);
  /// Dot-separated integers; {-1} when a piece is not an integer. Pieces
  /// beyond 64 bits saturate.
  static std::vector<std::int64_t> _version_sort_key(std::string_view version);

  // ---- local resolution -------------------------------------------------------
  LocalSchema _load_local_schema(std::string_view category, std::string_view schema_type,
                                 std::string_view schema_version, std::string_view filename);
  std::filesystem::path resolve_local_schema(std::string_view category, std::string_view schema_type,
                                             std::string_view schema_version,
                                             std::string_view filename = "schema.json");
  /// The document and "cached" or "bundled".
  std::pair<Json, std::string> load_local_schema(std::string_view category, std::string_view schema_type,
                                                 std::string_view schema_version,
                                                 std::string_view filename = "schema.json");
  std::filesystem::path resolve_schema_uri(std::string_view uri);
  bool _is_resolvable_local_schema(std::string_view category, std::string_view schema_type,
                                   std::string_view schema_version, std::string_view filename);
  /// The highest version folder in which every file of `files` resolves.
  std::optional<std::string> resolve_installed_version(std::string_view category, std::string_view schema_type,
                                                       const std::vector<std::string>& files);

  // ---- addresses --------------------------------------------------------------
  SchemaIdentity parse_schema_uri(std::string_view uri);
  /// The unversioned report-theme marker address.
  static bool is_supported_schema_alias(std::string_view uri);

  // ---- offline registry -------------------------------------------------------
  /// A registry for the validator that holds `seed_schema` under `seed_uri`
  /// (both given) and retrieves every other referenced document from the
  /// cache, then the built-in folder; with `allow_download`, a missing or
  /// broken version is installed first. A failed retrieval reaches the
  /// validator as its unretrievable-reference failure, caused by the
  /// SchemaFetchError, OSError or JSONDecodeError behind it. The fetcher must
  /// outlive the registry.
  std::shared_ptr<json_schema::Registry> build_registry(const BuildRegistryOptions& options = {});

  // ---- summary ----------------------------------------------------------------
  void _save_summary_merged(const Json& report_results, const Json& semantic_model_results,
                            const Json& theme_results);
  std::optional<Json> get_local_summary();
  /// {"report": {type: version}, "semanticModel": {...}, "theme": {...}}.
  Json get_local_versions(bool verify_files = true);
  bool _verify_local_files_exist(std::string_view category, std::string_view schema_type, const Json& schema_data);
  std::optional<std::string> get_download_timestamp();

  // ---- remote listing ---------------------------------------------------------
  std::string _version_path(std::string_view category, std::string_view schema_type,
                            std::string_view schema_version);
  Json _get_directory_contents(std::string_view path);
  /// Ascending.
  std::vector<std::string> list_versions(std::string_view category, std::string_view schema_type);
  static std::optional<std::string> _get_latest_version(const std::vector<std::string>& versions);
  Json _enumerate_schema_versions(std::string_view base_path);
  Json _enumerate_subfolder_versions(std::string_view base_path,
                                     const std::vector<std::string_view>& subfolders);
  /// (file name, version) of the newest theme schema.
  std::optional<std::pair<std::string, std::string>> _get_theme_version();
  Json get_remote_versions();

  // ---- install ----------------------------------------------------------------
  SchemaFetchResult fetch_version(std::string_view category, std::string_view schema_type,
                                  std::string_view schema_version);
  void _download_file(std::string_view remote_path, const std::filesystem::path& local_path,
                      const DownloadFileOptions& options = {});
  /// Moves an installed theme version into the flat layout of the built-in
  /// folder; only for a fetcher whose output_dir is BUNDLED_SCHEMAS_DIR.
  std::filesystem::path install_bundled_theme_version(std::string_view schema_version);
  /// The same against another asset root (for tests of the move).
  std::filesystem::path _install_bundled_theme_version(std::string_view schema_version,
                                                       const std::filesystem::path& asset_root);

  // ---- comparison and updates -------------------------------------------------
  VersionComparison compare_versions(const std::optional<Json>& remote_versions = std::nullopt);
  int count_updates_available(const std::optional<Json>& remote_versions = std::nullopt);
  FetchUpdatesResult fetch_updates(const FetchUpdatesOptions& options = {});
  FetchUpdatesResult fetch_all(ProgressCallback callback = {},
                               const std::optional<Json>& remote_versions = std::nullopt);
  std::optional<Json> _download_schema_files(std::string_view version_path, std::string_view output_subdir,
                                             std::string_view schema_type, std::string_view latest_version,
                                             std::vector<SchemaFetchDiagnostic>& download_failures);

private:
  std::filesystem::path output_dir_;
  std::optional<std::filesystem::path> fallback_dir_;
  std::shared_ptr<core::http::Transport> transport_;
  std::unique_ptr<core::http::Session> session_;
  std::vector<SchemaFetchDiagnostic> diagnostics_;
  std::unique_ptr<std::recursive_mutex> state_mutex_ = std::make_unique<std::recursive_mutex>();
};

}  // namespace schemas
}  // namespace ravok_object_model

template <>
struct std::hash<ravok_object_model::schemas::SchemaFetchDiagnostic> {
  std::size_t operator()(const ravok_object_model::schemas::SchemaFetchDiagnostic& d) const noexcept {
    return d.hash();
  }
};
