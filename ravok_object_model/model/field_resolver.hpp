#pragma once
// Resolution of "Table.Field" references against one report's semantic model
// and its report extension measures. Filters, visual binding, DAX extraction,
// measure migration and the command-line field checks turn references into
// `FieldInfo` records here.
//
// Table and field names are matched without regard to case (Unicode
// lower-casing); results carry the names as the model or the extension file
// stores them. Table names may hold dots ("0. Measures.Total Loans"), so a
// reference is split where model or extension metadata proves the table.
//
// The model is loaded on the first schema access and the extension measures
// on the first extension lookup; neither is ever reloaded. Every schema
// access hands out a fresh copy of the model definition. Nothing takes a lock.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/insertion_map.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/semantic_model.hpp"

namespace ravok_object_model::model {

/// The schema name that marks a report extension measure in a field
/// expression.
inline constexpr std::string_view SCHEMA_EXTENSION = "extension";

/// The field-type hints of `resolve_field`: "Column", "Measure" or
/// "ExtensionMeasure" (a report extension measure, resolved as a "Measure").
inline constexpr std::string_view kExtensionMeasure = "ExtensionMeasure";

/// A report's semantic model could not be consulted. Not a `RavokError`:
/// callers catch it by name. The exception's own cause chain (`cause()`) is
/// the error that led to it; `load_cause()` is the failure recorded by the
/// model load.
class ModelLoadError : public core::Exception {
public:
  ModelLoadError(std::string message, std::optional<std::string> details, std::exception_ptr cause = nullptr);
  const char* type_name() const noexcept override { return "ModelLoadError"; }

  std::exception_ptr load_cause() const noexcept { return load_cause_; }

  /// The model's own load-error text.
  std::optional<std::string> details;

private:
  std::exception_ptr load_cause_;
};

/// The answer of `FieldResolver::validate_field`.
struct FieldValidation {
  bool valid;
  /// "Column", "Measure" or "Hierarchy" when the field was found.
  std::optional<std::string> detected_type{};
  /// Similar names when the table or the field is missing.
  std::optional<std::vector<std::string>> suggestions{};

  bool operator==(const FieldValidation&) const = default;
};

/// The model's table name, field name and capitalised kind of a field.
struct CanonicalModelField {
  std::string table;
  std::string name;
  std::string type;

  bool operator==(const CanonicalModelField&) const = default;
};

struct FieldResolverOptions {
  /// Whether field checks consult the model.
  bool validate_against_model = true;
  /// Whether a missing or broken model makes `validate_field` raise
  /// `ModelLoadError` (else every field counts as valid).
  bool strict = true;
  /// No model file outside it is read; the parent of the report folder when
  /// absent.
  std::optional<std::filesystem::path> allowed_root{};
  std::shared_ptr<ModelDefinitionCache> cache{};
  /// The Desktop, engine and service sources of model loading;
  /// `ModelSources::defaults()` when null.
  std::shared_ptr<const ModelSources> sources{};

  /// Loads the report's model; `SemanticModel::from_report_dir` when empty.
  /// Callers that already hold the model hand it in here.
  std::function<std::shared_ptr<SemanticModel>(const std::filesystem::path& report_dir,
                                               const ModelLoadOptions& options)>
      model_loader{};
  /// Reads only the report's extension measures into an otherwise empty
  /// model; `SemanticModel::_load_extension_measures` when empty.
  std::function<std::shared_ptr<SemanticModel>(const std::filesystem::path& report_dir)> extension_loader{};
};

/// The hierarchy levels' names of a schema entry in order (levels without a
/// name skipped); nullopt for an entry that is not a hierarchy.
std::optional<std::vector<std::string>> _level_names(const Json& field);

class FieldResolver {
public:
  /// Qualified name ("Table.Measure") to {"entity", "name", "dataType",
  /// "formatString", "expression", "dataCategory"}, in file order.
  using ExtensionMeasureMap = core::InsertionMap<Json>;

  /// Loads nothing.
  explicit FieldResolver(std::filesystem::path report_dir, FieldResolverOptions options = {});

  /// The report folder as given.
  std::filesystem::path report_dir;
  /// Absolute, with links resolved.
  std::filesystem::path allowed_root;

  // ---- model access ------------------------------------------------------------

  /// The model definition (a fresh copy), or an empty object when no model is
  /// loaded. Loads the model on first use.
  Json _load_model_schema();
  Json model_schema() { return _load_model_schema(); }
  ModelLoadStatus model_load_status();
  std::optional<std::string> model_load_error();
  std::optional<ModelLoadDiagnostic> model_load_diagnostic();

  /// The schema's table names in code-point order.
  std::vector<std::string> get_model_tables();
  /// The entries of the table of exactly that name, or an empty list.
  std::vector<Json> get_table_fields(std::string_view table_name);

  // ---- extension measures -----------------------------------------------------------

  const ExtensionMeasureMap& _load_extension_measures();
  static ExtensionMeasureMap _extension_measure_payloads(SemanticModel& model);
  /// The payload of the extension measure `entity`.`property`, matched
  /// exactly first, else without regard to case (first in file order).
  std::optional<Json> _extension_lookup(std::string_view entity, std::string_view property);
  bool is_extension_measure(std::string_view entity, std::string_view property);
  /// Qualified names in code-point order.
  std::vector<std::string> get_extension_measures();

  // ---- lookups and validation -----------------------------------------------------------

  static std::optional<std::string> _canonical_table(std::string_view entity, const Json& schema);
  static std::optional<std::pair<std::string, Json>> _canonical_model_field_entry(std::string_view entity,
                                                                           std::string_view property,
                                                                           const Json& schema);
  static std::optional<CanonicalModelField> _canonical_model_field(std::string_view entity, std::string_view property,
                                                            const Json& schema);

  /// Whether `entity`.`property` exists and what it is. Raises ModelLoadError
  /// when strict and the model is missing or failed to load.
  FieldValidation validate_field(std::string_view entity, std::string_view property);

  /// The first candidate equal to `target` apart from case alone; else those
  /// that start with it, then those that contain it, at most `max_results`.
  static std::vector<std::string> suggest_similar(std::string_view target, const std::vector<std::string>& candidates,
                                                  std::size_t max_results = 5);

  // ---- references ----------------------------------------------------------------------

  /// (table, field). Splits at the first dot unless the known table names
  /// prove a longer table. ValueError for a reference without a dot.
  std::pair<std::string, std::string> parse_field_reference(std::string_view field_ref);

  /// The one field that model or extension metadata proves for the
  /// reference, or nullopt; FieldValidationError when several are proven.
  std::optional<FieldInfo> resolve_field_reference_from_metadata(std::string_view field_ref);

  /// The field of a reference, leniently: an unavailable model counts as
  /// valid when not strict. nullopt for a reference without a dot. Raises
  /// FieldValidationError (missing field, contradicting hint) and
  /// ModelLoadError.
  std::optional<FieldInfo> resolve_field(std::string_view field_ref,
                                         const std::optional<std::string>& field_type = std::nullopt,
                                         const std::optional<std::vector<std::string>>& allowed_types = std::nullopt,
                                         bool raise_on_invalid = true);

  std::pair<std::string, std::string> _canonical_parsed_field(std::string_view entity, std::string_view property);
  bool _field_exists(std::string_view entity, std::string_view property);
  std::set<std::string> _get_known_table_names();

private:
  SemanticModel& loaded_model();

  FieldResolverOptions options_;
  std::optional<ExtensionMeasureMap> extension_measures_;
  std::shared_ptr<SemanticModel> semantic_model_;
};

}  // namespace ravok_object_model::model
