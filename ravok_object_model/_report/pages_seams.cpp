#include "ravok_object_model/_report/pages.hpp"

#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model::_report {

namespace {

PageWriteFault& fault_slot() {
  static PageWriteFault fault;
  return fault;
}

PageCopier& copier_slot() {
  static PageCopier copier;
  return copier;
}

}  // namespace

PageWriteFault _set_page_write_fault(PageWriteFault fault) {
  std::swap(fault_slot(), fault);
  return fault;
}

void _page_write_step(std::string_view step) {
  if (const PageWriteFault& fault = fault_slot()) fault(step);
}

void _refuse_final_page(const Report& report, const Page& page) {
  throw core::ValueError("Cannot delete the final page '" + page.display_name() + "' from report '" + report.name() +
                         "'; Power BI reports must contain at least one page");
}

std::optional<std::string> _file_bytes(const std::filesystem::path& file) {
  if (!core::path_exists(file)) return std::nullopt;
  return core::read_file_bytes(file);
}

void _restore_file(const std::filesystem::path& file, const std::optional<std::string>& original) {
  if (_file_bytes(file) == original) return;
  if (!original) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) core::raise_os_error(ec.value(), file);
    return;
  }
  core::atomic_write_text(file, *original);
}

void _remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) core::raise_os_error(ec.value(), path);
}

PageCopier _set_page_copier(PageCopier copier) {
  std::swap(copier_slot(), copier);
  return copier;
}

PageCopyResult copy_page(const PageCopyRequest& request) {
  if (const PageCopier& copier = copier_slot()) return copier(request);
  return PageCopyResult{io::copier::ReportCopier::copy_page(request.source_report_dir, request.source_page_id,
                                                             request.target_report_dir, request.new_display_name)
                            .new_id};
}

}  // namespace ravok_object_model::_report
