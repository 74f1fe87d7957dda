// Moving a page to another loaded report: the page is copied into the target
// first, placed and finalised there, and the source is deleted last, so no
// failure loses it; a failure after the copy leaves it in both reports.

#include <cctype>

#include "ravok_object_model/_report/pages.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model {

namespace {

std::optional<std::int64_t> parse_integer(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::size_t digits = begin;
  if (digits < end && (text[digits] == '+' || text[digits] == '-')) ++digits;
  if (digits == end) return std::nullopt;
  for (std::size_t i = digits; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  try {
    return std::stoll(text.substr(begin, end - begin));
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

// The insertion index a move asks for: none for "end", 0 for "start", else
// the integer (also one given as text). Checked before anything is copied.
std::optional<std::int64_t> move_index(const Json& position) {
  if (position.is_string()) {
    const auto& text = position.get_ref<const std::string&>();
    if (text == "end") return std::nullopt;
    if (text == "start") return 0;
    if (auto index = parse_integer(text)) return index;
    throw core::ValueError("Invalid position '" + text + "'. Must be 'start', 'end', or an integer.");
  }
  if (position.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(position.get<std::uint64_t>(), INT64_MAX));
  }
  if (position.is_number_integer()) return position.get<std::int64_t>();
  throw core::TypeError("Position must be 'start', 'end', or an integer, got " + core::py_type_name(position));
}

// Inserts as a list insertion does: a negative index counts from the end and
// an index past either end lands at that end.
void insert_at(std::vector<std::string>& order, std::int64_t index, const std::string& name) {
  const auto size = static_cast<std::int64_t>(order.size());
  if (index < 0) index = std::max<std::int64_t>(index + size, 0);
  order.insert(order.begin() + std::min(index, size), name);
}

[[noreturn]] void raise_partial_move(std::string_view half) {
  core::RuntimeError error("Page copy completed, but " + std::string(half) +
                           " failed; the source and copied page were kept as a safe duplicate (partial move)");
  error.set_cause(std::current_exception());
  throw error;
}

}  // namespace

void Report::reload_target() {
  invalidate_pages_cache();
  pages_data_.reset();
  json_ = core::read_json_file(definition_folder_ / "report.json");
}

std::shared_ptr<Page> Report::move_page(const PageRef& page, const std::shared_ptr<Report>& to_report,
                                        const MovePageOptions& options) {
  if (to_report.get() == this) throw core::ValueError("Cannot move page to the same report. Use pages_order to reorder.");
  if (!to_report) throw core::TypeError("move_page() requires a target Report, got NoneType");
  const auto original_pages_cache = pages_cache_;
  std::shared_ptr<Page> source;
  if (const auto* name = std::get_if<std::string>(&page)) {
    source = get_page(*name);
  } else {
    source = std::get<std::shared_ptr<Page>>(page);
    if (!source) throw core::TypeError("move_page() requires a page name or a Page instance, got NoneType");
  }
  if (pages().size() <= 1) {
    pages_cache_ = original_pages_cache;
    throw core::ValueError("Cannot move the final page '" + source->display_name() + "' out of report '" + name() +
                           "'; Power BI reports must contain at least one page");
  }
  const std::optional<std::int64_t> index = move_index(options.position);
  const std::string display_name = options.new_display_name && !options.new_display_name->empty()
                                       ? *options.new_display_name
                                       : source->display_name();

  // The copier reads files only and the target is read back afterwards, so
  // nothing may stay unsaved in either report.
  _save_pending_composition_state();
  to_report->_save_pending_composition_state();

  std::shared_ptr<Page> replaced;
  try {
    replaced = to_report->get_page(display_name);
  } catch (const PageNotFoundError&) {
  }
  if (replaced && !options.overwrite) {
    throw core::ValueError("Page '" + display_name +
                           "' already exists in target report. Use overwrite=True to replace it, or specify "
                           "new_display_name.");
  }
  const std::optional<std::string> replaced_name = replaced ? std::optional(replaced->name()) : std::nullopt;

  const _report::PageCopyResult copy = _report::copy_page({.source_report_dir = report_folder_,
                                                           .source_page_id = source->name(),
                                                           .target_report_dir = to_report->report_dir(),
                                                           .new_display_name = display_name});
  to_report->reload_target();

  try {
    _report::_page_write_step("finalize");
    if (index) {
      std::vector<std::string> order = to_report->pages_order();
      const auto length = static_cast<std::int64_t>(order.size());
      std::erase(order, copy.new_id);
      insert_at(order, std::min(*index, length), copy.new_id);
      to_report->set_pages_order(order);
      to_report->save();
    }
    if (replaced_name) to_report->delete_page(*replaced_name);
  } catch (...) {
    to_report->reload_target();
    raise_partial_move("target finalization");
  }

  try {
    _report::_page_write_step("delete_source");
    delete_page(source->name());
  } catch (...) {
    to_report->reload_target();
    raise_partial_move("source deletion");
  }

  invalidate_pages_cache();
  pages_data_.reset();
  to_report->reload_target();
  return to_report->get_page(copy.new_id);
}

}  // namespace ravok_object_model
