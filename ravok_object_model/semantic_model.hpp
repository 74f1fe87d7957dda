#pragma once
// The catalogue of the semantic model a report is bound to: its tables,
// columns, measures and hierarchies, the report's extension measures, and how
// loading ended. It hides where the model came from (a local TMDL folder, the
// running Desktop's local engine, the service definition through the
// model-definition cache, a package's Connections part, or a snapshot file)
// and answers lookups, fuzzy search, field resolution, binding checks against
// data roles, relationship questions and compact summaries for agents.
//
// Loading never fails for a data problem: every expected outcome ends in one
// load status (LOADED, NO_MODEL or LOAD_FAILED) with a message and a typed
// diagnostic. Only boundary violations and failures no step expects leave a
// constructor as errors. A model is loaded at most once; its relationships
// are read on the first relationship question. Nothing here takes a lock.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/insertion_map.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field_validation.hpp"
#include "ravok_object_model/model/catalog.hpp"
#include "ravok_object_model/model/relationship_graph.hpp"
#include "ravok_object_model/model_cache.hpp"

namespace ravok_object_model {

using model::FieldInfo;
using model::ModelLoadDiagnostic;
using model::ModelLoadStatus;
using model::Table;

/// The outside sources of model loading: the Desktop bridge, the local
/// engine and the service. `defaults()` wires the real clients; tests hand in
/// fakes. An empty function counts as a source that has nothing to give (no
/// engine endpoint, no data from the service).
struct ModelSources {
  using EngineEndpoint = std::pair<std::int64_t, std::optional<std::string>>;

  /// (port, database) of the local engine of the Desktop instance that has
  /// the report open, or nullopt. Fails with DesktopBridgeError.
  std::function<std::optional<EngineEndpoint>(const std::filesystem::path& report_dir)> local_engine_endpoint;
  /// The model schema loaded in that engine. Fails with LocalModelError.
  std::function<Json(std::int64_t port, const std::optional<std::string>& database)> local_engine_schema;
  /// The service's model definition (a JSON object with "parts"), or nullopt
  /// when the service returned no data. Fails with FabricError.
  std::function<std::optional<Json>(const std::string& workspace, const std::string& model)> service_definition;

  /// The sources built from the Desktop bridge, the local model client and
  /// the process-wide Fabric operations.
  static ModelSources defaults();
};

/// Inputs of a load from a report folder.
struct ModelLoadOptions {
  /// Every path the load reads must resolve inside this folder.
  std::optional<std::filesystem::path> allowed_root{};
  /// The model-definition cache; a new default cache when null.
  std::shared_ptr<ModelDefinitionCache> cache{};
  /// Whether a cached service definition may be read; the cache is written
  /// after a good fetch either way.
  bool use_cache = true;
  /// The outside sources; `ModelSources::defaults()` when null.
  std::shared_ptr<const ModelSources> sources{};
};

class Report;

class SemanticModel {
public:
  using TableMap = core::InsertionMap<Table>;
  using FieldMap = core::InsertionMap<FieldInfo>;

  explicit SemanticModel(std::string name = "");
  SemanticModel(const SemanticModel&) = delete;
  SemanticModel& operator=(const SemanticModel&) = delete;

  std::string name;

  // ---- construction and load state ------------------------------------------

  /// A model that accepts every field: named "__permissive__", LOADED, no
  /// tables.
  static std::shared_ptr<SemanticModel> permissive();

  /// The model the report folder is bound to, tried in order: local model
  /// folder (engine first, then TMDL), the service definition of
  /// byConnection or the Connections part (through the cache), else no model.
  static std::shared_ptr<SemanticModel> from_report_dir(const std::filesystem::path& report_dir,
                                                        const ModelLoadOptions& options = {});
  /// The model of a loaded report: `from_report_dir` of its folder, the
  /// report's boundary given as `options.allowed_root`.
  static std::shared_ptr<SemanticModel> from_report(Report& report, const ModelLoadOptions& options = {});
  /// A local TMDL model folder, bounded by the folder itself.
  static std::shared_ptr<SemanticModel> from_tmdl(const std::filesystem::path& path);
  /// A snapshot written by `save_cache`; LOADED or LOAD_FAILED, never throws
  /// for the file's content.
  static std::shared_ptr<SemanticModel> from_cache(const std::filesystem::path& cache_path);

  void _set_loaded();
  void _set_no_model(std::string message);
  void _set_load_failed(std::string message, std::exception_ptr cause = nullptr);

  const TableMap& tables() const noexcept { return tables_; }
  /// The model's own table map, for loaders and tests that build a model.
  TableMap& _table_map() noexcept { return tables_; }
  bool is_loaded() const noexcept { return load_status_ == ModelLoadStatus::LOADED; }
  ModelLoadStatus load_status() const noexcept { return load_status_; }
  const std::optional<std::string>& load_error() const noexcept { return load_error_; }
  const std::optional<ModelLoadDiagnostic>& load_diagnostic() const noexcept { return load_diagnostic_; }
  bool is_permissive() const noexcept { return is_permissive_; }

  const std::optional<std::filesystem::path>& report_dir() const noexcept { return report_dir_; }
  const std::optional<std::filesystem::path>& semantic_model_path() const noexcept { return semantic_model_path_; }
  const std::optional<std::filesystem::path>& filesystem_boundary() const noexcept { return filesystem_boundary_; }
  /// The cache of service model definitions; a default cache is made on
  /// first use, so a model that never reaches the service never touches the
  /// per-user folders.
  const std::shared_ptr<ModelDefinitionCache>& definition_cache() const;
  bool use_definition_cache() const noexcept { return use_definition_cache_; }

  /// The table of that exact name; KeyError "Table '<name>' not found in
  /// model" otherwise.
  const Table& table(std::string_view table_name) const;
  bool contains(std::string_view table_name) const { return tables_.contains(table_name); }
  std::size_t size() const noexcept { return tables_.size(); }
  /// "SemanticModel('Sales', tables=2, status=loaded)", or
  /// "SemanticModel(permissive=True)".
  std::string to_string() const;

  /// Table names sorted by code point.
  std::vector<std::string> list_tables() const;
  /// A detached copy of the parsed model definition (table name -> field
  /// entries).
  Json get_definition_schema() const;
  /// The model's own extension-measure map (qualified name -> record), for
  /// the object-model field resolver.
  FieldMap& _extension_fields_for_resolution() noexcept { return extension_measures_; }
  const FieldMap& extension_measures() const noexcept { return extension_measures_; }

  // ---- loading steps -----------------------------------------------------------

  /// Keeps `schema` as the parsed definition and builds one Table per table.
  void _populate_from_schema(Json schema);
  /// Adds the measures of `definition/reportExtensions.json`.
  void _load_extension_measures(const std::filesystem::path& report_dir);

  // ---- snapshot ----------------------------------------------------------------

  /// {"name", "tables": {name: {"columns", "measures"}}, "extension_measures"}.
  Json to_dict() const;
  /// Writes `to_dict()` to `path` (folders created, file replaced whole).
  void save_cache(const std::filesystem::path& path) const;

  // ---- resolution and binding ----------------------------------------------------

  /// Never throws for a reference: a valid result with the model's record, or
  /// an invalid one with a code, suggestions and rename candidates.
  ValidationResult resolve_field(std::string_view field_ref,
                                 const std::optional<std::string>& expected_kind = std::nullopt,
                                 const std::optional<std::string>& expression = std::nullopt) const;
  ValidationResult _resolve_hierarchy_reference(std::string_view core_ref) const;
  std::pair<std::optional<std::string>, std::string> _split_table_prefix(std::string_view ref) const;
  std::optional<std::string> _match_table_name(std::string_view table_name) const;

  /// Whether the field may be bound to that data role of that visual type.
  ValidationResult validate_binding(std::string_view visual_type, std::string_view role,
                                    std::string_view field_ref) const;

  // ---- listing and search ---------------------------------------------------------

  std::vector<FieldInfo> list_fields(const std::optional<std::string>& table = std::nullopt,
                                     const std::optional<std::string>& field_type = std::nullopt) const;
  std::optional<FieldInfo> get_field(std::string_view table, std::string_view field_name) const;
  std::vector<FieldInfo> search(std::string_view query, int limit = 10) const;

  // ---- summaries -------------------------------------------------------------------

  std::string get_summary(int max_fields_per_table = 10) const;
  Json get_context(const std::optional<std::string>& focus = std::nullopt) const;

  // ---- relationships -----------------------------------------------------------------

  /// The graph, read on first use; null when the model has no relationship.
  const model::RelationshipGraph* relationship_graph();
  bool has_relationship_path(std::string_view table_a, std::string_view table_b);
  std::optional<std::vector<std::string>> get_relationship_path(std::string_view table_a, std::string_view table_b);
  std::pair<bool, bool> check_relationship_status(std::string_view table_a, std::string_view table_b);
  /// `tables` is a set: repeated names count once, in first-seen order.
  ValidationResult validate_table_relationships(const std::vector<std::string>& tables);
  std::vector<model::Relationship> list_relationships();
  std::vector<model::Relationship> list_active_relationships();
  void _ensure_relationships_loaded();

  // ---- suggestions -----------------------------------------------------------------------

  static std::vector<std::string> _find_similar(std::string_view target, const std::vector<std::string>& candidates,
                                                int limit = 5);
  std::vector<Json> _rename_candidates_for_missing_field(std::string_view table_name, std::string_view field_name,
                                                         const std::optional<std::string>& expected_kind = std::nullopt,
                                                         const std::optional<std::string>& expression = std::nullopt,
                                                         int limit = 5) const;
  static std::optional<std::string> _normalize_expression(const std::optional<std::string>& expression);

private:
  friend struct SemanticModelLoader;

  TableMap tables_;
  Json field_schema_ = Json::object();
  FieldMap extension_measures_;
  ModelLoadStatus load_status_ = ModelLoadStatus::NOT_LOADED;
  std::optional<std::string> load_error_;
  std::optional<ModelLoadDiagnostic> load_diagnostic_;
  bool is_permissive_ = false;
  std::optional<std::filesystem::path> report_dir_;
  std::optional<std::filesystem::path> semantic_model_path_;
  std::optional<std::filesystem::path> filesystem_boundary_;
  mutable std::shared_ptr<ModelDefinitionCache> definition_cache_;
  bool use_definition_cache_ = true;
  std::optional<model::RelationshipGraph> relationship_graph_;
  bool relationships_loaded_ = false;
};

}  // namespace ravok_object_model
