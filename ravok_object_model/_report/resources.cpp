// The report's resource packages ("resourcePackages" of report.json), its
// public custom visuals, and the images of the "RegisteredResources" package,
// added from a file or a download and removed with their files.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "ravok_object_model/_report/extensions.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRegistered = "RegisteredResources";

fs::path resources_folder(const fs::path& report_folder) {
  return report_folder / "StaticResources" / "RegisteredResources";
}

std::string sorted_supported() {
  std::vector<std::string> sorted = supported_image_extensions();
  std::sort(sorted.begin(), sorted.end());
  return core::join(sorted, ", ");
}

Json* registered_package(Json& document) {
  if (!document.contains("resourcePackages") || !document["resourcePackages"].is_array()) return nullptr;
  for (auto& package : document["resourcePackages"])
    if (package.is_object() && package.contains("name") && package["name"] == kRegistered) return &package;
  return nullptr;
}

const Json* registered_package(const Json& document) {
  return registered_package(const_cast<Json&>(document));
}

std::int64_t clock_tick() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

/// Removes the first object of the array whose "name" is `name`.
bool erase_first_named(Json& entries, std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].is_object() && entries[i].contains("name") && entries[i]["name"] == name) {
      entries.erase(i);
      return true;
    }
  return false;
}


}  // namespace

namespace _report {

std::string file_suffix(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) return "";
  return std::string(file_name.substr(dot));
}

std::string safe_file_stem(std::string_view stem, std::string_view fallback) {
  std::string replaced;
  for (unsigned char c : stem) {
    // A multi-byte character gives one "-" per byte; runs are joined below.
    const bool keep = (c < 0x80) && (std::isalnum(c) != 0 || c == '_' || c == '-');
    replaced += keep ? static_cast<char>(std::tolower(c)) : '-';
  }
  std::string joined;
  for (char c : replaced)
    if (!(c == '-' && !joined.empty() && joined.back() == '-')) joined += c;
  const auto first = joined.find_first_not_of('-');
  if (first == std::string::npos) return std::string(fallback);
  const auto last = joined.find_last_not_of('-');
  return joined.substr(first, last - first + 1);
}

std::string copy_clock_named(const fs::path& source, const fs::path& folder, std::string_view stem,
                             std::string_view suffix, const std::function<void(const fs::path&)>& check) {
  std::int64_t tick = clock_tick();
  // Two calls within one tick would share a name: move on to the next free
  // tick rather than replace the file that is there.
  for (int attempt = 0;; ++attempt, ++tick) {
    const std::string name = std::string(stem) + "_" + std::to_string(tick) + std::string(suffix);
    const fs::path target = folder / name;
    if (check) check(target);
    try {
      core::copy_file_preserving(source, target);
      return name;
    } catch (const core::FileExistsError&) {
      if (attempt >= 1000) throw;
    }
  }
}

}  // namespace _report

// ---- packages and items ----------------------------------------------------------------------

Json Report::resource_packages() const {
  return json_.contains("resourcePackages") ? json_.at("resourcePackages") : Json::array();
}

Json Report::custom_visuals() const {
  return json_.contains("publicCustomVisuals") ? json_.at("publicCustomVisuals") : Json::array();
}

void Report::add_resource_package(const std::string& name, const std::string& package_type, const Json& items) {
  if (!json_.contains("resourcePackages")) json_["resourcePackages"] = Json::array();
  const bool given = items.is_array() && !items.empty();
  json_["resourcePackages"].push_back(Json{{"name", name}, {"type", package_type}, {"items", given ? items : Json::array()}});
  mark_dirty("resourcePackages");
}

bool Report::remove_resource_package(std::string_view name) {
  if (!json_.contains("resourcePackages") || !json_["resourcePackages"].is_array()) return false;
  if (!erase_first_named(json_["resourcePackages"], name)) return false;
  mark_dirty("resourcePackages");
  return true;
}

void Report::register_resource_item(const std::string& name, const std::string& path, const std::string& item_type) {
  if (!json_.contains("resourcePackages")) json_["resourcePackages"] = Json::array();
  Json* package = registered_package(json_);
  if (package == nullptr) {
    json_["resourcePackages"].push_back(
        Json{{"name", kRegistered}, {"type", kRegistered}, {"items", Json::array()}});
    package = &json_["resourcePackages"].back();
  }
  if (!package->contains("items")) (*package)["items"] = Json::array();
  for (const auto& item : (*package)["items"])
    if (item.is_object() && item.contains("name") && item["name"] == name) return;
  (*package)["items"].push_back(Json{{"name", name}, {"path", path}, {"type", item_type}});
  mark_dirty("resourcePackages");
}

bool Report::unregister_resource_item(std::string_view name) {
  Json* package = registered_package(json_);
  if (package == nullptr || !package->contains("items") || !(*package)["items"].is_array()) return false;
  if (!erase_first_named((*package)["items"], name)) return false;
  mark_dirty("resourcePackages");
  return true;
}

std::vector<Json> Report::list_resource_items(const std::optional<std::string>& item_type) const {
  std::vector<Json> out;
  const Json* package = registered_package(json_);
  if (package == nullptr || !package->contains("items") || !package->at("items").is_array()) return out;
  for (const auto& item : package->at("items"))
    if (!item_type || (item.is_object() && item.contains("type") && item["type"] == *item_type)) out.push_back(item);
  return out;
}

// ---- images ----------------------------------------------------------------------------------

Json Report::add_image(const fs::path& image_path, const std::optional<std::string>& display_name) {
  std::error_code ec;
  if (!fs::exists(image_path, ec))
    throw core::FileNotFoundError("Image not found: " + image_path.string(), ENOENT, image_path.string());
  if (!fs::is_regular_file(image_path, ec)) throw core::ValueError("Path is not a file: " + image_path.string());
  const std::string file_name = image_path.filename().string();
  const std::string suffix = core::to_lower(_report::file_suffix(file_name));
  if (suffix.empty()) throw core::ValueError("File has no extension: " + image_path.string());
  const auto& supported = supported_image_extensions();
  if (std::find(supported.begin(), supported.end(), suffix) == supported.end())
    throw core::ValueError("Unsupported image format '" + suffix + "'. Supported: " + sorted_supported());
  const std::string stem = file_name.substr(0, file_name.size() - suffix.size());
  const fs::path folder = resources_folder(report_folder_);
  fs::create_directories(folder);
  const std::string item_name = _report::copy_clock_named(image_path, folder, _report::safe_file_stem(stem, "image"), suffix);
  register_resource_item(item_name, item_name, "Image");
  return Json{{"item_name", item_name},
              {"file_path", (folder / item_name).string()},
              {"display_name", display_name && !display_name->empty() ? *display_name : file_name}};
}

namespace {

struct UrlParts {
  std::string scheme;  // lower case
  std::string origin;  // scheme://authority
  std::string path;
};

/// Splits an absolute http(s) address; the path keeps its escapes.
UrlParts split_url(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0)
    throw core::ValueError("URL has no scheme: '" + url + "'; only http and https are allowed");
  UrlParts parts;
  parts.scheme = core::ascii_lower(url.substr(0, colon));
  if (parts.scheme != "http" && parts.scheme != "https")
    throw core::ValueError("URL scheme '" + url.substr(0, colon) + "' is not allowed; only http and https are");
  const auto rest = colon + 3;
  const auto path_start = url.find_first_of("/?#", rest);
  if (path_start == rest) throw core::ValueError("URL has no host: '" + url + "'");
  parts.origin = url.substr(0, path_start == std::string::npos ? url.size() : path_start);
  if (path_start != std::string::npos && url[path_start] == '/') {
    const auto path_end = url.find_first_of("?#", path_start);
    parts.path = url.substr(path_start, path_end == std::string::npos ? std::string::npos : path_end - path_start);
  }
  return parts;
}

std::string url_file_name(const std::string& path) {
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  return name.empty() ? "download.png" : name;
}

/// Where a redirect leads: an absolute address as it is, "/x" on the same
/// origin, anything else beside the current path.
std::string redirect_target(const std::string& current, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const UrlParts parts = split_url(current);
  if (!location.empty() && location[0] == '/') return parts.origin + location;
  const auto slash = parts.path.rfind('/');
  return parts.origin + (slash == std::string::npos ? "/" : parts.path.substr(0, slash + 1)) + location;
}

void download_to(const std::string& url, const fs::path& target, const _report::ImageDownloadOptions& options) {
  auto session = core::http::default_transport()->open_session();
  core::http::RequestOptions request;
  request.timeout = options.timeout;
  request.stream = true;
  request.follow_redirects = false;  // each hop is checked for its scheme here
  std::string current = url;
  for (int hop = 0;; ++hop) {
    split_url(current);
    auto response = session->get(current, request);
    const int status = response->status_code();
    if (status >= 300 && status < 400) {
      const auto location = response->header("Location");
      response->close();
      if (!location) throw core::ValueError("Redirect without a Location (" + std::to_string(status) + ")");
      if (hop >= options.max_redirects) throw core::ValueError("Too many redirects");
      current = redirect_target(current, *location);
      continue;
    }
    response->raise_for_status();
    const std::string too_large = "Image is larger than " + std::to_string(options.max_bytes) + " bytes";
    if (const auto length = response->header("Content-Length")) {
      try {
        if (std::stoull(*length) > options.max_bytes) throw core::ValueError(too_large);
      } catch (const std::logic_error&) {
        // An unreadable length is checked while reading.
      }
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw core::OSError("Cannot write " + target.string(), errno);
    std::uintmax_t total = 0;
    for (;;) {
      const std::string chunk = response->read_chunk(64 * 1024);
      if (chunk.empty()) break;
      total += chunk.size();
      if (total > options.max_bytes) {
        response->close();
        throw core::ValueError(too_large);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    out.close();
    if (!out) throw core::OSError("Cannot write " + target.string(), errno);
    response->close();
    return;
  }
}

}  // namespace

Json Report::add_image_from_url(const std::string& url, const std::optional<std::string>& display_name,
                                const _report::ImageDownloadOptions& options) {
  const std::string prefix = "Failed to download image from " + url + ": ";
  UrlParts parts;
  try {
    parts = split_url(url);
  } catch (const core::Exception& error) {
    throw core::ValueError(prefix + error.what());
  }
  const std::string url_name = url_file_name(parts.path);
  std::string suffix = _report::file_suffix(url_name);
  if (suffix.empty()) suffix = ".png";
  std::string pattern = (fs::temp_directory_path() / "ravok-image-XXXXXX").string() + suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw core::ValueError(prefix + "cannot create a temporary file: " + std::strerror(errno));
  ::close(fd);
  const fs::path temp(buffer.data());
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } remove_temp{temp};
  try {
    download_to(url, temp, options);
    return add_image(temp, display_name && !display_name->empty() ? *display_name : url_name);
  } catch (const core::Exception& error) {
    core::ValueError wrapped(prefix + error.what());
    wrapped.set_cause(std::current_exception());
    throw wrapped;
  } catch (const fs::filesystem_error& error) {
    core::ValueError wrapped(prefix + error.what());
    wrapped.set_cause(std::current_exception());
    throw wrapped;
  }
}

bool Report::remove_image(std::string_view item_name) {
  const std::string name = core::validate_filesystem_component(item_name, "item_name");
  const fs::path file = resources_folder(report_folder_) / name;
  core::ensure_resolved_within(file, report_folder_, "item_name");
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec)) ) fs::remove(file);
  return unregister_resource_item(item_name);
}

}  // namespace ravok_object_model
