// The page's filters: the entries of "filterConfig.filters" in page.json,
// handed out as live Filter wrappers and changed with one undo step each.
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_object_model {

namespace {

const Json* stored_filters(const Json& document) {
  const Json* config = core::find(document, "filterConfig");
  if (config == nullptr || !config->is_object()) return nullptr;
  const Json* filters = core::find(*config, "filters");
  return filters != nullptr && filters->is_array() ? filters : nullptr;
}

}  // namespace

std::size_t Page::filter_count() const {
  const Json* filters = stored_filters(json_);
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
    const Json* filters = stored_filters(json_);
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
  const Json* stored = stored_filters(json_);
  if (stored == nullptr) return false;
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const Json& entry = (*stored)[i];
    const Json* name = entry.is_object() ? core::find(entry, "name") : nullptr;
    if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>() != filter_name) continue;
    _capture_original_state_if_needed();
    auto record = record_filters_change();
    Json& config = json_["filterConfig"];
    Json& filters = config["filters"];
    filters.erase(filters.begin() + static_cast<std::ptrdiff_t>(i));
    if (filters.empty()) {
      config.erase("filters");
      if (config.empty()) json_.erase("filterConfig");
    }
    record();
    mark_dirty("filterConfig");
    return true;
  }
  return false;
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
