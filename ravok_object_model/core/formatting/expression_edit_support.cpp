#include "ravok_object_model/core/formatting/expression_edit_support.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core::expression_detail {

const Json& member_or_empty(const Json& obj, std::string_view key) {
  static const Json empty = Json::object();
  const Json* member = find(obj, key);
  return member && member->is_object() ? *member : empty;
}

Json& require_object_member(Json& obj, std::string_view key) {
  Json* member = find(obj, key);
  if (!member || !member->is_object()) throw KeyError(py_repr(key));
  return *member;
}

void check_object_or_missing(const Json& obj, std::string_view key) {
  const Json* member = find(obj, key);
  if (member && !member->is_object()) {
    throw TypeError(py_repr(key) + " holds " + py_type_name(*member) + ", not an object");
  }
}

Json& object_member_or_create(Json& obj, std::string_view key) {
  if (Json* member = find(obj, key)) return *member;
  obj[std::string(key)] = Json::object();
  return *find(obj, key);
}

Json& require_raw_node(const JsonNodeRef& raw) {
  Json* node = raw.get();
  if (!node || !py_truthy(*node)) throw ValueError("No raw JSON available for mutation");
  return *node;
}

Json literal_node(std::string text) { return Json{{"Literal", Json{{"Value", std::move(text)}}}}; }

Json measure_reference(std::string_view entity, std::string_view property, bool is_extension) {
  Json source_ref = Json{{"Entity", std::string(entity)}};
  if (is_extension) source_ref["Schema"] = "extension";
  return Json{{"Measure", Json{{"Expression", Json{{"SourceRef", std::move(source_ref)}}},
                                {"Property", std::string(property)}}}};
}

}  // namespace ravok_object_model::core::expression_detail
