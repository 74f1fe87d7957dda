#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/field_binding.hpp"

namespace ravok_object_model {

namespace binding = _visual::field_binding;

ValidationResult Visual::bind_field(const binding::FieldInput& field, std::string_view role,
                                    const binding::BindFieldOptions& options) {
  return binding::bind_field(*this, field, role, options);
}
std::pair<bool, std::string> Visual::can_bind(const binding::FieldInput& field, std::string_view role) {
  return binding::can_bind(*this, field, role);
}
std::vector<std::string> Visual::get_valid_roles_for(const binding::FieldInput& field) {
  return binding::get_valid_roles_for(*this, field);
}
std::vector<Json> Visual::get_required_roles() { return binding::get_required_roles(*this); }

}  // namespace ravok_object_model
