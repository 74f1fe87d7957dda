#pragma once
// A built-in schema folder of small schemas, in the layout and at the
// versions the validator expects, with the per-user folders and the data
// folder pointed at a temporary tree. Each schema allows a few named members
// and nothing else, so tests can produce "additionalProperties", "required"
// and type errors at will.

#include <filesystem>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/validation.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

inline const std::string kReportSchemaRoot =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/";

/// The published address of a report-family schema version.
inline std::string report_schema_url(const std::string& type, const std::string& version) {
  return kReportSchemaRoot + type + "/" + version + "/schema.json";
}

/// The built-in version of a Microsoft report-family type.
inline std::string bundled(const std::string& type) {
  return ravok_object_model::schemas::get_bundled_version(type, "report").value();
}

/// An object schema admitting `properties` (name -> subschema) and nothing else.
inline ravok_object_model::Json object_schema(const std::string& id, ravok_object_model::Json properties,
                                              std::vector<std::string> required = {}) {
  using ravok_object_model::Json;
  Json schema = Json::object();
  schema["$schema"] = "http://json-schema.org/draft-07/schema#";
  if (!id.empty()) {
    schema["$id"] = id;
    properties["$schema"] = Json{{"const", id}};
  }
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = required;
  schema["additionalProperties"] = false;
  return schema;
}

class SchemaFixture : public ::testing::Test {
protected:
  SchemaFixture() {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "xdg-config").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "xdg-data").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
    env_.set("XDG_RUNTIME_DIR", (tmp_ / "xdg-runtime").string());
    env_.set("RAVOK_DATA_DIR", (tmp_ / "data").string());
    write_builtin_schemas();
    ravok_object_model::_reset_validators();
    ravok_object_model::core::reset_warning_registry();
  }
  ~SchemaFixture() override { ravok_object_model::_reset_validators(); }

  std::filesystem::path schemas_dir() const { return tmp_ / "data" / "schemas"; }

  void write_schema(const std::string& relative, const ravok_object_model::Json& schema) const {
    write_file(schemas_dir() / relative, ravok_object_model::core::dumps_json(schema));
  }

  /// Writes `schema` as report-family type `type` at `version` under the built-in folder.
  void write_report_schema(const std::string& type, const std::string& version,
                           const ravok_object_model::Json& schema) const {
    write_schema("report/" + type + "/" + version + "/schema.json", schema);
  }

  static ravok_object_model::Json report_schema_for(const std::string& type, const std::string& version) {
    using ravok_object_model::Json;
    const std::string id = report_schema_url(type, version);
    Json object{{"type", "object"}};
    Json string{{"type", "string"}};
    Json array{{"type", "array"}};
    if (type == "report") {
      Json settings = object_schema("", Json{{"useStylableVisualContainerHeader", {{"type", "boolean"}}},
                                             {"exportDataMode", {{"type", "string"}}}});
      settings.erase("$schema");
      return object_schema(id, Json{{"themeCollection", object}, {"settings", settings},
                                    {"layoutOptimization", string}});
    }
    if (type == "page") {
      return object_schema(id,
                           Json{{"name", string}, {"displayName", string}, {"displayOption", string},
                                {"height", {{"type", "number"}}}, {"width", {{"type", "number"}}}},
                           {"name", "displayName"});
    }
    if (type == "visualContainer") {
      return object_schema(id, Json{{"name", string}, {"position", object}, {"visual", object}}, {"name"});
    }
    if (type == "visualContainerMobileState") return object_schema(id, Json{{"position", object}});
    if (type == "pagesMetadata") {
      return object_schema(id, Json{{"pageOrder", {{"type", "array"}, {"items", string}}},
                                    {"activePageName", string}});
    }
    if (type == "reportExtension") return object_schema(id, Json{{"name", string}, {"entities", array}});
    if (type == "bookmark") {
      return object_schema(id, Json{{"name", string}, {"displayName", string}, {"explorationState", object}},
                           {"name"});
    }
    if (type == "bookmarksMetadata") return object_schema(id, Json{{"items", array}});
    if (type == "definitionProperties") {
      return object_schema(id, Json{{"version", string}, {"datasetReference", object}});
    }
    return object_schema(id, Json::object());
  }

  void write_builtin_schemas() const {
    using ravok_object_model::Json;
    for (const auto& [friendly, relative] : ravok_object_model::SchemaValidator::SCHEMAS()) {
      if (friendly == "theme") {
        Json theme{{"$schema", "http://json-schema.org/draft-07/schema#"},
                   {"type", "object"},
                   {"properties", {{"name", {{"type", "string"}}}, {"dataColors", {{"type", "array"}}}}},
                   {"required", {"name"}}};
        write_schema(relative, theme);
        continue;
      }
      const std::string type = ravok_object_model::SchemaValidator::map_schema_type(friendly);
      const std::string microsoft = type == "definition" ? "definitionProperties" : type;
      write_schema(relative, report_schema_for(microsoft, bundled(microsoft)));
    }
  }

  TempDir tmp_;
  ScopedEnv env_;
};

}  // namespace ravok_test
