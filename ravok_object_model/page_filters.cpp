// The page's filters: the entries of "filterConfig.filters" in page.json,
// handed out as live Filter wrappers and changed with one undo step each.
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_object_model {

std::size_t Page::filter_count() const {
  const Json* filters = _stored_filters(json_);
  return filters != nullptr ? filters->size() : 0;
}

std::vector<std::shared_ptr<Filter>> Page::filters() {
  std::vector<std::shared_ptr<Filter>> out;
  const std::size_t count = filter_count();
  out.reserve(count);
  const auto self = std::static_pointer_cast<Page>(shared_from_this());
  for (std::size_t i = 0; i < count; ++i) out.push_back(Filter::over_owner_entry(self, filter_config_path(), i));
  return out;
}

Json Page::filter_config() const {
  const Json* config = core::find(json_, "filterConfig");
  return config != nullptr && config->is_object() ? *config : Json::object();
}

std::function<void()> Page::record_filters_change() {
  return _record_list_change(std::string(core::history::HistoryFields::FILTER_CONFIG_FILTERS), [this]() -> Json {
    const Json* filters = _stored_filters(json_);
    return filters != nullptr ? *filters : Json::array();
  });
}

void Page::add_filter(const std::shared_ptr<Filter>& filter_obj) {
  if (!filter_obj) throw core::ValueError("A filter is required");
  _capture_original_state_if_needed();
  auto record = record_filters_change();
  filter_obj->_adopt(std::static_pointer_cast<Page>(shared_from_this()), filter_config_path());
  record();
  mark_dirty("filterConfig");
}

bool Page::remove_filter(std::string_view filter_name) {
  const std::optional<std::size_t> index = _find_filter_entry(json_, filter_name);
  if (!index) return false;
  _capture_original_state_if_needed();
  auto record = record_filters_change();
  _erase_filter_entry(json_, *index);
  record();
  mark_dirty("filterConfig");
  return true;
}

core::FilterQuerySet Page::query_filters() {
  core::QueryItems items;
  for (const auto& filter : filters()) items.push_back(filter);
  return core::FilterQuerySet(std::move(items), std::static_pointer_cast<Page>(shared_from_this()));
}

bool Page::_remove_child(core::ChildKind kind, std::string_view name) {
  if (kind == core::ChildKind::Filter) return remove_filter(name);
  if (kind == core::ChildKind::Visual) return delete_visual(name);
  return DirtyTracker::_remove_child(kind, name);
}

}  // namespace ravok_object_model
