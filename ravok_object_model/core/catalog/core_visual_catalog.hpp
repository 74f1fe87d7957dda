#pragma once
// The core visual catalog: a read-only view of Microsoft's published catalog
// of the built-in Power BI visuals (pinned version). It names the built-in
// visual type ids, each type's format objects with their properties, the
// container objects that apply to every visual, each property's type key and
// enumeration members, and the interaction states of the selector objects.
// Beside the queries sit the catalog-backed gate for one property write, its
// capability hints and the did-you-mean lists built on the catalog.
//
// The files are read lazily from core_visual_catalog_dir() and kept for the
// life of the process until clear_cache. A missing file, or one whose top
// level is no object, reads as an empty catalog; a file that cannot be read
// or parsed raises the JSON reader's error and is read again next time.
// Unknown names are never errors: each query answers empty, false or absent.
//
// Names clash with the visual type registry's (list_visual_types,
// suggest_visual_types), hence the namespace of their own.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core::core_visual_catalog {

/// The pinned upstream catalog version, quoted in the catalog's messages.
inline constexpr std::string_view CATALOG_VERSION = "0.1.1";
/// The upstream package the data comes from.
inline constexpr std::string_view CATALOG_PACKAGE = "@microsoft/powerbi-core-visual-schema";
/// The top-level key every catalog file carries beside its entries.
inline constexpr std::string_view _METADATA_KEY = "_metadata";
/// Type keys of properties that hold a colour: a solid colour, a gradient.
inline constexpr std::array<std::string_view, 2> COLOR_PROPERTY_TYPES = {"fill", "fillRule"};

/// A handle to cached catalog data (or to a shared empty value). It keeps the
/// data alive after clear_cache; callers only read through it.
using JsonRef = std::shared_ptr<const Json>;
/// (object or container-object name, property name)
using PropertyPair = std::pair<std::string, std::string>;

// ---- loading and cache ------------------------------------------------------

/// The folder the catalog files are read from.
std::filesystem::path catalog_dir();
/// The top-level object of one catalog file; an empty object when nothing
/// exists at the path or the file holds another JSON kind.
Json _load(std::string_view filename);
JsonRef _capabilities_data();
JsonRef _vco_data();
JsonRef _selectors_data();
/// "PROVENANCE.json" whole.
JsonRef catalog_provenance();
/// CATALOG_VERSION; reads no file.
std::string catalog_version();
/// Drops the four files and the colour index, then the visual type
/// registry's validity union (which is built from this catalog).
void clear_cache();

// ---- visual types and format objects -----------------------------------------

/// Every built-in visual type id, sorted by code point.
std::vector<std::string> list_visual_types();
bool has_visual_type(std::string_view visual_type);
/// The stored capability record, or nullptr (also for "_metadata").
JsonRef get_visual_capability(std::string_view visual_type);
/// The record's "objects" map, or an empty object.
JsonRef get_object_definitions(std::string_view visual_type);
std::vector<std::string> list_visual_objects(std::string_view visual_type);
std::vector<std::string> list_object_properties(std::string_view visual_type, std::string_view object_name);

// ---- container objects ------------------------------------------------------------

/// A new object of every container-object definition but "_metadata", in file order.
Json _vco_definitions();
std::vector<std::string> list_vco_names();
bool has_vco(std::string_view name);
std::vector<std::string> list_vco_properties(std::string_view name);

// ---- property lookups, types and colours -------------------------------------------

/// The stored property definition, or nullptr.
JsonRef _property_def(std::string_view visual_type, std::string_view object_name, std::string_view prop_name);
JsonRef _vco_property_def(std::string_view vco_name, std::string_view prop_name);
/// The structural key of the definition's "type" map: the first member whose
/// value is no boolean when there are several, else the first member.
std::optional<std::string> _property_type_key(const Json* prop_def);
std::optional<std::string> get_object_property_type(std::string_view visual_type, std::string_view object_name,
                                                    std::string_view prop_name);
std::optional<std::string> get_vco_property_type(std::string_view vco_name, std::string_view prop_name);
bool is_color_property(std::string_view visual_type, std::string_view object_name, std::string_view prop_name);
bool is_vco_color_property(std::string_view vco_name, std::string_view prop_name);
/// The type's colour pairs, sorted; from an index built for every type at once.
std::vector<PropertyPair> list_color_properties(std::string_view visual_type);
/// The container objects' colour pairs, sorted; computed on every call.
std::vector<PropertyPair> list_vco_color_properties();

// ---- enumerations -----------------------------------------------------------------

/// The "type" > "enumeration" > "allMembers" values that are texts or
/// integers, in file order, duplicates kept.
std::vector<Json> _enum_values(const Json* prop_def);
/// The catalog members followed by the capability overrides' additions; an
/// empty list stays empty.
std::vector<Json> get_object_enum_values(std::string_view visual_type, std::string_view object_name,
                                         std::string_view prop_name);
/// The catalog members, without additions.
std::vector<Json> get_vco_enum_values(std::string_view vco_name, std::string_view prop_name);

// ---- instance selectors --------------------------------------------------------------

std::vector<std::string> list_instance_selector_objects();
/// Sub-object -> array of state texts, for the members whose value is an array.
Json get_instance_selectors(std::string_view object_name);

// ---- describe payloads ------------------------------------------------------------------

/// {"type": key, "enum": [...]}, each only when present.
Json _describe_property(const Json* prop_def);
/// Property name (sorted) -> _describe_property.
Json describe_object(std::string_view visual_type, std::string_view object_name);
Json describe_vco(std::string_view vco_name);
/// {"type", "dataRoles", "objects", "visualContainerObjects"}, or nullopt
/// for a type the catalog lacks.
std::optional<Json> describe_visual_type(std::string_view visual_type);

// ---- close matches, value texts ------------------------------------------------------------

/// The text form of a value: a text as itself, an integer in decimal, a real
/// in its shortest round-trip form ("2.0", "1e+16").
std::string value_text(const Json& value);
/// How a message shows a value: a number as its text form, a text quoted.
std::string value_display(const Json& value);
/// "a, b, c" of the first 10 texts, then ", (+N more)" for the others.
std::string allowed_values_text(const std::vector<std::string>& texts);
/// " Did you mean: a, b?" or "" for no suggestions.
std::string did_you_mean_tail(const std::vector<std::string>& suggestions);

/// At most `n` candidates whose Ratcliff/Obershelp ratio to `typed` is at
/// least 0.6, best first, equal ratios in descending code-point order.
/// Raises ValueError for n below 1.
std::vector<std::string> _suggest(std::string_view typed, const std::vector<std::string>& candidates, int n = 3);
/// Close built-in visual type ids, else those containing the name in any case.
std::vector<std::string> suggest_visual_types(std::string_view name, int n = 5);
/// Close property names of the type's format object, else of the container
/// object of that name; empty when neither exists.
std::vector<std::string> suggest_object_properties(std::string_view visual_type, std::string_view object_name,
                                                   std::string_view typed);

// ---- the write gate ------------------------------------------------------------------------------

/// The message of a write the catalog rejects, or nullopt when it may go on.
/// `value` nullptr is a removal, which always passes. The catalog judges only
/// objects it knows for the type (and container objects for every type).
std::optional<std::string> validate_object_property_write(std::string_view visual_type, std::string_view object_name,
                                                          std::string_view prop_name, const Json* value);
/// The catalog slice behind a failed write: kind "object", "property",
/// "value" or "ok"; nullopt for a type the catalog lacks.
std::optional<Json> capability_hint(std::string_view visual_type, std::string_view object_name,
                                    std::string_view prop_name);

}  // namespace ravok_object_model::core::core_visual_catalog
