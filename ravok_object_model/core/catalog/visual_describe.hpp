#pragma once
// The one read-only describer behind every discovery view of visual and
// entity types. For a built-in visual type the core visual catalog decides
// which objects, container objects, properties and allowed values exist (the
// same catalog that gates writes); the flattened schema only adds ranges,
// descriptions and allowed values the catalog lacks. Entity types (page,
// report, theme, filter and bookmark configurations) are described from their
// entity schemas alone. Every result is a new JSON object; nothing is cached.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core::visual_describe {

/// A type name resolved for description: `redirected` is true when an alias
/// or other spelling led to a different catalog id.
struct ResolvedType {
  std::string id;
  bool redirected = false;
  friend bool operator==(const ResolvedType&, const ResolvedType&) = default;
};

/// The canonical id when the catalog has it, else the name unchanged.
ResolvedType resolve_type(std::string_view type_name);

/// {"visual_types", "entity_types", "catalog_only", "catalog_version"}.
Json list_types();

/// Up to five catalog visual type ids close to a misspelt name.
std::vector<std::string> suggest_types(std::string_view name);

/// The container names a type accepts, sorted; empty for an unknown type.
std::vector<std::string> valid_containers(std::string_view type_name);

/// One container's property rows, or nullopt for an unknown type or container.
std::optional<Json> describe_container(std::string_view type_name, std::string_view container);

/// The type summary, or nullopt for an unknown type.
std::optional<Json> describe_type(std::string_view type_name);

/// The summary with every object's property rows, or nullopt.
std::optional<Json> describe_type_full(std::string_view type_name);

/// The property row of one catalog property of a visual container.
Json _merge_row(std::string_view visual_type, std::string_view container, std::string_view prop,
                bool is_container_object, const Json& flattened_properties);

}  // namespace ravok_object_model::core::visual_describe
