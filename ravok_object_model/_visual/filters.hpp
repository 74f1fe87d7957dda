#pragma once
// The filters that apply to one visual only: the entries of the root
// `filterConfig.filters` of its visual.json. They are handed out as `Filter`
// entities over the visual (owner and locator), so an edit through one lands
// in the visual's document; additions and removals are recorded for undo as
// the whole array under "filterConfig.filters" and mark "filterConfig" dirty.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
class Filter;
}

namespace ravok_object_model::_visual::filters {

/// New live wrappers of the entries, in order; empty without the key.
/// TypeError when `filterConfig` is not an object or `filters` not a list.
std::vector<std::shared_ptr<Filter>> get_filters(Visual& visual);
/// A deep copy of `filterConfig`, or an empty object.
Json get_filter_config(const Visual& visual);
/// The visual's visual.json. ValueError "Visual must be loaded from disk to
/// access filter_config_path" for a visual without a file.
std::filesystem::path get_filter_config_path(const Visual& visual);
/// Moves the filter's entry to the end of `filters` (creating the keys) and
/// attaches the filter to the visual. TypeError for a null filter.
void add_filter(Visual& visual, const std::shared_ptr<Filter>& filter_obj);
/// Removes the first entry whose name, else display name, is `filter_name`;
/// false when none matches (nothing is then changed or marked).
bool remove_filter(Visual& visual, std::string_view filter_name);
/// Empties `filters` and returns how many there were; 0 changes nothing.
std::int64_t clear_filters(Visual& visual);

/// The names of the visual's filters, in order, as its `Filter`s read them.
std::vector<std::string> filter_names(Visual& visual);

}  // namespace ravok_object_model::_visual::filters
