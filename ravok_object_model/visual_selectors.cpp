#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/selectors.hpp"

namespace ravok_object_model {

namespace selectors = _visual::selectors;

Json Visual::dataview_wildcard_selector(long long matching_option) {
  return selectors::dataview_wildcard_selector(matching_option);
}
Json Visual::metadata_selector(std::string_view query_ref) { return selectors::metadata_selector(query_ref); }
Json Visual::id_selector(const Json& entry_id) { return selectors::id_selector(entry_id); }
Json Visual::range_binding_selector(std::string_view query_ref, long long matching_option) {
  return selectors::range_binding_selector(query_ref, matching_option);
}
Json Visual::scope_id_selector(std::string_view entity, std::string_view property_name, std::string_view value) {
  return selectors::scope_id_selector(entity, property_name, value);
}

}  // namespace ravok_object_model
