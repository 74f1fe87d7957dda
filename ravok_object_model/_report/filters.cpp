// The report-level filters: the entries of "filterConfig.filters" in
// report.json, handed out as live Filter wrappers over the report document and
// changed with one undo step each. Nothing reaches disk before the report's
// save.

#include "ravok_object_model/_page/cloning.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model {

namespace {

std::function<void()> record_filters_change(Report& report) {
  return report._record_list_change(std::string(core::history::HistoryFields::FILTER_CONFIG_FILTERS),
                                    [&report]() -> Json {
                                      const Json* filters = _stored_filters(report._json());
                                      return filters != nullptr ? *filters : Json::array();
                                    });
}

}  // namespace

std::vector<std::shared_ptr<Filter>> Report::filters() {
  std::vector<std::shared_ptr<Filter>> out;
  const Json* stored = _stored_filters(json_);
  const std::size_t count = stored != nullptr ? stored->size() : 0;
  for (std::size_t i = 0; i < count; ++i) out.push_back(Filter::over_owner_entry(_as_report(), filter_config_path(), i));
  return out;
}

Json Report::filter_config() const {
  const Json* config = core::find(json_, "filterConfig");
  return config != nullptr && config->is_object() ? *config : Json::object();
}

void Report::add_filter(const std::shared_ptr<Filter>& filter_obj) {
  if (!filter_obj) {
    throw core::TypeError(
        "add_filter() requires a Filter instance, got NoneType. Use Filter.basic(), Filter.advanced(), etc. to "
        "create filters.");
  }
  _capture_original_state_if_needed();
  auto record = record_filters_change(*this);
  filter_obj->_adopt(_as_report(), filter_config_path());
  record();
  mark_dirty("filterConfig");
}

bool Report::remove_filter(std::string_view filter_name) {
  const std::optional<std::size_t> index = _find_filter_entry(json_, filter_name);
  if (!index) return false;
  _capture_original_state_if_needed();
  auto record = record_filters_change(*this);
  _erase_filter_entry(json_, *index);
  record();
  mark_dirty("filterConfig");
  return true;
}

core::FilterQuerySet Report::query_filters() {
  core::QueryItems items;
  for (const auto& filter : filters()) items.push_back(filter);
  return core::FilterQuerySet(std::move(items), _as_report());
}

std::vector<std::string> Report::_report_filter_names() { return _page::cloning::_usable_filter_names(json_); }

std::optional<std::vector<std::shared_ptr<_visual::construction::ClonePageIds>>> Report::_report_pages() {
  std::vector<std::shared_ptr<_visual::construction::ClonePageIds>> out;
  for (const auto& page : pages()) out.push_back(page);
  return out;
}

}  // namespace ravok_object_model
