#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/field_rewriting.hpp"

namespace ravok_object_model {

namespace rewriting = _visual::field_rewriting;

std::vector<std::string> Visual::replace_fields(std::string_view old_table, std::string_view old_field,
                                                std::string_view new_table, std::string_view new_field,
                                                bool is_extension) {
  return rewriting::replace_fields(*this, old_table, old_field, new_table, new_field, is_extension);
}
std::vector<std::string> Visual::replace_table(std::string_view old_table, std::string_view new_table) {
  return rewriting::replace_table(*this, old_table, new_table);
}
std::vector<model::FieldRenaming> Visual::get_field_renamings() const { return rewriting::get_field_renamings(*this); }
int Visual::set_field_display_name_all(std::string_view query_ref, std::string_view display_name) {
  return rewriting::set_field_display_name_all(*this, query_ref, display_name);
}
int Visual::clear_field_display_names(const std::optional<std::string>& query_ref) {
  return rewriting::clear_field_display_names(*this, query_ref);
}

}  // namespace ravok_object_model
