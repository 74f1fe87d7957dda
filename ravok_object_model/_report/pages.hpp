#pragma once
// The seams of the report's direct page writes: the step hook through which
// tests make a page addition, deletion or move fail at a chosen step, and the
// page copier a move goes through; and the file helpers their rollbacks
// share.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ravok_object_model {
class Page;
class Report;
}  // namespace ravok_object_model

namespace ravok_object_model::_report {

/// Called with the name of each step of `add_page` ("setup", "save",
/// "visual", "pages_json", "reload"), of `delete_page` ("rename",
/// "pages_json", "remove", and in the rollback "restore_folder",
/// "restore_pages_json") and of `move_page` ("finalize", "delete_source")
/// just before it runs; a hook that raises makes that step fail.
using PageWriteFault = std::function<void(std::string_view step)>;
/// Installs a hook (empty removes it); returns the previous one.
PageWriteFault _set_page_write_fault(PageWriteFault fault);
void _page_write_step(std::string_view step);

/// Raises the ValueError of `delete_page` for the report's last page.
[[noreturn]] void _refuse_final_page(const Report& report, const Page& page);

/// The bytes of a file, none when nothing is there.
std::optional<std::string> _file_bytes(const std::filesystem::path& file);
/// Puts a file back to `original`: removed when that is none, rewritten
/// atomically when its bytes differ.
void _restore_file(const std::filesystem::path& file, const std::optional<std::string>& original);
/// Removes a tree; raises the OSError kind of the first failure.
void _remove_tree(const std::filesystem::path& path);

/// The arguments of a page copy between two report folders.
struct PageCopyRequest {
  std::filesystem::path source_report_dir;
  std::string source_page_id;
  std::filesystem::path target_report_dir;
  std::string new_display_name;
};

/// What a page copy gives back: the copy's page id in the target.
struct PageCopyResult {
  std::string new_id;
};

/// Copies a page into another report under a new id, appends the id to the
/// target's "pageOrder" and may rewrite the target's report.json.
using PageCopier = std::function<PageCopyResult(const PageCopyRequest&)>;
/// Installs the copier (empty restores the default, which raises
/// NotImplementedError); returns the previous one.
PageCopier _set_page_copier(PageCopier copier);
PageCopyResult copy_page(const PageCopyRequest& request);

}  // namespace ravok_object_model::_report
