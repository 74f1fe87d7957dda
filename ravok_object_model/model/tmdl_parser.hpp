#pragma once
// The TMDL table reader: a line-pattern scan of one table file, not a TMDL
// grammar. Indentation and nesting play no part; every declaration keyword at
// the start of a line counts for the one table the text declares.
//
// `model_schema` is a JSON object from table name to that table's list of
// field records, in the order the producer added the tables. A field record
// is an object whose "type" is "column" (then "name", "dataType",
// "sortByColumn"), "measure" ("name", "formatString", "expression") or
// "hierarchy" ("name", "levels": list of {"name", "column"}). This reader
// writes every key of a kind, null where it found nothing; other producers may
// leave keys out, so readers treat a missing key as null.

#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

/// A table-targeted TMDL definition that cannot be parsed. A value error, no
/// `RavokError`. Where the text is at fault the error carries a note with the
/// line, column and text found there.
RAVOK_DECLARE_EXCEPTION(TmdlParseError, core::ValueError);

/// The table record of one table file: {"name": <table>, "fields": [...]},
/// columns first, then measures, then hierarchies, each in file order; two
/// declarations of one name give two records. Null when the text declares no
/// table. Never throws for any text; bytes that are not UTF-8 are read as
/// U+FFFD.
Json parse_tmdl_content(std::string_view tmdl_content);

/// Where a text without a table declaration goes wrong, for the note of a
/// `TmdlParseError`: "line L, column C: expected a 'table' declaration, found
/// '<first non-blank line>'" (columns count code points from 1), or "line 1,
/// column 1: expected a 'table' declaration, found the end of the text".
std::string describe_missing_table_declaration(std::string_view tmdl_content);

namespace detail {

/// The DAX of a measure from the text after its "=": the declaration line's
/// rest and its continuation lines up to the first property or annotation
/// line, joined with LF, trimmed and unfenced. Nullopt when empty.
std::optional<std::string> extract_measure_expression(std::string_view block);

/// The level records ({"name", "column"}) of one hierarchy block, in order.
Json extract_hierarchy_levels(std::string_view block);

}  // namespace detail

}  // namespace ravok_object_model::model
