#include "ravok_object_model/_visual/filters.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::filters {

namespace {

constexpr std::string_view FILTER_CONFIG = "filterConfig";

[[noreturn]] void refuse_kind(std::string_view what, const Json& value, std::string_view expected) {
  throw core::TypeError(std::string(what) + " must be a " + std::string(expected) + ", not " +
                        core::py_type_name(value));
}

/// The `filters` array, or nullptr when either key is absent.
const Json* filter_entries(const Json& data) {
  const Json* config = core::find(data, FILTER_CONFIG);
  if (config == nullptr) return nullptr;
  if (!config->is_object()) refuse_kind("'filterConfig'", *config, "dict");
  const Json* entries = core::find(*config, "filters");
  if (entries != nullptr && !entries->is_array()) refuse_kind("'filters'", *entries, "list");
  return entries;
}

Json* filter_entries(Json& data) { return const_cast<Json*>(filter_entries(static_cast<const Json&>(data))); }

std::filesystem::path parent_path(const Visual& visual) {
  return visual._visual_path().value_or(std::filesystem::path());
}

std::shared_ptr<Visual> shared_visual(Visual& visual) {
  return std::static_pointer_cast<Visual>(visual.shared_from_this());
}

/// Runs `change` between the capture, the undo record of the array and the
/// dirty mark.
template <typename Change>
void edit_filters(Visual& visual, Change&& change) {
  visual._capture_original_state_if_needed();
  auto record = visual._record_list_change(std::string(core::history::HistoryFields::FILTER_CONFIG_FILTERS),
                                           [&visual] {
                                             const Json* entries = filter_entries(visual._data());
                                             return entries != nullptr ? *entries : Json::array();
                                           });
  change();
  record();
  visual.mark_dirty(FILTER_CONFIG);
}

bool text_equals(const Json& entry, std::string_view key, std::string_view expected) {
  const Json* member = core::find(entry, key);
  return member != nullptr && member->is_string() && member->get_ref<const std::string&>() == expected;
}

}  // namespace

std::vector<std::shared_ptr<Filter>> get_filters(Visual& visual) {
  std::vector<std::shared_ptr<Filter>> result;
  const Json* entries = filter_entries(visual._data());
  if (entries == nullptr) return result;
  const auto owner = shared_visual(visual);
  const auto path = parent_path(visual);
  for (std::size_t i = 0; i < entries->size(); ++i) result.push_back(Filter::over_owner_entry(owner, path, i));
  return result;
}

std::vector<std::string> filter_names(Visual& visual) {
  std::vector<std::string> names;
  for (const auto& filter : get_filters(visual)) names.push_back(filter->name());
  return names;
}

Json get_filter_config(const Visual& visual) {
  const Json* config = core::find(visual._data(), FILTER_CONFIG);
  return config != nullptr ? *config : Json::object();
}

std::filesystem::path get_filter_config_path(const Visual& visual) {
  const auto& path = visual._visual_path();
  if (!path) throw core::ValueError("Visual must be loaded from disk to access filter_config_path");
  return *path;
}

void add_filter(Visual& visual, const std::shared_ptr<Filter>& filter_obj) {
  if (!filter_obj) {
    throw core::TypeError(
        "Expected Filter instance, got NoneType. Use Filter.create_basic() or Filter.create_advanced() to create "
        "filters.");
  }
  edit_filters(visual, [&] { filter_obj->_adopt(shared_visual(visual), parent_path(visual)); });
}

bool remove_filter(Visual& visual, std::string_view filter_name) {
  Json* entries = filter_entries(visual._data());
  if (entries == nullptr) return false;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Json& entry = (*entries)[i];
    if (!entry.is_object()) refuse_kind("A filter entry", entry, "dict");
    if (!text_equals(entry, "name", filter_name) && !text_equals(entry, "displayName", filter_name)) continue;
    edit_filters(visual, [&] { entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(i)); });
    return true;
  }
  return false;
}

std::int64_t clear_filters(Visual& visual) {
  Json* entries = filter_entries(visual._data());
  const auto count = entries != nullptr ? static_cast<std::int64_t>(entries->size()) : 0;
  if (count == 0) return 0;
  edit_filters(visual, [&] { *entries = Json::array(); });
  return count;
}

}  // namespace ravok_object_model::_visual::filters
