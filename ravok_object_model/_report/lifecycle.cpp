// Saving a report and its undo history.

#include <exception>

#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/integrations/desktop/report_instances.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

// ---- saving ---------------------------------------------------------------------------------

void Report::save(const ReportSaveOptions& options) {
  if (!is_dirty()) return;
  const ValidationMode mode = resolve_validation_mode(options.validation_mode, options.validate, options.where);
  static const Json kNoPlatform = Json::object();
  const std::set<std::string> fields = dirty_fields();
  io::ReportWriter::save(
      io::ReportDocuments{.report_folder = report_folder_,
                          .definition_folder = definition_folder_,
                          .json = json_,
                          .platform = platform_ ? *platform_ : kNoPlatform,
                          .extensions = extensions_ ? &*extensions_ : nullptr,
                          .pbir_data = pbir_data_ ? &*pbir_data_ : nullptr,
                          .pages_data = pages_data_ ? &*pages_data_ : nullptr,
                          .pages_data_changed = fields.contains("pages_data")},
      io::WriteOptions{.validation_mode = mode, .allow_download = options.allow_download, .where = options.where});
  for (const auto& page : pages()) {
    if (page->is_dirty()) {
      page->save({.validation_mode = mode, .allow_download = options.allow_download, .where = options.where});
    }
  }
  if (theme_cache_ && theme_cache_->is_dirty()) {
    theme_cache_->save({.validation_mode = mode, .allow_download = options.allow_download}, options.where);
  }
  mark_clean();
  _maybe_refresh_canvas(options.refresh);
}

int Report::save_all(const ReportSaveAllOptions& options) {
  int count = 0;
  if (is_dirty()) {
    ++count;
    for (const auto& page : pages()) {
      if (page->is_dirty()) ++count;
      for (const auto& visual : page->visuals()) {
        if (visual->is_dirty()) ++count;
      }
    }
    if (auto current = theme(); current && current->is_dirty()) ++count;
  }
  save({.validation_mode = options.validation_mode, .allow_download = options.allow_download, .where = options.where});
  return count;
}

void Report::_save_pending_composition_state() {
  if (!is_dirty()) return;
  const bool report_changed = !core::json_equal(json_, core::read_json_file(definition_folder_ / "report.json"));
  bool pages_changed = false;
  if (pages_data_) {
    const fs::path file = definition_folder_ / "pages" / "pages.json";
    const Json on_disk = core::is_file(file) ? core::read_json_file(file) : Json{{"pageOrder", Json::array()}};
    pages_changed = !core::json_equal(*pages_data_, on_disk);
  }
  bool own_change = false;
  for (const std::string& field : dirty_fields()) {
    if (!field.starts_with("child.")) own_change = true;
  }
  if (report_changed || pages_changed || own_change) {
    save();
    return;
  }
  for (const auto& page : pages()) {
    if (page->is_dirty()) page->save();
  }
  if (theme_cache_ && theme_cache_->is_dirty()) theme_cache_->save();
  mark_clean();
}

void Report::_maybe_refresh_canvas(std::optional<bool> refresh) noexcept {
  if (refresh == false) return;
  try {
    const bool wanted = refresh.value_or(false) || core::get_settings()->desktop_auto_refresh;
    if (wanted) integrations::desktop::maybe_refresh_desktop(report_folder_, true);
  } catch (...) {  // a reload is a courtesy; the save has already succeeded
  }
}

// ---- undo history ---------------------------------------------------------------------------

void Report::track_history(const std::function<void(Report&)>& body, int max_steps) {
  core::history::HistoryManager::track(history_manager_, *this, max_steps, [&] { body(*this); });
}

namespace {

// Up to `steps` undo or redo steps; the number done.
int step_history(const std::shared_ptr<core::history::HistoryManager>& slot, int steps, bool forward) {
  if (!slot) throw core::RuntimeError(std::string(forward ? "redo" : "undo") + "() requires track_history() context");
  // Held here, so a step that ends the tracking scope cannot free it mid-loop.
  const auto manager = slot;
  int done = 0;
  while (done < steps && (forward ? manager->redo_one() : manager->undo_one())) ++done;
  return done;
}

}  // namespace

int Report::undo(int steps) { return step_history(history_manager_, steps, false); }
int Report::redo(int steps) { return step_history(history_manager_, steps, true); }

void Report::batch(const std::function<void()>& body, std::optional<std::string> description) {
  if (!history_manager_) throw core::RuntimeError("batch() requires track_history() context");
  const auto manager = history_manager_;
  manager->batch(body, std::move(description));
}

bool Report::can_undo() const { return history_manager_ && history_manager_->can_undo(); }
bool Report::can_redo() const { return history_manager_ && history_manager_->can_redo(); }

std::vector<core::history::HistoryEntryPtr> Report::history() const {
  return history_manager_ ? history_manager_->history() : std::vector<core::history::HistoryEntryPtr>{};
}

}  // namespace ravok_object_model
