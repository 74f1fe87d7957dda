#include "ravok_object_model/core/formatting/instance_selector_catalog.hpp"

#include <memory>
#include <mutex>

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core {

namespace {

struct Cache {
  std::mutex mutex;
  std::shared_ptr<const Json> data;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

std::shared_ptr<const Json> load() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.data) return c.data;
  Json data = Json::object();
  try {
    Json read = read_json_file(core_visual_catalog_dir() / "instance-selectors.json");
    if (read.is_object()) data = std::move(read);
  } catch (const FileNotFoundError&) {
    // A build without the catalog package ships no file: an empty catalog.
  }
  c.data = std::make_shared<const Json>(std::move(data));
  return c.data;
}

}  // namespace

std::shared_ptr<const Json> instance_selector_data() { return load(); }

Json get_instance_selectors(std::string_view object_name) {
  std::shared_ptr<const Json> data = load();
  Json result = Json::object();
  const Json* entry = find(*data, object_name);
  if (!entry || !entry->is_object()) return result;
  for (auto it = entry->begin(); it != entry->end(); ++it) {
    if (!it->is_array()) continue;
    Json states = Json::array();
    for (const Json& state : *it) states.push_back(py_str(state));
    result[it.key()] = std::move(states);
  }
  return result;
}

void reset_instance_selector_cache() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.data.reset();
}

}  // namespace ravok_object_model::core
