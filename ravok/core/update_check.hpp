#pragma once
// The once-a-day check for a newer release and the notice that announces it.
//
// The program has no release feed of its own: the address of a release list
// (a JSON array of release objects with "name", "tag_name", "html_url",
// "draft" and "prerelease") comes from RAVOK_UPDATE_FEED_URL, and without one
// the check does nothing and touches neither the network nor the cache.
// Answers, failed attempts included, are cached for 24 hours in
// update-check.json in the per-user cache folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok::core {

using Json = ravok_object_model::Json;

class HttpTransport;

/// The environment variable that holds the release list's address.
inline constexpr std::string_view UPDATE_FEED_ENV = "RAVOK_UPDATE_FEED_URL";

/// The life of a cached answer.
inline constexpr std::chrono::hours CACHE_TTL{24};

/// The time-out of the one request.
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT{2000};

using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

/// The newest command-line release of a list.
struct ReleaseInfo {
  /// As found in the name or tag, without a leading "v"; not normalised.
  std::string version;
  std::string url;
  bool operator==(const ReleaseInfo&) const = default;
};

struct UpdateNotice {
  std::string current_version;
  std::string latest_version;
  std::string release_url;
  bool operator==(const UpdateNotice&) const = default;
};

/// The configured feed address, trimmed; nothing when unset or blank.
std::optional<std::string> update_feed_url();

/// The per-user cache file; creates nothing. Path errors propagate.
std::filesystem::path get_update_check_cache_path();

/// One GET of `url` (JSON accepted, User-Agent "ravok-cli-update-check",
/// 2-second time-out). Returns the JSON objects of the array it answers, in
/// order; other elements are dropped. Raises on every failure: no response,
/// a final status outside 200-299, a body that is not UTF-8 JSON, or a value
/// that is not an array. `transport` defaults to libcurl.
std::vector<Json> fetch_repository_releases(const std::string& url, HttpTransport* transport = nullptr);

/// The newest release whose name holds "ravok tools" (any case) and that is
/// neither a draft nor a pre-release, its version taken from the name, else
/// from the tag; ties go to the first in list order. A release without
/// "html_url" gets `fallback_url`.
std::optional<ReleaseInfo> find_latest_cli_release(const std::vector<Json>& releases,
                                                   std::string_view fallback_url);

using FetchReleases = std::function<std::vector<Json>(const std::string& url)>;

struct UpdateCheckOptions {
  /// Replaces the per-user cache file.
  std::optional<std::filesystem::path> cache_path;
  /// Replaces the request; empty uses fetch_repository_releases.
  FetchReleases fetch_releases;
  /// Replaces the system clock.
  std::optional<TimePoint> now;
  /// Replaces RAVOK_UPDATE_FEED_URL; blank counts as none.
  std::optional<std::string> feed_url;
};

/// The notice when the cached (or freshly fetched) newest release is newer
/// than `installed_version`; otherwise nothing. Without a feed address it
/// returns nothing at once. A cache entry younger than 24 hours is used as
/// it is; an older one, one dated in the future, or a missing or unreadable
/// one is replaced by asking the feed. Failures never raise (they go to the
/// debug log), except an invalid per-user path override.
std::optional<UpdateNotice> check_for_update(std::string_view installed_version,
                                             const UpdateCheckOptions& options = {});

/// "Update available: ravok <current> -> <latest>", then the "Installer: "
/// and "Install: " lines (the "Install: " line second for the "pkgindex"
/// profile), joined by "\n" with no final line break.
std::string format_update_notice(const UpdateNotice& notice, std::string_view runtime_profile);

/// ISO 8601 in UTC: YYYY-MM-DDTHH:MM:SS, ".ffffff" only when the
/// microseconds are not zero, then "+00:00".
std::string _format_checked_at(TimePoint when);

/// An ISO 8601 date and time, with or without fractions and an offset (none
/// reads as UTC); nothing for a non-string or text that does not parse.
std::optional<TimePoint> _parse_checked_at(const Json& value);

/// The first version-like text ("v1.2.3", "1.3.0-rc.1") in `value`, without
/// the "v".
std::optional<std::string> _extract_version(std::string_view value);

/// Whether `latest` is strictly newer than `installed` by version order;
/// false (with a debug line) when either is not a valid version.
bool _is_newer(std::string_view latest, std::string_view installed);

}  // namespace ravok::core
