#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/metadata.hpp"

namespace ravok_object_model {

namespace metadata = _visual::metadata;

const Json* Visual::visual_group() const { return metadata::get_visual_group(*this); }
void Visual::set_visual_group(const std::optional<Json>& value) { metadata::set_visual_group(*this, value); }
bool Visual::is_group() const { return metadata::is_group(*this); }
std::optional<Json> Visual::group_name() const { return metadata::get_group_name(*this); }
void Visual::set_group_name(const Json& value) { metadata::set_group_name(*this, value); }
std::optional<Json> Visual::group_mode() const { return metadata::get_group_mode(*this); }
void Visual::set_group_mode(const Json& value) { metadata::set_group_mode(*this, value); }
void Visual::make_group(const Json& display_name, const Json& mode) { metadata::make_group(*this, display_name, mode); }
std::optional<Json> Visual::parent_group_name() const { return metadata::get_parent_group_name(*this); }
void Visual::set_parent_group_name(const std::optional<Json>& value) { metadata::set_parent_group_name(*this, value); }
std::optional<Json> Visual::how_created() const { return metadata::get_how_created(*this); }
void Visual::set_how_created(const std::optional<Json>& value) { metadata::set_how_created(*this, value); }
void Visual::add_annotation(std::string_view name, std::string_view value) {
  metadata::add_annotation(*this, name, value);
}
void Visual::remove_annotation(std::string_view name) { metadata::remove_annotation(*this, name); }
void Visual::add_bpa_ignore(std::string_view rule_id) { metadata::add_bpa_ignore(*this, rule_id); }
void Visual::remove_bpa_ignore(std::string_view rule_id) { metadata::remove_bpa_ignore(*this, rule_id); }
std::vector<std::string> Visual::list_bpa_ignores() const { return metadata::list_bpa_ignores(*this); }

}  // namespace ravok_object_model
