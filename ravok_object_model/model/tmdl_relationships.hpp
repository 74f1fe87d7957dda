#pragma once
// The relationships of a TMDL model, read from `definition/relationships.tmdl`
// into plain records: {"id", "from_table", "from_column", "to_table",
// "to_column", "is_active", "to_cardinality"} in that order. Only the header
// id, the two column references, `isActive` and `toCardinality` are read.

#include <filesystem>
#include <optional>
#include <string_view>

#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

/// Category of the warnings of the relationships file reader.
extern const core::WarningCategory TmdlParserWarning;

/// The relationship records of a relationships file's text, in header order.
/// A header is "relationship <id>" alone on its line, the id made of ASCII
/// letters, digits, underscores and hyphens (a GUID, or Desktop's
/// "AutoDetected_<guid>"); its block runs to the next header. A block without a
/// readable "fromColumn:" or "toColumn:" line is skipped. `is_active` is false
/// only for `isActive: false` in any case; `to_cardinality` is the
/// lower-cased `toCardinality` word, "one" when absent. Never throws for
/// content.
Json parse_relationships(std::string_view tmdl_content);

/// The records of `<semantic_model_dir>/definition/relationships.tmdl`; an
/// empty list when the file is missing. A file that cannot be read or decoded
/// gives an empty list and a TmdlParserWarning ("Failed to decode
/// relationships.tmdl: ...", "Failed to read relationships.tmdl: ...",
/// "Unexpected error parsing relationships.tmdl: ..."). Only the boundary
/// tests raise: ValueError labelled "semantic_model_path" or
/// "relationships_path"; the boundary defaults to the model folder.
Json parse_tmdl_relationships(const std::filesystem::path& semantic_model_dir,
                              const std::optional<std::filesystem::path>& allowed_root = std::nullopt);

}  // namespace ravok_object_model::model
