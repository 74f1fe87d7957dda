#pragma once
// Lenient readers of report JSON shared by the query extractor's sources: a
// member that is missing or of another kind reads as empty.

#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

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

}  // namespace ravok_object_model::model::query_detail
