#include "ravok_object_model/_report/bookmarks.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace ravok_object_model::_report {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBookmarkSuffix = ".bookmark.json";

// "<name>.bookmark.json".
fs::path bookmark_file_name(const std::string& name) {
  fs::path file(name);
  file += kBookmarkSuffix;
  return file;
}

struct BookmarkPaths {
  fs::path folder;
  fs::path metadata;
};

BookmarkPaths bookmark_paths(Report& report) {
  const fs::path root = report.report_dir();
  const fs::path folder = core::ensure_resolved_within(report.definition_folder() / "bookmarks", root, "bookmarks_dir");
  const fs::path metadata = core::ensure_resolved_within(folder / "bookmarks.json", root, "bookmarks_metadata_path");
  return {folder, metadata};
}

fs::path legacy_path(Report& report) {
  return core::ensure_resolved_within(report.definition_folder() / "bookmarks.json", report.report_dir(),
                                      "legacy_bookmarks_path");
}

// Unreadable documents are passed over by the listing; a document that
// parses but has the wrong shape is not.
std::optional<Json> read_or_skip(const fs::path& path) {
  try {
    return core::read_json_file(path);
  } catch (const core::JSONDecodeError&) {
    return std::nullopt;
  } catch (const core::UnicodeDecodeError&) {
    return std::nullopt;
  } catch (const core::OSError&) {
    return std::nullopt;
  }
}

std::string text_of(const Json* value) {
  if (value == nullptr) return {};
  return value->is_string() ? value->get<std::string>() : value->dump();
}

// What one listing found: the bookmarks in order and, for each name, every
// file whose document carries it (a removal takes them all).
struct Listing {
  std::vector<std::shared_ptr<Bookmark>> ordered;
  std::map<std::string, std::vector<fs::path>, std::less<>> files_by_name;
};

std::vector<std::string> metadata_order(const fs::path& metadata_path) {
  if (!core::path_exists(metadata_path)) return {};
  const std::optional<Json> metadata = read_or_skip(metadata_path);
  if (!metadata) return {};
  if (!metadata->is_object()) {
    throw core::ValueError("Expected bookmark metadata JSON object at " + metadata_path.string());
  }
  const Json* items = core::find(*metadata, "items");
  if (items == nullptr) return {};
  if (items->is_object() || items->is_string()) return {};
  if (!items->is_array()) throw core::ValueError("Expected bookmark metadata items list at " + metadata_path.string());
  return iter_ids(*items);
}

Listing list_folder(Report& report, const BookmarkPaths& paths) {
  const std::vector<std::string> order = metadata_order(paths.metadata);

  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(paths.folder)) {
    const std::string file_name = entry.path().filename().string();
    if (!file_name.ends_with(kBookmarkSuffix) || !core::is_file(entry.path())) continue;
    files.push_back(entry.path());
  }
  // A stable order, so that the same folder always lists the same file.
  std::sort(files.begin(), files.end());

  Listing listing;
  std::map<std::string, std::shared_ptr<Bookmark>, std::less<>> by_name;
  const auto parent = std::static_pointer_cast<core::DirtyTracker>(report._as_report());
  for (const fs::path& file : files) {
    core::ensure_resolved_within(file, report.report_dir(), "bookmark_file");
    std::optional<Json> document = read_or_skip(file);
    if (!document) continue;
    if (!document->is_object()) throw core::ValueError("Expected bookmark JSON object at " + file.string());
    auto bookmark = Bookmark::from_document(std::move(*document), file, parent);
    const std::string name = bookmark->name();
    listing.files_by_name[name].push_back(file);
    auto found = by_name.find(name);
    // A renamed bookmark leaves its old file behind; the file named after
    // the bookmark is the one its saves write, so that copy wins.
    const fs::path own_file = bookmark_file_name(name);
    if (found != by_name.end() && found->second->_path().filename() == own_file && file.filename() != own_file) {
      continue;
    }
    by_name[name] = std::move(bookmark);
  }

  for (const std::string& name : order) {
    auto found = by_name.find(name);
    if (found == by_name.end()) continue;
    listing.ordered.push_back(std::move(found->second));
    by_name.erase(found);
  }
  for (auto& [name, bookmark] : by_name) listing.ordered.push_back(std::move(bookmark));
  return listing;
}

Listing list_legacy(Report& report) {
  Listing listing;
  const fs::path legacy = legacy_path(report);
  if (!core::path_exists(legacy)) return listing;
  const std::optional<Json> document = read_or_skip(legacy);
  if (!document) return listing;
  if (!document->is_object()) throw core::ValueError("Expected legacy bookmarks JSON object at " + legacy.string());
  const Json* entries = core::find(*document, "bookmarks");
  if (entries == nullptr) return listing;
  if (!entries->is_array()) throw core::ValueError("Expected legacy bookmarks list at " + legacy.string());
  const fs::path runtime_dir = core::get_app_paths().runtime_dir;
  const auto parent = std::static_pointer_cast<core::DirtyTracker>(report._as_report());
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    const Json* name = core::find(entry, "name");
    const std::string stem = name != nullptr ? text_of(name) : std::string("bookmark");
    listing.ordered.push_back(
        Bookmark::from_document(entry, runtime_dir / bookmark_file_name(stem), parent));
  }
  return listing;
}

Listing list(Report& report) {
  const BookmarkPaths paths = bookmark_paths(report);
  if (core::is_dir(paths.folder)) return list_folder(report, paths);
  return list_legacy(report);
}

std::shared_ptr<Bookmark> find_in(const std::vector<std::shared_ptr<Bookmark>>& listed, std::string_view name) {
  for (const auto& bookmark : listed) {
    if (bookmark->name() == name || bookmark->display_name() == name) return bookmark;
  }
  return nullptr;
}

void finish_add(Report& report, const std::shared_ptr<Bookmark>& bookmark, bool record) {
  save_bookmark_to_file(report, *bookmark);
  if (record) {
    if (auto* history = report._get_history_manager()) history->record_add(report, *bookmark, bookmark->name());
  }
  bookmark->set_parent(std::static_pointer_cast<core::DirtyTracker>(report._as_report()));
  report.mark_dirty("bookmarks");
}

Json remove_legacy_entries(const Json& document, const std::vector<std::string>& selected, bool all_bookmarks) {
  Json candidate = document;
  Json kept = Json::array();
  if (!all_bookmarks) {
    for (const Json& entry : document["bookmarks"]) {
      if (entry.is_object()) {
        const Json* name = core::find(entry, "name");
        if (name != nullptr && name->is_string() &&
            std::find(selected.begin(), selected.end(), name->get<std::string>()) != selected.end()) {
          continue;
        }
      }
      kept.push_back(entry);
    }
  }
  candidate["bookmarks"] = std::move(kept);
  return candidate;
}

}  // namespace

// ---- ordering helpers -------------------------------------------------------------

namespace {

// Power BI writes a group's members as bare names ("children": ["b1"]);
// members written as items are read too. Both count as bookmarks of the group.
std::vector<std::string> member_ids(const Json& children) {
  std::vector<std::string> names;
  for (const Json& member : children) {
    if (member.is_string()) {
      if (!member.get<std::string>().empty()) names.push_back(member.get<std::string>());
    } else if (member.is_object()) {
      for (std::string& name : iter_ids(Json::array({member}))) names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> iter_ids(const Json& items) {
  std::vector<std::string> names;
  if (!items.is_array()) return names;
  for (const Json& entry : items) {
    if (!entry.is_object()) continue;
    if (const Json* children = core::find(entry, "children"); children != nullptr && children->is_array()) {
      for (std::string& name : member_ids(*children)) names.push_back(std::move(name));
      continue;
    }
    const Json* name = core::find(entry, "name");
    if (name != nullptr && name->is_string() && !name->get<std::string>().empty()) {
      names.push_back(name->get<std::string>());
    }
  }
  return names;
}

bool contains_id(const Json& items, std::string_view bookmark_id) {
  if (!items.is_array()) return false;
  for (const Json& entry : items) {
    if (!entry.is_object()) continue;
    const Json* children = core::find(entry, "children");
    const Json* name = core::find(entry, "name");
    if (children == nullptr && name != nullptr && name->is_string() && name->get<std::string>() == bookmark_id) {
      return true;
    }
    if (children != nullptr && children->is_array()) {
      const std::vector<std::string> members = member_ids(*children);
      if (std::find(members.begin(), members.end(), bookmark_id) != members.end()) return true;
    }
  }
  return false;
}

namespace {

bool is_selected(const std::vector<std::string>& selected, const std::string& name) {
  return std::find(selected.begin(), selected.end(), name) != selected.end();
}

// Bare member names of a selected bookmark go as its items do.
Json without_selected_members(const Json& children, const std::vector<std::string>& selected) {
  Json kept = Json::array();
  for (const Json& member : children) {
    if (member.is_string() && is_selected(selected, member.get<std::string>())) continue;
    kept.push_back(member);
  }
  return without_selected(kept, selected);
}

}  // namespace

Json without_selected(const Json& items, const std::vector<std::string>& selected) {
  Json result = Json::array();
  for (const Json& entry : items) {
    if (!entry.is_object()) {
      result.push_back(entry);
      continue;
    }
    const Json* children = core::find(entry, "children");
    if (children == nullptr) {
      const Json* name = core::find(entry, "name");
      if (name != nullptr && name->is_string() && is_selected(selected, name->get<std::string>())) continue;
    }
    Json copy = entry;
    if (children != nullptr && children->is_array()) copy["children"] = without_selected_members(*children, selected);
    result.push_back(std::move(copy));
  }
  return result;
}

// ---- reading ------------------------------------------------------------------------

std::vector<std::shared_ptr<Bookmark>> bookmarks(Report& report) { return list(report).ordered; }

std::shared_ptr<Bookmark> get_bookmark(Report& report, std::string_view name) {
  return find_in(bookmarks(report), name);
}

bool has_bookmark(Report& report, std::string_view name) { return get_bookmark(report, name) != nullptr; }

core::BookmarkQuerySet query_bookmarks(Report& report) {
  core::QueryItems items;
  for (auto& bookmark : bookmarks(report)) items.push_back(std::move(bookmark));
  return core::BookmarkQuerySet(std::move(items), std::static_pointer_cast<core::DirtyTracker>(report._as_report()));
}

// ---- saving and adding ----------------------------------------------------------------

void save_bookmark_to_file(Report& report, Bookmark& bookmark, const BookmarkSaveArgs& args) {
  const ValidationMode mode = resolve_validation_mode(args.validation_mode, args.validate, args.where);
  const fs::path root = report.report_dir();
  const fs::path folder = core::ensure_resolved_within(report.definition_folder() / "bookmarks", root, "bookmarks_dir");
  if (!core::is_dir(folder)) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec && !core::is_dir(folder)) core::raise_os_error(ec.value(), folder);
  }
  const std::string name = core::validate_filesystem_component(bookmark.name(), "bookmark name");
  bookmark._set_path(core::ensure_resolved_within(folder / bookmark_file_name(name), root,
                                                  "bookmark name"));

  const fs::path metadata_path = folder / "bookmarks.json";
  Json metadata = Json::object();
  if (core::path_exists(metadata_path)) {
    if (std::optional<Json> existing = read_or_skip(metadata_path)) {
      if (!existing->is_object()) {
        throw core::ValueError("Expected bookmark metadata JSON object at " + metadata_path.string());
      }
      metadata = std::move(*existing);
    }
  }
  if (core::find(metadata, "$schema") == nullptr) {
    metadata["$schema"] = schemas::get_latest_schema_url_for_type("bookmarksMetadata");
  }
  if (const Json* items = core::find(metadata, "items"); items == nullptr || !items->is_array()) {
    metadata["items"] = Json::array();
  }
  if (!contains_id(metadata["items"], name)) {
    Json entry = Json::object();
    entry["name"] = name;
    metadata["items"].push_back(std::move(entry));
  }
  io::BookmarkWriter::save(io::BookmarkDocument{bookmark._json(), bookmark._path(), root},
                           io::BookmarkSaveOptions{.validation_mode = mode,
                                                   .metadata = &metadata,
                                                   .metadata_path = metadata_path,
                                                   .allow_download = args.allow_download,
                                                   .where = args.where});
}

void add_bookmark(Report& report, const std::shared_ptr<Bookmark>& bookmark) { finish_add(report, bookmark, true); }

void add_bookmark_from_snapshot(Report& report, const std::shared_ptr<Bookmark>& bookmark) {
  finish_add(report, bookmark, false);
}

// ---- removing ---------------------------------------------------------------------------

std::vector<std::shared_ptr<Bookmark>> remove_bookmarks(Report& report,
                                                        const std::optional<std::vector<std::string>>& names,
                                                        const RemoveBookmarksOptions& options) {
  const BookmarkPaths paths = bookmark_paths(report);
  const Listing listing = list(report);

  std::vector<std::shared_ptr<Bookmark>> selection;
  std::vector<std::string> selected_names;
  if (options.all_bookmarks) {
    selection = listing.ordered;
  } else if (names) {
    for (const std::string& requested : *names) {
      auto found = find_in(listing.ordered, requested);
      if (!found) continue;
      if (std::find(selected_names.begin(), selected_names.end(), found->name()) != selected_names.end()) continue;
      selected_names.push_back(found->name());
      selection.push_back(std::move(found));
    }
  }
  if (selection.empty()) return {};
  selected_names.clear();
  for (const auto& bookmark : selection) selected_names.push_back(bookmark->name());

  if (!core::is_dir(paths.folder)) {
    const fs::path legacy = legacy_path(report);
    if (!core::path_exists(legacy)) return {};
    const Json document = core::read_json_file(legacy);
    if (!document.is_object()) throw core::ValueError("Expected legacy bookmarks JSON object at " + legacy.string());
    const Json* entries = core::find(document, "bookmarks");
    if (entries == nullptr || !entries->is_array()) {
      throw core::ValueError("Expected legacy bookmarks list at " + legacy.string());
    }
    core::atomic_write_json(legacy, remove_legacy_entries(document, selected_names, options.all_bookmarks));
  } else {
    for (const std::string& name : selected_names) core::validate_filesystem_component(name, "bookmark name");
    Json candidate = Json::object();
    if (core::path_exists(paths.metadata)) {
      candidate = core::read_json_file(paths.metadata);
      if (!candidate.is_object()) {
        throw core::ValueError("Expected bookmark metadata JSON object at " + paths.metadata.string());
      }
      const Json* items = core::find(candidate, "items");
      if (items == nullptr || !items->is_array()) {
        throw core::ValueError("Expected bookmark metadata items list at " + paths.metadata.string());
      }
      candidate["items"] = options.all_bookmarks ? Json::array() : without_selected(*items, selected_names);
    } else {
      // A folder without metadata lists nothing in it: the removal writes
      // an empty list instead of leaving the files in place.
      candidate["$schema"] = schemas::get_latest_schema_url_for_type("bookmarksMetadata");
      candidate["items"] = Json::array();
    }
    // Every file whose document carries a removed name goes, so that a stale
    // copy cannot take the bookmark's place in the next listing.
    std::vector<io::BookmarkDocument> documents;
    for (const auto& bookmark : selection) {
      documents.push_back(io::BookmarkDocument{bookmark->_json(), bookmark->_path(), report.report_dir()});
      const auto files = listing.files_by_name.find(bookmark->name());
      if (files == listing.files_by_name.end()) continue;
      for (const fs::path& file : files->second) {
        if (file != bookmark->_path()) {
          documents.push_back(io::BookmarkDocument{bookmark->_json(), file, report.report_dir()});
        }
      }
    }
    io::BookmarkWriter::remove(documents, candidate, paths.metadata,
                               io::WriteOptions{.validation_mode = ValidationMode::STRICT, .allow_download = false});
  }

  if (auto* history = report._get_history_manager()) {
    for (const auto& bookmark : selection) history->record_delete(report, *bookmark, bookmark->name());
  }
  report.mark_dirty("bookmarks");
  return selection;
}

bool remove_bookmark(Report& report, std::string_view name) {
  return !remove_bookmarks(report, std::vector<std::string>{std::string(name)}).empty();
}

// ---- tracker hooks ------------------------------------------------------------------------

std::shared_ptr<core::DirtyTracker> bookmark_hook_get(Report& report, std::string_view name) {
  return get_bookmark(report, name);
}

std::vector<std::shared_ptr<core::DirtyTracker>> bookmark_hook_children(Report& report) {
  std::vector<std::shared_ptr<core::DirtyTracker>> out;
  for (auto& bookmark : bookmarks(report)) out.push_back(std::move(bookmark));
  return out;
}

bool bookmark_hook_remove(Report& report, std::string_view name) { return remove_bookmark(report, name); }

void bookmark_hook_recreate(Report& report, const Json& snapshot) {
  add_bookmark_from_snapshot(
      report, Bookmark::_from_snapshot(snapshot, std::static_pointer_cast<core::DirtyTracker>(report._as_report())));
}

}  // namespace ravok_object_model::_report
