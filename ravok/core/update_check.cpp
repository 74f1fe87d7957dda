#include "ravok/core/update_check.hpp"

#include <re2/re2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "ravok/core/debug_log.hpp"
#include "ravok/core/http.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/version.hpp"

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using namespace std::chrono;

namespace {

constexpr std::string_view kUserAgent = "ravok-cli-update-check";
constexpr std::string_view kUpgradeCommand = "pip install --upgrade ravok-cli";

void debug_line(const std::string& text) { debug_log::command(text); }

// ---- cache file --------------------------------------------------------------

// Strict UTF-8 with no byte-order mark skipped: the program never writes one,
// so a file that has one is treated as damaged and fetched again.
Json decode_json_bytes(const std::string& bytes) {
  rom::require_utf8(bytes);
  return rom::parse_json(bytes);
}

std::optional<Json> read_fresh_cache(const fs::path& cache_path, TimePoint now) {
  Json payload;
  try {
    payload = decode_json_bytes(rom::read_file_bytes(cache_path));
  } catch (const rom::FileNotFoundError&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    debug_line(std::string("update check cache ignored: ") + e.what());
    return std::nullopt;
  }
  if (!payload.is_object()) return std::nullopt;
  const Json* checked_at_value = rom::find(payload, "checked_at");
  if (checked_at_value == nullptr) return std::nullopt;
  auto checked_at = _parse_checked_at(*checked_at_value);
  if (!checked_at) return std::nullopt;
  // A date in the future would otherwise keep the entry fresh forever (clock
  // changes, copied files); treat it as stale.
  if (*checked_at > now) return std::nullopt;
  if (now - *checked_at >= CACHE_TTL) return std::nullopt;
  return payload;
}

void write_cache(const fs::path& cache_path, const Json& payload) {
  try {
    if (cache_path.has_parent_path()) rom::create_private_directories(cache_path.parent_path());
    rom::DumpOptions options;
    options.ensure_ascii = true;
    const std::string text = rom::dumps_json(payload, options) + "\n";
    // Rewritten in place: the file is a throwaway cache.
    int fd = ::open(cache_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) rom::raise_os_error(errno, cache_path);
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        rom::raise_os_error(err, cache_path);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) rom::raise_os_error(errno, cache_path);
  } catch (const std::filesystem::filesystem_error& e) {
    debug_line(std::string("update check cache write failed: ") + e.code().message());
  } catch (const std::exception& e) {
    debug_line(std::string("update check cache write failed: ") + e.what());
  }
}

Json refresh_cache(const fs::path& cache_path, const FetchReleases& fetch, const std::string& feed, TimePoint now) {
  Json answer = Json::object();
  answer["checked_at"] = _format_checked_at(now);
  try {
    std::optional<ReleaseInfo> latest = find_latest_cli_release(fetch(feed), feed);
    if (!latest) {
      answer["status"] = "no-cli-release";
    } else {
      answer["status"] = "ok";
      answer["latest_version"] = latest->version;
      answer["release_url"] = latest->url;
    }
  } catch (const std::exception& e) {
    debug_line(std::string("update check failed: ") + e.what());
    answer = Json::object();
    answer["checked_at"] = _format_checked_at(now);
    answer["status"] = "error";
  }
  write_cache(cache_path, answer);
  return answer;
}

std::string truthy_text(const Json& release, std::string_view key) {
  const Json* value = rom::find(release, key);
  if (value == nullptr || !rom::py_truthy(*value)) return "";
  return rom::py_str(*value);
}

bool truthy(const Json& release, std::string_view key) {
  const Json* value = rom::find(release, key);
  return value != nullptr && rom::py_truthy(*value);
}

// ---- ISO 8601 ----------------------------------------------------------------

bool read_digits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

}  // namespace

std::optional<std::string> update_feed_url() {
  const char* raw = std::getenv(std::string(UPDATE_FEED_ENV).c_str());
  if (raw == nullptr) return std::nullopt;
  std::string url = rom::strip(raw);
  if (url.empty()) return std::nullopt;
  return url;
}

fs::path get_update_check_cache_path() { return rom::get_app_paths().update_check_file; }

std::vector<Json> fetch_repository_releases(const std::string& url, HttpTransport* transport) {
  std::shared_ptr<HttpTransport> fallback;
  if (transport == nullptr) {
    fallback = default_http_transport();
    transport = fallback.get();
  }
  HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/vnd.github+json"}, {"User-Agent", std::string(kUserAgent)}};
  request.timeout = REQUEST_TIMEOUT;
  HttpResponse response = transport->get(request);
  if (response.status < 200 || response.status > 299) {
    throw rom::OSError("HTTP Error " + std::to_string(response.status));
  }
  Json parsed = decode_json_bytes(response.body);
  if (!parsed.is_array()) throw rom::ValueError("releases response was not a list");
  std::vector<Json> releases;
  for (const Json& element : parsed) {
    if (element.is_object()) releases.push_back(element);
  }
  return releases;
}

std::optional<ReleaseInfo> find_latest_cli_release(const std::vector<Json>& releases, std::string_view fallback_url) {
  std::optional<ReleaseInfo> best;
  std::optional<rom::Version> best_version;
  for (const Json& release : releases) {
    if (!release.is_object()) continue;
    if (truthy(release, "draft") || truthy(release, "prerelease")) continue;
    const std::string name = truthy_text(release, "name");
    if (rom::to_lower(name).find("ravok tools") == std::string::npos) continue;
    std::optional<std::string> version_text = _extract_version(name);
    if (!version_text) version_text = _extract_version(truthy_text(release, "tag_name"));
    if (!version_text) continue;
    std::optional<rom::Version> parsed = rom::Version::try_parse(*version_text);
    if (!parsed) continue;
    std::string url = truthy_text(release, "html_url");
    if (url.empty()) url = std::string(fallback_url);
    if (!best_version || *parsed > *best_version) {
      best = ReleaseInfo{*version_text, std::move(url)};
      best_version = std::move(parsed);
    }
  }
  return best;
}

std::optional<UpdateNotice> check_for_update(std::string_view installed_version, const UpdateCheckOptions& options) {
  std::optional<std::string> feed = options.feed_url ? std::optional<std::string>(rom::strip(*options.feed_url))
                                                     : update_feed_url();
  if (!feed || feed->empty()) return std::nullopt;

  const TimePoint now = options.now ? *options.now : floor<microseconds>(system_clock::now());
  const fs::path cache_path = options.cache_path ? *options.cache_path : get_update_check_cache_path();
  const FetchReleases fetch =
      options.fetch_releases ? options.fetch_releases
                             : FetchReleases([](const std::string& url) { return fetch_repository_releases(url); });

  std::optional<Json> answer = read_fresh_cache(cache_path, now);
  if (!answer) answer = refresh_cache(cache_path, fetch, *feed, now);

  const Json* status = rom::find(*answer, "status");
  if (status == nullptr || !status->is_string() || status->get<std::string>() != "ok") return std::nullopt;
  const Json* latest = rom::find(*answer, "latest_version");
  const Json* release_url = rom::find(*answer, "release_url");
  std::string address = (release_url != nullptr && rom::py_truthy(*release_url)) ? rom::py_str(*release_url) : *feed;
  if (latest == nullptr || !latest->is_string()) return std::nullopt;
  const std::string latest_version = latest->get<std::string>();
  if (!_is_newer(latest_version, installed_version)) return std::nullopt;
  return UpdateNotice{std::string(installed_version), latest_version, std::move(address)};
}

std::string format_update_notice(const UpdateNotice& notice, std::string_view runtime_profile) {
  std::string installer = "Installer: ";
  installer += notice.release_url;
  std::string upgrade = "Install: ";
  upgrade += kUpgradeCommand;
  const bool pkgindex = runtime_profile == "pkgindex";
  std::string text = "Update available: ravok ";
  text += notice.current_version;
  text += " -> ";
  text += notice.latest_version;
  text += '\n';
  text += pkgindex ? upgrade : installer;
  text += '\n';
  text += pkgindex ? installer : upgrade;
  return text;
}

std::string _format_checked_at(TimePoint when) {
  const auto day = floor<days>(when);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> time{when - day};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  std::string out = buffer;
  if (time.subseconds().count() != 0) {
    std::snprintf(buffer, sizeof buffer, ".%06ld", static_cast<long>(time.subseconds().count()));
    out += buffer;
  }
  return out + "+00:00";
}

std::optional<TimePoint> _parse_checked_at(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!read_digits(text, pos, 4, y) || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  if (!read_digits(text, pos, 2, mo) || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  if (!read_digits(text, pos, 2, d)) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  long long micro = 0;
  minutes offset{0};
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
    ++pos;
    if (!read_digits(text, pos, 2, h)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!read_digits(text, pos, 2, mi)) return std::nullopt;
      if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!read_digits(text, pos, 2, s)) return std::nullopt;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
          ++pos;
          std::size_t digits = 0;
          long long fraction = 0;
          while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 6) fraction = fraction * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
          }
          if (digits == 0) return std::nullopt;
          for (std::size_t i = digits; i < 6; ++i) fraction *= 10;
          micro = fraction;
        }
      }
    }
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    if (pos < text.size()) {
      const char sign = text[pos];
      if (sign == 'Z' || sign == 'z') {
        ++pos;
      } else if (sign == '+' || sign == '-') {
        ++pos;
        int oh = 0, om = 0;
        if (!read_digits(text, pos, 2, oh)) return std::nullopt;
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (!read_digits(text, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = hours{oh} + minutes{om};
        if (sign == '-') offset = -offset;
      } else {
        return std::nullopt;
      }
    }
    if (pos != text.size()) return std::nullopt;
  }
  TimePoint local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + microseconds{micro};
  return local - offset;
}

std::optional<std::string> _extract_version(std::string_view value) {
  static const RE2 pattern("\\bv?(\\d+\\.\\d+\\.\\d+(?:[a-zA-Z0-9.+-]*)?)\\b");
  std::string version;
  if (!RE2::PartialMatch(value, pattern, &version)) return std::nullopt;
  return version;
}

bool _is_newer(std::string_view latest, std::string_view installed) {
  try {
    return rom::Version(latest) > rom::Version(installed);
  } catch (const rom::InvalidVersion& e) {
    debug_line(std::string("update check skipped invalid version: ") + e.what());
    return false;
  }
}

}  // namespace ravok::core
