#pragma once
// What the page-list upkeep needs of the schema registry and the schema
// validator, behind one seam that tests can replace.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::io {

struct PagesSchemaServices {
  /// The full "$schema" address of the newest known version of a schema type
  /// such as "pagesMetadata". Raises ValueError "Unknown schema type: <type>"
  /// for a type without a known version. Never reaches the network.
  std::function<std::string(std::string_view schema_type)> latest_schema_url;
  /// Validates a pages.json document against the version its "$schema"
  /// declares (downloads not allowed) and returns "<location>: <message>"
  /// entries; empty when the document passes.
  std::function<std::vector<std::string>(const Json& data)> validate_pages_metadata;
};

/// Installs `services` and returns the ones installed before. An empty member
/// falls back to the built-in default: the schema registry's table of latest
/// known versions, and the schema validator's pages.json check.
PagesSchemaServices set_pages_schema_services(PagesSchemaServices services);

/// Dispatch to the installed services.
std::string latest_schema_url_for_type(std::string_view schema_type);
std::vector<std::string> validate_pages_metadata_document(const Json& data);

}  // namespace ravok_object_model::io
