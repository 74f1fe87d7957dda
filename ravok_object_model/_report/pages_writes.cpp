// Putting pages into a report and changing them in place: adding one page
// (with its pending visuals), creating several at a position, upserting,
// renaming, and writing a page rebuilt from an undo snapshot back. A page
// addition is all or nothing: what it wrote is removed and the caches and
// the undo history are put back when any step fails.

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "ravok_object_model/_report/pages.hpp"
#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/rollback.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/pages_metadata.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace {

// Creates one folder whose parent exists; an existing folder is kept.
void make_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return;
  const int error = errno;
  if (error == EEXIST && core::is_dir(folder)) return;
  core::raise_os_error(error, folder);
}

std::set<std::string> entry_names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// What a page addition changes, taken before its first step, and how to put
// it all back.
class PageAddition {
public:
  PageAddition(Report& report, const std::shared_ptr<Page>& page)
      : report_(report), page_(page), pages_dir_(report.definition_folder() / "pages") {
    // The name is checked before anything is captured, so the paths below
    // name a folder inside the pages folder.
    page_dir_ = pages_dir_ / core::validate_addressable_component(page->name(), "page name");
    pages_json_ = pages_dir_ / "pages.json";
    pages_dir_existed_ = core::path_exists(pages_dir_);
    page_dir_existed_ = core::path_exists(page_dir_);
    page_json_ = _report::_file_bytes(page_dir_ / "page.json");
    visuals_dir_existed_ = core::path_exists(page_dir_ / "visuals");
    visual_entries_ = entry_names(page_dir_ / "visuals");
    pages_json_bytes_ = _report::_file_bytes(pages_json_);
    pages_data_ = report._pages_data();
    if (auto* history = report._own_history_manager()) checkpoint_ = history->checkpoint();
    page_path_ = page->path();
    page_report_dir_ = page->report_dir();
    page_parent_ = page->parent();
    page_state_ = page->_create_snapshot_data(false);
    pending_ = page->_pending_visuals();
    pending_snapshots_ = page->_pending_visual_snapshots();
    visuals_cache_ = page->_visuals_cache();
    for (const auto& visual : pending_) {
      visual_states_.push_back({visual->_visual_path(), visual->parent(), visual->_snapshot_dirty_record()});
    }
  }

  /// Drops the undo steps recorded since the capture.
  void restore_history() {
    if (checkpoint_) report_._own_history_manager()->restore(*checkpoint_);
  }

  [[noreturn]] void rollback(std::exception_ptr error) {
    core::rethrow_after_rollback(std::move(error), {[this] { restore_disk(); }, [this] { restore_memory(); }});
  }

private:
  struct VisualState {
    std::optional<fs::path> path;
    std::shared_ptr<core::DirtyTracker> parent;
    Json dirty;
  };

  void restore_disk() {
    if (!page_dir_existed_) {
      if (core::path_exists(page_dir_)) _report::_remove_tree(page_dir_);
    } else {
      _report::_restore_file(page_dir_ / "page.json", page_json_);
      const fs::path visuals = page_dir_ / "visuals";
      if (!visuals_dir_existed_) {
        if (core::path_exists(visuals)) _report::_remove_tree(visuals);
      } else {
        for (const std::string& name : entry_names(visuals)) {
          if (!visual_entries_.contains(name)) _report::_remove_tree(visuals / name);
        }
      }
    }
    _report::_restore_file(pages_json_, pages_json_bytes_);
    if (!pages_dir_existed_ && core::path_exists(pages_dir_)) _report::_remove_tree(pages_dir_);
  }

  void restore_memory() {
    report_._pages_data() = pages_data_;
    if (checkpoint_) report_._own_history_manager()->restore(*checkpoint_);
    page_->_set_folders(page_path_.value_or("."), page_report_dir_.value_or("."));
    page_->set_parent(page_parent_);
    page_->_restore_from_snapshot(page_state_);
    page_->_pending_visuals() = pending_;
    page_->_pending_visual_snapshots() = pending_snapshots_;
    page_->_visuals_cache() = visuals_cache_;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      pending_[i]->_visual_path() = visual_states_[i].path;
      pending_[i]->set_parent(visual_states_[i].parent);
      pending_[i]->_apply_snapshot_dirty_record(visual_states_[i].dirty);
    }
  }

  Report& report_;
  std::shared_ptr<Page> page_;
  fs::path pages_dir_;
  fs::path page_dir_;
  fs::path pages_json_;
  bool pages_dir_existed_ = false;
  bool page_dir_existed_ = false;
  bool visuals_dir_existed_ = false;
  std::optional<std::string> page_json_;
  std::set<std::string> visual_entries_;
  std::optional<std::string> pages_json_bytes_;
  std::optional<Json> pages_data_;
  std::optional<core::history::HistoryCheckpoint> checkpoint_;
  std::optional<fs::path> page_path_;
  std::optional<fs::path> page_report_dir_;
  std::shared_ptr<core::DirtyTracker> page_parent_;
  Json page_state_;
  std::vector<std::shared_ptr<Visual>> pending_;
  Json pending_snapshots_;
  std::optional<std::vector<std::shared_ptr<Visual>>> visuals_cache_;
  std::vector<VisualState> visual_states_;
};

// Gives the page its folders and writes its page.json.
void write_page_folder(Report& report, Page& page) {
  _report::_page_write_step("setup");
  report._setup_page_on_disk(page);
  _report::_page_write_step("save");
  page.save();
}

// Lists the page in pages.json and brings the loaded caches along.
void list_page(Report& report, const std::shared_ptr<Page>& page,
               std::optional<std::int64_t> position = std::nullopt) {
  _report::_page_write_step("pages_json");
  io::update_pages_json(report.report_dir(), "add", page->name(), position);
  _report::_page_write_step("reload");
  if (report._pages_data()) {
    report._pages_data() = core::read_json_file(report.definition_folder() / "pages" / "pages.json");
  }
}

const std::set<std::string, std::less<>>& new_page_arguments() {
  static const std::set<std::string, std::less<>> names{"display_name", "name", "width", "height", "display_option"};
  return names;
}

std::shared_ptr<Page> page_from_spec(const PageSpecInput& spec) {
  if (const auto* page = std::get_if<std::shared_ptr<Page>>(&spec)) {
    if (!*page) throw core::TypeError("Expected Page or dict, got NoneType");
    return *page;
  }
  const Json& map = std::get<Json>(spec);
  if (!map.is_object()) throw core::TypeError("Expected Page or dict, got " + core::py_type_name(map));
  if (core::find(map, "display_name") == nullptr) throw core::ValueError("Page spec must include 'display_name'");
  NewPageOptions options;
  for (const auto& [key, value] : map.items()) {
    if (!new_page_arguments().contains(key)) {
      throw core::TypeError("Page.new() got an unexpected keyword argument " + core::py_repr(key));
    }
    if (key == "display_name") {
      options.display_name = value;
    } else if (key == "name") {
      if (!value.is_null()) options.name = core::validate_addressable_component(value, "page name");
    } else if (key == "width") {
      if (!value.is_null()) options.width = value;
    } else if (key == "height") {
      if (!value.is_null()) options.height = value;
    } else if (!value.is_null()) {
      options.display_option = core::py_str(value);
    }
  }
  return Page::new_(options);
}

// The block index of `create_pages`: 0 for "start", else the integer capped at
// the number of the other pages; none for "end". Refuses a bad position.
std::optional<std::int64_t> block_index(const Json& position) {
  if (position.is_string()) {
    const auto& text = position.get_ref<const std::string&>();
    if (text == "end") return std::nullopt;
    if (text == "start") return 0;
    throw core::ValueError("Invalid position '" + text + "'. Must be 'start', 'end', or an integer.");
  }
  if (position.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(position.get<std::uint64_t>(), INT64_MAX));
  }
  if (position.is_number_integer()) {
    const auto index = position.get<std::int64_t>();
    if (index < 0) throw core::ValueError("Position index must be non-negative, got " + std::to_string(index));
    return index;
  }
  throw core::TypeError("Position must be 'start', 'end', or an integer, got " + core::py_type_name(position));
}

}  // namespace

void Report::_setup_page_on_disk(Page& page) {
  const fs::path pages_dir = core::ensure_resolved_within(definition_folder_ / "pages", report_folder_, "pages_folder");
  make_folder(pages_dir);
  const std::string component = core::validate_addressable_component(page.name(), "page name");
  const fs::path page_dir = core::ensure_resolved_within(pages_dir / component, report_folder_, "page name");
  make_folder(page_dir);
  make_folder(core::ensure_resolved_within(page_dir / "visuals", report_folder_, "visuals_folder"));
  page._set_folders(page_dir, report_folder_);
  page.set_parent(std::static_pointer_cast<core::DirtyTracker>(_as_report()));
}

void Report::add_page(const std::shared_ptr<Page>& page) {
  if (!page) {
    throw core::TypeError("add_page() requires a Page instance, got NoneType. Use Page.new() to create pages.");
  }
  if (has_page(page->name())) {
    throw core::ValueError("Page with name '" + page->name() +
                           "' already exists in report. Use a unique name or page.clone() to create a copy with a "
                           "new name.");
  }
  PageAddition undo(*this, page);
  // One section over the writes and their rollback: an interrupt waits
  // until the folder is whole again.
  core::CriticalSection section;
  try {
    write_page_folder(*this, *page);
    const std::vector<std::shared_ptr<Visual>> pending = page->_pending_visuals();
    for (const auto& visual : pending) {
      _report::_page_write_step("visual");
      page->add_visual(visual);
    }
    page->_pending_visuals().clear();
    list_page(*this, page);
    if (auto* history = history_manager_.get()) {
      // One step for the whole page: its snapshot holds the visuals written
      // above, so their own steps are dropped, and undoing the page removes
      // them with its folder.
      undo.restore_history();
      history->record_add(*this, *page, page->name());
    }
  } catch (...) {
    undo.rollback(std::current_exception());
  }
  deleted_page_positions_.erase(page->name());
  if (pages_cache_) pages_cache_->push_back(page);
}

std::vector<std::shared_ptr<Page>> Report::create_pages(const std::vector<PageSpecInput>& specs, const Json& position) {
  const std::optional<std::int64_t> index = block_index(position);
  std::vector<std::shared_ptr<Page>> created;
  for (const PageSpecInput& spec : specs) {
    std::shared_ptr<Page> page = page_from_spec(spec);
    add_page(page);
    created.push_back(std::move(page));
  }
  if (!index || created.empty()) return created;
  std::vector<std::string> order = pages_order();
  std::vector<std::string> added;
  for (const auto& page : created) added.push_back(page->name());
  std::erase_if(order, [&](const std::string& name) { return std::find(added.begin(), added.end(), name) != added.end(); });
  const auto others = static_cast<std::int64_t>(order.size());
  const auto at = std::min(*index, others);
  order.insert(order.begin() + at, added.begin(), added.end());
  set_pages_order(order);
  return created;
}

std::shared_ptr<Page> Report::upsert_page(const std::shared_ptr<Page>& page) {
  if (!page) {
    throw core::TypeError("add_page() requires a Page instance, got NoneType. Use Page.new() to create pages.");
  }
  std::shared_ptr<Page> existing;
  if (has_page(page->name())) {
    existing = get_page(page->name());
  } else if (has_page(page->display_name())) {
    existing = get_page(page->display_name());
  }
  if (!existing) {
    add_page(page);
    return page;
  }
  // The existing page keeps its id: its folder and its pages.json entry are
  // named by it.
  const Json incoming = page->_json();
  for (const auto& [key, value] : incoming.items()) {
    if (key != "name") existing->_json()[key] = value;
  }
  existing->_invalidate_dimensions_cache();
  existing->save();
  return existing;
}

std::shared_ptr<Page> Report::rename_page(const PageRef& page, const std::string& new_display_name) {
  if (core::is_blank(new_display_name)) throw core::ValueError("new_display_name cannot be empty");
  std::shared_ptr<Page> target;
  if (const auto* name = std::get_if<std::string>(&page)) {
    target = get_page(*name);
  } else {
    target = std::get<std::shared_ptr<Page>>(page);
    if (!target) throw core::TypeError("rename_page() requires a page name or a Page instance, got NoneType");
  }
  target->set_display_name(new_display_name);
  target->save();
  return target;
}

void Report::_add_page_from_snapshot(const std::shared_ptr<Page>& page) {
  PageAddition undo(*this, page);
  // One section over the writes and their rollback: an interrupt waits
  // until the folder is whole again.
  core::CriticalSection section;
  try {
    write_page_folder(*this, *page);
    const Json snapshots = page->_pending_visual_snapshots();
    if (snapshots.is_object()) {
      for (const auto& [name, snapshot] : snapshots.items()) {
        _report::_page_write_step("visual");
        page->_add_visual_from_snapshot(Visual::_from_snapshot(snapshot, page));
      }
    }
    page->_pending_visual_snapshots() = Json::object();
    std::optional<std::int64_t> position;
    if (const auto found = deleted_page_positions_.find(page->name()); found != deleted_page_positions_.end()) {
      position = found->second;
    }
    list_page(*this, page, position);
  } catch (...) {
    undo.rollback(std::current_exception());
  }
  deleted_page_positions_.erase(page->name());
  if (pages_cache_) pages_cache_->push_back(page);
}

}  // namespace ravok_object_model
