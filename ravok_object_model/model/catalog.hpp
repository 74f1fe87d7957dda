#pragma once
// The records the semantic-model catalogue is made of: one model field
// (`FieldInfo`), one table (`Table`) and how loading the model ended
// (`ModelLoadStatus`, `ModelLoadDiagnostic`). `FieldInfo` also writes the
// report JSON that binds a field to a visual: the field expression and the
// query-state projection.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/insertion_map.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

/// A field reference ending in this names a hierarchy or one of its levels.
inline constexpr std::string_view kHierarchySuffix = ".Hierarchy";

/// The kinds a model field may have, as `FieldInfo::field_type` holds them.
inline constexpr std::string_view kColumn = "Column";
inline constexpr std::string_view kMeasure = "Measure";
inline constexpr std::string_view kHierarchy = "Hierarchy";

/// One column, measure or hierarchy of the model, or one level of a
/// hierarchy (`field_type` "Hierarchy" with `level` set). For a hierarchy or
/// a level, `name` is the hierarchy's name.
struct FieldInfo {
  std::string name;
  std::string table;
  std::string field_type;  // "Column", "Measure" or "Hierarchy"
  std::optional<std::string> data_type{};
  std::optional<std::string> format_string{};
  std::optional<std::string> expression{};
  std::optional<std::string> description{};
  bool is_extension = false;
  std::optional<std::string> data_category{};
  std::optional<std::string> sort_by_column{};
  std::optional<std::vector<std::string>> levels{};
  std::optional<std::string> level{};

  bool operator==(const FieldInfo&) const = default;

  // Aliases in the field resolver's vocabulary.
  const std::string& entity() const noexcept { return table; }
  const std::string& property_name() const noexcept { return name; }
  /// "Table.Name".
  std::string qualified_name() const { return table + "." + name; }
  std::string full_name() const { return qualified_name(); }
  /// Deprecated alias of `property_name`; warns on every read, attributed to
  /// the caller.
  const std::string& property(core::source_location where = core::source_location::current()) const;

  /// Reads a field or accessor by its name as JSON (absent texts as null):
  /// the attribute-style access of scripts. "property" warns as above; any
  /// other unknown name raises AttributeError "'FieldInfo' object has no
  /// attribute '<name>'".
  Json get_attribute(std::string_view attribute,
                     core::source_location where = core::source_location::current()) const;

  /// "FieldInfo(name='Revenue', table='Sales', ...)", every field in order.
  std::string to_string() const;

  /// {"name", "table", "field_type", "qualified_name"}, then "data_type",
  /// "format_string", "expression" when non-empty, "is_extension": true when
  /// set.
  Json to_dict() const;

  /// The field expression of a visual binding: {"Column"|"Measure":
  /// {"Expression": {"SourceRef": {"Entity", ["Schema": "extension"]}},
  /// "Property"}}; a hierarchy level gives `hierarchy_level_expression`. A
  /// whole hierarchy raises ValueError.
  Json to_expression() const;

  /// {"HierarchyLevel": {"Expression": {"Hierarchy": {"Expression":
  /// {"SourceRef": {"Entity"}}, "Hierarchy"}}, "Level"}}.
  Json hierarchy_level_expression(std::string_view level_name) const;

  /// One single-level record per level of a hierarchy; empty for other kinds.
  std::vector<FieldInfo> hierarchy_level_field_infos() const;

  /// {"field", "queryRef", "nativeQueryRef"[, "active"]}; "active" only when
  /// given. A whole hierarchy raises the ValueError of `to_expression`.
  Json to_projection(std::optional<bool> active = std::nullopt) const;
};

/// Values for the `FieldInfo` fields that an `add_*` operation of `Table`
/// does not take itself. The operation's own parameters win over these.
struct FieldAttributes {
  std::optional<std::string> data_type{};
  std::optional<std::string> format_string{};
  std::optional<std::string> expression{};
  std::optional<std::string> description{};
  std::optional<bool> is_extension{};
  std::optional<std::string> data_category{};
  std::optional<std::string> sort_by_column{};
  std::optional<std::vector<std::string>> levels{};
  std::optional<std::string> level{};
};

/// The fields of one model table, by kind. Each kind keeps insertion order
/// and exact, case-sensitive names; one name may be both a column and a
/// measure.
class Table {
public:
  using FieldMap = core::InsertionMap<FieldInfo>;

  explicit Table(std::string name) : name(std::move(name)) {}

  std::string name;

  std::vector<FieldInfo> columns() const;
  std::vector<FieldInfo> measures() const;
  std::vector<FieldInfo> hierarchies() const;
  /// Columns, then measures, then hierarchies.
  std::vector<FieldInfo> fields() const;
  std::vector<std::string> column_names() const;
  std::vector<std::string> measure_names() const;

  /// The column, else the measure, else the hierarchy of that exact name;
  /// nullptr when none. The pointer is valid until the table changes.
  const FieldInfo* get(std::string_view field_name) const;
  bool contains(std::string_view field_name) const;
  /// Columns + measures + hierarchies.
  std::size_t size() const noexcept;
  /// "Table('Sales', columns=2, measures=1)"; hierarchies are not counted.
  std::string to_string() const;

  const FieldInfo& add_column(std::string field_name, std::optional<std::string> data_type = std::nullopt,
                              std::optional<std::string> sort_by_column = std::nullopt,
                              const FieldAttributes& more = {});
  const FieldInfo& add_measure(std::string field_name, std::optional<std::string> format_string = std::nullopt,
                               bool is_extension = false, const FieldAttributes& more = {});
  const FieldInfo& add_hierarchy(std::string field_name,
                                 std::optional<std::vector<std::string>> levels = std::nullopt,
                                 const FieldAttributes& more = {});

  const FieldMap& column_map() const noexcept { return columns_; }
  const FieldMap& measure_map() const noexcept { return measures_; }
  const FieldMap& hierarchy_map() const noexcept { return hierarchies_; }

  bool operator==(const Table&) const = default;

private:
  FieldMap columns_;
  FieldMap measures_;
  FieldMap hierarchies_;
};

/// The model's load state; the value text is what text forms and JSON show.
enum class ModelLoadStatus : std::uint8_t { NOT_LOADED, LOADED, NO_MODEL, LOAD_FAILED };

/// "not_loaded", "loaded", "no_model", "load_failed".
std::string_view value(ModelLoadStatus status) noexcept;

/// The typed detail of a no-model or failed load. `message` is the model's
/// load error; `cause` the failure that made the load fail, when there was
/// one.
struct ModelLoadDiagnostic {
  std::string message;
  std::exception_ptr cause{};

  /// The cause's text, or nullopt without a cause.
  std::optional<std::string> cause_text() const;

  bool operator==(const ModelLoadDiagnostic& other) const {
    return message == other.message && cause == other.cause;
  }
};

}  // namespace ravok_object_model::model
