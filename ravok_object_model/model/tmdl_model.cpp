#include "ravok_object_model/model/tmdl_model.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"

namespace ravok_object_model::model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTablesPrefix = "definition/tables/";
constexpr std::string_view kSemanticModelSuffix = ".SemanticModel";
constexpr std::string_view kReportSuffix = ".Report";

// The entry names of a folder in byte order, so results do not depend on the
// order the file system happens to return them in.
std::vector<std::string> sorted_entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  try {
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  } catch (const fs::filesystem_error& e) {
    core::raise_filesystem_error(e);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_table_file_name(std::string_view name, core::PathPlatform platform) {
  if (platform == core::PathPlatform::Windows) return core::ends_with(core::ascii_lower(name), ".tmdl");
  return core::ends_with(name, ".tmdl");
}

// UTF-8 checked, line ends read as LF; a byte-order mark stays in the text.
std::string read_table_file(const fs::path& path) {
  std::string bytes = core::read_file_bytes(path);
  core::require_utf8(bytes);
  return core::universal_newlines(bytes);
}

const std::string* text_member(const Json& object, std::string_view key, bool& present) {
  const Json* value = core::find(object, key);
  present = value != nullptr;
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// Stores a table's fields; a table seen before keeps its place.
void store_table(Json& model_schema, const Json& table) {
  model_schema[table.at("name").get<std::string>()] = table.at("fields");
}

// A text member that is present and not empty.
const std::string* non_empty_text(const Json& record, std::string_view key) {
  const Json* value = core::find(record, key);
  if (value == nullptr || !value->is_string()) return nullptr;
  const std::string& text = value->get_ref<const std::string&>();
  return text.empty() ? nullptr : &text;
}

std::string text_of(const Json& record, std::string_view key) {
  const Json* value = core::find(record, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Calls `visit(table_name, field)` for every field record in order.
template <class Visit>
void for_each_field(const Json& model_schema, Visit&& visit) {
  if (!model_schema.is_object()) return;
  for (const auto& [table, fields] : model_schema.items()) {
    if (!fields.is_array()) continue;
    for (const Json& field : fields) {
      if (field.is_object()) visit(table, field);
    }
  }
}

}  // namespace

std::optional<fs::path> get_semantic_model_path(const fs::path& report_dir,
                                                const std::optional<fs::path>& allowed_root) {
  const fs::path report = core::resolve_path(report_dir);
  const fs::path parent = report.parent_path();
  const fs::path boundary = core::resolve_path(allowed_root ? *allowed_root : parent);

  const fs::path pbir = core::ensure_resolved_within(report / "definition.pbir", boundary, "definition_pbir");
  if (core::path_exists(pbir)) {
    Json data = core::read_json_file(pbir);
    if (!data.is_object()) throw core::TypeError("definition.pbir must contain a JSON object");
    const Json* reference = core::find(data, "datasetReference");
    if (reference != nullptr && !reference->is_object()) return std::nullopt;
    const Json* by_path = reference != nullptr ? core::find(*reference, "byPath") : nullptr;
    if (by_path == nullptr || !by_path->is_object()) return std::nullopt;
    const Json* path_value = core::find(*by_path, "path");
    std::string path_text = path_value == nullptr     ? std::string()
                            : path_value->is_string() ? path_value->get<std::string>()
                                                      : core::py_str(*path_value);
    if (path_text.empty()) return std::nullopt;
    fs::path model = core::ensure_resolved_within(report / path_text, boundary, "semantic_model_path");
    if (core::path_exists(model)) return model;
    return std::nullopt;
  }

  const core::PathPlatform platform = core::current_path_platform();
  if (!core::path_is_within(parent.string(), boundary.string(), platform)) return std::nullopt;
  const std::string name = report.filename().string();
  if (core::ends_with(name, kReportSuffix)) {
    fs::path candidate =
        parent / (name.substr(0, name.size() - kReportSuffix.size()) + std::string(kSemanticModelSuffix));
    core::ensure_resolved_within(candidate, boundary, "semantic_model_path");
    if (core::path_exists(candidate)) return candidate;
  }
  for (const std::string& entry : sorted_entry_names(parent)) {
    fs::path candidate = parent / entry;
    if (core::ends_with(entry, kSemanticModelSuffix) && core::is_dir(candidate)) {
      return core::ensure_resolved_within(candidate, boundary, "semantic_model_path");
    }
  }
  return std::nullopt;
}

Json parse_tmdl_model(const fs::path& semantic_model_dir, const std::optional<fs::path>& allowed_root) {
  const fs::path boundary = core::resolve_path(allowed_root ? *allowed_root : semantic_model_dir);
  core::ensure_resolved_within(semantic_model_dir, boundary, "semantic_model_path");
  const fs::path tables =
      core::ensure_resolved_within(semantic_model_dir / "definition" / "tables", boundary, "tables_dir");
  Json model_schema = Json::object();
  if (!core::is_dir(tables)) return model_schema;
  const core::PathPlatform platform = core::current_path_platform();
  for (const std::string& name : sorted_entry_names(tables)) {
    if (!is_table_file_name(name, platform)) continue;
    const fs::path file = core::ensure_resolved_within(tables / name, boundary, "table_file");
    const std::string text = read_table_file(file);
    Json table = parse_tmdl_content(text);
    if (table.is_null()) {
      TmdlParseError error("Could not parse TMDL table file '" + name + "'");
      error.add_note(file.string() + ": " + describe_missing_table_declaration(text));
      throw error;
    }
    store_table(model_schema, table);
  }
  return model_schema;
}

Json parse_tmdl_from_fab_definition(const Json& definition) {
  if (!definition.is_object()) throw core::TypeError("Semantic-model definition must contain a JSON object");
  const Json* parts = core::find(definition, "parts");
  Json model_schema = Json::object();
  if (parts == nullptr) return model_schema;
  if (!parts->is_array()) throw core::TypeError("Semantic-model definition parts must be a list");
  for (const Json& part : *parts) {
    if (!part.is_object()) throw core::TypeError("Semantic-model definition parts must contain JSON objects");
    bool present = false;
    const std::string* path = text_member(part, "path", present);
    if (present && path == nullptr) throw core::TypeError("Semantic-model definition part path must be text");
    if (path == nullptr || !core::starts_with(*path, kTablesPrefix)) continue;
    const std::string* payload = text_member(part, "payload", present);
    if (present && payload == nullptr) {
      throw core::TypeError("TMDL payload for '" + *path + "' must be text");
    }
    if (payload == nullptr || payload->empty()) {
      throw TmdlParseError("TMDL table definition '" + *path + "' has no payload");
    }
    std::string text;
    const Json* payload_type = core::find(part, "payloadType");
    const bool base64 = payload_type != nullptr && payload_type->is_string() &&
                        (*payload_type == "InlineBase64" || *payload_type == "DecodeBase64");
    if (base64) {
      try {
        text = core::base64_decode_strict(*payload);
        core::require_utf8(text);
      } catch (const core::ValueError&) {
        core::ValueError error("Invalid encoded TMDL payload for '" + *path + "'");
        error.set_cause(std::current_exception());
        throw error;
      }
    } else {
      text = *payload;
    }
    Json table = parse_tmdl_content(text);
    if (table.is_null()) {
      TmdlParseError error("Could not parse TMDL table definition '" + *path + "'");
      error.add_note(*path + ": " + describe_missing_table_declaration(text));
      throw error;
    }
    store_table(model_schema, table);
  }
  return model_schema;
}

LookupMap get_sort_column_map(const Json& model_schema) {
  LookupMap map;
  for_each_field(model_schema, [&](const std::string& table, const Json& field) {
    if (text_of(field, "type") != "column") return;
    if (const std::string* sort = non_empty_text(field, "sortByColumn")) {
      map[table + "." + text_of(field, "name")] = table + "." + *sort;
    }
  });
  return map;
}

LookupMap get_format_string_map(const Json& model_schema) {
  LookupMap map;
  for_each_field(model_schema, [&](const std::string& table, const Json& field) {
    if (text_of(field, "type") != "measure") return;
    if (const std::string* format = non_empty_text(field, "formatString")) {
      map[table + "." + text_of(field, "name")] = *format;
    }
  });
  return map;
}

LookupMap get_hierarchy_level_column_map(const Json& model_schema) {
  LookupMap map;
  for_each_field(model_schema, [&](const std::string& table, const Json& field) {
    if (text_of(field, "type") != "hierarchy") return;
    const Json* levels = core::find(field, "levels");
    if (levels == nullptr || !levels->is_array()) return;
    const std::string prefix = table + "." + text_of(field, "name") + ".";
    for (const Json& level : *levels) {
      if (!level.is_object()) continue;
      if (const std::string* column = non_empty_text(level, "column")) {
        map[core::casefold(prefix + text_of(level, "name"))] = *column;
      }
    }
  });
  return map;
}

bool validate_field_in_tmdl(const fs::path& semantic_model_dir, std::string_view table,
                            std::string_view field) {
  const Json model_schema = parse_tmdl_model(semantic_model_dir);
  const std::string wanted_table = core::to_lower(table);
  for (const auto& [name, fields] : model_schema.items()) {
    if (core::to_lower(name) != wanted_table) continue;
    const std::string wanted_field = core::to_lower(field);
    for (const Json& record : fields) {
      if (core::to_lower(text_of(record, "name")) == wanted_field) return true;
    }
    return false;
  }
  return false;
}

}  // namespace ravok_object_model::model
