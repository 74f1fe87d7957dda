#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/filters.hpp"

namespace ravok_object_model {

std::vector<std::shared_ptr<Filter>> Visual::filters() { return _visual::filters::get_filters(*this); }
Json Visual::filter_config() const { return _visual::filters::get_filter_config(*this); }
std::filesystem::path Visual::filter_config_path() const { return _visual::filters::get_filter_config_path(*this); }
void Visual::add_filter(const std::shared_ptr<Filter>& filter_obj) { _visual::filters::add_filter(*this, filter_obj); }
bool Visual::remove_filter(std::string_view filter_name) { return _visual::filters::remove_filter(*this, filter_name); }
std::int64_t Visual::clear_filters() { return _visual::filters::clear_filters(*this); }

}  // namespace ravok_object_model
