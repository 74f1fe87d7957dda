#include "ravok_object_model/visual.hpp"

#include <re2/re2.h>

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/_visual/conditional_formatting.hpp"
#include "ravok_object_model/_visual/field_binding.hpp"
#include "ravok_object_model/_visual/field_rewriting.hpp"
#include "ravok_object_model/_visual/layout.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/_visual/persistence.hpp"
#include "ravok_object_model/_visual/properties.hpp"
#include "ravok_object_model/_visual/query_state.hpp"
#include "ravok_object_model/_visual/styling.hpp"
#include "ravok_object_model/_visual/theme_cascade.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/loader.hpp"

namespace ravok_object_model {

namespace {

namespace store = _visual::object_store;
namespace layout = _visual::layout;
namespace persist = _visual::persistence;
namespace cascade = _visual::theme_cascade;
using core::FormattingValue;

constexpr std::size_t WARNED_IDS_CAP = 10000;

const RE2& valid_id_pattern() {
  static const RE2 re(R"(^[a-zA-Z0-9][a-zA-Z0-9_\-]*$|^[a-f0-9]{16,20}$)");
  return re;
}

std::set<std::string>& warned_visual_ids() {
  static std::set<std::string> names;
  return names;
}

std::string names_list(const std::vector<std::string>& names, std::size_t limit) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size() && i < limit; ++i) {
    if (i > 0) out += ", ";
    out += core::py_repr(names[i]);
  }
  out += "]";
  if (names.size() > limit) out += "...";
  return out;
}

}  // namespace

VisualReportContext::~VisualReportContext() = default;
VisualPageContext::~VisualPageContext() = default;

void _reset_warned_visual_names_for_testing() { warned_visual_ids().clear(); }

void validate_visual_name(const Json& name, bool strict, core::source_location where) {
  if (!name.is_string()) throw core::TypeError("Visual name must be str, got " + core::py_type_name(name));
  const std::string text = name.get<std::string>();
  if (RE2::FullMatch(text, valid_id_pattern())) return;
  std::string message =
      "Visual name '" + text + "' contains spaces or special characters. Use alphanumeric, hyphens, and underscores only.";
  if (strict) throw core::ValueError(message);
  auto& warned = warned_visual_ids();
  if (warned.count(text) > 0 || warned.size() >= WARNED_IDS_CAP) return;
  warned.insert(text);
  core::warn(core::UserWarning, std::move(message), where);
}

Visual::Visual(Key, std::string name, std::string visual_type, core::source_location where)
    : name_(std::move(name)), visual_type_(std::move(visual_type)) {
  validate_visual_name(Json(name_), false, where);
  data_ = Json::object();
  data_["name"] = name_;
  data_["visual"] = Json::object();
  data_["visual"]["visualType"] = visual_type_;
}

std::shared_ptr<Visual> Visual::create(const std::string& name, const std::string& visual_type,
                                       core::source_location where) {
  return std::make_shared<Visual>(Key{}, name, visual_type, where);
}

std::shared_ptr<Visual> Visual::from_loaded(const io::LoadedVisual& loaded, core::source_location where) {
  return persist::from_loaded(loaded, where);
}

// ---- files and snapshots ---------------------------------------------------------------------

std::shared_ptr<Visual> Visual::load(const std::filesystem::path& path, const persist::LoadOptions& options,
                                     core::source_location where) {
  return persist::load(path, options, where);
}

void Visual::save(const std::optional<std::filesystem::path>& path, const persist::SaveOptions& options) {
  persist::save(*this, path, options);
}

Json Visual::to_dict(const core::ToDictOptions& options) { return persist::to_dict(*this, options); }

Json Visual::get_changes(const core::ChangesOptions& options) { return persist::get_changes(*this, options); }

void Visual::unsafe(const std::function<void(Json&)>& body, core::source_location where) {
  core::warn(core::DeprecationWarning,
             "unsafe() provides unvalidated access to internal data. Prefer API methods like clear_bindings(), "
             "set_property(), etc. See documentation for available methods.",
             where);
  persist::unsafe(*this, body);
}

Json Visual::_create_snapshot_data(bool include_children) {
  return persist::create_snapshot_data(*this, include_children);
}

void Visual::_restore_from_snapshot(const Json& snap) { persist::restore_from_snapshot(*this, snap); }

std::shared_ptr<Visual> Visual::_from_snapshot(const Json& snapshot, const std::shared_ptr<core::DirtyTracker>& parent) {
  return persist::from_snapshot(snapshot, parent);
}

Json Visual::_compute_value_diffs() { return persist::compute_value_diffs(*this); }

bool Visual::_history_set_field(std::string_view field, const Json& value) {
  // The tab order is recorded under its JSON key and the flag under its
  // stored name; both go back through their setters so that the position
  // record follows and a shown visual loses "isHidden" instead of keeping
  // false.
  if (field == "tabOrder") {
    set_tab_order(value);
    return true;
  }
  if (field == "isHidden") {
    set_is_hidden(core::py_truthy(value));
    return true;
  }
  return false;
}

// ---- position, z-order, visibility, mobile layout, snapping ------------------------------------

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
void Visual::set_tab_order(const Json& value) { layout::set_position_field(*this, "tab_order", value, "tabOrder"); }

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

void Visual::_set_theme_layers(std::optional<Json> wildcard, std::optional<Json> visual_type) {
  theme_wildcard_ = std::move(wildcard);
  theme_visualtype_ = std::move(visual_type);
}

bool Visual::_history_set_property(std::string_view container, std::string_view property_name, const Json& value) {
  _set_property(container, property_name, value);
  return true;
}

VisualReportContext* Visual::_report_context() const {
  for (auto node = parent(); node; node = node->parent()) {
    if (auto* context = dynamic_cast<VisualReportContext*>(node.get())) return context;
  }
  return nullptr;
}

VisualPageContext* Visual::_page_context() const {
  return dynamic_cast<VisualPageContext*>(parent().get());
}

const models::VisualPosition& Visual::position() { return _visual::layout::get_position(*this); }

void Visual::_update_position(const _visual_position_fields& fields) { layout::update_position(*this, fields); }

std::optional<std::filesystem::path> Visual::_get_report_path() const {
  auto* context = _report_context();
  return context == nullptr ? std::nullopt : context->_report_folder();
}

bool Visual::_is_extension_measure(std::string_view table, std::string_view measure) const {
  auto* context = _report_context();
  return context != nullptr && context->_has_extension_measure(table, measure);
}

std::shared_ptr<core::SchemaDrivenComponent> Visual::get_component(std::string_view name) {
  if (!name.empty() && name.front() == '_') {
    throw core::AttributeError("'" + class_name() + "' object has no attribute '" + std::string(name) + "'");
  }
  if (auto it = dynamic_components_.find(name); it != dynamic_components_.end()) return it->second;
  if (core::SchemaLoader::has_container(visual_type_, name)) {
    std::shared_ptr<Visual> self = std::static_pointer_cast<Visual>(shared_from_this());
    auto component = core::SchemaDrivenComponent::create(
        std::weak_ptr<core::SchemaDrivenVisual>(std::static_pointer_cast<core::SchemaDrivenVisual>(self)),
        std::string(name));
    dynamic_components_.emplace(std::string(name), component);
    return component;
  }
  throw core::AttributeError("Component '" + std::string(name) + "' not available for visual type '" +
                             visual_type_ + "'. Available: " +
                             names_list(core::SchemaLoader::list_containers(visual_type_), 10));
}

std::span<const core::AttributeDef> Visual::attribute_table() const {
  static const core::AttributeDef table[] = {
      {"name", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).name());
       }},
      {"visual_type", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).visual_type());
       }},
      {"path", [](core::AttributeHost& host) -> core::AttributeValue {
         const auto& path = static_cast<Visual&>(host).path();
         return path ? Json(path->string()) : Json(nullptr);
       }},
#define RAVOK_VISUAL_ROW(name, getter, setter)                                                              \
  {name, [](core::AttributeHost& host) -> core::AttributeValue { return static_cast<Visual&>(host).getter(); }, \
   [](core::AttributeHost& host, const Json& value) { static_cast<Visual&>(host).setter(value); }}
      RAVOK_VISUAL_ROW("x", x, set_x),
      RAVOK_VISUAL_ROW("y", y, set_y),
      RAVOK_VISUAL_ROW("width", width, set_width),
      RAVOK_VISUAL_ROW("height", height, set_height),
      RAVOK_VISUAL_ROW("z", z, set_z),
      RAVOK_VISUAL_ROW("tab_order", tab_order, set_tab_order),
      {"is_hidden", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).is_hidden());
       },
       [](core::AttributeHost& host, const Json& value) {
         static_cast<Visual&>(host).set_is_hidden(core::py_truthy(value));
       }},
      {"has_mobile_layout", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).has_mobile_layout());
       }},
      RAVOK_VISUAL_ROW("mobile_x", mobile_x, set_mobile_x),
      RAVOK_VISUAL_ROW("mobile_y", mobile_y, set_mobile_y),
      RAVOK_VISUAL_ROW("mobile_width", mobile_width, set_mobile_width),
      RAVOK_VISUAL_ROW("mobile_height", mobile_height, set_mobile_height),
      RAVOK_VISUAL_ROW("mobile_z", mobile_z, set_mobile_z),
      RAVOK_VISUAL_ROW("mobile_tab_order", mobile_tab_order, set_mobile_tab_order),
#undef RAVOK_VISUAL_ROW
  };
  return table;
}

std::optional<core::AttributeValue> Visual::_dynamic_attribute(std::string_view name) {
  if (name.empty() || name.front() == '_') return std::nullopt;
  if (dynamic_components_.find(name) == dynamic_components_.end() &&
      !core::SchemaLoader::has_container(visual_type_, name)) {
    return std::nullopt;
  }
  return core::AttributeValue(std::static_pointer_cast<core::AttributeHost>(get_component(name)));
}

void Visual::_drop_derived_caches() {
  position_model_.reset();
  dynamic_components_.clear();
}

void Visual::invalidate_all_caches() {
  _drop_derived_caches();
  theme_wildcard_.reset();
  theme_visualtype_.reset();
}

void Visual::_record_change(std::string_view field, const FormattingValue& old_value,
                            const FormattingValue& new_value) {
  DirtyTracker::_record_change(field, core::formatting_value_json(old_value), core::formatting_value_json(new_value));
}

bool Visual::_get_effective_bool(std::string_view container, std::string_view property_name, bool default_value) {
  return cascade::get_effective_bool(*this, container, property_name, default_value);
}

FormattingValue Visual::_get_effective_number(std::string_view container, std::string_view property_name,
                                              const Json& default_value) {
  return cascade::get_effective_number(*this, container, property_name, default_value);
}

FormattingValue Visual::_get_effective_string(std::string_view container, std::string_view property_name,
                                              const Json& default_value) {
  return cascade::get_effective_string(*this, container, property_name, default_value);
}

FormattingValue Visual::_get_effective_color(std::string_view container, std::string_view property_name) {
  return cascade::get_effective_color(*this, container, property_name);
}

FormattingValue Visual::_get_visual_property(std::string_view container, std::string_view property_name) {
  return store::get_visual_property(*this, container, property_name);
}

FormattingValue Visual::_get_theme_property(std::string_view container, std::string_view property_name) {
  return cascade::get_theme_property(*this, container, property_name);
}

void Visual::_set_property(std::string_view container, std::string_view property_name, const FormattingValue& value) {
  store::set_property(*this, container, property_name, value);
}

FormattingValue Visual::_get_state_property(std::string_view container, std::string_view property_name,
                                            std::string_view state_id) {
  return store::get_state_property(*this, container, property_name, state_id);
}

void Visual::_set_state_property(std::string_view container, std::string_view property_name,
                                 const FormattingValue& value, std::string_view state_id) {
  store::set_state_property(*this, container, property_name, value, state_id);
}

void Visual::_set_object_property(std::string_view object_name, std::string_view property_name,
                                  const FormattingValue& value, const Json& selector) {
  store::set_object_property(*this, object_name, property_name, value, selector);
}

// ---- property paths and styling ------------------------------------------------------------

FormattingValue Visual::get_property(std::string_view property_path) {
  return _visual::properties::get_property(*this, property_path);
}

void Visual::set_property(std::string_view property_path, const FormattingValue& value, bool validate_catalog) {
  _visual::properties::set_property(*this, property_path, value, validate_catalog);
}

Visual& Visual::update(const core::AttributeValues& values) { return _visual::properties::update(*this, values); }

Visual& Visual::merge(const Json& data) { return _visual::properties::merge(*this, data); }

std::vector<std::string> Visual::list_components() const { return _visual::properties::list_components(*this); }

Json Visual::list_properties(std::string_view component_name) {
  return _visual::properties::list_properties(*this, component_name);
}

std::optional<Json> Visual::get_stored_property(std::string_view property_path) const {
  return _visual::properties::get_stored_property(*this, property_path);
}

bool Visual::is_property_overridden(std::string_view property_path) const {
  return _visual::properties::is_property_overridden(*this, property_path);
}

bool Visual::property_would_change(std::string_view property_path, const FormattingValue& value) const {
  return _visual::properties::property_would_change(*this, property_path, value);
}

std::pair<std::string, std::string> Visual::property_target(std::string_view property_path) const {
  return _visual::properties::property_target(property_path);
}

std::string Visual::get_property_source(std::string_view container, std::string_view property_name) const {
  return cascade::get_property_source(*this, container, property_name);
}

std::vector<std::string> Visual::copy_formatting_from(const Visual& source,
                                                      const std::optional<std::vector<std::string>>& include_containers,
                                                      const std::optional<std::vector<std::string>>& exclude_containers,
                                                      bool include_title_text) {
  return _visual::styling::copy_formatting_from(*this, source, include_containers, exclude_containers,
                                                include_title_text);
}

std::vector<std::string> Visual::apply_style_preset(std::string_view preset_name) {
  return _visual::styling::apply_style_preset(*this, preset_name);
}

std::vector<core::ColorLocation> Visual::list_colors() const { return _visual::styling::list_colors(*this); }

bool Visual::replace_color(std::string_view location, const std::optional<std::string>& old_hex,
                           const std::optional<Json>& new_expr, std::int64_t entry_index) {
  return _visual::styling::replace_color(*this, location, old_hex, new_expr, entry_index);
}

// ---- query state -----------------------------------------------------------------------------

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

// ---- field rewriting ---------------------------------------------------------------------------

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

// ---- field binding -----------------------------------------------------------------------------

namespace binding = _visual::field_binding;

std::shared_ptr<SemanticModel> Visual::_get_semantic_model() const {
  VisualReportContext* report = _report_context();
  return report != nullptr ? report->_semantic_model() : nullptr;
}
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

// ---- conditional formatting ------------------------------------------------------------------

std::optional<std::string> Visual::_resolve_cf_metadata(std::string_view container,
                                                        const std::optional<std::string>& target_field,
                                                        const std::optional<std::string>& prop) const {
  return _visual::conditional_formatting::resolve_cf_metadata(*this, container, target_field, prop);
}

void Visual::_warn_if_not_cf_capable(std::string_view container, std::string_view prop) const {
  _visual::conditional_formatting::warn_if_not_cf_capable(*this, container, prop);
}

bool Visual::remove_cf_entries(std::string_view container, const std::optional<std::string>& prop,
                               const _visual::conditional_formatting::RemoveCfOptions& options) {
  return _visual::conditional_formatting::remove_cf_entries(*this, container, prop, options);
}

int Visual::remove_all_cf(bool record_change) {
  return _visual::conditional_formatting::remove_all_cf(*this, record_change);
}

}  // namespace ravok_object_model
