#include "ravok_object_model/schemas/json_schema/errors.hpp"

namespace ravok_object_model::schemas::json_schema {

Json path_to_json(const Path& path) {
  Json out = Json::array();
  for (const auto& element : path) {
    if (const auto* key = std::get_if<std::string>(&element)) out.push_back(*key);
    else out.push_back(std::get<std::size_t>(element));
  }
  return out;
}

std::string dotted_path(const Path& path) {
  if (path.empty()) return "(root)";
  std::string out;
  for (const auto& element : path) {
    if (!out.empty()) out.push_back('.');
    if (const auto* key = std::get_if<std::string>(&element)) out += *key;
    else out += std::to_string(std::get<std::size_t>(element));
  }
  return out;
}

}  // namespace ravok_object_model::schemas::json_schema
