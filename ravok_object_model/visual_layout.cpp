#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/layout.hpp"

namespace ravok_object_model {

namespace layout = _visual::layout;

Json Visual::x() { return layout::get_position_field(*this, "x"); }
void Visual::set_x(const Json& value) { layout::set_position_field(*this, "x", value); }
Json Visual::y() { return layout::get_position_field(*this, "y"); }
void Visual::set_y(const Json& value) { layout::set_position_field(*this, "y", value); }
Json Visual::width() { return layout::get_position_field(*this, "width"); }
void Visual::set_width(const Json& value) { layout::set_position_field(*this, "width", value); }
Json Visual::height() { return layout::get_position_field(*this, "height"); }
void Visual::set_height(const Json& value) { layout::set_position_field(*this, "height", value); }
Json Visual::z() { return layout::get_position_field(*this, "z"); }
void Visual::set_z(const Json& value) { layout::set_position_field(*this, "z", value); }
Json Visual::tab_order() { return layout::get_position_field(*this, "tab_order"); }
void Visual::set_tab_order(const Json& value) { layout::set_position_field(*this, "tab_order", value); }

Json Visual::bring_to_front() { return layout::bring_to_front(*this); }
Json Visual::send_to_back() { return layout::send_to_back(*this); }
bool Visual::is_hidden() const { return layout::get_is_hidden(*this); }
void Visual::set_is_hidden(bool hidden) { layout::set_is_hidden(*this, hidden); }
bool Visual::has_mobile_layout() const { return layout::has_mobile_layout(*this); }
Json Visual::mobile_x() const { return layout::get_mobile_field(*this, "x"); }
void Visual::set_mobile_x(const Json& value) { layout::set_mobile_field(*this, "x", value); }
Json Visual::mobile_y() const { return layout::get_mobile_field(*this, "y"); }
void Visual::set_mobile_y(const Json& value) { layout::set_mobile_field(*this, "y", value); }
Json Visual::mobile_width() const { return layout::get_mobile_field(*this, "width"); }
void Visual::set_mobile_width(const Json& value) { layout::set_mobile_field(*this, "width", value); }
Json Visual::mobile_height() const { return layout::get_mobile_field(*this, "height"); }
void Visual::set_mobile_height(const Json& value) { layout::set_mobile_field(*this, "height", value); }
Json Visual::mobile_z() const { return layout::get_mobile_field(*this, "z"); }
void Visual::set_mobile_z(const Json& value) { layout::set_mobile_field(*this, "z", value); }
Json Visual::mobile_tab_order() const { return layout::get_mobile_field(*this, "tabOrder"); }
void Visual::set_mobile_tab_order(const Json& value) { layout::set_mobile_field(*this, "tabOrder", value); }
void Visual::set_mobile_position(const layout::MobilePosition& values) { layout::set_mobile_position(*this, values); }
void Visual::remove_mobile_layout() { layout::remove_mobile_layout(*this); }

std::tuple<Json, Json, Json, Json> Visual::snap_to_grid(std::int64_t grid_size, bool snap_dimensions) {
  return layout::snap_to_grid(*this, grid_size, snap_dimensions);
}

std::pair<Json, Json> Visual::align_with(const std::shared_ptr<Visual>& reference, std::string_view alignment,
                                         std::int64_t gap) {
  return layout::align_with(*this, reference, alignment, gap);
}

const models::VisualPosition& Visual::position() { return _visual::layout::get_position(*this); }

void Visual::_update_position(const _visual_position_fields& fields) { layout::update_position(*this, fields); }

}  // namespace ravok_object_model
