// The report's page collection: the page list loaded on first use, the
// pages.json state with its order and active page, lookups, searches and the
// counts taken from disk.

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/_report/bookmarks.hpp"
#include "ravok_object_model/_report/pages.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace {

// What the page loader needs of its report: the folders and the boundary.
io::LoadedReport loader_parent(const Report& report) {
  io::LoadedReport parent;
  parent.report_folder = report.report_dir();
  parent.definition_folder = report.definition_folder();
  parent.filesystem_boundary = report.filesystem_boundary();
  return parent;
}

Json text_list(const std::vector<std::string>& names) {
  Json out = Json::array();
  for (const std::string& name : names) out.push_back(name);
  return out;
}

// A page answers to its display name, its name and its folder name.
bool page_matches(const Page& page, std::string_view name) {
  const std::optional<fs::path> path = page.path();
  return page.display_name() == name || page.name() == name || (path && path->filename().string() == name);
}

std::vector<std::string> page_labels(const std::vector<std::shared_ptr<Page>>& pages) {
  std::vector<std::string> labels;
  for (const auto& page : pages) labels.push_back(page->display_name().empty() ? page->name() : page->display_name());
  return labels;
}

}  // namespace

const std::vector<std::shared_ptr<Page>>& Report::pages() {
  if (!pages_cache_) {
    std::vector<std::shared_ptr<Page>> loaded;
    const std::weak_ptr<core::DirtyTracker> parent = std::static_pointer_cast<core::DirtyTracker>(_as_report());
    for (io::LoadedPage& page : io::PageLoader::load_all(definition_folder_ / "pages", loader_parent(*this))) {
      loaded.push_back(Page::from_loaded(std::move(page), parent));
    }
    pages_cache_ = std::move(loaded);
  }
  return *pages_cache_;
}

std::size_t Report::page_count() const {
  const fs::path folder = definition_folder_ / "pages";
  if (!core::is_dir(folder)) return 0;
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    if (entry.is_directory(ec)) ++count;
  }
  return count;
}

std::size_t Report::bookmark_count() const {
  const fs::path folder = definition_folder_ / "bookmarks";
  if (!core::is_dir(folder)) return 0;
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with(".bookmark.json")) ++count;
  }
  return count;
}

std::int64_t Report::visual_count() const { return summary().visual_count; }
std::int64_t Report::filter_count() const { return summary().filter_count; }
ReportSummary Report::summary() const { return ReportSummary::from_path(report_folder_); }

Json& Report::_get_pages_data() {
  if (!pages_data_) {
    const fs::path file = definition_folder_ / "pages" / "pages.json";
    pages_data_ = core::is_file(file) ? core::read_json_file(file) : Json{{"pageOrder", Json::array()}};
  }
  return *pages_data_;
}

std::vector<std::string> Report::pages_order() {
  std::vector<std::string> order;
  const Json& data = _get_pages_data();
  const Json* stored = data.is_object() ? core::find(data, "pageOrder") : nullptr;
  if (stored != nullptr && stored->is_array()) {
    for (const Json& name : *stored) order.push_back(name.is_string() ? name.get<std::string>() : name.dump());
  }
  return order;
}

void Report::set_pages_order(const std::vector<std::string>& order) {
  const std::vector<std::string> old = pages_order();
  _record_change("pages_order", text_list(old), text_list(order));
  _get_pages_data()["pageOrder"] = text_list(order);
  mark_dirty("pages_data");
}

std::optional<std::string> Report::active_page() {
  const Json& data = _get_pages_data();
  const Json* active = data.is_object() ? core::find(data, "activePageName") : nullptr;
  if (active == nullptr || active->is_null()) return std::nullopt;
  return active->is_string() ? active->get<std::string>() : active->dump();
}

void Report::set_active_page(const std::optional<std::string>& name) {
  const std::optional<std::string> old = active_page();
  _record_change("active_page", old ? Json(*old) : Json(nullptr), name ? Json(*name) : Json(nullptr));
  Json& data = _get_pages_data();
  if (name) {
    data["activePageName"] = *name;
  } else if (data.is_object()) {
    data.erase("activePageName");
  }
  mark_dirty("pages_data");
}

std::shared_ptr<Page> Report::get_page(std::string_view name) {
  const auto& all = pages();
  const auto found = std::find_if(all.begin(), all.end(), [&](const auto& page) { return page_matches(*page, name); });
  if (found != all.end()) return *found;
  throw PageNotFoundError(std::string(name), this->name(), page_labels(all));
}

bool Report::has_page(std::string_view name) {
  try {
    get_page(name);
    return true;
  } catch (const PageNotFoundError&) {
    return false;
  }
}

std::shared_ptr<Page> Report::load_page_from_dir(const fs::path& page_dir) {
  return Page::from_loaded(io::PageLoader::load(page_dir, loader_parent(*this)),
                           std::static_pointer_cast<core::DirtyTracker>(_as_report()));
}

std::vector<std::shared_ptr<Page>> Report::find_pages(const FindPagesOptions& options) {
  std::vector<std::shared_ptr<Page>> found;
  const bool by_name = options.display_name && !options.display_name->empty();
  const std::string wanted = by_name ? core::to_lower(*options.display_name) : std::string();
  for (const auto& page : pages()) {
    if (by_name && core::to_lower(page->display_name()).find(wanted) == std::string::npos) continue;
    if (options.page_type && page->page_type() != *options.page_type) continue;
    if (options.is_hidden && page->is_hidden() != *options.is_hidden) continue;
    found.push_back(page);
  }
  return found;
}

std::vector<std::shared_ptr<Visual>> Report::find_visuals(const std::optional<std::string>& visual_type,
                                                          const std::optional<std::string>& title_contains) {
  std::vector<std::shared_ptr<Visual>> found;
  for (const auto& page : pages()) {
    auto matches = page->find_visuals({.visual_type = visual_type, .title_contains = title_contains});
    found.insert(found.end(), matches.begin(), matches.end());
  }
  return found;
}

core::PageQuerySet Report::query_pages() {
  pages();
  const std::weak_ptr<Report> weak = _as_report();
  // Read at evaluation, so the set follows pages added or removed later.
  core::ItemLoader items = [weak]() {
    core::QueryItems out;
    if (auto report = weak.lock()) {
      for (const auto& page : report->pages()) out.push_back(page);
    }
    return out;
  };
  return core::PageQuerySet(core::ItemSource(std::move(items)), {}, {},
                            std::static_pointer_cast<core::DirtyTracker>(_as_report()));
}

std::vector<std::shared_ptr<core::DirtyTracker>> Report::_children(core::ChildKind kind) {
  std::vector<std::shared_ptr<core::DirtyTracker>> out;
  switch (kind) {
    case core::ChildKind::Page:
      for (const auto& page : pages()) out.push_back(page);
      return out;
    case core::ChildKind::Filter:
      for (const auto& filter : filters()) out.push_back(filter);
      return out;
    case core::ChildKind::Bookmark: return _report::bookmark_hook_children(*this);
    case core::ChildKind::Visual: return out;
  }
  return out;
}

std::shared_ptr<core::DirtyTracker> Report::_get_bookmark(std::string_view name) {
  return _report::bookmark_hook_get(*this, name);
}

bool Report::_remove_child(core::ChildKind kind, std::string_view name) {
  switch (kind) {
    case core::ChildKind::Page: return delete_page(name);
    case core::ChildKind::Filter: return remove_filter(name);
    case core::ChildKind::Bookmark: return _report::bookmark_hook_remove(*this, name);
    case core::ChildKind::Visual: break;
  }
  return DirtyTracker::_remove_child(kind, name);
}

void Report::_check_child_removals(core::ChildKind kind, const std::vector<std::string>& names) {
  if (kind != core::ChildKind::Page) return;
  // Plays the removals on a copy of the list: the first one that
  // `delete_page` would refuse is refused here, before any page is removed.
  std::vector<std::shared_ptr<Page>> remaining = pages();
  for (const std::string& name : names) {
    const auto found = std::find_if(remaining.begin(), remaining.end(),
                                    [&](const auto& page) { return page_matches(*page, name); });
    if (found == remaining.end()) throw PageNotFoundError(name, this->name(), page_labels(remaining));
    if (remaining.size() <= 1) _report::_refuse_final_page(*this, **found);
    remaining.erase(found);
  }
}

void Report::_recreate_child(core::ChildKind kind, const Json& snapshot) {
  if (kind == core::ChildKind::Bookmark) {
    _report::bookmark_hook_recreate(*this, snapshot);
    return;
  }
  if (kind == core::ChildKind::Page) {
    _add_page_from_snapshot(Page::_from_snapshot(snapshot, _as_report()));
    return;
  }
  DirtyTracker::_recreate_child(kind, snapshot);
}

}  // namespace ravok_object_model
