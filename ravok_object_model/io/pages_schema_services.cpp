#include "ravok_object_model/io/pages_schema_services.hpp"

#include <mutex>
#include <utility>

#include "ravok_object_model/schemas/policy.hpp"
#include "ravok_object_model/validation.hpp"

namespace ravok_object_model::io {

namespace {

std::string default_latest_schema_url(std::string_view schema_type) {
  return schemas::get_latest_schema_url_for_type(schema_type);
}

struct Slot {
  std::mutex mutex;
  PagesSchemaServices services;
};

Slot& slot() {
  static Slot s;
  return s;
}

PagesSchemaServices current() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.services;
}

}  // namespace

PagesSchemaServices set_pages_schema_services(PagesSchemaServices services) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  std::swap(s.services, services);
  return services;
}

std::string latest_schema_url_for_type(std::string_view schema_type) {
  PagesSchemaServices services = current();
  if (services.latest_schema_url) return services.latest_schema_url(schema_type);
  return default_latest_schema_url(schema_type);
}

std::vector<std::string> validate_pages_metadata_document(const Json& data) {
  PagesSchemaServices services = current();
  if (services.validate_pages_metadata) return services.validate_pages_metadata(data);
  return validate_pages_metadata(data);
}

}  // namespace ravok_object_model::io
