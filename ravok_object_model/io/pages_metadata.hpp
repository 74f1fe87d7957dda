#pragma once
// Upkeep of a report's page list, definition/pages/pages.json: page order,
// active page and landing page. Only that file is read or written here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include "ravok_object_model/core/base/source_location.hpp"
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model::io {

enum class PageListAction { Add, Remove, Move };

struct PagesJsonWriteOptions {
  /// Default STRICT.
  std::optional<ValidationModeInput> validation_mode;
  /// Deprecated: when given it wins over `validation_mode` (true STRICT,
  /// false DISABLED) and warns.
  std::optional<bool> validate;
};

/// Keeps pages.json in step with a page that was added, removed or moved.
/// "add" inserts at `position` when 0 <= position <= length, else appends;
/// "remove" drops the first occurrence; "move" takes the id out and inserts
/// it as "add" does. The active page is kept inside the list (the first page
/// when it is not), a landing page outside it is dropped, and the file is
/// validated by the mode and written atomically. A missing file starts from
/// the default document. `action` other than "add", "remove" or "move" raises
/// ValueError "Invalid action: <action>. Must be 'add', 'remove', or 'move'".
void update_pages_json(const std::filesystem::path& report_dir, std::string_view action,
                       std::string_view page_id, std::optional<std::int64_t> position = std::nullopt,
                       const PagesJsonWriteOptions& options = {},
                       core::source_location where = core::source_location::current());
void update_pages_json(const std::filesystem::path& report_dir, PageListAction action,
                       std::string_view page_id, std::optional<std::int64_t> position = std::nullopt,
                       const PagesJsonWriteOptions& options = {},
                       core::source_location where = core::source_location::current());

/// The stored "pageOrder" (empty when the file or the member is missing).
std::vector<std::string> get_page_order(const std::filesystem::path& report_dir);

/// "activePageName" as stored; nullopt when the file is missing or the member
/// is missing or null. A value that is not a string comes back in its
/// literal text form.
std::optional<std::string> get_active_page(const std::filesystem::path& report_dir);

/// Makes `page_id` the active page. Raises FileNotFoundError "pages.json not
/// found at <path>" and ValueError "Page ID <id> not found in pageOrder".
void set_active_page(const std::filesystem::path& report_dir, std::string_view page_id,
                     const PagesJsonWriteOptions& options = {},
                     core::source_location where = core::source_location::current());

}  // namespace ravok_object_model::io
