#include "ravok_object_model/schemas/fetcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/version.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/schemas/fetcher_detail.hpp"

namespace ravok_object_model::schemas {

namespace fs = std::filesystem;
using core::http::Session;

// Fixed at start-up; a process that cannot name its own executable falls back
// to the data folder of the working directory rather than failing to start.
const fs::path BUNDLED_SCHEMAS_DIR = [] {
  try {
    return core::data_dir() / "schemas";
  } catch (const core::OSError&) {
    return fs::path("data") / "schemas";
  }
}();

const std::string MicrosoftSchemaFetcher::GITHUB_API_BASE =
    "https://" + std::string(GITHUB_API_HOST) + "/repos/microsoft/json-schemas";
const std::string MicrosoftSchemaFetcher::GITHUB_RAW_BASE =
    "https://" + std::string(GITHUB_RAW_HOST) + "/microsoft/json-schemas/main";
const std::string MicrosoftSchemaFetcher::THEME_API_BASE =
    "https://" + std::string(GITHUB_API_HOST) +
    "/repos/microsoft/powerbi-desktop-samples/contents/Report%20Theme%20JSON%20Schema";
const std::string MicrosoftSchemaFetcher::THEME_RAW_BASE =
    "https://" + std::string(GITHUB_RAW_HOST) + "/microsoft/powerbi-desktop-samples/main/Report%20Theme%20JSON%20Schema";

namespace {

const core::WarningCategory SchemaFetchWarning{"SchemaFetchWarning", &core::UserWarning};

struct LogSlot {
  std::mutex mutex;
  FetcherLogSink sink;
};

LogSlot& log_slot() {
  static LogSlot slot;
  return slot;
}

void emit_log(FetcherLogLevel level, const std::string& message) {
  FetcherLogSink sink;
  {
    LogSlot& slot = log_slot();
    std::lock_guard lock(slot.mutex);
    sink = slot.sink;
  }
  if (sink) {
    sink(level, message);
  } else if (level == FetcherLogLevel::WARNING) {
    core::warn(SchemaFetchWarning, message);
  }
}

struct Memo {
  std::mutex mutex;
  std::map<std::string, detail::RememberedListing> listings;
  std::map<std::string, detail::RememberedFailure> download_failures;
};

Memo& memo() {
  static Memo m;
  return m;
}

// Python's \w over a string: letters and numbers of any script, and "_".
bool is_word_code_point(char32_t cp) { return cp == U'_' || core::is_alnum(cp); }

fs::path resolve_for_containment(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

bool lies_within(const fs::path& resolved, const fs::path& resolved_root) {
  auto it = resolved.begin();
  for (auto rit = resolved_root.begin(); rit != resolved_root.end(); ++rit, ++it) {
    // A trailing separator leaves an empty last element on the root.
    if (rit->empty() && std::next(rit) == resolved_root.end()) break;
    if (it == resolved.end() || *it != *rit) return false;
  }
  return true;
}

std::optional<std::string> opt(std::string_view text) { return std::string(text); }

bool is_ascii_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// ---- detail helpers ------------------------------------------------------------

namespace detail {

SplitUri split_uri(std::string_view input) {
  std::string url;
  std::size_t start = 0;
  while (start < input.size() && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
  for (char c : input.substr(start)) {
    if (c != '\t' && c != '\r' && c != '\n') url += c;
  }
  SplitUri out;
  std::size_t colon = url.find(':');
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
      static_cast<unsigned char>(url[0]) < 0x80) {
    bool valid = true;
    for (std::size_t i = 0; i < colon; ++i) {
      char c = url[i];
      if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) && c != '+' &&
          c != '-' && c != '.') {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.scheme = core::ascii_lower(url.substr(0, colon));
      url.erase(0, colon + 1);
    }
  }
  if (url.rfind("//", 0) == 0) {
    std::size_t end = url.find_first_of("/?#", 2);
    if (end == std::string::npos) end = url.size();
    out.netloc = url.substr(2, end - 2);
    url.erase(0, end);
  }
  if (std::size_t hash = url.find('#'); hash != std::string::npos) {
    out.fragment = url.substr(hash + 1);
    url.erase(hash);
  }
  if (std::size_t q = url.find('?'); q != std::string::npos) {
    out.query = url.substr(q + 1);
    url.erase(q);
  }
  std::size_t last_slash = url.rfind('/');
  std::size_t semi = url.find(';', last_slash == std::string::npos ? 0 : last_slash);
  if (semi != std::string::npos) url.erase(semi);
  out.path = url;
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  std::string pending;
  auto flush = [&] {
    std::size_t pos = 0;
    while (pos < pending.size()) {
      char32_t cp = core::utf8_next(pending, pos);
      core::utf8_append(out, cp == core::kInvalidCodePoint ? U'\uFFFD' : cp);
    }
    pending.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      pending += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
      continue;
    }
    flush();
    out += text[i];
  }
  flush();
  return out;
}

std::string error_text(const std::exception& error) {
  if (const auto* e = dynamic_cast<const core::Exception*>(&error)) return e->message();
  return error.what();
}

void log_warning(const std::string& message) { emit_log(FetcherLogLevel::WARNING, message); }
void log_debug(const std::string& message) { emit_log(FetcherLogLevel::DEBUG, message); }

void write_file_replacing(const fs::path& target, std::string_view bytes) {
  fs::path folder = target.parent_path();
  std::string pattern = ((folder.empty() ? fs::path(".") : folder) / "tmpXXXXXX.tmp").string();
  int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) core::raise_os_error(errno, folder.empty() ? fs::path(".") : folder);
  fs::path temp = pattern;
  auto fail = [&](int err, const fs::path& subject) {
    ::close(fd);
    ::unlink(temp.c_str());
    core::raise_os_error(err, subject);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, temp);
    }
    written += static_cast<std::size_t>(n);
  }
  // Flush before the rename: a crash must leave the old file or the new one.
  if (::fsync(fd) != 0) fail(errno, temp);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    core::raise_os_error(err, temp);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    core::raise_os_error(err, temp, target);
  }
  int dir_fd = ::open((folder.empty() ? fs::path(".") : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

void make_folders(const fs::path& dir) { core::make_directories(dir, 0700); }

void remove_tree(const fs::path& dir) {
  try {
    fs::remove_all(dir);
  } catch (const fs::filesystem_error& e) {
    core::raise_filesystem_error(e);
  }
}

void rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) core::raise_os_error(errno, from, to);
}

std::string utc_timestamp_now() {
  auto now = std::chrono::system_clock::now();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  long fraction = static_cast<long>(micros % 1000000);
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (fraction != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06ld", fraction);
    out += frac;
  }
  return out + "+00:00";
}

std::optional<RememberedListing> remembered_listing(const std::string& address) {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  auto it = m.listings.find(address);
  if (it == m.listings.end()) return std::nullopt;
  return it->second;
}

void remember_listing(const std::string& address, RememberedListing listing) {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  m.listings.insert_or_assign(address, std::move(listing));
}

std::optional<RememberedFailure> remembered_download_failure(const std::string& address) {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  auto it = m.download_failures.find(address);
  if (it == m.download_failures.end()) return std::nullopt;
  return it->second;
}

void remember_download_failure(const std::string& address, RememberedFailure failure) {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  m.download_failures.insert_or_assign(address, std::move(failure));
}

}  // namespace detail

FetcherLogSink set_fetcher_log_sink(FetcherLogSink sink) {
  LogSlot& slot = log_slot();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.sink, sink);
  return sink;
}

void reset_remote_schema_memo() {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  m.listings.clear();
  m.download_failures.clear();
}

// ---- failure types ---------------------------------------------------------------

SchemaFetchDiagnostic::SchemaFetchDiagnostic(SchemaFetchFailureKind kind, std::string message,
                                             SchemaDiagnosticFields fields)
    : kind_(kind), message_(std::move(message)), fields_(std::move(fields)) {}

Json SchemaFetchDiagnostic::to_dict() const {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out = Json::object();
  out["kind"] = std::string(value(kind_));
  out["message"] = message_;
  out["retryable"] = fields_.retryable;
  out["category"] = text_or_null(fields_.category);
  out["schema_type"] = text_or_null(fields_.schema_type);
  out["version"] = text_or_null(fields_.version);
  out["filename"] = text_or_null(fields_.filename);
  return out;
}

bool operator==(const SchemaFetchDiagnostic& a, const SchemaFetchDiagnostic& b) {
  return a.kind_ == b.kind_ && a.message_ == b.message_ && a.fields_.retryable == b.fields_.retryable &&
         a.fields_.category == b.fields_.category && a.fields_.schema_type == b.fields_.schema_type &&
         a.fields_.version == b.fields_.version && a.fields_.filename == b.fields_.filename;
}

std::size_t SchemaFetchDiagnostic::hash() const noexcept {
  std::size_t h = std::hash<int>()(static_cast<int>(kind_));
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>()(message_));
  mix(std::hash<bool>()(fields_.retryable));
  for (const auto* field : {&fields_.category, &fields_.schema_type, &fields_.version, &fields_.filename}) {
    mix(field->has_value() ? std::hash<std::string>()(**field) : 0x51ed27u);
  }
  return h;
}

SchemaFetchResult::SchemaFetchResult(std::string category, std::string schema_type, std::string version,
                                     std::vector<fs::path> files, std::vector<SchemaFetchDiagnostic> diagnostics)
    : category_(std::move(category)),
      schema_type_(std::move(schema_type)),
      version_(std::move(version)),
      files_(std::move(files)),
      diagnostics_(std::move(diagnostics)) {}

SchemaFetchError::SchemaFetchError(SchemaFetchDiagnostic diagnostic)
    : core::Exception(diagnostic.message()), diagnostic_(std::move(diagnostic)) {}

const std::vector<VersionComparisonRow>& VersionComparison::rows(std::string_view category) const {
  if (category == "semanticModel") return semantic_model;
  if (category == "theme") return theme;
  return report;
}

Json FetchUpdatesResult::to_json() const {
  Json out = Json::object();
  out["report"] = report;
  out["semanticModel"] = semantic_model;
  out["theme"] = theme;
  Json list = Json::array();
  for (const auto& d : errors) list.push_back(d.to_dict());
  out["errors"] = std::move(list);
  return out;
}

// ---- construction and session ------------------------------------------------------

MicrosoftSchemaFetcher::MicrosoftSchemaFetcher(std::optional<fs::path> output_dir,
                                               std::optional<fs::path> fallback_dir,
                                               std::shared_ptr<core::http::Transport> transport)
    : transport_(std::move(transport)) {
  if (!output_dir) {
    output_dir_ = core::get_app_paths().schemas_cache_dir;
    fallback_dir_ = fallback_dir ? std::move(fallback_dir) : std::optional<fs::path>(BUNDLED_SCHEMAS_DIR);
  } else {
    output_dir_ = std::move(*output_dir);
    fallback_dir_ = std::move(fallback_dir);
  }
}

MicrosoftSchemaFetcher::~MicrosoftSchemaFetcher() { close(); }

MicrosoftSchemaFetcher::MicrosoftSchemaFetcher(MicrosoftSchemaFetcher&&) noexcept = default;

MicrosoftSchemaFetcher& MicrosoftSchemaFetcher::operator=(MicrosoftSchemaFetcher&& other) noexcept {
  if (this != &other) {
    close();
    output_dir_ = std::move(other.output_dir_);
    fallback_dir_ = std::move(other.fallback_dir_);
    transport_ = std::move(other.transport_);
    session_ = std::move(other.session_);
    diagnostics_ = std::move(other.diagnostics_);
  }
  return *this;
}

Session& MicrosoftSchemaFetcher::session() {
  if (!session_) {
    std::shared_ptr<core::http::Transport> transport = transport_ ? transport_ : core::http::default_transport();
    session_ = transport->open_session();
    session_->set_default_header("Accept", "application/vnd.github.v3+json");
    session_->set_default_header("User-Agent", "PowerBI-Schema-Fetcher");
  }
  return *session_;
}

void MicrosoftSchemaFetcher::close() noexcept {
  if (session_) {
    session_->close();
    session_.reset();
  }
}

fs::path MicrosoftSchemaFetcher::get_summary_path() const { return output_dir_ / "schema_summary.json"; }

SchemaFetchDiagnostic MicrosoftSchemaFetcher::_record(SchemaFetchFailureKind kind, std::string message,
                                                      SchemaDiagnosticFields fields) {
  diagnostics_.emplace_back(kind, std::move(message), std::move(fields));
  return diagnostics_.back();
}

SchemaFetchError MicrosoftSchemaFetcher::_error(SchemaFetchFailureKind kind, std::string message,
                                                SchemaDiagnosticFields fields) {
  return SchemaFetchError(_record(kind, std::move(message), std::move(fields)));
}

// ---- paths -------------------------------------------------------------------------

bool MicrosoftSchemaFetcher::_validate_path_component(std::string_view component) {
  if (component.empty()) return false;
  if (component.find("..") != std::string_view::npos || component.find('/') != std::string_view::npos ||
      component.find('\\') != std::string_view::npos) {
    return false;
  }
  std::size_t pos = 0;
  while (pos < component.size()) {
    char32_t cp = core::utf8_next(component, pos);
    if (cp == core::kInvalidCodePoint) return false;
    if (cp == U'.' || cp == U'-') continue;
    if (!is_word_code_point(cp)) return false;
  }
  return true;
}

std::optional<fs::path> MicrosoftSchemaFetcher::_safe_local_path(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (!_validate_path_component(part)) {
      _record(SchemaFetchFailureKind::UNSAFE_PATH, "Invalid schema path component rejected: " + part);
      return std::nullopt;
    }
  }
  fs::path joined = output_dir_;
  for (const std::string& part : parts) joined /= part;
  try {
    if (!lies_within(resolve_for_containment(joined), resolve_for_containment(output_dir_))) {
      _record(SchemaFetchFailureKind::UNSAFE_PATH, "Schema cache path escaped its configured root");
      return std::nullopt;
    }
  } catch (const fs::filesystem_error& e) {
    std::string text;
    try {
      core::raise_filesystem_error(e);
    } catch (const core::OSError& os) {
      text = os.message();
    }
    _record(SchemaFetchFailureKind::CACHE_IO, "Could not resolve schema cache path: " + text);
    return std::nullopt;
  }
  return joined;
}

fs::path MicrosoftSchemaFetcher::_rooted_path(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path joined = root;
  for (const std::string& part : parts) joined /= part;
  bool inside;
  try {
    inside = lies_within(resolve_for_containment(joined), resolve_for_containment(root));
  } catch (const fs::filesystem_error&) {
    SchemaFetchError error =
        _error(SchemaFetchFailureKind::CACHE_IO, "Could not resolve schema path: " + joined.string());
    error.set_cause(std::current_exception());
    throw error;
  }
  if (!inside) {
    throw _error(SchemaFetchFailureKind::UNSAFE_PATH, "Schema path escapes its configured root: " + joined.string());
  }
  return joined;
}

std::vector<fs::path> MicrosoftSchemaFetcher::_identity_paths(std::string_view category,
                                                              std::string_view schema_type,
                                                              std::string_view schema_version,
                                                              std::string_view filename) {
  SchemaDiagnosticFields identity{.category = opt(category),
                                  .schema_type = opt(schema_type),
                                  .version = opt(schema_version),
                                  .filename = opt(filename)};
  for (std::string_view component : {schema_type, schema_version, filename}) {
    if (!_validate_path_component(component)) {
      throw _error(SchemaFetchFailureKind::UNSAFE_PATH,
                   "Invalid schema path component: " + std::string(component), identity);
    }
  }
  std::vector<std::pair<fs::path, fs::path>> candidates;  // (path, its root)
  candidates.emplace_back(output_dir_ / std::string(category) / std::string(schema_type) /
                              std::string(schema_version) / std::string(filename),
                          output_dir_);
  if (fallback_dir_) {
    if (category == "theme") {
      candidates.emplace_back(*fallback_dir_ / "theme" / std::string(filename), *fallback_dir_);
    } else {
      candidates.emplace_back(*fallback_dir_ / std::string(category) / std::string(schema_type) /
                                  std::string(schema_version) / std::string(filename),
                              *fallback_dir_);
    }
  }
  std::vector<fs::path> out;
  for (const auto& [candidate, root] : candidates) {
    bool inside;
    try {
      inside = lies_within(resolve_for_containment(candidate), resolve_for_containment(root));
    } catch (const fs::filesystem_error&) {
      SchemaFetchError error = _error(SchemaFetchFailureKind::CACHE_IO,
                                      "Failed to resolve schema cache path: " + candidate.string(), identity);
      error.set_cause(std::current_exception());
      throw error;
    }
    if (!inside) {
      throw _error(SchemaFetchFailureKind::UNSAFE_PATH,
                   "Schema path escapes its configured root: " + candidate.string(), identity);
    }
    out.push_back(candidate);
  }
  return out;
}

bool MicrosoftSchemaFetcher::_is_valid_version(std::string_view version_str) {
  return core::Version::is_valid(version_str);
}

std::vector<std::int64_t> MicrosoftSchemaFetcher::_version_sort_key(std::string_view version) {
  std::vector<std::int64_t> key;
  for (const std::string& piece : core::split(version, '.')) {
    std::string_view digits = piece;
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
      negative = true;
      digits.remove_prefix(1);
    }
    if (!is_ascii_digits(digits)) return {-1};
    std::int64_t value = 0;
    for (char c : digits) {
      if (value > (INT64_MAX - (c - '0')) / 10) {
        value = INT64_MAX;
        break;
      }
      value = value * 10 + (c - '0');
    }
    key.push_back(negative ? -value : value);
  }
  return key;
}

// ---- addresses ---------------------------------------------------------------------

namespace {

std::optional<std::string> theme_file_version(std::string_view name) {
  constexpr std::string_view prefix = "reportThemeSchema-";
  constexpr std::string_view suffix = ".json";
  if (name.size() <= prefix.size() + suffix.size() || !core::starts_with(name, prefix) ||
      !core::ends_with(name, suffix)) {
    return std::nullopt;
  }
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  if (!is_ascii_digits(middle.substr(0, dot)) || !is_ascii_digits(middle.substr(dot + 1))) return std::nullopt;
  return std::string(middle);
}

bool netloc_is_malformed(const std::string& netloc) {
  bool open = netloc.find('[') != std::string::npos;
  bool close = netloc.find(']') != std::string::npos;
  return open != close;
}

}  // namespace

namespace detail {
std::optional<std::string> theme_version_from_file_name(std::string_view name) { return theme_file_version(name); }
}  // namespace detail

SchemaIdentity MicrosoftSchemaFetcher::parse_schema_uri(std::string_view uri) {
  using K = SchemaFetchFailureKind;
  std::string_view before_fragment = uri.substr(0, std::min(uri.find('#'), uri.size()));
  detail::SplitUri parts = detail::split_uri(before_fragment);
  if (parts.scheme != "https") {
    throw _error(K::UNSAFE_PATH,
                 "Unsupported schema URI scheme: " + (parts.scheme.empty() ? std::string("<missing>") : parts.scheme));
  }
  std::vector<std::string> components;
  for (const std::string& c : core::split(detail::percent_decode(parts.path), '/')) {
    if (!c.empty()) components.push_back(c);
  }
  auto starts = [&](std::size_t at, std::initializer_list<std::string_view> expected) {
    if (components.size() < at + expected.size()) return false;
    std::size_t i = at;
    for (std::string_view e : expected) {
      if (components[i++] != e) return false;
    }
    return true;
  };
  std::size_t tail = 0;
  if (!netloc_is_malformed(parts.netloc) && parts.netloc == JSON_SCHEMA_HOST) {
    if (!starts(0, {"json-schemas", "fabric", "item"})) {
      throw _error(K::UNSAFE_PATH, "Schema URI is outside the Microsoft Fabric schema root");
    }
    tail = 3;
  } else if (!netloc_is_malformed(parts.netloc) && parts.netloc == GITHUB_RAW_HOST) {
    if (starts(0, {"microsoft", "json-schemas", "main"})) {
      if (!starts(3, {"fabric", "item"})) {
        throw _error(K::UNSAFE_PATH, "Schema URI is outside the Microsoft Fabric schema root");
      }
      tail = 5;
    } else if (starts(0, {"microsoft", "powerbi-desktop-samples", "main"})) {
      if (components.size() == 5 && components[3] == "Report Theme JSON Schema") {
        if (std::optional<std::string> version = theme_file_version(components[4])) {
          return SchemaIdentity{"theme", "reportThemeSchema", *version, components[4]};
        }
      }
      throw _error(K::UNSAFE_PATH, "Theme schema URI is outside the reviewed schema root");
    } else {
      throw _error(K::UNSAFE_PATH, "Unsupported schema URI host path: " + parts.netloc);
    }
  } else {
    throw _error(K::UNSAFE_PATH,
                 "Unsupported schema URI host: " + (parts.netloc.empty() ? std::string("<missing>") : parts.netloc));
  }
  std::vector<std::string> rest(components.begin() + static_cast<std::ptrdiff_t>(tail), components.end());
  if (rest.size() < 4) throw _error(K::UNSAFE_PATH, "Incomplete Microsoft schema URI");
  std::string category;
  std::size_t offset;
  if (rest[0] == "report") {
    category = "report";
    offset = rest[1] == "definition" ? 2 : 1;
  } else if (rest[0] == "semanticModel") {
    category = "semanticModel";
    offset = 1;
  } else {
    throw _error(K::UNSAFE_PATH, "Unsupported Microsoft schema category: " + rest[0]);
  }
  if (rest.size() < offset + 3) throw _error(K::UNSAFE_PATH, "Incomplete Microsoft schema identity");
  return SchemaIdentity{category, rest[offset], rest[offset + 1], rest[offset + 2]};
}

bool MicrosoftSchemaFetcher::is_supported_schema_alias(std::string_view uri) {
  detail::SplitUri parts = detail::split_uri(uri);
  if (netloc_is_malformed(parts.netloc)) return false;
  return parts.scheme == "https" && parts.netloc == PRODUCT_SITE_HOST && parts.path == "/product/schema" &&
         parts.fragment == "reportTheme" && parts.query.empty();
}

}  // namespace ravok_object_model::schemas
