#pragma once
// The entity of one visual container: its visual.json, the override index of
// the properties it sets itself, the theme layers copied out of the report's
// theme, the formatting components of its containers and its change
// tracking. The operations live in the capability modules of `_visual/`;
// each member calls one of them with the visual first, and the members are
// defined by capability in `visual_<capability>.cpp`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <tuple>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/_visual/actions.hpp"
#include "ravok_object_model/_visual/conditional_format_entries.hpp"
#include "ravok_object_model/_visual/conditional_formatting.hpp"
#include "ravok_object_model/_visual/construction.hpp"
#include "ravok_object_model/_visual/field_binding.hpp"
#include "ravok_object_model/_visual/layout.hpp"
#include "ravok_object_model/_visual/measure_formats.hpp"
#include "ravok_object_model/_visual/persistence.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/color/color_locations.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/model/field_references.hpp"
#include "ravok_object_model/models.hpp"
#include "ravok_object_model/visual_records.hpp"

namespace ravok_object_model {

namespace conditional_formatting::proxy {
class ConditionalFormattingProxy;
}
using conditional_formatting::proxy::ConditionalFormattingProxy;

class SemanticModel;
class Filter;
namespace io {
struct LoadedVisual;
}
using _visual_position_fields = _visual::layout::PositionFields;

/// What a visual needs of the report it belongs to. The visual finds it by
/// walking up its parents; a page or report implements it.
class VisualReportContext {
public:
  virtual ~VisualReportContext();
  /// The report folder.
  virtual std::optional<std::filesystem::path> _report_folder() = 0;
  /// True when the report holds the extension measure `table`.`measure`.
  virtual bool _has_extension_measure(std::string_view table, std::string_view measure) = 0;
  /// The report's semantic model, loaded on first use and kept by the
  /// report; null when the report has none to offer.
  virtual std::shared_ptr<SemanticModel> _semantic_model() { return nullptr; }
};

class Visual;

/// What a visual needs of the page it lies on: the page's size for the
/// bounds check of position writes, its visuals and layer renumbering for the
/// z-order moves, and its report folder. The visual's parent implements it.
class VisualPageContext {
public:
  virtual ~VisualPageContext();
  /// (width, height) in pixels.
  virtual std::pair<Json, Json> _page_size() = 0;
  /// The page's visuals, loaded when needed.
  virtual std::vector<std::shared_ptr<Visual>> _page_visuals() = 0;
  /// Sorts the visuals by (z, name) and gives each its index as z, each
  /// change recorded for undo.
  virtual void _renumber_layers() = 0;
  /// The report folder the page was created from, or none.
  virtual std::optional<std::filesystem::path> _report_dir() = 0;
};

/// Accepts names of ASCII letters, digits, "_" and "-" beginning with a
/// letter or digit. A name that is not text gives TypeError "Visual name must
/// be str, got <type>". Otherwise a bad name raises ValueError when `strict`,
/// else warns once per name (at most 10000 names per process), attributed to
/// `where`.
void validate_visual_name(const Json& name, bool strict = false,
                          core::source_location where = core::source_location::current());
/// Forgets which names were warned about (for tests).
void _reset_warned_visual_names_for_testing();

class Visual final : public core::DirtyTracker, public core::SchemaDrivenVisual {
  struct Key {};

public:
  /// Warns about a bad name (see `validate_visual_name`), on behalf of `where`.
  Visual(Key, std::string name, std::string visual_type, core::source_location where);
  ~Visual() override;

  /// A bare visual: {"name": name, "visual": {"visualType": type}}.
  static std::shared_ptr<Visual> create(const std::string& name, const std::string& visual_type,
                                        core::source_location where = core::source_location::current());
  /// A visual over a loaded visual.json, with its override index built and
  /// its theme layers and mobile document taken over.
  static std::shared_ptr<Visual> from_loaded(const io::LoadedVisual& loaded,
                                             core::source_location where = core::source_location::current());

  // ---- creation and cloning (see `_visual::construction`) ------------------------------
  /// A complete detached visual of a buildable type (see `construction::new_`).
  static std::shared_ptr<Visual> new_(std::string_view visual_type,
                                      const _visual::construction::NewVisualOptions& options = {},
                                      core::source_location where = core::source_location::current());
  /// A deep, detached copy with a fresh visual id and fresh filter names that
  /// no visual or filter of the source's report uses.
  std::shared_ptr<Visual> clone(const _visual::construction::CloneIdGenerators& generators =
                                    _visual::construction::default_clone_id_generators()) const;

  // ---- files and snapshots (see `_visual::persistence`) -------------------------------
  /// A visual.json file or a visual folder; clean, with its theme layers.
  static std::shared_ptr<Visual> load(const std::filesystem::path& path,
                                      const _visual::persistence::LoadOptions& options = {},
                                      core::source_location where = core::source_location::current());
  void save(const std::optional<std::filesystem::path>& path = std::nullopt,
            const _visual::persistence::SaveOptions& options = {});
  Json to_dict(const core::ToDictOptions& options = {}) override;
  Json get_changes(const core::ChangesOptions& options = {}) override;
  /// Warns that raw access is deprecated, then hands `body` the document;
  /// marks "unsafe_access" afterwards, also when `body` throws.
  void unsafe(const std::function<void(Json&)>& body,
              core::source_location where = core::source_location::current());
  Json _create_snapshot_data(bool include_children = true) override;
  void _restore_from_snapshot(const Json& snap) override;
  static std::shared_ptr<Visual> _from_snapshot(const Json& snapshot,
                                                const std::shared_ptr<core::DirtyTracker>& parent = {});
  Json _compute_value_diffs() override;
  void _auto_save() override { save(); }
  /// The dirty record of a snapshot, and taking it back.
  Json _snapshot_dirty_record() const { return _dirty_record(); }
  void _apply_snapshot_dirty_record(const Json& snap) { _apply_dirty_record(snap); }
  /// Diffs of the dirty fields by dotted path into the document.
  Json _dotted_diffs() const { return _dotted_value_diffs(data_); }
  bool _history_set_field(std::string_view field, const Json& value) override;

  // ---- identity --------------------------------------------------------------------
  std::string class_name() const override { return "Visual"; }
  core::ObjectType kind() const override { return core::ObjectType::Visual; }
  std::string name() const override { return name_; }
  std::string visual_type() const override { return visual_type_; }
  /// Retypes the entity after its document changed type; the caller drops
  /// the caches that depend on the type.
  void _set_visual_type(std::string visual_type) { visual_type_ = std::move(visual_type); }
  const std::optional<std::filesystem::path>& path() const noexcept { return visual_path_; }
  /// "name", "visual_type" and "path", read-only; formatting containers are
  /// reached as dynamic attributes after them.
  std::span<const core::AttributeDef> attribute_table() const override;

  // ---- state for the capability modules and the undo history -------------------------
  Json& _data() noexcept { return data_; }
  const Json& _data() const noexcept { return data_; }
  std::set<std::string>& _visual_overrides() noexcept { return visual_overrides_; }
  const std::set<std::string>& _visual_overrides() const noexcept { return visual_overrides_; }
  const std::optional<Json>& _theme_wildcard() const noexcept { return theme_wildcard_; }
  const std::optional<Json>& _theme_visualtype() const noexcept { return theme_visualtype_; }
  void _set_theme_layers(std::optional<Json> wildcard, std::optional<Json> visual_type);
  const std::optional<Json>& _mobile_data() const noexcept { return mobile_data_; }
  std::optional<Json>& _mobile_data() noexcept { return mobile_data_; }
  /// The mobile.json last read or written.
  std::optional<std::filesystem::path>& _mobile_path() noexcept { return mobile_path_; }
  /// A mobile.json whose layout was removed: the next successful save
  /// deletes it, unless the visual has a mobile document again by then.
  std::optional<std::filesystem::path>& _mobile_removal() noexcept { return mobile_removal_; }
  std::optional<std::filesystem::path>& _visual_path() noexcept { return visual_path_; }
  const std::optional<std::filesystem::path>& _visual_path() const noexcept { return visual_path_; }

  Json* _data_document() override { return &data_; }
  std::set<std::string>* _visual_override_set() override { return &visual_overrides_; }
  std::optional<Json> _capture_original_state() override { return data_; }
  bool _history_set_property(std::string_view container, std::string_view property_name,
                             const Json& value) override;

  // ---- the report above ----------------------------------------------------------------
  /// The first parent that offers the report services, or nullptr.
  VisualReportContext* _report_context() const;
  std::optional<std::filesystem::path> _get_report_path() const;
  bool _is_extension_measure(std::string_view table, std::string_view measure) const;
  /// The semantic model of the report above, or null (no report, no model).
  std::shared_ptr<SemanticModel> _get_semantic_model() const;
  /// The report above, seen through the services a visual needs of it, or
  /// nullptr for a visual on no report.
  VisualReportContext* _get_report() const;
  /// Every field the document cites (projections, sorts, formatting,
  /// filters), first appearance kept.
  std::vector<model::VisualField> get_fields() const;

  /// The parent when it is a page, or nullptr.
  VisualPageContext* _page_context() const;

  // ---- position ----------------------------------------------------------------------------
  /// The position record, built from "position" on first use and cached.
  const models::VisualPosition& position();
  /// Merges the given fields into the position (see `_visual::layout`).
  void _update_position(const _visual_position_fields& fields);
  std::optional<models::VisualPosition>& _position_model() noexcept { return position_model_; }
  Json x();
  void set_x(const Json& value);
  Json y();
  void set_y(const Json& value);
  Json width();
  void set_width(const Json& value);
  Json height();
  void set_height(const Json& value);
  Json z();
  void set_z(const Json& value);
  Json tab_order();
  /// Recorded as "tabOrder", also when unchanged.
  void set_tab_order(const Json& value);

  // ---- z-order, visibility, mobile layout, snapping (see `_visual::layout`) ---------------
  Json bring_to_front();
  Json send_to_back();
  bool is_hidden() const;
  void set_is_hidden(bool hidden);
  bool has_mobile_layout() const;
  Json mobile_x() const;
  void set_mobile_x(const Json& value);
  Json mobile_y() const;
  void set_mobile_y(const Json& value);
  Json mobile_width() const;
  void set_mobile_width(const Json& value);
  Json mobile_height() const;
  void set_mobile_height(const Json& value);
  Json mobile_z() const;
  void set_mobile_z(const Json& value);
  Json mobile_tab_order() const;
  void set_mobile_tab_order(const Json& value);
  void set_mobile_position(const _visual::layout::MobilePosition& values = {});
  void remove_mobile_layout();
  std::tuple<Json, Json, Json, Json> snap_to_grid(std::int64_t grid_size = 10, bool snap_dimensions = false);
  std::pair<Json, Json> align_with(const std::shared_ptr<Visual>& reference, std::string_view alignment,
                                   std::int64_t gap = 0);

  // ---- groups, creation metadata, annotations (see `_visual::metadata`) -------------------
  /// The stored `visualGroup`, or nullptr; a view, changed only through the setters.
  const Json* visual_group() const;
  /// nullopt removes `visualGroup`.
  void set_visual_group(const std::optional<Json>& value);
  bool is_group() const;
  std::optional<Json> group_name() const;
  void set_group_name(const Json& value);
  std::optional<Json> group_mode() const;
  void set_group_mode(const Json& value);
  void make_group(const Json& display_name, const Json& mode = Json("ScaleMode"));
  std::optional<Json> parent_group_name() const;
  /// nullopt or "" removes the key; recorded, also when unchanged.
  void set_parent_group_name(const std::optional<Json>& value);
  std::optional<Json> how_created() const;
  /// nullopt removes the key; recorded, also when unchanged.
  void set_how_created(const std::optional<Json>& value);
  void add_annotation(std::string_view name, std::string_view value);
  void remove_annotation(std::string_view name);
  void add_bpa_ignore(std::string_view rule_id);
  void remove_bpa_ignore(std::string_view rule_id);
  std::vector<std::string> list_bpa_ignores() const;

  // ---- visual-level filters (see `_visual::filters`) -------------------------------------
  /// New live wrappers of the entries of `filterConfig.filters`, in order.
  std::vector<std::shared_ptr<Filter>> filters();
  /// A copy of `filterConfig`, or an empty object.
  Json filter_config() const;
  /// The visual.json; ValueError for a visual without a file.
  std::filesystem::path filter_config_path() const;
  void add_filter(const std::shared_ptr<Filter>& filter_obj);
  bool remove_filter(std::string_view filter_name);
  std::int64_t clear_filters();

  // ---- components ----------------------------------------------------------------------
  /// The component of a formatting container of the visual's type, cached.
  /// AttributeError for a name beginning with "_" or a container the type lacks.
  std::shared_ptr<core::SchemaDrivenComponent> get_component(std::string_view name);
  /// Drops the position record, the component cache and the theme layers.
  /// The conditional-formatting proxy stays.
  void invalidate_all_caches();

  // ---- conditional formatting ------------------------------------------------------------
  /// The visual's one proxy, made on first use and kept for the visual's life.
  ConditionalFormattingProxy& cf();
  ConditionalFormattingProxy& conditional_formatting() { return cf(); }
  /// Drops the position record and the component cache, which are rebuilt
  /// from the JSON when next used; the theme layers stay.
  void _drop_derived_caches();

  // ---- property paths (see `_visual::properties`) ---------------------------------------
  core::FormattingValue get_property(std::string_view property_path);
  void set_property(std::string_view property_path, const core::FormattingValue& value, bool validate_catalog = false);
  Visual& update(const core::AttributeValues& values);
  Visual& merge(const Json& data);
  std::vector<std::string> list_components() const;
  Json list_properties(std::string_view component_name = {});
  std::optional<Json> get_stored_property(std::string_view property_path) const;
  bool is_property_overridden(std::string_view property_path) const;
  bool property_would_change(std::string_view property_path, const core::FormattingValue& value) const;
  std::pair<std::string, std::string> property_target(std::string_view property_path) const;
  /// "visual", "visualType", "wildcard" or "default" (see `_visual::theme_cascade`).
  std::string get_property_source(std::string_view container, std::string_view property_name) const;

  // ---- styling (see `_visual::styling`) ----------------------------------------------------
  std::vector<std::string> copy_formatting_from(const Visual& source,
                                                const std::optional<std::vector<std::string>>& include_containers = {},
                                                const std::optional<std::vector<std::string>>& exclude_containers = {},
                                                bool include_title_text = false);
  std::vector<std::string> apply_style_preset(std::string_view preset_name);
  std::vector<core::ColorLocation> list_colors() const;
  bool replace_color(std::string_view location, const std::optional<std::string>& old_hex = {},
                     const std::optional<Json>& new_expr = {}, std::int64_t entry_index = 0);

  // ---- query state (see `_visual::binding_store`, `_visual::query_state`) ------------------
  std::string _canonical_query_state_role(std::string_view role) const;
  std::string _validate_query_state_role_for_mutation(std::string_view role) const;
  std::string _resolve_query_state_role(std::string_view role, Json* query_state = nullptr,
                                        bool migrate_legacy = false);
  int clear_bindings();
  int clear_binding_role(std::string_view role);
  void set_show_all(std::string_view role, bool show_all);
  bool get_show_all(std::string_view role);
  void set_field_hidden(std::string_view role, std::string_view query_ref, bool hidden);
  void set_field_display_name(std::string_view role, std::string_view query_ref,
                              const std::optional<std::string>& display_name);
  bool unbind_field(std::string_view role, std::string_view query_ref);
  std::vector<VisualBinding> list_bindings() const;
  std::vector<std::string> list_available_field_names() const;
  std::vector<std::pair<std::string, std::vector<Field>>> get_bound_fields() const;
  std::string resolve_query_ref(std::string_view field_ref,
                                const std::optional<std::vector<std::string>>& roles = std::nullopt) const;
  std::vector<VisualSort> list_sorts() const;
  void clear_sorting();
  bool set_sort(std::string_view field_ref, std::string_view direction = "Ascending");
  void add_visual_calculation(std::string_view role, std::string_view name, std::string_view expression,
                              std::string_view language = "dax");
  std::vector<Json> list_visual_calculations(bool include_raw = false) const;
  int update_visual_calculation(std::string_view name, std::string_view expression,
                                std::string_view language = "dax");
  int rename_visual_calculation(std::string_view old_name, std::string_view new_name);
  bool remove_visual_calculation(std::string_view name);
  int clear_visual_calculations();

  // ---- field binding (see `_visual::field_binding`) -------------------------------------------
  ValidationResult bind_field(const _visual::field_binding::FieldInput& field, std::string_view role,
                              const _visual::field_binding::BindFieldOptions& options = {});
  std::pair<bool, std::string> can_bind(const _visual::field_binding::FieldInput& field,
                                        std::string_view role = "Values");
  std::vector<std::string> get_valid_roles_for(const _visual::field_binding::FieldInput& field);
  std::vector<Json> get_required_roles();

  // ---- field rewriting (see `_visual::field_rewriting`) -------------------------------------
  std::vector<std::string> replace_fields(std::string_view old_table, std::string_view old_field,
                                          std::string_view new_table, std::string_view new_field,
                                          bool is_extension = false);
  std::vector<std::string> replace_table(std::string_view old_table, std::string_view new_table);
  std::vector<model::FieldRenaming> get_field_renamings() const;
  int set_field_display_name_all(std::string_view query_ref, std::string_view display_name);
  int clear_field_display_names(const std::optional<std::string>& query_ref = std::nullopt);

  // ---- click action (see `_visual::actions`) ------------------------------------------------
  void set_action(const ActionTypeValue& action_type, const std::optional<std::string>& target = std::nullopt,
                  const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_navigate_to_page(const std::string& page_name,
                                   const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_apply_bookmark(const std::string& bookmark_name,
                                 const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_drillthrough(const std::string& target_page,
                               const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_web_url(const std::string& url, const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_back(const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_qna(const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_apply_all_slicers(const std::optional<std::string>& tooltip = std::nullopt);
  void set_action_clear_all_slicers(const std::optional<std::string>& tooltip = std::nullopt);
  bool clear_action();
  std::optional<_visual::actions::ActionDetails> get_action_details() const;
  std::optional<ActionType> action_type() const;
  std::optional<std::string> action_target() const;
  std::optional<std::string> action_tooltip() const;
  bool has_action() const;

  // ---- payloads of special visuals (see `_visual::actions`) ---------------------------------
  void set_image_source(std::string_view source_type, const std::optional<std::string>& item_name = std::nullopt,
                        const std::optional<std::string>& url = std::nullopt,
                        const std::optional<std::string>& measure_ref = std::nullopt,
                        const std::optional<std::string>& display_name = std::nullopt,
                        std::string_view scaling = "Normal");
  void set_script(std::string_view provider, std::string_view source);
  void set_general_properties(const std::vector<std::pair<std::string, Json>>& properties);
  void set_deneb_spec(std::string_view provider, std::string_view spec,
                      const std::optional<std::string>& config = std::nullopt);

  // ---- conditional formatting (see `_visual::conditional_formatting`) ------------------------
  std::optional<std::string> _resolve_cf_metadata(std::string_view container,
                                                  const std::optional<std::string>& target_field,
                                                  const std::optional<std::string>& prop) const;
  void _warn_if_not_cf_capable(std::string_view container, std::string_view prop) const;
  bool remove_cf_entries(std::string_view container, const std::optional<std::string>& prop = std::nullopt,
                         const _visual::conditional_formatting::RemoveCfOptions& options = {});
  int remove_all_cf(bool record_change = true);
  std::vector<_visual::conditional_formatting::ConditionalFormatEntry> iter_conditional_formats() const;
  void add_conditional_format(std::string_view object_name, std::string_view property_name,
                              std::string_view measure_entity, std::string_view measure_property,
                              const std::optional<Json>& selector = std::nullopt,
                              std::string_view schema = "extension", bool is_color = true);
  void set_conditional_format(const Field& field, std::string_view target = "fill",
                              std::string_view container = "dataPoint",
                              const std::optional<Json>& selector = std::nullopt,
                              const std::optional<std::string>& target_field = std::nullopt);
  void validate_conditional_format_target(std::string_view container, const std::optional<std::string>& target_field,
                                          std::string_view property_name) const;
  void set_gradient_format(const Field& input_field, const _visual::conditional_formatting::GradientOptions& options = {});
  void set_rules_format(const std::vector<_visual::conditional_formatting::ColorRule>& rules,
                        std::string_view target = "fill", std::string_view container = "dataPoint",
                        const std::optional<Json>& selector = std::nullopt);

  // ---- selector objects (see `_visual::selectors`) -----------------------------------------
  static Json dataview_wildcard_selector(long long matching_option = 1);
  static Json metadata_selector(std::string_view query_ref);
  static Json id_selector(const Json& entry_id);
  static Json range_binding_selector(std::string_view query_ref, long long matching_option = 0);
  static Json scope_id_selector(std::string_view entity, std::string_view property_name, std::string_view value);

  // ---- the formatting stores (see `_visual::object_store`) ---------------------------------
  static core::FormattingValue _parse_theme_value(const Json& theme_prop);
  static bool is_color_property(std::string_view property_name);
  bool is_color_property_for_object(std::string_view object_name, std::string_view property_name) const;
  std::optional<std::string> _owner_of_property(std::string_view container,
                                                std::optional<std::string_view> property_name) const;
  /// The name of the store a plain write of the property goes to, created.
  std::string _resolve_objects_location(std::string_view container, std::string_view property_name = {});
  void add_object_entry(std::string_view container, const Json& entry, bool record_change = true);
  /// A copy of the container's entries in "objects".
  Json get_object_entries(std::string_view container) const;
  bool remove_object_entries(std::string_view container, bool keep_base = true, bool record_change = true);
  int remove_entries_by_predicate(std::string_view container, const std::function<bool(const Json&)>& predicate,
                                  bool record_change = true);
  long long get_max_selector_id(std::string_view container) const;

  // ---- the components' owner interface -----------------------------------------------
  using DirtyTracker::_record_change;
  void _record_change(std::string_view field, const core::FormattingValue& old_value,
                      const core::FormattingValue& new_value) override;
  bool _get_effective_bool(std::string_view container, std::string_view property_name,
                           bool default_value) override;
  core::FormattingValue _get_effective_number(std::string_view container, std::string_view property_name,
                                              const Json& default_value) override;
  core::FormattingValue _get_effective_string(std::string_view container, std::string_view property_name,
                                              const Json& default_value) override;
  core::FormattingValue _get_effective_color(std::string_view container, std::string_view property_name) override;
  core::FormattingValue _get_visual_property(std::string_view container, std::string_view property_name) override;
  /// The decoded value of the property in the first entry of the type
  /// layer, else of the "*" layer (see `_visual::theme_cascade`).
  core::FormattingValue _get_theme_property(std::string_view container, std::string_view property_name) override;
  void _set_property(std::string_view container, std::string_view property_name,
                     const core::FormattingValue& value) override;
  core::FormattingValue _get_state_property(std::string_view container, std::string_view property_name,
                                            std::string_view state_id) override;
  void _set_state_property(std::string_view container, std::string_view property_name,
                           const core::FormattingValue& value, std::string_view state_id) override;
  void _set_object_property(std::string_view object_name, std::string_view property_name,
                            const core::FormattingValue& value, const Json& selector = nullptr);
  /// True (and forgotten) when `field` is the write a component announced.
  bool _take_pending_component_write(const std::string& field);

protected:
  std::optional<core::AttributeValue> _dynamic_attribute(std::string_view name) override;

private:
  std::string name_;
  std::string visual_type_;
  Json data_;
  std::optional<std::filesystem::path> visual_path_;
  std::optional<Json> theme_wildcard_;
  std::optional<Json> theme_visualtype_;
  std::set<std::string> visual_overrides_;
  std::optional<Json> mobile_data_;
  std::optional<std::filesystem::path> mobile_path_;
  std::optional<std::filesystem::path> mobile_removal_;
  std::optional<models::VisualPosition> position_model_;
  std::map<std::string, std::shared_ptr<core::SchemaDrivenComponent>, std::less<>> dynamic_components_;
  std::unique_ptr<ConditionalFormattingProxy> cf_proxy_;
  /// The "container.property[@state]" a component announced it is about to write.
  std::optional<std::string> pending_component_write_;
};

}  // namespace ravok_object_model
