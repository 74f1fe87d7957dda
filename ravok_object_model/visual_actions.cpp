#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/actions.hpp"

namespace ravok_object_model {

namespace act = _visual::actions;

void Visual::set_action(const ActionTypeValue& action_type, const std::optional<std::string>& target,
                        const std::optional<std::string>& tooltip) {
  act::set_action(*this, action_type, target, tooltip);
}
void Visual::set_action_navigate_to_page(const std::string& page_name, const std::optional<std::string>& tooltip) {
  act::set_action_navigate_to_page(*this, page_name, tooltip);
}
void Visual::set_action_apply_bookmark(const std::string& bookmark_name, const std::optional<std::string>& tooltip) {
  act::set_action_apply_bookmark(*this, bookmark_name, tooltip);
}
void Visual::set_action_drillthrough(const std::string& target_page, const std::optional<std::string>& tooltip) {
  act::set_action_drillthrough(*this, target_page, tooltip);
}
void Visual::set_action_web_url(const std::string& url, const std::optional<std::string>& tooltip) {
  act::set_action_web_url(*this, url, tooltip);
}
void Visual::set_action_back(const std::optional<std::string>& tooltip) { act::set_action_back(*this, tooltip); }
void Visual::set_action_qna(const std::optional<std::string>& tooltip) { act::set_action_qna(*this, tooltip); }
void Visual::set_action_apply_all_slicers(const std::optional<std::string>& tooltip) {
  act::set_action_apply_all_slicers(*this, tooltip);
}
void Visual::set_action_clear_all_slicers(const std::optional<std::string>& tooltip) {
  act::set_action_clear_all_slicers(*this, tooltip);
}
bool Visual::clear_action() { return act::clear_action(*this); }
std::optional<_visual::actions::ActionDetails> Visual::get_action_details() const {
  return act::get_action_details(*this);
}
std::optional<ActionType> Visual::action_type() const { return act::get_action_type(*this); }
std::optional<std::string> Visual::action_target() const { return act::get_action_target(*this); }
std::optional<std::string> Visual::action_tooltip() const { return act::get_action_tooltip(*this); }
bool Visual::has_action() const { return act::has_action(*this); }

void Visual::set_image_source(std::string_view source_type, const std::optional<std::string>& item_name,
                              const std::optional<std::string>& url, const std::optional<std::string>& measure_ref,
                              const std::optional<std::string>& display_name, std::string_view scaling) {
  act::set_image_source(*this, source_type, item_name, url, measure_ref, display_name, scaling);
}
void Visual::set_script(std::string_view provider, std::string_view source) {
  act::set_script(*this, provider, source);
}
void Visual::set_general_properties(const std::vector<std::pair<std::string, Json>>& properties) {
  act::set_general_properties(*this, properties);
}
void Visual::set_deneb_spec(std::string_view provider, std::string_view spec,
                            const std::optional<std::string>& config) {
  act::set_deneb_spec(*this, provider, spec, config);
}

}  // namespace ravok_object_model
