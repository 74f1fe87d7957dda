#pragma once
// Where a report's semantic model lives, and how a TMDL model becomes
// `model_schema` (see tmdl_parser.hpp): from a local model folder or from a
// model definition fetched from the service. Every path built from report
// data is held inside a boundary folder: a path that resolves outside raises
// ValueError "<label> must stay inside <resolved root>: <path>".

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/model/tmdl_parser.hpp"

namespace ravok_object_model::model {

/// A map from "Table.Name" style keys to text.
using LookupMap = std::map<std::string, std::string, std::less<>>;

/// The report folder's semantic-model folder, or nullopt. With a
/// `definition.pbir`, only its "datasetReference"."byPath"."path" decides
/// (relative to the report folder); without one, `<Name>.SemanticModel`
/// beside `<Name>.Report`, else the first `*.SemanticModel` folder beside the
/// report folder in name order. The boundary defaults to the report folder's
/// parent (labels "definition_pbir", "semantic_model_path"). A pbir that is
/// not a JSON object raises TypeError; read failures pass through.
std::optional<std::filesystem::path> get_semantic_model_path(
    const std::filesystem::path& report_dir,
    const std::optional<std::filesystem::path>& allowed_root = std::nullopt);

/// `model_schema` of the `*.tmdl` files in `definition/tables` (name order;
/// empty when the folder is missing). A table declared by two files keeps its
/// first position and the later file's fields. The boundary defaults to the
/// model folder (labels "semantic_model_path", "tables_dir", "table_file").
/// A file without a table declaration raises TmdlParseError "Could not parse
/// TMDL table file '<file name>'"; bytes that are not UTF-8 raise
/// UnicodeDecodeError; OS failures pass through. A byte-order mark is not
/// removed.
Json parse_tmdl_model(const std::filesystem::path& semantic_model_dir,
                      const std::optional<std::filesystem::path>& allowed_root = std::nullopt);

/// `model_schema` of the "definition/tables/" parts of a service model
/// definition ({"parts": [{"path", "payload", "payloadType"}]}). Payload
/// types "InlineBase64" and "DecodeBase64" hold strict base64 of UTF-8 text;
/// any other payload is the text itself. A wrong shape raises TypeError, a
/// bad encoding ValueError "Invalid encoded TMDL payload for '<path>'" (with
/// the decoding failure as cause), an empty or unparsable table part
/// TmdlParseError.
Json parse_tmdl_from_fab_definition(const Json& definition);

/// "Table.Column" -> "Table.SortColumn" for columns with a sort-by column.
LookupMap get_sort_column_map(const Json& model_schema);
/// "Table.Measure" -> format string for measures with one.
LookupMap get_format_string_map(const Json& model_schema);
/// Case-folded "table.hierarchy.level" -> the level's column (stored case).
/// Callers fold their own key with `core::casefold` before the lookup.
LookupMap get_hierarchy_level_column_map(const Json& model_schema);

/// True when the local model has the table and the table has a column,
/// measure or hierarchy of that name, both compared lower-cased.
bool validate_field_in_tmdl(const std::filesystem::path& semantic_model_dir, std::string_view table,
                            std::string_view field);

}  // namespace ravok_object_model::model
