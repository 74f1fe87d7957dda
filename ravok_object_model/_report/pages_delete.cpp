// Deleting a page: its folder is moved aside into a staging folder in the
// report folder by one rename, pages.json is updated, and only then is the
// staged folder removed. A failure at any step puts the folder, pages.json
// and the caches back as they were.

#include <algorithm>
#include <cerrno>

#include "ravok_object_model/_report/pages.hpp"
#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/rollback.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/pages_metadata.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace {

constexpr int MAX_STAGING_ATTEMPTS = 100;

std::optional<fs::path> staging_folder(const fs::path& report_folder, const std::string& page_name) {
  for (int attempt = 0; attempt < MAX_STAGING_ATTEMPTS; ++attempt) {
    fs::path candidate = report_folder / (".page-delete-" + page_name + "-" + core::random_hex(4));
    core::ensure_resolved_within(candidate, report_folder, "staged_page_path");
    if (!core::path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool Report::delete_page(std::string_view name) {
  const auto original_pages_cache = pages_cache_;
  const std::shared_ptr<Page> page = get_page(name);
  if (pages().size() <= 1) {
    pages_cache_ = original_pages_cache;
    _report::_refuse_final_page(*this, *page);
  }
  const fs::path page_path = page->path().value_or(fs::path());
  const fs::path pages_json = definition_folder_ / "pages" / "pages.json";
  core::ensure_resolved_within(page_path, report_folder_, "page_path");
  core::ensure_resolved_within(pages_json, report_folder_, "pages_json_path");

  const std::optional<std::string> original_pages_bytes = _report::_file_bytes(pages_json);
  const auto original_visuals_cache = page->_visuals_cache();
  // The deletion record snapshots the page with its visuals after the folder
  // is gone, so they are read while it is still there.
  if (history_manager_ && !page->_visuals_cache()) page->visuals();

  const std::optional<fs::path> staged = staging_folder(report_folder_, page->name());
  if (!staged) {
    page->_visuals_cache() = original_visuals_cache;
    pages_cache_ = original_pages_cache;
    throw core::FileExistsError("Unable to allocate page deletion staging directory", EEXIST);
  }

  const std::vector<std::string> stored_order = io::get_page_order(report_folder_);
  const auto stored_at = std::find(stored_order.begin(), stored_order.end(), page->name());

  // One section over the writes and their rollback: an interrupt waits
  // until the folder is whole again.
  core::CriticalSection section;
  try {
    _report::_page_write_step("rename");
    if (core::path_exists(page_path)) core::rename_no_replace(page_path, *staged);
    _report::_page_write_step("pages_json");
    io::update_pages_json(report_folder_, "remove", page->name());
    _report::_page_write_step("remove");
    if (core::path_exists(*staged)) _report::_remove_tree(*staged);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const std::exception_ptr failure = core::run_rollback_steps(
        {[&] {
           _report::_page_write_step("restore_folder");
           if (core::path_exists(*staged) && !core::path_exists(page_path)) core::rename_no_replace(*staged, page_path);
         },
         [&] {
           _report::_page_write_step("restore_pages_json");
           _report::_restore_file(pages_json, original_pages_bytes);
         }},
        error);
    page->_visuals_cache() = original_visuals_cache;
    pages_cache_ = original_pages_cache;
    if (!failure) std::rethrow_exception(error);
    core::RuntimeError wrapped("Page deletion failed and rollback could not restore all artifacts");
    wrapped.set_cause(failure);
    wrapped.set_context(error);
    throw wrapped;
  }

  const std::string page_name = page->name();
  if (pages_cache_) {
    std::erase_if(*pages_cache_, [&](const std::shared_ptr<Page>& other) { return other->name() == page_name; });
  }
  if (pages_data_) pages_data_ = core::read_json_file(pages_json);
  if (stored_at != stored_order.end()) deleted_page_positions_[page_name] = stored_at - stored_order.begin();
  if (history_manager_) history_manager_->record_delete(*this, *page, page_name);
  return true;
}

}  // namespace ravok_object_model
