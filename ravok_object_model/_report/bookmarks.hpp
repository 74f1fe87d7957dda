#pragma once
// The report's bookmark collection: the files of `definition/bookmarks/` in
// the order of its `bookmarks.json` (or the legacy single document), lookups
// by name or display name, and the saves, additions and removals that change
// the bookmark files and `bookmarks.json` together. Nothing is cached: every
// call reads the folder again and builds new bookmarks.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/bookmark.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/queryset.hpp"

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::_report {

/// The bookmarks in collection order: the names of `bookmarks.json`, groups
/// flattened depth first, then the unlisted ones in code-point order of their
/// names. Unreadable files (and an unreadable `bookmarks.json`) are passed
/// over; among files of one name `<name>.bookmark.json` wins. Without the
/// folder, the entries of the legacy `definition/bookmarks.json`.
std::vector<std::shared_ptr<Bookmark>> bookmarks(Report& report);
/// The first bookmark whose name, then display name, equals `name`.
std::shared_ptr<Bookmark> get_bookmark(Report& report, std::string_view name);
bool has_bookmark(Report& report, std::string_view name);
core::BookmarkQuerySet query_bookmarks(Report& report);

/// Writes the bookmark as `<name>.bookmark.json` of the report (its `_path`
/// from then on) and lists it in `bookmarks.json` unless listed anywhere,
/// both in one writer transaction. Marks nothing clean and records nothing.
void save_bookmark_to_file(Report& report, Bookmark& bookmark, const BookmarkSaveArgs& args = {});
/// Saves the bookmark into the report (strict), records the addition when
/// history is on, makes the report its parent and marks "bookmarks".
void add_bookmark(Report& report, const std::shared_ptr<Bookmark>& bookmark);
/// As `add_bookmark`, without a history record.
void add_bookmark_from_snapshot(Report& report, const std::shared_ptr<Bookmark>& bookmark);

/// Named arguments of `remove_bookmarks`.
struct RemoveBookmarksOptions {
  bool all_bookmarks = false;
};
/// Removes the selected bookmarks as one validated file-system transaction;
/// returns them in selection order. Every file of a removed bookmark's name
/// goes.
std::vector<std::shared_ptr<Bookmark>> remove_bookmarks(Report& report,
                                                        const std::optional<std::vector<std::string>>& names,
                                                        const RemoveBookmarksOptions& options = {});
bool remove_bookmark(Report& report, std::string_view name);

/// Is `bookmark_id` listed as a bookmark item, at any depth?
bool contains_id(const Json& items, std::string_view bookmark_id);
/// `items` without the bookmark items named in `selected`; groups stay.
Json without_selected(const Json& items, const std::vector<std::string>& selected);
/// The bookmark names of `items` in depth-first order.
std::vector<std::string> iter_ids(const Json& items);

// ---- the report's tracker hooks for bookmarks -----------------------------------
// `Report` overrides `_get_bookmark`, `_children(Bookmark)`,
// `_remove_child(Bookmark)` and `_recreate_child(Bookmark)` with these.

std::shared_ptr<core::DirtyTracker> bookmark_hook_get(Report& report, std::string_view name);
std::vector<std::shared_ptr<core::DirtyTracker>> bookmark_hook_children(Report& report);
bool bookmark_hook_remove(Report& report, std::string_view name);
/// Rebuilds the bookmark from its snapshot with the report as parent and
/// saves it into the report.
void bookmark_hook_recreate(Report& report, const Json& snapshot);

}  // namespace ravok_object_model::_report
