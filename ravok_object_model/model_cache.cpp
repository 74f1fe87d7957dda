#include "ravok_object_model/model_cache.hpp"

#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

#include "ravok_object_model/core/base/digest.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

double wall_clock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

[[noreturn]] void raise_cache_error(const std::string& message, const std::error_code& ec, const fs::path& path) {
  ModelDefinitionCacheError error(message);
  try {
    core::raise_os_error(ec.value(), path);
  } catch (const core::Exception&) {
    error.set_cause(std::current_exception());
  }
  throw error;
}

[[noreturn]] void raise_cache_error(const std::string& message) {
  ModelDefinitionCacheError error(message);
  error.set_cause(std::current_exception());
  throw error;
}

std::vector<fs::path> json_files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".json" && entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

bool valid_envelope(const Json& envelope, std::string_view workspace, std::string_view model) {
  if (!envelope.is_object()) return false;
  auto version = envelope.find("schema_version");
  if (version == envelope.end() || !version->is_number() || version->get<double>() != CACHE_SCHEMA_VERSION) {
    return false;
  }
  auto w = envelope.find("workspace");
  auto m = envelope.find("model");
  if (w == envelope.end() || !w->is_string() || w->get<std::string>() != workspace) return false;
  if (m == envelope.end() || !m->is_string() || m->get<std::string>() != model) return false;
  auto created = envelope.find("created_at");
  if (created == envelope.end() || !created->is_number() || !std::isfinite(created->get<double>())) return false;
  auto definition = envelope.find("definition");
  return definition != envelope.end() && definition->is_object();
}

}  // namespace

ModelDefinitionCache::ModelDefinitionCache(std::optional<fs::path> root, double ttl_seconds, Clock clock)
    : root_(root ? *root : core::get_app_paths().models_cache_dir),
      ttl_seconds_(ttl_seconds),
      clock_(clock ? std::move(clock) : Clock(wall_clock)),
      entries_dir_(root_ / std::string("v").append(std::to_string(CACHE_SCHEMA_VERSION))) {
  if (ttl_seconds < 0) throw core::ValueError("ttl_seconds must be non-negative");
}

std::string ModelDefinitionCache::_canonical_key(std::string_view workspace, std::string_view model) {
  core::DumpOptions options;
  options.indent = std::nullopt;
  options.item_separator = ",";
  options.key_separator = ":";
  return core::dumps_json(Json::array({std::string(workspace), std::string(model)}), options);
}

fs::path ModelDefinitionCache::_entry_path(std::string_view workspace, std::string_view model) const {
  return entries_dir_ / (core::sha256_hex(_canonical_key(workspace, model)) + ".json");
}

void ModelDefinitionCache::ensure_layout() {
  if (layout_ready_) return;
  try {
    fs::create_directories(root_);
    for (const fs::path& legacy : json_files_in(root_)) {
      std::error_code ec;
      if (!fs::remove(legacy, ec) && ec && ec != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("remove", legacy, ec);
      }
    }
    fs::create_directories(entries_dir_);
  } catch (const fs::filesystem_error&) {
    raise_cache_error("Could not initialize model-definition cache at '" + root_.string() + "'");
  }
  layout_ready_ = true;
}

void ModelDefinitionCache::discard(const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    raise_cache_error("Could not discard cache entry '" + path.string() + "'", ec, path);
  }
}

std::optional<Json> ModelDefinitionCache::read(std::string_view workspace, std::string_view model) {
  ensure_layout();
  const fs::path path = _entry_path(workspace, model);
  Json envelope;
  try {
    envelope = core::read_json_file(path);
  } catch (const core::FileNotFoundError&) {
    return std::nullopt;
  } catch (const core::ValueError&) {
    // Not JSON, a non-finite literal, or not UTF-8: a disposable miss.
    discard(path);
    return std::nullopt;
  } catch (const core::OSError&) {
    raise_cache_error("Could not read cache entry '" + path.string() + "'");
  }
  if (!valid_envelope(envelope, workspace, model)) {
    discard(path);
    return std::nullopt;
  }
  const double created = envelope["created_at"].get<double>();
  const double now = clock_();
  if (created > now || now - created > ttl_seconds_) {
    discard(path);
    return std::nullopt;
  }
  return envelope["definition"];
}

void ModelDefinitionCache::write(std::string_view workspace, std::string_view model, const Json& definition) {
  if (!definition.is_object()) throw core::TypeError("definition must be a dictionary");
  ensure_layout();
  const fs::path path = _entry_path(workspace, model);
  Json envelope = Json::object();
  envelope["schema_version"] = CACHE_SCHEMA_VERSION;
  envelope["workspace"] = std::string(workspace);
  envelope["model"] = std::string(model);
  envelope["created_at"] = clock_();
  envelope["definition"] = definition;
  try {
    core::atomic_write_json(path, envelope);
  } catch (const core::OSError&) {
    raise_cache_error("Could not write cache entry '" + path.string() + "'");
  }
}

bool ModelDefinitionCache::invalidate(std::string_view workspace, std::string_view model) {
  ensure_layout();
  const fs::path path = _entry_path(workspace, model);
  std::error_code ec;
  if (fs::remove(path, ec)) return true;
  if (ec && ec != std::errc::no_such_file_or_directory) {
    raise_cache_error("Could not discard cache entry '" + path.string() + "'", ec, path);
  }
  return false;
}

int ModelDefinitionCache::clear() {
  ensure_layout();
  int removed = 0;
  try {
    std::vector<fs::path> files = json_files_in(entries_dir_);
    for (const fs::path& legacy : json_files_in(root_)) files.push_back(legacy);
    for (const fs::path& file : files) {
      if (!fs::remove(file)) {
        throw fs::filesystem_error("remove", file, std::make_error_code(std::errc::no_such_file_or_directory));
      }
      ++removed;
    }
  } catch (const fs::filesystem_error&) {
    raise_cache_error("Could not clear model-definition cache at '" + root_.string() + "'");
  }
  return removed;
}

}  // namespace ravok_object_model
