#pragma once
// Microsoft's published schemas served from the shared folder, offline: the
// retrieval callback maps a published address to its copy.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ravok_object_model/schemas/json_schema/registry.hpp"
#include "ravok_object_model/schemas/json_schema/uri.hpp"

namespace offline_schemas {

namespace fs = std::filesystem;
using ravok_object_model::Json;

inline constexpr const char* kJsonSchemasRoot = "https://developer.microsoft.com/json-schemas/";
inline constexpr const char* kThemeRoot =
    "https://raw.githubusercontent.com/microsoft/powerbi-desktop-samples/main/";

inline Json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  return Json::parse(buffer.str());
}

/// The copy of a published schema address in `schemas_dir`, or nullopt.
inline std::optional<fs::path> local_copy(const fs::path& schemas_dir, const std::string& uri) {
  namespace js = ravok_object_model::schemas::json_schema;
  std::string address = js::split_fragment(uri).first;
  std::string json_root = kJsonSchemasRoot;
  std::string theme_root = kThemeRoot;
  if (address.rfind(json_root, 0) == 0) return schemas_dir / address.substr(json_root.size());
  if (address.rfind(theme_root, 0) == 0) {
    return schemas_dir / "powerbi-desktop-samples" / js::percent_decode(address.substr(theme_root.size()));
  }
  return std::nullopt;
}

/// The published address of a file under `schemas_dir`.
inline std::string published_address(const fs::path& schemas_dir, const fs::path& file) {
  std::string rel = fs::relative(file, schemas_dir).generic_string();
  const std::string samples = "powerbi-desktop-samples/";
  if (rel.rfind(samples, 0) == 0) {
    std::string rest = rel.substr(samples.size());
    std::string encoded;
    for (char c : rest) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    return kThemeRoot + encoded;
  }
  return kJsonSchemasRoot + rel;
}

/// A registry that reads what it is asked for from `schemas_dir`; `calls`
/// counts the retrievals when given.
inline std::shared_ptr<ravok_object_model::schemas::json_schema::Registry> registry(
    const fs::path& schemas_dir, std::shared_ptr<int> calls = nullptr) {
  return std::make_shared<ravok_object_model::schemas::json_schema::Registry>(
      [schemas_dir, calls](const std::string& uri) -> Json {
        if (calls) ++*calls;
        auto path = local_copy(schemas_dir, uri);
        if (!path || !fs::is_regular_file(*path)) throw std::runtime_error("not available offline: " + uri);
        return read_json(*path);
      });
}

}  // namespace offline_schemas
