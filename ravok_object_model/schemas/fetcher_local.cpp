// Local resolution, the offline registry and the schema summary of
// MicrosoftSchemaFetcher: everything that reads or writes the two schema
// roots without the network.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "ravok_object_model/schemas/fetcher_detail.hpp"
#include "ravok_object_model/schemas/json_schema/registry.hpp"

namespace ravok_object_model::schemas {

namespace fs = std::filesystem;
using K = SchemaFetchFailureKind;

namespace {

std::optional<std::string> opt(std::string_view text) { return std::string(text); }

enum class FileState { Regular, Missing, Other };

// Follows links, as the status of the file the path names is what counts.
FileState file_state(const fs::path& path, int& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? FileState::Regular : FileState::Missing;
  error = errno;
  if (error == ENOENT || error == ENOTDIR) return FileState::Missing;
  return FileState::Other;
}

std::vector<std::string> text_list(const Json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const Json& item : *value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const Json& object, std::string_view key, std::string fallback) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

}  // namespace

// ---- local resolution ------------------------------------------------------------

LocalSchema MicrosoftSchemaFetcher::_load_local_schema(std::string_view category, std::string_view schema_type,
                                                       std::string_view schema_version, std::string_view filename) {
  std::string_view cut = filename.substr(0, std::min(filename.find('#'), filename.size()));
  std::vector<fs::path> candidates = _identity_paths(category, schema_type, schema_version, cut);
  const char* labels[] = {"cached", "bundled"};
  SchemaDiagnosticFields identity{.category = opt(category),
                                  .schema_type = opt(schema_type),
                                  .version = opt(schema_version),
                                  .filename = opt(filename)};

  // A cached copy that is not valid JSON must not hide a sound built-in
  // copy: it is set aside here and reported only when no other copy serves.
  std::optional<SchemaFetchError> broken_cache;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const fs::path& candidate = candidates[i];
    int error = 0;
    FileState state = file_state(candidate, error);
    if (state == FileState::Missing) continue;
    if (state == FileState::Other) {
      if (broken_cache) break;
      SchemaFetchError failure =
          _error(K::CACHE_IO, "Failed to inspect local schema: " + candidate.string(), identity);
      failure.set_cause(std::make_exception_ptr(core::OSError(std::strerror(error), error, candidate)));
      throw failure;
    }
    try {
      Json document = core::read_json_file(candidate);
      if (broken_cache) {
        detail::log_warning("Cached schema is not valid JSON: " + candidates[0].string() +
                            "; using the bundled copy " + candidate.string() + " instead");
      }
      return LocalSchema{candidate, std::move(document), labels[i]};
    } catch (const core::ValueError&) {
      // JSON decode errors, and bytes that are not UTF-8.
      if (broken_cache) break;
      SchemaFetchError failure(SchemaFetchDiagnostic(
          K::INVALID_CONTENT, "Local schema is not valid JSON: " + candidate.string(), identity));
      failure.set_cause(std::current_exception());
      if (i == 0 && candidates.size() > 1) {
        broken_cache = std::move(failure);
        continue;
      }
      diagnostics_.push_back(failure.diagnostic());
      throw failure;
    } catch (const core::OSError&) {
      if (broken_cache) break;
      SchemaFetchError failure =
          _error(K::CACHE_IO, "Failed to read local schema: " + candidate.string(), identity);
      failure.set_cause(std::current_exception());
      throw failure;
    }
  }
  if (broken_cache) {
    diagnostics_.push_back(broken_cache->diagnostic());
    throw *broken_cache;
  }
  throw _error(K::NOT_FOUND,
               "Schema is unavailable locally: " + std::string(category) + "/" + std::string(schema_type) + "/" +
                   std::string(schema_version) + "/" + std::string(filename),
               identity);
}

fs::path MicrosoftSchemaFetcher::resolve_local_schema(std::string_view category, std::string_view schema_type,
                                                      std::string_view schema_version, std::string_view filename) {
  return _load_local_schema(category, schema_type, schema_version, filename).path;
}

std::pair<Json, std::string> MicrosoftSchemaFetcher::load_local_schema(std::string_view category,
                                                                       std::string_view schema_type,
                                                                       std::string_view schema_version,
                                                                       std::string_view filename) {
  LocalSchema local = _load_local_schema(category, schema_type, schema_version, filename);
  return {std::move(local.document), std::move(local.source)};
}

fs::path MicrosoftSchemaFetcher::resolve_schema_uri(std::string_view uri) {
  SchemaIdentity identity = parse_schema_uri(uri);
  return resolve_local_schema(identity.category, identity.schema_type, identity.version, identity.filename);
}

bool MicrosoftSchemaFetcher::_is_resolvable_local_schema(std::string_view category, std::string_view schema_type,
                                                         std::string_view schema_version,
                                                         std::string_view filename) {
  try {
    resolve_local_schema(category, schema_type, schema_version, filename);
    return true;
  } catch (const SchemaFetchError&) {
    return false;
  }
}

std::optional<std::string> MicrosoftSchemaFetcher::resolve_installed_version(std::string_view category,
                                                                             std::string_view schema_type,
                                                                             const std::vector<std::string>& files) {
  if (category == "theme") return std::nullopt;
  std::vector<fs::path> roots{output_dir_};
  if (fallback_dir_) roots.push_back(*fallback_dir_);

  std::vector<std::string> candidates;  // first-seen order, one entry per name
  std::set<std::string> seen;
  for (const fs::path& root : roots) {
    fs::path type_folder = _rooted_path(root, {std::string(category), std::string(schema_type)});
    std::error_code ec;
    if (!fs::is_directory(type_folder, ec)) continue;
    std::vector<std::string> names;
    try {
      for (const fs::directory_entry& entry : fs::directory_iterator(type_folder)) {
        names.push_back(entry.path().filename().string());
      }
    } catch (const fs::filesystem_error&) {
      SchemaFetchError failure =
          _error(K::CACHE_IO, "Failed to enumerate schema versions: " + type_folder.string(),
                 {.category = opt(category), .schema_type = opt(schema_type)});
      failure.set_cause(std::current_exception());
      throw failure;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      fs::path version_folder = _rooted_path(root, {std::string(category), std::string(schema_type), name});
      if (fs::is_directory(version_folder, ec) && seen.insert(name).second) candidates.push_back(name);
    }
  }

  std::optional<std::string> best;
  std::vector<std::int64_t> best_key;
  for (const std::string& candidate : candidates) {
    bool complete = true;
    for (const std::string& file : files) {
      if (!_is_resolvable_local_schema(category, schema_type, candidate, file)) {
        complete = false;
        break;
      }
    }
    if (!complete) continue;
    std::vector<std::int64_t> key = _version_sort_key(candidate);
    if (!best || key > best_key) {
      best = candidate;
      best_key = std::move(key);
    }
  }
  return best;
}

// ---- offline registry -------------------------------------------------------------

std::shared_ptr<json_schema::Registry> MicrosoftSchemaFetcher::build_registry(const BuildRegistryOptions& options) {
  bool allow_download = options.allow_download;
  // The registry keeps what this returns, so each document is located and
  // read once per registry; a failure is not kept, and the next reference
  // tries again.
  json_schema::Retriever retrieve = [this, allow_download](const std::string& uri) -> Json {
    std::lock_guard lock(state_mutex());
    std::string normalized = uri.substr(0, std::min(uri.find('#'), uri.size()));
    SchemaIdentity id = parse_schema_uri(normalized);
    try {
      return _load_local_schema(id.category, id.schema_type, id.version, id.filename).document;
    } catch (const SchemaFetchError& e) {
      K kind = e.diagnostic().kind();
      if (!allow_download || (kind != K::NOT_FOUND && kind != K::INVALID_CONTENT)) throw;
    }
    fetch_version(id.category, id.schema_type, id.version);
    return _load_local_schema(id.category, id.schema_type, id.version, id.filename).document;
  };
  auto registry = std::make_shared<json_schema::Registry>(std::move(retrieve));
  if (options.seed_uri && !options.seed_uri->empty() && options.seed_schema) {
    const std::string& seed = *options.seed_uri;
    registry->add(seed.substr(0, std::min(seed.find('#'), seed.size())), *options.seed_schema);
  }
  return registry;
}

// ---- summary ------------------------------------------------------------------------

std::optional<Json> MicrosoftSchemaFetcher::get_local_summary() {
  auto read = [this](const fs::path& path, const std::string& prefix) -> std::optional<Json> {
    try {
      return core::read_json_file(path);
    } catch (const core::JSONDecodeError& e) {
      detail::log_warning(prefix + e.message());
      _record(K::INVALID_CONTENT, prefix + e.message());
    } catch (const core::UnicodeDecodeError& e) {
      detail::log_warning(prefix + e.message());
      _record(K::INVALID_CONTENT, prefix + e.message());
    } catch (const core::OSError& e) {
      detail::log_warning(prefix + e.message());
      _record(K::CACHE_IO, prefix + e.message());
    }
    return std::nullopt;
  };
  std::error_code ec;
  fs::path cached = _rooted_path(output_dir_, {"schema_summary.json"});
  if (fs::exists(cached, ec)) return read(cached, "Failed to read schema summary: ");
  if (!fallback_dir_) return std::nullopt;
  fs::path bundled = _rooted_path(*fallback_dir_, {"schema_summary.json"});
  if (!fs::exists(bundled, ec)) return std::nullopt;
  return read(bundled, "Failed to read fallback schema summary: ");
}

void MicrosoftSchemaFetcher::_save_summary_merged(const Json& report_results, const Json& semantic_model_results,
                                                  const Json& theme_results) {
  std::optional<Json> existing = get_local_summary();
  if (existing && !existing->is_object()) existing.reset();

  const char* sections[] = {"report_schemas", "semantic_model_schemas", "theme_schemas"};
  Json summary = Json::object();
  for (const char* section : sections) {
    const Json* old = existing ? member(*existing, section) : nullptr;
    summary[section] = old && old->is_object() ? *old : Json::object();
  }
  auto non_empty = [](const Json& results) { return results.is_object() && !results.empty(); };
  if (non_empty(report_results) || non_empty(semantic_model_results) || non_empty(theme_results)) {
    summary["download_timestamp"] = detail::utc_timestamp_now();
  } else {
    const Json* old = existing ? member(*existing, "download_timestamp") : nullptr;
    summary["download_timestamp"] = old ? *old : Json(nullptr);
  }

  const Json* results_in_order[] = {&report_results, &semantic_model_results, &theme_results};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& results = *results_in_order[i];
    if (!results.is_object()) continue;
    for (const auto& [schema_type, result] : results.items()) {
      const Json* failed = member(result, "failed_files");
      bool complete = !failed || (failed->is_number() && *failed == 0);
      if (!complete) continue;
      Json files = Json::array();
      for (const std::string& f : text_list(member(result, "files"))) files.push_back(f);
      Json entry = Json::object();
      const Json* version = member(result, "version");
      entry["version"] = version ? *version : Json("");
      std::size_t count = files.size();
      entry["files"] = std::move(files);
      entry["file_count"] = count;
      summary[sections[i]][schema_type] = std::move(entry);
    }
  }

  fs::path path = get_summary_path();
  try {
    detail::make_folders(path.parent_path());
    detail::write_file_replacing(path, core::dumps_json(summary));
  } catch (const core::OSError& e) {
    SchemaFetchError failure = _error(K::CACHE_IO, "Failed to save schema summary: " + e.message());
    failure.set_cause(std::current_exception());
    throw failure;
  }
}

Json MicrosoftSchemaFetcher::get_local_versions(bool verify_files) {
  Json result = Json::object();
  result["report"] = Json::object();
  result["semanticModel"] = Json::object();
  result["theme"] = Json::object();
  std::optional<Json> summary = get_local_summary();
  if (!summary || !summary->is_object() || summary->empty()) return result;

  struct Section {
    const char* key;
    const char* category;
  };
  for (const Section& section : {Section{"report_schemas", "report"}, Section{"semantic_model_schemas", "semanticModel"}}) {
    const Json* entries = member(*summary, section.key);
    if (!entries || !entries->is_object()) continue;
    for (const auto& [schema_type, entry] : entries->items()) {
      std::optional<std::string> installed =
          resolve_installed_version(section.category, schema_type, text_list(member(entry, "files")));
      if (installed) {
        result[section.category][schema_type] = *installed;
      } else if (verify_files) {
        _record(K::NOT_FOUND,
                "Missing files for " + std::string(section.category) + "/" + schema_type + ", will re-download",
                {.category = std::string(section.category), .schema_type = schema_type});
      } else {
        result[section.category][schema_type] = text_member(entry, "version", "unknown");
      }
    }
  }
  if (const Json* themes = member(*summary, "theme_schemas"); themes && themes->is_object()) {
    for (const auto& [schema_type, entry] : themes->items()) {
      if (verify_files && !_verify_local_files_exist("theme", schema_type, entry)) {
        _record(K::NOT_FOUND, "Missing files for theme/" + schema_type + ", will re-download",
                {.category = std::string("theme"), .schema_type = schema_type});
        continue;
      }
      result["theme"][schema_type] = text_member(entry, "version", "unknown");
    }
  }
  return result;
}

bool MicrosoftSchemaFetcher::_verify_local_files_exist(std::string_view category, std::string_view schema_type,
                                                       const Json& schema_data) {
  std::vector<std::string> files = text_list(member(schema_data, "files"));
  std::string version = text_member(schema_data, "version", "");
  if (files.empty() || version.empty()) return false;
  for (const std::string& file : files) {
    try {
      resolve_local_schema(category, schema_type, version, file);
    } catch (const SchemaFetchError&) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> MicrosoftSchemaFetcher::get_download_timestamp() {
  std::optional<Json> summary = get_local_summary();
  if (!summary || !summary->is_object() || summary->empty()) return std::nullopt;
  const Json* stamp = member(*summary, "download_timestamp");
  if (!stamp || !stamp->is_string()) return std::nullopt;
  return stamp->get<std::string>();
}

}  // namespace ravok_object_model::schemas
