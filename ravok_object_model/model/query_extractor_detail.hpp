#pragma once
// Lenient readers of report JSON shared by the query extractor's sources: a
// member that is missing or of another kind reads as empty.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/model/query_extractor.hpp"

namespace ravok_object_model::model::query_detail {

inline const Json& empty_object() {
  static const Json value = Json::object();
  return value;
}

inline const Json& empty_array() {
  static const Json value = Json::array();
  return value;
}

/// The object member `key`, or an empty object.
inline const Json& object_at(const Json& obj, std::string_view key) {
  const Json* value = core::find(obj, key);
  return value != nullptr && value->is_object() ? *value : empty_object();
}

/// The array member `key`, or an empty array.
inline const Json& array_at(const Json& obj, std::string_view key) {
  const Json* value = core::find(obj, key);
  return value != nullptr && value->is_array() ? *value : empty_array();
}

/// The text member `key`, or nullopt.
inline std::optional<std::string> text_opt(const Json& obj, std::string_view key) {
  const Json* value = core::find(obj, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

/// The text member `key`, or the empty text.
inline std::string text_at(const Json& obj, std::string_view key) { return text_opt(obj, key).value_or(""); }

/// "Expression" -> "SourceRef" of a field expression, or an empty object.
inline const Json& source_ref_of(const Json& expr) { return object_at(object_at(expr, "Expression"), "SourceRef"); }

// ---- the text of the query forms ----------------------------------------------------------

inline std::string indent(int spaces, std::string_view text) {
  return std::string(static_cast<std::size_t>(spaces), ' ') + std::string(text);
}

/// An argument list's last line loses its trailing comma before the closing line.
inline void drop_trailing_comma(std::vector<std::string>& lines) {
  if (!lines.empty() && !lines.back().empty() && lines.back().back() == ',') lines.back().pop_back();
}

/// Closes the argument list of a query variable: the last argument loses its
/// comma, the closing line at 8 spaces, an empty line.
inline void close_variable(std::vector<std::string>& lines) {
  drop_trailing_comma(lines);
  lines.push_back(indent(8, ")"));
  lines.emplace_back();
}

/// The row limit of a visual type, `fallback` for a type without one.
inline int row_limit_of(std::string_view visual_type, int fallback) {
  auto it = QueryExtractor::ROW_LIMITS.find(visual_type);
  return it == QueryExtractor::ROW_LIMITS.end() ? fallback : it->second;
}

inline std::string join_lines(const std::vector<std::string>& lines) { return core::join(lines, "\n"); }

/// One measure argument: "<alias>", <ref>, with the reference inside IGNORE
/// when the measure must not decide which rows appear.
inline std::string measure_argument(const std::string& alias, const FieldRef& measure, bool ignored) {
  const std::string ref = measure.full_ref();
  return "\"" + alias + "\", " + (ignored ? "IGNORE(" + ref + ")" : ref) + ",";
}

/// Starts a query: "DEFINE", the definitions of `ext_measures` and the filter
/// tables of `filters`, each set followed by an empty line. Returns the
/// filter-table names.
std::vector<std::string> open_query(const QueryExtractor& extractor, std::vector<std::string>& lines,
                                    const std::vector<Json>& ext_measures, const std::vector<Json>& filters);

/// The measure arguments of SUMMARIZECOLUMNS at `spaces`: every measure under
/// a unique alias, then, inside IGNORE, each formatting measure whose exact
/// (table, name) pair is not bound already.
void append_measure_block(std::vector<std::string>& lines, int spaces, const std::vector<FieldRef>& measures,
                          const std::vector<FieldRef>& cond_format_measures);

}  // namespace ravok_object_model::model::query_detail
