#pragma once
// Regeneration of the flattened schemas (see visual_schemas.hpp) from
// Microsoft's raw report theme, report, filter configuration and bookmark
// schemas: finding the raw documents by version in a primary and a fallback
// root, flattening raw property definitions, one file per visual type and the
// five entity files, with per-run statistics and an error list.
//
// Every flattened file is replaced through a temporary file and one rename,
// so a run that fails midway leaves each file either as it was or complete.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

// ---- tables --------------------------------------------------------------------------

/// One row of a table keyed by visual type id.
struct VisualTextRow {
  std::string_view id;
  std::string_view text;
};

/// "displayName" of each visual type id the generator knows, in table order.
extern const std::array<VisualTextRow, 51> VISUAL_DISPLAY_NAMES;

/// "description" of each visual type id: the built-in rows and the rows of the
/// packaged "core/visual_descriptions.json" (built-in rows win). Loaded once
/// per process. A missing or unreadable file raises RuntimeError "Unable to
/// load visual descriptions catalog" (the cause attached); a file that is not
/// an object of texts raises RuntimeError "Invalid visual descriptions
/// catalog..."; invalid UTF-8 or JSON passes the reader's error through.
const std::map<std::string, std::string, std::less<>>& visual_descriptions();
/// Forgets the loaded descriptions so that the next use reads the file again.
void _reset_visual_descriptions_for_testing();

/// A page container and the property names looked for in it, both in order.
struct EntityContainerSpec {
  std::string_view name;
  std::span<const std::string_view> properties;
};

extern const std::array<EntityContainerSpec, 8> PAGE_CONTAINERS;
extern const std::array<EntityContainerSpec, 2> REPORT_THEME_CONTAINERS;
extern const std::array<std::string_view, 8> FILTER_SHELL_PROPERTIES;
extern const std::array<std::string_view, 5> BOOKMARK_OPTIONS_PROPERTIES;
extern const std::array<std::string_view, 37> THEME_COLOR_PROPERTIES;
extern const std::array<std::string_view, 14> TEXT_CLASSES;

// ---- run records ---------------------------------------------------------------------

/// Counts and messages of the current run.
struct RegenerationStats {
  std::int64_t visuals_generated = 0;
  std::int64_t entities_generated = 0;
  std::int64_t properties_processed = 0;
  std::vector<std::string> errors;
};

/// What one run gives back.
struct RegenerationResult {
  std::int64_t visuals = 0;
  std::int64_t entities = 0;
  std::vector<std::string> errors;
  /// {"visuals": n, "entities": n, "errors": [...]}
  Json to_json() const;
};

/// Receives one progress message; an empty function sends none.
using ProgressCallback = std::function<void(const std::string&)>;

/// The three folders of a processor; each unset one takes its default.
struct SchemaProcessorOptions {
  /// Primary raw schema root; default: the packaged "schemas" folder.
  std::optional<std::filesystem::path> schemas_dir{};
  /// Where the flattened files go; default: that folder's "flattened".
  std::optional<std::filesystem::path> output_dir{};
  /// Raw schema root searched after the primary one; none by default.
  std::optional<std::filesystem::path> fallback_schemas_dir{};
};

// ---- processor -----------------------------------------------------------------------

class SchemaProcessor {
public:
  /// The packaged "schemas" folder of the data folder: the default primary
  /// root. Computed at each call.
  static std::filesystem::path default_schemas_dir();
  /// Its "flattened" folder: the default output folder.
  static std::filesystem::path default_output_dir();

  explicit SchemaProcessor(const SchemaProcessorOptions& options = {});

  std::filesystem::path schemas_dir;
  std::filesystem::path output_dir;
  std::optional<std::filesystem::path> fallback_schemas_dir;
  /// The loaded raw documents; a document that is absent or empty (null,
  /// false, 0, "", [], {}) counts as missing to the generators.
  std::optional<Json> theme_schema;
  /// The theme schema's "definitions": what references resolve against.
  Json theme_definitions = Json::object();
  std::optional<Json> report_schema;
  std::optional<Json> filter_schema;
  std::optional<Json> bookmark_schema;
  RegenerationStats stats;

  /// The run's error list: the `errors` of the current statistics.
  std::vector<std::string>& _errors() noexcept { return stats.errors; }
  /// Starts a fresh statistics record (and with it a fresh error list).
  void _reset_stats();

  // -- raw schema sources ---------------------------------------------------------------

  /// The primary root, then the fallback root when one is set.
  std::vector<std::filesystem::path> _schema_roots() const;
  /// The highest-version "theme/reportThemeSchema-*.json" over the roots; on
  /// equal versions the primary root's.
  std::optional<std::filesystem::path> get_theme_schema_path() const;
  /// The first root's "schema_summary.json" that reads as JSON; nullopt when
  /// none does or when that one is not an object.
  std::optional<Json> _load_schema_summary() const;
  /// The file of one report-family schema ("report", "filterConfiguration",
  /// "bookmark"): the summary's version folder unless a higher version lies on
  /// disk, then the first of `preferred_files` in it, else its first "*.json".
  std::optional<std::filesystem::path> _resolve_report_schema_path(
      std::string_view schema_type, const std::optional<Json>& schema_summary,
      const std::vector<std::string>& preferred_files) const;
  /// The highest-version folder directly under `base_dir` (names that are no
  /// version are skipped; first listed wins a tie).
  static std::optional<std::filesystem::path> _find_latest_version_dir(const std::filesystem::path& base_dir);
  /// The same over several folders; an earlier folder wins a tie.
  static std::optional<std::filesystem::path> _find_latest_version_dir_across(
      const std::vector<std::filesystem::path>& base_dirs);
  /// `first` unless `second` names a strictly higher version; a name that is
  /// no version keeps `first`.
  static std::optional<std::filesystem::path> _newer_version_dir(const std::optional<std::filesystem::path>& first,
                                                                 const std::optional<std::filesystem::path>& second);
  /// Loads the four raw documents, recording a message for each one missing
  /// or unreadable; true only when all four loaded. A missing or unreadable
  /// theme schema ends the call at once.
  bool load_schemas();

  // -- property flattening --------------------------------------------------------------

  /// The definition that "#/definitions/<name>" names, following further
  /// references; an empty object when unresolvable. The reference stays valid
  /// until `theme_definitions` changes.
  const Json& resolve_ref(std::string_view ref, int depth = 0, int max_depth = 10) const;
  /// "allOf" parts merged: properties united (later wins, first position
  /// kept), first "type", "title", "description" and "required" taken.
  Json merge_schemas(const Json& schemas, int depth = 0, int max_depth = 10) const;
  /// The type text of a raw definition ("string", "number | string", "any").
  std::string format_type(const Json& prop_def, int depth = 0) const;
  /// {"value", "title"} entries of the constant "oneOf" alternatives, then of
  /// the "enum" members.
  Json get_enum_values(const Json& prop_def, int depth = 0) const;
  /// The numeric bounds of a definition (possibly an empty object).
  Json get_range_info(const Json& prop_def, int depth = 0) const;
  /// The flattened property record of a raw definition.
  Json extract_property_metadata(const Json& prop_def, int depth = 0, int max_depth = 5) const;
  /// A copy whose constant "anyOf" alternatives became "enum_values".
  Json _convert_anyof_to_enum_values(const Json& prop) const;
  /// A copy of `source_dict[prop_name]` with its reference merged in, or an
  /// empty object when the name is missing.
  Json _get_theme_property_def(std::string_view prop_name, const Json& source_dict) const;

  // -- visual files ---------------------------------------------------------------------

  /// The "visualStyles" keys of the theme schema, in its order, without
  /// "page", "pageNavigator" and "report".
  std::vector<std::string> get_visual_types() const;
  /// The raw definition that holds the type's formatting containers.
  Json get_visual_definition(std::string_view visual_name) const;
  /// The type's raw formatting containers (possibly an empty object).
  Json get_visual_properties(std::string_view visual_name) const;
  /// The top-level record of the type's flattened file. Counts its
  /// containers into `properties_processed`.
  Json extract_visual_metadata(std::string_view visual_name);
  /// Writes one file per visual type into `output_dir` (created when
  /// missing), in code-point order of the ids; returns the count. A visual
  /// type id that is not one plain file name raises ValueError.
  std::int64_t generate_visual_schemas(const ProgressCallback& callback = {});

  // -- entity files ---------------------------------------------------------------------

  bool generate_page_schema();
  bool generate_report_schema();
  bool generate_filter_schema();
  bool generate_bookmark_schema();
  bool generate_theme_schema();
  /// Creates `output_dir` when missing and runs the five entity generators;
  /// returns how many wrote their file.
  std::int64_t generate_entity_schemas(const ProgressCallback& callback = {});
  /// Writes `data` as the flattened file `filename` in `output_dir`, which
  /// must exist already (else the file-system error, nothing created).
  void _save_schema(std::string_view filename, const Json& data);

  // -- the run --------------------------------------------------------------------------

  /// Fresh statistics, load, visual files, entity files, then both schema
  /// loaders' caches emptied. A loading failure gives a zero result with the
  /// loading messages; any other failure propagates and leaves the caches.
  RegenerationResult regenerate_all(const ProgressCallback& callback = {});
};

/// Runs a processor over the given folders (unset ones take the defaults).
RegenerationResult regenerate_flattened_schemas(const ProgressCallback& callback = {},
                                                const SchemaProcessorOptions& folders = {});

}  // namespace ravok_object_model::core
