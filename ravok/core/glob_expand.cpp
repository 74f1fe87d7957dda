#include "ravok/core/glob_expand.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "ravok/core/debug_log.hpp"
#include "ravok/core/expected_error.hpp"
#include "ravok/core/json_io.hpp"
#include "ravok/core/reports.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/wildcard.hpp"

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using rom::PathType;
using rom::ReportPath;

namespace {

bool wm(std::string_view name, std::string_view pattern, bool windows) {
  return rom::wildcard_match(pattern, name, rom::platform_filename_options(windows));
}

std::vector<std::string> split(std::string_view text, std::string_view sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

std::vector<std::string> non_empty_segments(std::string_view text) {
  auto parts = split(text, "/");
  std::erase_if(parts, [](const std::string& part) { return part.empty(); });
  return parts;
}

std::string_view strip_slashes(std::string_view text, bool front, bool back) {
  while (front && !text.empty() && text.front() == '/') text.remove_prefix(1);
  while (back && !text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const auto tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool is_absolute_text(std::string_view text, bool windows) {
  if (!windows) return text.starts_with("/");
  if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 && text[1] == ':' &&
      text[2] == '/') {
    return true;
  }
  if (!text.starts_with("//")) return false;
  const auto rest = text.substr(2);
  const auto slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos) return false;
  const auto share = rest.substr(slash + 1);
  return !share.empty() && share.front() != '/';
}

/// The folder's text in forward-slash form without trailing "/".
std::string folder_text(const fs::path& path, bool windows) {
  std::string text = path.generic_string();
  if (windows) std::replace(text.begin(), text.end(), '\\', '/');
  return std::string(strip_slashes(text, false, true));
}

bool same_folder(const fs::path& a, const fs::path& b, bool windows) {
  auto left = folder_text(a, windows);
  auto right = folder_text(b, windows);
  if (windows) {
    auto lower = [](std::string& s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(left);
    lower(right);
  }
  return left == right;
}

std::vector<fs::path> list_folder(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> entries;
  fs::directory_iterator it(folder, ec);
  if (ec) rom::raise_os_error(ec.value(), folder);
  for (const fs::directory_iterator end; it != end;) {
    entries.push_back(it->path());
    it.increment(ec);
    if (ec) rom::raise_os_error(ec.value(), folder);
  }
  return entries;
}

/// The page.json document of a page folder, refused unless it is an object.
Json read_page_json(const fs::path& page_json) {
  auto data = read_json(page_json);
  if (!data.is_object()) {
    throw rom::ValueError("Page metadata is not a JSON object: " + page_json.string());
  }
  return data;
}

std::string page_label(const Json& page_data, const fs::path& page_dir) {
  const auto it = page_data.find("displayName");
  if (it == page_data.end()) return page_dir.filename().string();
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

}  // namespace

bool has_glob(std::string_view pattern) noexcept { return rom::has_wildcard(pattern); }

std::pair<std::string, fs::path> split_absolute_pattern(std::string_view pattern, const fs::path& base_dir,
                                                        bool windows) {
  std::string normalised(pattern);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  const auto first_glob = normalised.find_first_of("*?[");
  const std::string_view literal = std::string_view(normalised).substr(0, first_glob);
  if (literal.empty() || !is_absolute_text(literal, windows)) return {std::string(pattern), base_dir};

  const auto segments = split(normalised, "/");
  std::size_t literal_count = 0;
  while (literal_count < segments.size() && !has_glob(segments[literal_count])) ++literal_count;
  std::size_t anchor = std::min(literal_count, segments.size() - 1);
  for (std::size_t i = 0; i < literal_count; ++i) {
    if (segments[i].ends_with(".Report") || ends_with_ci(segments[i], ".pbix")) {
      anchor = i;
      break;
    }
  }
  std::string relative;
  for (std::size_t i = anchor; i < segments.size(); ++i) {
    if (i > anchor) relative += '/';
    relative += segments[i];
  }
  std::string folder;
  for (std::size_t i = 0; i < anchor; ++i) {
    if (i > 0) folder += '/';
    folder += segments[i];
  }
  folder += '/';
  return {relative, fs::path(folder)};
}

bool _matches_pattern(std::string_view pattern, std::string_view path, bool windows) {
  if (pattern.find("**") == std::string_view::npos) return wm(path, pattern, windows);
  const auto parts = split(pattern, "**");
  if (parts.size() == 2) {
    const auto prefix = strip_slashes(parts[0], false, true);
    const auto suffix = strip_slashes(parts[1], true, false);
    if (prefix.empty() && suffix.empty()) return true;
    if (!prefix.empty()) {
      const std::string prefix_text(prefix);
      bool holds = path.starts_with(prefix_text + "/") || path == prefix || wm(path, prefix_text + "/*", windows) ||
                   wm(path, prefix, windows);
      if (!holds) {
        const auto prefix_segments = split(prefix, "/");
        const auto path_segments = split(path, "/");
        holds = path_segments.size() >= prefix_segments.size();
        for (std::size_t i = 0; holds && i < prefix_segments.size(); ++i) {
          holds = wm(path_segments[i], prefix_segments[i], windows);
        }
      }
      if (!holds) return false;
    }
    if (suffix.empty()) return true;
    if (path.ends_with(suffix)) return true;
    std::string tail_pattern(1, '*');
    tail_pattern.append(suffix);
    return wm(path, tail_pattern, windows);
  }
  std::string current(path);
  for (const auto& raw_part : parts) {
    const std::string part(strip_slashes(raw_part, true, true));
    if (part.empty()) continue;
    if (current.find(part) == std::string::npos && !wm(current, "*" + part + "*", windows)) return false;
    std::string literal = part;
    std::erase_if(literal, [](char c) { return c == '*' || c == '?'; });
    const auto at = current.find(literal);
    if (at != std::string::npos) current.erase(0, at);
  }
  return true;
}

bool _could_match_prefix(std::string_view pattern, std::string_view prefix, bool windows) {
  const auto pattern_segments = non_empty_segments(pattern);
  const auto prefix_segments = non_empty_segments(prefix);
  for (std::size_t i = 0; i < prefix_segments.size(); ++i) {
    if (i >= pattern_segments.size()) return false;
    if (pattern_segments[i] == "**") return true;
    if (!wm(prefix_segments[i], pattern_segments[i], windows)) return false;
  }
  return true;
}

std::optional<std::string> _literal_page_segment(std::string_view pattern, std::string_view report_path,
                                                 bool windows) {
  const auto segments = non_empty_segments(pattern);
  if (segments.size() < 2 || !wm(report_path, segments[0], windows)) return std::nullopt;
  const auto& candidate = segments[1];
  if (candidate == "**" || has_glob(candidate)) return std::nullopt;
  if (candidate.ends_with(".Page")) return candidate;
  return std::nullopt;
}

std::optional<std::pair<fs::path, std::string>> _first_unreadable_page(const fs::path& pages_dir) {
  std::vector<fs::path> entries;
  if (auto error = expected_error([&] { entries = list_folder(pages_dir); })) {
    return std::pair{pages_dir, *error};
  }
  for (const auto& entry : entries) {
    if (auto probe = expected_error([&] {
          if (fs::is_directory(entry) && fs::exists(entry / "page.json")) read_page_json(entry / "page.json");
        })) {
      return std::pair{entry, *probe};
    }
  }
  return std::nullopt;
}

// ---- the walk ---------------------------------------------------------------

GlobWalk::GlobWalk(std::string pattern, fs::path base_dir, std::optional<PathType> target_type,
                   rom::PbixAccessMode pbix_access, std::vector<GlobExpansionFailure>* failures)
    : pattern_(std::move(pattern)),
      base_dir_(std::move(base_dir)),
      target_type_(target_type),
      pbix_access_(pbix_access),
      failures_(failures) {}

std::optional<ReportPath> GlobWalk::next() {
  if (!started_) start();
  while (true) {
    if (!pending_.empty()) {
      auto path = std::move(pending_.front());
      pending_.pop_front();
      return path;
    }
    if (in_visuals_) {
      step_visual();
    } else if (page_index_ < page_dirs_.size()) {
      open_page(page_dirs_[page_index_++]);
    } else if (report_index_ < reports_.size()) {
      open_report(reports_[report_index_++]);
    } else {
      return std::nullopt;
    }
  }
}

void GlobWalk::start() {
  started_ = true;
  auto [relative, search_dir] = split_absolute_pattern(pattern_, base_dir_);
  pattern_ = std::move(relative);
  if (!same_folder(search_dir, base_dir_, kWindowsGlob)) yield_prefix_ = folder_text(search_dir, kWindowsGlob) + "/";
  fs_.emplace(search_dir);
  reports_ = find_all_reports(search_dir);
}

bool GlobWalk::admits(PathType kind) const { return !target_type_ || *target_type_ == kind; }

void GlobWalk::produce(const std::string& path_str) { pending_.push_back(ReportPath::parse(yield_prefix_ + path_str)); }

void GlobWalk::record_failure(const fs::path& target, const std::string& message) {
  debug_log::log("ravok.core.glob_expand",
                 "Skipping " + fs::path(target).make_preferred().string() + " during glob expansion: " + message);
  if (failures_ != nullptr) failures_->push_back(GlobExpansionFailure{target, message});
}

void GlobWalk::open_report(const Json& item) {
  page_dirs_.clear();
  page_index_ = 0;
  const fs::path item_path = item.value("path", std::string());
  report_path_str_ =
      item.value("name", std::string()) + (item.value("format", std::string()) == "pbix" ? ".pbix" : ".Report");
  const auto& report_path_str = report_path_str_;
  if (!_could_match_prefix(pattern_, report_path_str)) return;

  fs::path report_dir;
  if (auto error = expected_error([&] {
        report_dir = resolve_report_from_item(item, *fs_, pbix_access_);
        if (_matches_pattern(pattern_, report_path_str) && admits(PathType::REPORT)) produce(report_path_str);
      })) {
    record_failure(item_path, *error);
    return;
  }

  const auto pages_dir = report_dir / "definition" / "pages";
  if (!fs::exists(pages_dir)) return;
  const auto literal_page = _literal_page_segment(pattern_, report_path_str);
  if (literal_page) {
    try {
      const auto page_path = ReportPath::parse(yield_prefix_ + report_path_str + "/" + *literal_page);
      if (auto found = fs_->resolve_page(page_path, rom::ResolvePageOptions{report_dir})) page_dirs_.push_back(*found);
    } catch (const rom::ValueError&) {
      // The lookup names no page; an unreadable page file may be why.
      if (auto unreadable = _first_unreadable_page(pages_dir)) record_failure(unreadable->first, unreadable->second);
    } catch (const rom::OSError& error) {
      record_failure(pages_dir, error.message());
    } catch (const fs::filesystem_error& error) {
      record_failure(pages_dir, rom::os_error_message(error.code().value(), error.path1()));
    }
    return;
  }
  if (auto error = expected_error([&] { page_dirs_ = list_folder(pages_dir); })) {
    page_dirs_.clear();
    record_failure(pages_dir, *error);
  }
}

void GlobWalk::open_page(const fs::path& page_dir) {
  if (!fs::is_directory(page_dir)) return;
  if (auto error = expected_error([&] {
        const auto page_json = page_dir / "page.json";
        if (!fs::exists(page_json)) return;
        const auto page_data = read_page_json(page_json);
        page_path_str_ = report_path_str_ + "/" + page_label(page_data, page_dir) + ".Page";
        if (_matches_pattern(pattern_, page_path_str_) && admits(PathType::PAGE)) produce(page_path_str_);
        const auto visuals_dir = page_dir / "visuals";
        if (!fs::exists(visuals_dir)) return;
        std::error_code ec;
        visual_it_ = fs::directory_iterator(visuals_dir, ec);
        if (ec) rom::raise_os_error(ec.value(), visuals_dir);
        page_dir_ = page_dir;
        visuals_dir_ = visuals_dir;
        in_visuals_ = true;
      })) {
    record_failure(page_dir, *error);
  }
}

void GlobWalk::step_visual() {
  if (visual_it_ == fs::directory_iterator()) {
    in_visuals_ = false;
    return;
  }
  if (auto error = expected_error([&] {
        const auto entry = visual_it_->path();
        std::error_code ec;
        visual_it_.increment(ec);
        if (ec) {
          visual_it_ = fs::directory_iterator();
          rom::raise_os_error(ec.value(), visuals_dir_);
        }
        if (!fs::is_directory(entry) || !fs::exists(entry / "visual.json")) return;
        const auto visual_path_str = page_path_str_ + "/" + entry.filename().string() + ".Visual";
        if (_matches_pattern(pattern_, visual_path_str) && admits(PathType::VISUAL)) produce(visual_path_str);
      })) {
    in_visuals_ = false;
    visual_it_ = fs::directory_iterator();
    record_failure(page_dir_, *error);
  }
}

GlobWalk expand_glob(std::string_view pattern, const fs::path& base_dir, std::optional<PathType> target_type,
                     rom::PbixAccessMode pbix_access) {
  return GlobWalk(std::string(pattern), base_dir, target_type, pbix_access);
}

GlobExpansionResult expand_glob_result(std::string_view pattern, const fs::path& base_dir,
                                       std::optional<PathType> target_type, rom::PbixAccessMode pbix_access) {
  GlobExpansionResult result;
  GlobWalk walk(std::string(pattern), base_dir, target_type, pbix_access, &result.failures);
  while (auto path = walk.next()) result.matches.push_back(std::move(*path));
  return result;
}

std::vector<ReportPath> expand_glob_list(std::string_view pattern, const fs::path& base_dir,
                                         std::optional<PathType> target_type, rom::PbixAccessMode pbix_access) {
  std::vector<ReportPath> paths;
  auto walk = expand_glob(pattern, base_dir, target_type, pbix_access);
  while (auto path = walk.next()) paths.push_back(std::move(*path));
  return paths;
}

}  // namespace ravok::core
