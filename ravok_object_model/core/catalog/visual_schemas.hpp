#pragma once
// Flattened schemas: one small JSON file per visual type and per report entity
// listing each formatting container and its properties (type, allowed values,
// range, description) with every reference already resolved. This module
// holds their text form, the two class-level readers (per-user regenerated
// files before the packaged ones), the theme layer remapping and the
// stateless check of one value against one property record.
//
// Lookups hand out the cached records themselves through shared handles: a
// change made through a handle is seen by later lookups until the loader's
// clear_cache, and a handle stays valid after it.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

struct LiteralExpression;
struct MeasureExpression;
struct ThemeColorExpression;
struct RawExpression;
struct DynamicText;
struct FillRuleExpression;
struct ConditionalExpression;
struct Color;

// ---- file format ---------------------------------------------------------------

/// The report entities that have flattened files, in their fixed order. Their
/// stems never name visual types.
inline constexpr std::array<std::string_view, 5> ENTITY_TYPES = {"page", "report", "theme", "filter_config",
                                                                  "bookmark_config"};
bool is_entity_type(std::string_view name) noexcept;

/// The text form of a value in flattened files and messages: a string as
/// itself, an integer in decimal, another number in its shortest round-trip
/// form with a fraction or exponent, true/false/null as True/False/None;
/// lists and objects in their literal form.
std::string schema_value_text(const Json& value);

/// The exact text of a flattened file: ASCII only (every character outside
/// space..tilde escaped, lower-case hex), indent 2, LF line ends, keys in held
/// order, no line feed after the final brace.
std::string dumps_flattened_schema(const Json& record);

/// Writes a flattened file in that text form through a temporary file and one
/// rename, creating missing folders; a failure leaves any old file whole.
void write_flattened_schema(const std::filesystem::path& path, const Json& record);

// ---- folders -------------------------------------------------------------------------

/// The packaged flattened folder: "schemas/flattened" in the packaged data
/// folder. Fixed at first use.
const std::filesystem::path& flattened_schemas_dir();
/// The packaged description overrides file "schemas/description_overrides.json".
const std::filesystem::path& description_overrides_path();
/// The per-user flattened folder ("flattened" in the per-user schema cache),
/// asked afresh at every call; never created here.
std::filesystem::path _persistent_flattened_dir();
/// The per-user file when it exists (only existence is tested), else the
/// packaged one, whether or not that exists.
std::filesystem::path _resolve_flattened_schema_path(std::string_view file_name);
/// The packaged folder, then the per-user one unless it is the same path.
std::vector<std::filesystem::path> _iter_flattened_dirs();
/// The description overrides (container.property -> text), read once per
/// process; an empty object when the file does not exist. A read failure
/// keeps nothing and raises the reader's error.
const Json& _load_description_overrides();

// ---- visual schemas -----------------------------------------------------------------

/// Shared handle to a cached record (or a fresh object where nothing is cached).
using SchemaRef = std::shared_ptr<Json>;
using ConstSchemaRef = std::shared_ptr<const Json>;

/// Class-level reader of the flattened visual schemas. Missing types,
/// containers and properties give empty results; only a file that exists and
/// cannot be read or parsed raises (the reader's error, nothing cached).
class SchemaLoader {
public:
  SchemaLoader() = delete;

  /// The parsed file of the type, or the empty schema record {"name": type,
  /// "properties": {}} (also for an id holding "/", "\\" or ":", which names
  /// no file). Misses are remembered until clear_cache.
  static SchemaRef get_visual_schema(std::string_view visual_type);
  /// The container record, or a new empty object.
  static SchemaRef get_container_schema(std::string_view visual_type, std::string_view container);
  /// Property name -> record under the container's "items" > "properties",
  /// after the description fill-in. Where the capability overrides add enum
  /// members the file lacks, a corrected copy is returned (never cached).
  static SchemaRef get_container_properties(std::string_view visual_type, std::string_view container);
  /// The property's record from get_container_properties, or a new empty object.
  static SchemaRef get_property_schema(std::string_view visual_type, std::string_view container,
                                       std::string_view property);
  static std::vector<std::string> list_containers(std::string_view visual_type);
  static std::vector<std::string> list_properties(std::string_view visual_type, std::string_view container);
  static bool has_container(std::string_view visual_type, std::string_view container);
  static bool has_property(std::string_view visual_type, std::string_view container, std::string_view property);
  /// Stems of the "*.json" files of both folders (packaged first, in file
  /// system order; entity files left out; each name once). Not cached.
  static std::vector<std::string> get_available_visual_types();
  /// Sorted ids whose schema has the container; cached per container.
  static std::shared_ptr<const std::vector<std::string>> visual_types_with_container(std::string_view container);
  /// Empties the type, theme-map and container-support caches. Keeps the
  /// description overrides and the entity loader's cache.
  static void clear_cache();
  /// Fills empty descriptions of `properties` (in place) from the overrides
  /// keyed "<container>.<property>"; returns the same map.
  static Json& _apply_description_overrides(std::string_view container, Json& properties);

  /// Theme name -> schema name renames ("style" -> "dividerLineStyle") that
  /// apply to the type's container; cached per pair.
  static ConstSchemaRef get_theme_property_map(std::string_view visual_type, std::string_view container);
  /// Renames the theme names of every card's entries to the schema's; in
  /// place, returns `layer`.
  static Json& remap_theme_layer(std::string_view visual_type, Json& layer);
  /// Removes the "*" card and spreads its properties over the first entry of
  /// each container card whose schema defines them; in place, returns `layer`.
  static Json& expand_wildcard_card(std::string_view visual_type, Json& layer);

  /// Clears every cache, the loaded overrides and the fixed packaged
  /// locations, so a test can point the loader at other folders.
  static void _reset_for_testing();
};

// ---- entity schemas ---------------------------------------------------------------------

/// Class-level reader of the five entity files, from the same folders and
/// with the same precedence as SchemaLoader, with a cache of its own. Only the
/// names of ENTITY_TYPES reach the file system; any other name gives the empty
/// schema record. Applies no description fill-in and no enum corrections.
class EntitySchemaLoader {
public:
  EntitySchemaLoader() = delete;

  static SchemaRef get_entity_schema(std::string_view entity_type);
  static SchemaRef get_container_schema(std::string_view entity_type, std::string_view container);
  static SchemaRef get_container_properties(std::string_view entity_type, std::string_view container);
  static std::vector<std::string> list_containers(std::string_view entity_type);
  static bool has_container(std::string_view entity_type, std::string_view container);
  /// The entity types whose file exists now, in the fixed order.
  static std::vector<std::string> get_available_entity_types();
  static void clear_cache();
};

// ---- property value validation ---------------------------------------------------------

/// A typed formatting value as the validator sees it.
struct TypedValueInfo {
  /// The type's own name ("Color", "MeasureExpression"), used in messages.
  std::string type_name;
  /// A measure reference, or a colour or dynamic text wrapping one.
  bool measure_driven = false;
  /// How the value is shown inside an enum message; the type name when empty.
  std::string text;
};

/// A value under check: any JSON value, or a typed formatting value.
class PropertyValue {
public:
  PropertyValue(Json value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Json> && !std::is_same_v<std::remove_cvref_t<T>, PropertyValue> &&
             !std::is_same_v<std::remove_cvref_t<T>, TypedValueInfo> && std::is_constructible_v<Json, T>)
  PropertyValue(T&& value) : value_(Json(std::forward<T>(value))) {}  // NOLINT
  PropertyValue(TypedValueInfo typed) : value_(std::move(typed)) {}  // NOLINT
  /// The typed formatting values, named by their type. A measure, and a
  /// colour or dynamic text wrapping one, are measure-driven.
  PropertyValue(const LiteralExpression& value);      // NOLINT
  PropertyValue(const MeasureExpression& value);      // NOLINT
  PropertyValue(const ThemeColorExpression& value);   // NOLINT
  PropertyValue(const RawExpression& value);          // NOLINT
  PropertyValue(const FillRuleExpression& value);     // NOLINT
  PropertyValue(const ConditionalExpression& value);  // NOLINT
  PropertyValue(const DynamicText& value);            // NOLINT
  PropertyValue(const Color& value);                  // NOLINT

  /// The JSON value, or nullptr for a typed value.
  const Json* json() const noexcept { return std::get_if<Json>(&value_); }
  const TypedValueInfo* typed() const noexcept { return std::get_if<TypedValueInfo>(&value_); }

private:
  std::variant<Json, TypedValueInfo> value_;
};

/// Outcome of a check: `error` is present exactly when `valid` is false.
struct PropertyCheck {
  bool valid = true;
  std::optional<std::string> error;
  friend bool operator==(const PropertyCheck&, const PropertyCheck&) = default;
};

/// Stateless check of one value against one flattened property record. A bad
/// value never raises; a malformed record (an enum entry that is no object or
/// lacks "value", a "range" that is no object, a bound that is no number)
/// raises TypeError or KeyError.
class PropertyValidator {
public:
  PropertyValidator() = delete;

  /// Empty record: pass. Measure-driven value: pass. Then type, range and
  /// enum steps; the first failure is returned.
  static PropertyCheck validate(const PropertyValue& value, const Json& schema);
  static PropertyCheck _validate_type(const PropertyValue& value, const Json& expected_type);
  static PropertyCheck _validate_range(const PropertyValue& value, const Json& range_def);
  static PropertyCheck _validate_enum(const PropertyValue& value, const Json& enum_values);
  /// false, the range minimum or 0, the first enum value or "", or null, by
  /// the record's "type" (absent counts as "string").
  static Json get_default(const Json& schema);
  /// {"type", "min", "max", "values", "description"} as far as the record
  /// has them; "type" is "unknown" when missing.
  static Json format_property_info(const Json& schema);
};

}  // namespace ravok_object_model::core
