// The remote side of MicrosoftSchemaFetcher: GitHub contents listings,
// streamed downloads, the all-or-nothing exact-version install, and the
// comparison and bulk update built on them.

#include <stdlib.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/version.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "ravok_object_model/schemas/fetcher_detail.hpp"

namespace ravok_object_model::schemas {

namespace fs = std::filesystem;
namespace http = core::http;
using K = SchemaFetchFailureKind;

namespace {

constexpr std::size_t kChunkSize = 8192;

std::optional<std::string> opt(std::string_view text) { return std::string(text); }

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_of(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The names of the listing entries whose "type" is `type`, in listing order.
std::vector<std::string> entry_names(const Json& listing, std::string_view type) {
  std::vector<std::string> names;
  if (!listing.is_array()) return names;
  for (const Json& entry : listing) {
    std::optional<std::string> name = text_of(entry, "name");
    std::optional<std::string> kind = text_of(entry, "type");
    if (name && kind && *kind == type) names.push_back(*name);
  }
  return names;
}

std::chrono::milliseconds request_timeout() { return std::chrono::seconds(REQUEST_TIMEOUT); }

bool status_is_retryable(std::optional<int> status) { return !status || *status >= 500 || *status == 403 || *status == 429; }

// Whole-number text as a declared length: optional blanks and sign, digits.
std::optional<std::string> declared_length_digits(std::string_view text, bool& negative) {
  std::string s = core::strip(text);
  negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  std::size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? std::string("0") : s.substr(nz);
}

bool exceeds_limit(const std::string& digits) {
  std::string limit = std::to_string(MAX_DOWNLOAD_SIZE);
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// Converts a body in `charset` to UTF-8; nullopt when ICU has no converter.
std::optional<std::string> to_utf8(const std::string& body, const std::string& charset, std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* source = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string units(body.size() * 2 + 2, u'\0');
  int32_t n = ucnv_toUChars(source, units.data(), static_cast<int32_t>(units.size()), body.data(),
                            static_cast<int32_t>(body.size()), &status);
  ucnv_close(source);
  if (U_FAILURE(status)) {
    error = std::string("'") + charset + "' codec can't decode the body: " + u_errorName(status);
    return std::string();
  }
  units.resize(static_cast<std::size_t>(n));
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    core::utf8_append(out, cp);
  }
  return out;
}

bool is_utf8_name(const std::string& charset) {
  return charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii";
}

fs::path make_unique_folder(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) core::raise_os_error(errno, parent / prefix);
  return fs::path(pattern);
}

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return detail::error_text(e);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

// ---- listing -----------------------------------------------------------------------

std::string MicrosoftSchemaFetcher::_version_path(std::string_view category, std::string_view schema_type,
                                                  std::string_view schema_version) {
  std::string type(schema_type);
  std::string version(schema_version);
  if (category == "semanticModel") return std::string(SEMANTIC_MODEL_PATH) + "/" + type + "/" + version;
  if (category == "report") {
    bool subfolder = std::find(REPORT_SUBFOLDERS.begin(), REPORT_SUBFOLDERS.end(), schema_type) != REPORT_SUBFOLDERS.end();
    return std::string(subfolder ? REPORT_BASE_PATH : REPORT_DEFINITION_PATH) + "/" + type + "/" + version;
  }
  if (category == "theme" && schema_type == "reportThemeSchema") return "Report%20Theme%20JSON%20Schema";
  throw _error(K::UNSAFE_PATH, "Unsupported schema identity: " + std::string(category) + "/" + type,
               {.category = opt(category), .schema_type = type, .version = version});
}

Json MicrosoftSchemaFetcher::_get_directory_contents(std::string_view path) {
  std::string p(path);
  std::string address;
  if (core::starts_with(p, "http")) {
    address = p;
  } else if (p.find("powerbi-desktop-samples") != std::string::npos) {
    address = "https://" + std::string(GITHUB_API_HOST) + "/repos/microsoft/powerbi-desktop-samples/contents/" + p;
  } else {
    address = GITHUB_API_BASE + "/contents/" + p;
  }

  // Listings and their failures are remembered for the rest of the command:
  // one command would otherwise list the same folders, or wait out the same
  // time-out, again and again.
  if (std::optional<detail::RememberedListing> known = detail::remembered_listing(address)) {
    if (known->body) return *known->body;
    throw _error(known->failure->kind, known->failure->message, {.retryable = known->failure->retryable});
  }
  auto fail = [&](K kind, std::string message, bool retryable) {
    detail::remember_listing(address, {std::nullopt, detail::RememberedFailure{kind, message, retryable}});
    SchemaFetchError error = _error(kind, std::move(message), {.retryable = retryable});
    error.set_cause(std::current_exception());
    return error;
  };
  try {
    std::unique_ptr<http::Response> response = session().get(address, {.timeout = request_timeout()});
    struct Closer {
      http::Response* r;
      ~Closer() { r->close(); }
    } closer{response.get()};
    int status = response->status_code();
    if (status >= 400) throw http::HttpStatusError("HTTP " + std::to_string(status), status);
    Json body = response->json();
    detail::remember_listing(address, {body, std::nullopt});
    return body;
  } catch (const http::HttpTimeoutError&) {
    throw fail(K::TIMEOUT, "Request timed out fetching " + p, true);
  } catch (const http::HttpStatusError& e) {
    std::optional<int> status = e.status();
    if (status && (*status == 403 || *status == 429)) {
      throw fail(K::RATE_LIMITED, "GitHub rate limit prevented fetching " + p, true);
    }
    if (status && *status == 404) throw fail(K::NOT_FOUND, "Schema source was not found: " + p, false);
    std::string shown = status ? std::to_string(*status) : "unknown";
    throw fail(K::NETWORK, "HTTP " + shown + " fetching " + p, !status || *status >= 500);
  } catch (const http::HttpTransportError& e) {
    throw fail(K::NETWORK, "Network error fetching " + p + ": " + e.message(), true);
  } catch (const core::JSONDecodeError& e) {
    throw fail(K::INVALID_CONTENT, "Invalid JSON response from GitHub API for " + p + ": " + e.message(), false);
  }
}

std::vector<std::string> MicrosoftSchemaFetcher::list_versions(std::string_view category,
                                                               std::string_view schema_type) {
  std::string type(schema_type);
  if (!_validate_path_component(schema_type)) {
    throw _error(K::UNSAFE_PATH, "Invalid schema type: " + type, {.category = opt(category), .schema_type = type});
  }
  std::vector<std::string> versions;
  if (category == "theme") {
    if (schema_type != "reportThemeSchema") {
      throw _error(K::NOT_FOUND, "Unknown theme schema type: " + type,
                   {.category = opt(category), .schema_type = type});
    }
    for (const std::string& name : entry_names(_get_directory_contents(THEME_API_BASE), "file")) {
      if (std::optional<std::string> version = detail::theme_version_from_file_name(name)) {
        versions.push_back(*version);
      }
    }
  } else {
    std::string folder;
    bool subfolder = std::find(REPORT_SUBFOLDERS.begin(), REPORT_SUBFOLDERS.end(), schema_type) != REPORT_SUBFOLDERS.end();
    if (category == "report") {
      folder = std::string(subfolder ? REPORT_BASE_PATH : REPORT_DEFINITION_PATH) + "/" + type;
    } else {
      folder = std::string(SEMANTIC_MODEL_PATH) + "/" + type;
    }
    for (const std::string& name : entry_names(_get_directory_contents(folder), "dir")) {
      if (_is_valid_version(name)) versions.push_back(name);
    }
  }
  std::stable_sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
    return core::Version(a) < core::Version(b);
  });
  return versions;
}

std::optional<std::string> MicrosoftSchemaFetcher::_get_latest_version(const std::vector<std::string>& versions) {
  std::optional<std::string> best;
  std::optional<core::Version> best_value;
  for (const std::string& text : versions) {
    std::optional<core::Version> parsed = core::Version::try_parse(text);
    if (!parsed) {
      detail::log_debug("Skipping invalid version string: " + text);
      continue;
    }
    if (!best_value || *parsed > *best_value) {
      best = text;
      best_value = std::move(parsed);
    }
  }
  return best;
}

Json MicrosoftSchemaFetcher::_enumerate_schema_versions(std::string_view base_path) {
  Json result = Json::object();
  std::string base(base_path);
  Json listing;
  try {
    listing = _get_directory_contents(base);
  } catch (const SchemaFetchError&) {
    return result;
  }
  for (const std::string& type : entry_names(listing, "dir")) {
    try {
      std::vector<std::string> candidates;
      for (const std::string& name : entry_names(_get_directory_contents(base + "/" + type), "dir")) {
        if (_is_valid_version(name)) candidates.push_back(name);
      }
      if (std::optional<std::string> latest = _get_latest_version(candidates)) result[type] = *latest;
    } catch (const SchemaFetchError&) {
      continue;
    }
  }
  return result;
}

Json MicrosoftSchemaFetcher::_enumerate_subfolder_versions(std::string_view base_path,
                                                           const std::vector<std::string_view>& subfolders) {
  Json result = Json::object();
  for (std::string_view name : subfolders) {
    try {
      std::vector<std::string> candidates;
      for (const std::string& entry :
           entry_names(_get_directory_contents(std::string(base_path) + "/" + std::string(name)), "dir")) {
        if (_is_valid_version(entry)) candidates.push_back(entry);
      }
      if (std::optional<std::string> latest = _get_latest_version(candidates)) result[std::string(name)] = *latest;
    } catch (const SchemaFetchError&) {
      continue;
    }
  }
  return result;
}

std::optional<std::pair<std::string, std::string>> MicrosoftSchemaFetcher::_get_theme_version() {
  std::vector<std::string> versions = list_versions("theme", "reportThemeSchema");
  if (versions.empty()) return std::nullopt;
  const std::string& latest = versions.back();
  return std::make_pair("reportThemeSchema-" + latest + ".json", latest);
}

Json MicrosoftSchemaFetcher::get_remote_versions() {
  clear_errors();
  Json result = Json::object();
  result["report"] = _enumerate_schema_versions(REPORT_DEFINITION_PATH);
  Json subfolders = _enumerate_subfolder_versions(
      REPORT_BASE_PATH, std::vector<std::string_view>(REPORT_SUBFOLDERS.begin(), REPORT_SUBFOLDERS.end()));
  for (const auto& [name, version] : subfolders.items()) result["report"][name] = version;
  result["semanticModel"] = _enumerate_schema_versions(SEMANTIC_MODEL_PATH);
  result["theme"] = Json::object();
  if (auto theme = _get_theme_version()) result["theme"]["reportThemeSchema"] = theme->second;
  if (result["report"].empty() && result["semanticModel"].empty() && result["theme"].empty() &&
      !diagnostics_.empty()) {
    throw SchemaFetchError(diagnostics_.front());
  }
  return result;
}

// ---- download and install ------------------------------------------------------------

void MicrosoftSchemaFetcher::_download_file(std::string_view remote_path, const fs::path& local_path,
                                            const DownloadFileOptions& options) {
  std::string remote(remote_path);
  std::string address = (options.raw_base ? *options.raw_base : GITHUB_RAW_BASE) + "/" + remote;
  SchemaDiagnosticFields identity{.category = options.category,
                                  .schema_type = options.schema_type,
                                  .version = options.schema_version,
                                  .filename = options.filename};
  auto with_retry = [&identity](bool retryable) {
    SchemaDiagnosticFields fields = identity;
    fields.retryable = retryable;
    return fields;
  };
  if (std::optional<detail::RememberedFailure> known = detail::remembered_download_failure(address)) {
    throw _error(known->kind, known->message, with_retry(known->retryable));
  }
  // Failures decided by the remote side are remembered for the rest of the
  // command; local write failures are not.
  auto remote_failure = [&](K kind, std::string message, bool retryable) {
    detail::remember_download_failure(address, detail::RememberedFailure{kind, message, retryable});
    SchemaFetchError error = _error(kind, std::move(message), with_retry(retryable));
    error.set_cause(std::current_exception());
    return error;
  };

  std::string body;
  try {
    std::unique_ptr<http::Response> response =
        session().get(address, {.timeout = request_timeout(), .stream = true});
    struct Closer {
      http::Response* r;
      ~Closer() { r->close(); }
    } closer{response.get()};

    int status = response->status_code();
    if (status >= 400 && status <= 599) {
      K kind = status == 404 ? K::NOT_FOUND : (status == 403 || status == 429) ? K::RATE_LIMITED : K::NETWORK;
      throw remote_failure(kind, "HTTP " + std::to_string(status) + " downloading " + remote,
                           status_is_retryable(status));
    }
    if (std::optional<std::string> length = response->header("Content-Length"); length && !length->empty()) {
      bool negative = false;
      std::optional<std::string> digits = declared_length_digits(*length, negative);
      if (digits && !negative && exceeds_limit(*digits)) {
        throw remote_failure(K::INVALID_CONTENT, "File too large (" + *length + " bytes): " + remote, false);
      }
    }
    std::uint64_t total = 0;
    for (;;) {
      std::string chunk = response->read_chunk(kChunkSize);
      if (chunk.empty()) break;
      total += chunk.size();
      if (total > MAX_DOWNLOAD_SIZE) {
        throw remote_failure(K::INVALID_CONTENT,
                             "File exceeds size limit (" + std::to_string(MAX_DOWNLOAD_SIZE) + " bytes): " + remote,
                             false);
      }
      body += chunk;
    }
    // Decoded over the whole body, so a character split across two chunks
    // is not mistaken for a broken one.
    std::optional<std::string> charset = response->charset();
    std::optional<std::string> converted;
    std::string decode_error;
    if (charset && !is_utf8_name(*charset)) converted = to_utf8(body, *charset, decode_error);
    if (converted) {
      if (!decode_error.empty()) {
        throw remote_failure(K::INVALID_CONTENT, "Failed to decode " + remote + ": " + decode_error, false);
      }
      body = std::move(*converted);
    } else {
      std::size_t bad = 0;
      const char* reason = nullptr;
      if (!core::utf8_valid(body, &bad, &reason)) {
        char text[160];
        std::snprintf(text, sizeof text, "'utf-8' codec can't decode byte 0x%02x in position %zu: %s",
                      static_cast<unsigned char>(body[bad]), bad, reason ? reason : "invalid start byte");
        throw remote_failure(K::INVALID_CONTENT, "Failed to decode " + remote + ": " + text, false);
      }
    }
  } catch (const SchemaFetchError&) {
    throw;
  } catch (const http::HttpTimeoutError&) {
    throw remote_failure(K::TIMEOUT, "Timeout downloading " + remote, true);
  } catch (const http::HttpStatusError& e) {
    std::string shown = e.status() ? std::to_string(*e.status()) : "unknown";
    throw remote_failure(K::NETWORK, "HTTP " + shown + " downloading " + remote, status_is_retryable(e.status()));
  } catch (const http::HttpTransportError& e) {
    throw remote_failure(K::NETWORK, "Network error downloading " + remote + ": " + e.message(), true);
  }

  try {
    detail::make_folders(local_path.parent_path());
  } catch (const core::OSError& e) {
    SchemaFetchError error =
        _error(K::CACHE_IO, "Failed to prepare cache path " + local_path.string() + ": " + e.message(), identity);
    error.set_cause(std::current_exception());
    throw error;
  }
  try {
    detail::write_file_replacing(local_path, body);
  } catch (const core::OSError& e) {
    SchemaFetchError error =
        _error(K::CACHE_IO, "Failed to write " + local_path.string() + ": " + e.message(), identity);
    error.set_cause(std::current_exception());
    throw error;
  }
}

SchemaFetchResult MicrosoftSchemaFetcher::fetch_version(std::string_view category, std::string_view schema_type,
                                                        std::string_view schema_version) {
  std::string cat(category), type(schema_type), version(schema_version);
  SchemaDiagnosticFields identity{.category = cat, .schema_type = type, .version = version};
  auto with_file = [&identity](const std::string& name) {
    SchemaDiagnosticFields fields = identity;
    fields.filename = name;
    return fields;
  };
  for (const std::string* component : {&type, &version}) {
    if (!_validate_path_component(*component)) {
      throw _error(K::UNSAFE_PATH, "Invalid schema path component: " + *component, identity);
    }
  }
  std::string version_path = _version_path(cat, type, version);

  struct RemoteFile {
    std::string name;
    std::string remote_path;
  };
  std::vector<RemoteFile> files;
  std::optional<std::string> base;
  if (cat == "theme") {
    std::string name = "reportThemeSchema-" + version + ".json";
    files.push_back({name, name});
    base = THEME_RAW_BASE;
  } else {
    Json listing = _get_directory_contents(version_path);
    if (listing.is_array()) {
      for (const Json& entry : listing) {
        std::optional<std::string> kind = text_of(entry, "type");
        std::string name = text_of(entry, "name").value_or("");
        if (kind && *kind == "file" && core::ends_with(name, ".json")) {
          files.push_back({name, version_path + "/" + name});
        }
      }
    }
  }
  if (files.empty()) {
    throw _error(K::NOT_FOUND, "No JSON schema files found for " + cat + "/" + type + "/" + version, identity);
  }

  std::optional<fs::path> target = _safe_local_path({cat, type, version});
  if (!target) throw SchemaFetchError(diagnostics_.back());
  fs::path parent = target->parent_path();
  fs::path staging;
  try {
    detail::make_folders(parent);
    staging = make_unique_folder(parent, "." + version + ".staging-");
  } catch (const core::OSError&) {
    SchemaFetchError error =
        _error(K::CACHE_IO, "Failed to prepare schema cache for " + cat + "/" + type + "/" + version, identity);
    error.set_cause(std::current_exception());
    throw error;
  }

  std::optional<fs::path> backup;
  bool replacement_complete = false;
  bool transaction_committed = false;
  std::exception_ptr failure;
  std::optional<SchemaFetchResult> result;
  try {
    try {
      for (const RemoteFile& file : files) {
        if (!_validate_path_component(file.name)) {
          throw _error(K::UNSAFE_PATH, "Invalid remote schema filename: " + file.name, with_file(file.name));
        }
        fs::path local = staging / file.name;
        _download_file(file.remote_path, local,
                       {.raw_base = base, .category = cat, .schema_type = type, .schema_version = version,
                        .filename = file.name});
        try {
          core::read_json_file(local);
        } catch (const core::ValueError&) {
          SchemaFetchError error =
              _error(K::INVALID_CONTENT, "Downloaded schema is not valid JSON: " + file.name, with_file(file.name));
          error.set_cause(std::current_exception());
          throw error;
        } catch (const core::OSError&) {
          SchemaFetchError error =
              _error(K::INVALID_CONTENT, "Downloaded schema is not valid JSON: " + file.name, with_file(file.name));
          error.set_cause(std::current_exception());
          throw error;
        }
      }

      // Swap: the previous copy is kept aside under a reserved name until the
      // summary records the new one.
      std::error_code ec;
      if (fs::exists(*target, ec)) {
        backup = make_unique_folder(parent, "." + version + ".backup-");
        if (::rmdir(backup->c_str()) != 0) core::raise_os_error(errno, *backup);
        detail::rename_path(*target, *backup);
      }
      detail::rename_path(staging, *target);
      replacement_complete = true;

      Json entry = Json::object();
      entry["version"] = version;
      Json names = Json::array();
      for (const RemoteFile& file : files) names.push_back(file.name);
      entry["files"] = names;
      entry["path"] = version_path;
      entry["failed_files"] = 0;
      Json report_results = Json::object(), semantic_results = Json::object(), theme_results = Json::object();
      Json& slot = cat == "report" ? report_results : (cat == "semanticModel" ? semantic_results : theme_results);
      slot[type] = std::move(entry);
      _save_summary_merged(report_results, semantic_results, theme_results);
      transaction_committed = true;

      std::vector<fs::path> installed;
      for (const RemoteFile& file : files) installed.push_back(*target / file.name);
      result.emplace(cat, type, version, std::move(installed));

      if (backup) {
        try {
          detail::remove_tree(*backup);
        } catch (const core::OSError&) {
          SchemaFetchError error = _error(
              K::CACHE_IO, "Fetched schema but failed to remove cache backup: " + backup->string(), identity);
          error.set_cause(std::current_exception());
          throw error;
        }
      }
    } catch (const std::exception&) {
      failure = std::current_exception();
      if (!transaction_committed) {
        try {
          std::error_code ec;
          if (replacement_complete && fs::exists(*target, ec)) detail::remove_tree(*target);
          if (backup && fs::exists(*backup, ec)) detail::rename_path(*backup, *target);
        } catch (const core::OSError&) {
          SchemaFetchError error =
              _error(K::CACHE_IO, "Failed to roll back schema cache after: " + exception_text(failure), identity);
          error.set_cause(std::current_exception());
          failure = std::make_exception_ptr(error);
        }
      }
    }
  } catch (...) {
    // Not an error (a request to stop): no rollback, but the staging folder
    // still goes.
    failure = std::current_exception();
  }

  std::error_code ec;
  if (fs::exists(staging, ec)) {
    try {
      detail::remove_tree(staging);
    } catch (const core::OSError&) {
      SchemaFetchDiagnostic diagnostic =
          _record(K::CACHE_IO, "Failed to clean schema staging directory: " + staging.string(), identity);
      if (!failure) {
        SchemaFetchError error(diagnostic);
        error.set_cause(std::current_exception());
        throw error;
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  return *result;
}

fs::path MicrosoftSchemaFetcher::install_bundled_theme_version(std::string_view schema_version) {
  return _install_bundled_theme_version(schema_version, BUNDLED_SCHEMAS_DIR);
}

fs::path MicrosoftSchemaFetcher::_install_bundled_theme_version(std::string_view schema_version,
                                                                const fs::path& asset_root) {
  std::string version(schema_version);
  bool same_root;
  try {
    same_root = fs::weakly_canonical(fs::absolute(output_dir_)) == fs::weakly_canonical(fs::absolute(asset_root));
  } catch (const fs::filesystem_error&) {
    SchemaFetchError error = _error(K::CACHE_IO, "Failed to resolve the bundled schema asset root");
    error.set_cause(std::current_exception());
    throw error;
  }
  if (!same_root) {
    throw _error(K::UNSAFE_PATH, "Bundled theme installation requires the reviewed package asset root",
                 {.category = std::string("theme"), .schema_type = std::string("reportThemeSchema"), .version = version});
  }
  std::string name = "reportThemeSchema-" + version + ".json";
  fs::path source = resolve_local_schema("theme", "reportThemeSchema", version, name);
  fs::path target = _rooted_path(output_dir_, {"theme", name});
  try {
    detail::make_folders(target.parent_path());
    detail::rename_path(source, target);
    if (::rmdir(source.parent_path().c_str()) != 0) core::raise_os_error(errno, source.parent_path());
    ::rmdir(source.parent_path().parent_path().c_str());
  } catch (const core::OSError&) {
    SchemaFetchError error = _error(K::CACHE_IO, "Failed to install bundled theme schema: " + name,
                                    {.category = std::string("theme"),
                                     .schema_type = std::string("reportThemeSchema"),
                                     .version = version,
                                     .filename = name});
    error.set_cause(std::current_exception());
    throw error;
  }
  return target;
}

// ---- comparison and updates ------------------------------------------------------------

VersionComparison MicrosoftSchemaFetcher::compare_versions(const std::optional<Json>& remote_versions) {
  Json local = get_local_versions(true);
  Json remote = remote_versions ? *remote_versions : get_remote_versions();
  VersionComparison comparison;
  struct Slot {
    const char* category;
    std::vector<VersionComparisonRow>* rows;
  };
  for (const Slot& slot : {Slot{"report", &comparison.report}, Slot{"semanticModel", &comparison.semantic_model},
                           Slot{"theme", &comparison.theme}}) {
    const Json* local_map = member(local, slot.category);
    const Json* remote_map = member(remote, slot.category);
    std::set<std::string> names;
    for (const Json* map : {local_map, remote_map}) {
      if (map && map->is_object()) {
        for (const auto& [name, _] : map->items()) names.insert(name);
      }
    }
    for (const std::string& name : names) {
      std::string local_version = local_map ? text_of(*local_map, name).value_or("") : "";
      std::string remote_version = remote_map ? text_of(*remote_map, name).value_or("") : "";
      if (!local_version.empty() && !remote_version.empty()) {
        std::optional<core::Version> l = core::Version::try_parse(local_version);
        std::optional<core::Version> r = core::Version::try_parse(remote_version);
        std::string status;
        if (l && r) {
          status = *l < *r ? "update-available" : "up-to-date";
        } else {
          status = "update-available";
          _record(K::INVALID_CONTENT, "Invalid local version for " + name + ": " + local_version,
                  {.category = std::string(slot.category), .schema_type = name, .version = local_version});
        }
        slot.rows->push_back({name, local_version, remote_version, status});
      } else if (!remote_version.empty()) {
        slot.rows->push_back({name, "-", remote_version, "new"});
      } else if (!local_version.empty()) {
        slot.rows->push_back({name, local_version, "-", "local-only"});
      }
    }
  }
  return comparison;
}

int MicrosoftSchemaFetcher::count_updates_available(const std::optional<Json>& remote_versions) {
  VersionComparison comparison = compare_versions(remote_versions);
  int count = 0;
  for (const auto* rows : {&comparison.report, &comparison.semantic_model, &comparison.theme}) {
    for (const VersionComparisonRow& row : *rows) {
      if (row.status == "update-available" || row.status == "new") ++count;
    }
  }
  return count;
}

std::optional<Json> MicrosoftSchemaFetcher::_download_schema_files(std::string_view version_path,
                                                                   std::string_view output_subdir,
                                                                   std::string_view schema_type,
                                                                   std::string_view latest_version,
                                                                   std::vector<SchemaFetchDiagnostic>& download_failures) {
  try {
    SchemaFetchResult result = fetch_version(output_subdir, schema_type, latest_version);
    Json entry = Json::object();
    entry["version"] = std::string(latest_version);
    Json files = Json::array();
    for (const fs::path& file : result.files()) files.push_back(file.filename().string());
    entry["files"] = std::move(files);
    entry["path"] = std::string(version_path);
    entry["failed_files"] = 0;
    return entry;
  } catch (const SchemaFetchError& e) {
    download_failures.push_back(e.diagnostic());
    return std::nullopt;
  }
}

FetchUpdatesResult MicrosoftSchemaFetcher::fetch_updates(const FetchUpdatesOptions& options) {
  clear_errors();
  FetchUpdatesResult result;
  std::vector<SchemaFetchDiagnostic> download_failures;
  auto log = [&options](const std::string& message) {
    if (options.callback) options.callback(message);
  };

  Json remote = options.remote_versions ? *options.remote_versions : get_remote_versions();
  SchemaSelection selection;
  if (options.schemas_to_update) {
    selection = *options.schemas_to_update;
  } else {
    VersionComparison comparison = compare_versions(remote);
    for (const char* category : {"report", "semanticModel", "theme"}) {
      for (const VersionComparisonRow& row : comparison.rows(category)) {
        if (row.status == "update-available" || row.status == "new") selection.emplace(category, row.schema_type);
      }
    }
  }
  if (selection.empty()) return result;

  auto remote_version_of = [&remote](const char* category, const std::string& type) -> std::optional<std::string> {
    const Json* map = member(remote, category);
    if (!map) return std::nullopt;
    return text_of(*map, type);
  };
  auto download = [&](const char* category, std::string_view base, const std::string& type, Json& results) {
    std::optional<std::string> version = remote_version_of(category, type);
    if (!version) return;
    log("  " + type + " v" + *version);
    std::string version_path = std::string(base) + "/" + type + "/" + *version;
    if (std::optional<Json> entry = _download_schema_files(version_path, category, type, *version, download_failures)) {
      results[type] = std::move(*entry);
    }
  };
  auto is_subfolder = [](const std::string& type) {
    return std::find(REPORT_SUBFOLDERS.begin(), REPORT_SUBFOLDERS.end(), type) != REPORT_SUBFOLDERS.end();
  };

  std::vector<std::string> report_types, semantic_types;
  for (const auto& [category, type] : selection) {
    if (category == "report" && !is_subfolder(type)) report_types.push_back(type);
    if (category == "semanticModel") semantic_types.push_back(type);
  }
  if (!report_types.empty()) {
    log("Fetching report schemas...");
    for (const std::string& type : report_types) download("report", REPORT_DEFINITION_PATH, type, result.report);
  }
  for (std::string_view sub : REPORT_SUBFOLDERS) {
    std::string type(sub);
    if (selection.count({"report", type})) download("report", REPORT_BASE_PATH, type, result.report);
  }
  if (!semantic_types.empty()) {
    log("Fetching semantic model schemas...");
    for (const std::string& type : semantic_types) {
      download("semanticModel", SEMANTIC_MODEL_PATH, type, result.semantic_model);
    }
  }
  if (selection.count({"theme", "reportThemeSchema"})) {
    log("Fetching theme schema...");
    std::optional<std::string> version = remote_version_of("theme", "reportThemeSchema");
    if (version && !version->empty()) {
      log("  reportThemeSchema v" + *version);
      if (std::optional<Json> entry =
              _download_schema_files("theme", "theme", "reportThemeSchema", *version, download_failures)) {
        result.theme["reportThemeSchema"] = std::move(*entry);
      }
    }
  }
  result.errors = diagnostics_;
  return result;
}

FetchUpdatesResult MicrosoftSchemaFetcher::fetch_all(ProgressCallback callback,
                                                     const std::optional<Json>& remote_versions) {
  return fetch_updates({.callback = std::move(callback), .remote_versions = remote_versions});
}

}  // namespace ravok_object_model::schemas
