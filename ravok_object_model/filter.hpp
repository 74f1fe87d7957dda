#pragma once
// The filter entity: one entry of a "filterConfig.filters" array of
// report.json, page.json or visual.json, edited in place.
//
// An attached filter holds its owner (any change-tracked entity with a JSON
// document) and a locator into the owner's "filters" array (the entry's name,
// else its position), and resolves the entry on every access, so it never
// keeps a reference into a document that may have moved. A detached filter
// (made by a factory) owns its entry until an owner adopts it; a detached
// filter that is saved reads its parent file and from then on lives inside
// that document.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {

/// The container name of the filter's shell view.
inline constexpr std::string_view FILTER_SHELL_CONTAINER = "shell";

/// The literal text of a condition value: "null", "true"/"false", 2021L,
/// 1000.0D, 1e+16D, and any text between single quotes with inner quotes
/// doubled ('O''Brien'). A container is written through its plain text form.
std::string _format_filter_value(const Json& value);

/// "Column", "Measure" or "Hierarchy" for those texts and for the kinds 1 and
/// 2; `default_kind` for everything else (0 included).
std::string _normalize_field_kind(const FieldKind& kind, std::string_view default_kind = "Column");

/// A From entry {"Name", "Entity", "Schema" when non-empty, "Type": 0}.
Json _query_from_entry(std::string_view name, const Field& field);

/// {kind: {"Expression": {"SourceRef": source_ref}, "Property"|"Hierarchy": property}}
/// where kind is "Measure", "Hierarchy" or otherwise "Column".
Json _field_expression(const Field& field, const Json& source_ref, std::string_view kind);

/// Checks that the field exists in the semantic model of `report_dir` and
/// gives the kind the model reports ("Column", "Measure") or none.
/// FieldValidationError "Field '<Table>.<Field>' not found in model" with
/// the model's suggestions when it does not; ModelLoadError passes through.
std::optional<std::string> _validate_field_against_model(
    const Field& field, const std::filesystem::path& report_dir,
    const std::optional<std::filesystem::path>& filesystem_boundary = std::nullopt);

/// The "filterConfig.filters" array of an owner's document (report.json,
/// page.json); nullptr when either level is missing or of another kind.
const Json* _stored_filters(const Json& document);
Json* _stored_filters(Json& document);
/// The position of the first stored entry whose "name" is `filter_name`.
std::optional<std::size_t> _find_filter_entry(const Json& document, std::string_view filter_name);
/// Removes stored entry `index`; an emptied "filters" goes, and then an
/// emptied "filterConfig".
void _erase_filter_entry(Json& document, std::size_t index);

/// The options every kind-specific factory shares.
struct FilterFactoryOptions {
  bool hidden = false;
  bool locked = false;
  std::optional<std::string> display_name = std::nullopt;
  Json ordinal = 0;
  /// The report whose semantic model the fields are checked against.
  std::optional<std::filesystem::path> report_dir = std::nullopt;
  /// The folder the model check may not leave.
  std::optional<std::filesystem::path> filesystem_boundary = std::nullopt;
};

/// The options of the generic factory.
struct FilterCreateOptions {
  std::string filter_type = "Advanced";
  std::optional<std::vector<Json>> values = std::nullopt;
  bool hidden = false;
  bool locked = false;
  std::optional<std::string> display_name = std::nullopt;
};

/// The options of a filter save; `validate` is deprecated and wins when given.
struct FilterSaveOptions {
  std::optional<ValidationModeInput> validation_mode = std::nullopt;
  std::optional<bool> validate = std::nullopt;
};

/// A filter type as callers give it: a member or a text.
using FilterTypeInput = std::variant<FilterType, std::string>;

class Filter final : public core::DirtyTracker {
  struct Key {};

public:
  /// A detached filter owning `filter_json`; `parent_json`, when given, is
  /// the document the entry is saved into.
  Filter(Key, Json filter_json, std::filesystem::path parent_path, std::optional<Json> parent_json);
  /// A filter over entry `index` of the owner's "filterConfig.filters".
  Filter(Key, const std::shared_ptr<core::DirtyTracker>& owner, std::filesystem::path parent_path, std::size_t index);

  /// A detached filter (no owner).
  static std::shared_ptr<Filter> create_detached(Json filter_json, std::filesystem::path parent_path,
                                                 std::optional<Json> parent_json = std::nullopt);
  /// A live wrapper of entry `index` of the owner's filters; the owner's
  /// document is its `_json_document()`, else its `_data_document()`.
  static std::shared_ptr<Filter> over_owner_entry(const std::shared_ptr<core::DirtyTracker>& owner,
                                                  std::filesystem::path parent_path, std::size_t index);

  /// Adoption by an owner: appends the entry to the owner's
  /// "filterConfig.filters" (created when missing), makes the owner the
  /// parent and `parent_path` the filter's file. TypeError, with nothing
  /// changed, when the owner's "filterConfig" or "filters" has another kind.
  void _adopt(const std::shared_ptr<core::DirtyTracker>& owner, std::filesystem::path parent_path);

  std::string class_name() const override { return "Filter"; }
  /// name, filter_type, display_name, is_hidden, is_locked, ordinal, field,
  /// values; the last three writable ones take JSON.
  std::span<const core::AttributeDef> attribute_table() const override;
  /// A member by name (the table, then `shell`); AttributeError
  /// "'Filter' has no attribute '<name>'" for any other name.
  core::AttributeValue getattr(std::string_view name);

  // ---- the entry ------------------------------------------------------------

  /// The filter entry. RuntimeError when the owner is gone or no longer
  /// holds the entry.
  Json& _json();
  const Json& _json() const { return const_cast<Filter*>(this)->_json(); }
  /// The owner's document (attached), the document read by a save
  /// (detached), or nullptr.
  Json* _parent_json();
  const std::filesystem::path& _path() const noexcept { return path_; }
  void _set_path(std::filesystem::path path) { path_ = std::move(path); }

  // ---- shell and accessors --------------------------------------------------

  /// The schema-driven view of the entry's own members, made once.
  core::DirectSchemaDrivenComponent& shell();

  /// The shell's name, or the empty text.
  std::string name() const override;
  FilterType filter_type();
  void set_filter_type(const FilterTypeInput& filter_type);
  bool is_hidden();
  void set_is_hidden(bool value);
  bool is_locked();
  void set_is_locked(bool value);
  std::optional<std::string> display_name();
  /// An empty text or none removes "displayName" (recording "displayName").
  void set_display_name(const std::optional<std::string>& value);
  /// A new Field from "field", or none when the entry has no "field".
  std::optional<Field> field() const;
  /// The literal values of the conditions that carry "Values" directly.
  std::vector<Json> values() const;
  /// The "Where" array of the entry's query itself, or an empty array.
  Json where_clauses() const;
  /// {"displayName", "hidden", "locked", "ordinal"}.
  Json display_settings();
  /// The integer form of "ordinal"; 0 when missing.
  std::int64_t ordinal() const;
  /// Stores the value unchanged.
  void set_ordinal(const Json& value);
  /// Empties an existing "Where"; nothing otherwise.
  void clear();
  void hide() { set_is_hidden(true); }
  void show() { set_is_hidden(false); }
  void lock() { set_is_locked(true); }
  void unlock() { set_is_locked(false); }

  /// One literal text back to its value (texts, integers, floats, booleans).
  static Json _parse_literal_value(const Json& value);

  // ---- where clauses and names ----------------------------------------------

  /// Replaces every Where clause by one `operator_name` clause over alias "d".
  void set_where_clause(std::string_view operator_name, std::span<const Json> values);
  void set_values(std::span<const Json> values) { set_where_clause("In", values); }
  /// Name, display name, "Table.Field" or the field name, exactly.
  static bool match_by_name(Filter& filter_obj, std::string_view name);
  /// Filter('Sales.Region', type='FilterType.CATEGORICAL')
  std::string repr();
  /// The name.
  std::string str() const { return name(); }

  // ---- factories -------------------------------------------------------------

  static std::shared_ptr<Filter> create(const Field& field, const FilterCreateOptions& options = {});
  static std::shared_ptr<Filter> create_basic(const Field& field, std::span<const Json> values,
                                              const FilterFactoryOptions& options = {});
  static std::shared_ptr<Filter> create_advanced(const Field& field, std::string_view operator_name,
                                                 std::optional<std::vector<Json>> values = std::nullopt,
                                                 const FilterFactoryOptions& options = {});
  /// `n` must be a JSON integer above 0 (a boolean is none).
  static std::shared_ptr<Filter> create_topn(const Field& field, const Json& n, const Field& by_field,
                                             std::string_view direction = "Top",
                                             const FilterFactoryOptions& options = {});
  static std::shared_ptr<Filter> create_relative_date(const Field& field, std::string_view period,
                                                      const FilterFactoryOptions& options = {});

  // ---- saving -----------------------------------------------------------------

  /// Puts the entry into the parent document, validates it under the mode
  /// and writes the parent file atomically; marks the filter clean.
  void save(const FilterSaveOptions& options = {});
  void _save_with_validation(ValidationMode validation_mode);

  // ---- tracker services --------------------------------------------------------

  void mark_dirty(std::optional<std::string_view> field = std::nullopt) override;
  Json* _json_document() override { return &_json(); }

protected:
  std::optional<core::AttributeValue> _dynamic_attribute(std::string_view name) override;

private:
  enum class Storage { Own, OwnDocument, Owner };

  Json* owner_document() const;
  Json& locate_in(Json& document);
  void remember_locator(const Json& entry, std::size_t index);
  core::FormattingValue shell_get(std::string_view property);
  void shell_set(std::string_view property, const Json& value);

  Storage storage_;
  Json own_entry_;
  std::optional<Json> own_parent_json_;
  std::optional<std::string> locator_name_;
  std::size_t locator_index_ = 0;
  std::filesystem::path path_;
  std::shared_ptr<core::DirectSchemaDrivenComponent> shell_;
};

}  // namespace ravok_object_model
