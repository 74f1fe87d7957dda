#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/_visual/query_state.hpp"

namespace ravok_object_model {

namespace bindings = _visual::binding_store;
namespace queries = _visual::query_state;

std::string Visual::_canonical_query_state_role(std::string_view role) const {
  return bindings::canonical_query_state_role(*this, role);
}
std::string Visual::_validate_query_state_role_for_mutation(std::string_view role) const {
  return bindings::validate_query_state_role_for_mutation(*this, role);
}
std::string Visual::_resolve_query_state_role(std::string_view role, Json* query_state, bool migrate_legacy) {
  return bindings::resolve_query_state_role(*this, role, query_state, {.migrate_legacy = migrate_legacy});
}
int Visual::clear_bindings() { return bindings::clear_bindings(*this); }
int Visual::clear_binding_role(std::string_view role) { return bindings::clear_binding_role(*this, role); }
void Visual::set_show_all(std::string_view role, bool show_all) { bindings::set_show_all(*this, role, show_all); }
bool Visual::get_show_all(std::string_view role) { return bindings::get_show_all(*this, role); }
void Visual::set_field_hidden(std::string_view role, std::string_view query_ref, bool hidden) {
  bindings::set_field_hidden(*this, role, query_ref, hidden);
}
void Visual::set_field_display_name(std::string_view role, std::string_view query_ref,
                                    const std::optional<std::string>& display_name) {
  bindings::set_field_display_name(*this, role, query_ref, display_name);
}
bool Visual::unbind_field(std::string_view role, std::string_view query_ref) {
  return bindings::unbind_field(*this, role, query_ref);
}
std::vector<VisualBinding> Visual::list_bindings() const { return bindings::list_bindings(*this); }
std::vector<std::string> Visual::list_available_field_names() const {
  return bindings::list_available_field_names(*this);
}
std::vector<std::pair<std::string, std::vector<Field>>> Visual::get_bound_fields() const {
  return bindings::get_bound_fields(*this);
}
std::string Visual::resolve_query_ref(std::string_view field_ref,
                                      const std::optional<std::vector<std::string>>& roles) const {
  return bindings::resolve_query_ref(*this, field_ref, roles);
}
std::vector<model::VisualField> Visual::get_fields() const { return model::extract_fields_from_visual_data(data_); }
std::vector<VisualSort> Visual::list_sorts() const { return queries::list_sorts(*this); }
void Visual::clear_sorting() { queries::clear_sorting(*this); }
bool Visual::set_sort(std::string_view field_ref, std::string_view direction) {
  return queries::set_sort(*this, field_ref, direction);
}
void Visual::add_visual_calculation(std::string_view role, std::string_view name, std::string_view expression,
                                    std::string_view language) {
  queries::add_visual_calculation(*this, role, name, expression, language);
}
std::vector<Json> Visual::list_visual_calculations(bool include_raw) const {
  return queries::list_visual_calculations(*this, include_raw);
}
int Visual::update_visual_calculation(std::string_view name, std::string_view expression, std::string_view language) {
  return queries::update_visual_calculation(*this, name, expression, language);
}
int Visual::rename_visual_calculation(std::string_view old_name, std::string_view new_name) {
  return queries::rename_visual_calculation(*this, old_name, new_name);
}
bool Visual::remove_visual_calculation(std::string_view name) {
  return queries::remove_visual_calculation(*this, name);
}
int Visual::clear_visual_calculations() { return queries::clear_visual_calculations(*this); }

}  // namespace ravok_object_model
