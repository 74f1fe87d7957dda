#pragma once
// The entity of one report page: its page.json document, the page folder and
// report folder it belongs to, its size and scalar properties with their undo
// steps, the lazily loaded visuals of its `visuals` folder, the layout queries
// over them and its change tracking. Geometry and search live in `_page/`; the
// members forward there.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/_page/cloning.hpp"
#include "ravok_object_model/_page/factory.hpp"
#include "ravok_object_model/_page/interactions.hpp"
#include "ravok_object_model/_page/query.hpp"
#include "ravok_object_model/_page/spatial.hpp"
#include "ravok_object_model/_page/visual_lifecycle.hpp"
#include "ravok_object_model/_visual/construction.hpp"
#include "ravok_object_model/_visual/persistence.hpp"
#include "ravok_object_model/bpa/rule.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/core/tracking/queryset.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/model/field_references.hpp"
#include "ravok_object_model/models.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model {

namespace io {
struct LoadedPage;
}

/// The named arguments of `Page::new_`. Absent sizes and display option come
/// from the process settings.
struct NewPageOptions {
  /// Must be non-empty text that is not only white space; stored unchanged.
  Json display_name = nullptr;
  /// A new 16-hex-digit identifier when absent; a given one must be usable as
  /// one addressable folder name.
  std::optional<std::string> name = std::nullopt;
  std::optional<Json> width = std::nullopt;
  std::optional<Json> height = std::nullopt;
  std::optional<std::string> display_option = std::nullopt;
};

/// The mode of a save and of the dirty visuals saved with it.
using PageSaveOptions = _visual::persistence::SaveOptions;

class Report;

/// Named arguments of `Page::set_background_image`.
struct BackgroundImageOptions {
  /// "Fill" or "Fit", exactly.
  std::string scaling = "Fill";
  /// 0 to 100.
  std::int64_t transparency = 0;
  /// None or empty shows the image's file name.
  std::optional<std::string> display_name{};
};

/// A visual given as the object itself or as its name or folder name.
using VisualRef = std::variant<std::shared_ptr<Visual>, std::string>;

/// (first, second, {"area", "x", "y", "width", "height"}), the first visual
/// earlier in the page's order.
using CollisionTriple = std::tuple<std::shared_ptr<Visual>, std::shared_ptr<Visual>, Json>;

/// (x, y, width, height).
using Rectangle = std::array<std::int64_t, 4>;

class Page final : public core::DirtyTracker, public VisualPageContext, public _visual::construction::ClonePageIds {
  struct Key {};

public:
  Page(Key, Json page_json, std::filesystem::path page_path, std::filesystem::path report_dir,
       std::weak_ptr<core::DirtyTracker> parent);

  /// A page over `page_json` (taken over, not copied); nothing is read and the
  /// page starts clean.
  static std::shared_ptr<Page> create(Json page_json, std::filesystem::path page_path,
                                      std::filesystem::path report_dir,
                                      std::weak_ptr<core::DirtyTracker> parent = {});
  /// A page over a loader's record, with the report as parent.
  static std::shared_ptr<Page> from_loaded(io::LoadedPage loaded, std::weak_ptr<core::DirtyTracker> parent = {});
  /// A detached page in memory (folders ".", no parent, clean). Checks, in
  /// order: the display name, the width, the height, the name, the display
  /// option; each failure a ValueError (a size that is not a number a
  /// TypeError).
  static std::shared_ptr<Page> new_(const NewPageOptions& options);

  // ---- identity ------------------------------------------------------------------------
  std::string class_name() const override { return "Page"; }
  core::ObjectType kind() const override { return core::ObjectType::Page; }
  /// "name" of the document, else the page folder's name without ".Page";
  /// empty when that value is empty.
  std::string name() const override;
  std::string display_name() const;
  /// Not checked; recorded as "displayName".
  void set_display_name(const std::string& value);
  /// None for a detached page.
  std::optional<std::filesystem::path> path() const;
  std::optional<std::filesystem::path> report_dir() const;
  /// Attaches the page to the folders a report made for it.
  void _set_folders(std::filesystem::path page_path, std::filesystem::path report_dir);
  /// True when the page folder is the "." placeholder of a page no report
  /// has written yet.
  bool _has_no_folder() const;
  void hide() { set_is_hidden(true); }
  void show() { set_is_hidden(false); }
  /// Page('<label>', <width>x<height>), the label the display name or else
  /// the page folder's name.
  std::string repr();
  /// The display name, or else the page folder's name.
  std::string str() const;

  // ---- files -----------------------------------------------------------------------------
  /// Settles the mode, writes page.json through the page writer (also when
  /// clean), saves the dirty visuals in order with the same mode, then marks
  /// the page clean. A page without a folder is refused with ValueError.
  void save(const PageSaveOptions& options = {});
  /// Warns that raw access is deprecated, then hands `body` the document
  /// itself; marks "unsafe_access" afterwards, also when `body` throws.
  void unsafe(const std::function<void(Json&)>& body,
              core::source_location where = core::source_location::current());
  Json& _json() noexcept { return json_; }
  const Json& _json() const noexcept { return json_; }
  Json* _json_document() override { return &json_; }
  void _auto_save() override { save(); }

  // ---- size and scalar properties -------------------------------------------------------
  /// The cached size record; built unvalidated when the stored values break
  /// its rules, so that it holds them as stored.
  const models::PageDimensions& dimensions();
  Json width();
  Json height();
  /// A number not greater than 0 is refused before anything is recorded.
  void set_width(const Json& value);
  void set_height(const Json& value);
  void _update_dimensions(const std::optional<Json>& width, const std::optional<Json>& height);
  void _invalidate_dimensions_cache() { dimensions_model_.reset(); }
  /// "type" as stored; null when absent.
  Json page_type() const;
  /// Null, "Drillthrough" or "Tooltip"; else InvalidPagePropertyError.
  void set_page_type(const Json& value);
  bool is_drillthrough() const;
  bool is_tooltip() const;
  DisplayOption display_option() const;
  void set_display_option(const DisplayOptionValue& value);
  PageVisibility visibility() const;
  void set_visibility(const PageVisibilityValue& value);
  bool is_hidden() const;
  void set_is_hidden(bool hidden);
  /// "ordinal" as a whole number (0 when absent or null).
  std::int64_t ordinal() const;
  std::string vertical_alignment() const;
  std::string horizontal_alignment() const;
  std::span<const core::AttributeDef> attribute_table() const override;

  // ---- visuals ----------------------------------------------------------------------------
  /// The cached visuals, loaded from the `visuals` folder in folder-name order
  /// on first use; the same vector until the cache is dropped. A page without
  /// a folder has none.
  const std::vector<std::shared_ptr<Visual>>& visuals();
  /// The number of folders inside `visuals`, without loading any visual.
  std::size_t visual_count() const;
  core::VisualQuerySet query_visuals();
  /// Reads the `visuals` folder; the cache is not touched.
  std::vector<std::shared_ptr<Visual>> _load_visuals();
  void invalidate_visuals_cache() { visuals_cache_.reset(); }
  std::optional<std::vector<std::shared_ptr<Visual>>>& _visuals_cache() noexcept { return visuals_cache_; }
  /// By name or folder name, exactly; VisualNotFoundError otherwise.
  std::shared_ptr<Visual> get_visual(std::string_view name);
  bool has_visual(std::string_view name);
  /// A Markdown summary: the heading, then one line per visual.
  std::string describe();
  std::vector<std::shared_ptr<Visual>>& _pending_visuals() noexcept { return pending_visuals_; }
  /// Visual snapshots by name, waiting for the report that puts the page back.
  Json& _pending_visual_snapshots() noexcept { return pending_visual_snapshots_; }

  // ---- cloning (see `_page::cloning`) -------------------------------------------------------
  /// A detached copy under new page, visual, filter, binding and parameter
  /// ids, its visuals pending until a report adds it; nothing is written.
  std::shared_ptr<Page> clone(const std::optional<std::string>& new_display_name = std::nullopt,
                              const _page::cloning::PageCloneGenerators& generators =
                                  _page::cloning::default_page_clone_generators()) {
    return _page::cloning::clone(*this, new_display_name, generators);
  }
  /// What a visual clone reserves of this page.
  std::vector<std::string> _page_filter_names() override { return _page::cloning::_usable_filter_names(json_); }
  std::vector<std::shared_ptr<Visual>> _page_visual_list() override { return visuals(); }

  // ---- adding and creating visuals (see `_page::factory`) -------------------------------------
  /// Writes the visual into a folder of the page, all or nothing; the same
  /// object comes back, linked to the page and in its visual cache.
  std::shared_ptr<Visual> add_visual(const std::shared_ptr<Visual>& visual,
                                     const _page::factory::Placement& position = {}) {
    return _page::factory::add_visual(*this, visual, position);
  }
  std::shared_ptr<Visual> upsert_visual(const std::shared_ptr<Visual>& visual) {
    return _page::factory::upsert_visual(*this, visual);
  }
  void _add_visual_from_snapshot(const std::shared_ptr<Visual>& visual) {
    _page::factory::_add_visual_from_snapshot(*this, visual);
  }
  /// The undo history's replay of an added visual: rebuilt from the snapshot
  /// and written back through `_add_visual_from_snapshot`.
  void _recreate_child(core::ChildKind kind, const Json& snapshot) override;
  void _creation_transaction(const std::function<void(_page::factory::CreatedVisuals& created)>& body) {
    _page::factory::_creation_transaction(*this, body);
  }
  void _discard_created_visuals(const _page::factory::CreatedVisuals& created) {
    _page::factory::_discard_created_visuals(*this, created);
  }
  std::shared_ptr<Visual> create_visual(std::string_view visual_type,
                                        const _page::factory::CreateVisualOptions& options = {}) {
    return _page::factory::create_visual(*this, visual_type, options);
  }
  void _bind_created_visual_fields(Visual& visual, const std::optional<_page::factory::CreationFields>& fields) {
    _page::factory::_bind_created_visual_fields(*this, visual, fields);
  }
  void _validate_no_duplicate_visual_names(const std::vector<_page::factory::SpecEntry>& specs) {
    _page::factory::_validate_no_duplicate_visual_names(*this, specs);
  }
  std::vector<std::shared_ptr<Visual>> create_visuals(const std::vector<_page::factory::SpecEntry>& specs) {
    return _page::factory::create_visuals(*this, specs);
  }
  std::vector<std::shared_ptr<Visual>> create_grid(const std::vector<_page::factory::SpecEntry>& visuals,
                                                   const _page::factory::GridOptions& options = {}) {
    return _page::factory::create_grid(*this, visuals, options);
  }
  std::shared_ptr<Visual> create_navigation_button(const std::string& target_page,
                                                   const _page::factory::ButtonOptions& options = {}) {
    return _page::factory::create_navigation_button(*this, target_page, options);
  }
  std::shared_ptr<Visual> create_bookmark_button(const std::string& bookmark_name,
                                                 const _page::factory::ButtonOptions& options = {}) {
    return _page::factory::create_bookmark_button(*this, bookmark_name, options);
  }
  std::shared_ptr<Visual> create_back_button(const _page::factory::ButtonOptions& options = {}) {
    return _page::factory::create_back_button(*this, options);
  }
  std::shared_ptr<Visual> create_slicer_button(const std::string& action,
                                               const _page::factory::ButtonOptions& options = {}) {
    return _page::factory::create_slicer_button(*this, action, options);
  }
  std::shared_ptr<Visual> _create_action_button(const ActionTypeValue& action_type,
                                                const std::optional<std::string>& target, const std::string& text,
                                                std::int64_t x, std::int64_t y, std::int64_t width,
                                                std::int64_t height, const ButtonIconValue& icon,
                                                const std::optional<std::string>& tooltip) {
    return _page::factory::_create_action_button(*this, action_type, target, text, x, y, width, height, icon,
                                                 tooltip);
  }

  // ---- layout queries and layers (see `_page::spatial`, `_page::query`) ---------------------
  std::vector<std::shared_ptr<Visual>> find_visuals(const _page::query::FindVisualsOptions& options = {});
  /// Null when no visual holds the point.
  std::shared_ptr<Visual> find_visual_at(std::int64_t x, std::int64_t y);
  std::vector<CollisionTriple> detect_collisions(bool include_touching = false);
  std::optional<Rectangle> _compute_overlap(Visual& first, Visual& second);
  static bool _intersects_any(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                              std::span<const Rectangle> occupied);
  /// (x, y) for a `width` by `height` rectangle, or none.
  std::optional<std::pair<std::int64_t, std::int64_t>> find_empty_region(
      std::int64_t width, std::int64_t height, const _page::spatial::EmptyRegionOptions& options = {});
  std::string render_ascii(const _page::spatial::AsciiCanvasOptions& options = {});
  std::vector<std::shared_ptr<Visual>> get_visuals_by_layer_order(bool reverse = false);
  /// Deletes the visual (by name or folder name) from disk with the
  /// interactions that name it, all or nothing; one "Delete visual" undo step.
  bool delete_visual(std::string_view name) { return _page::visual_lifecycle::delete_visual(*this, name); }
  /// Moves the visual to `to_page` (of this report or another) under a new
  /// id and answers it as it now stands there.
  std::shared_ptr<Visual> move_visual(const VisualRef& visual, Page& to_page,
                                      const _page::visual_lifecycle::MoveVisualOptions& options = {}) {
    return _page::visual_lifecycle::move_visual(*this, visual, to_page, options);
  }
  /// Sets the title text and saves the visual at once; ValueError
  /// "new_title cannot be empty" for a blank title.
  std::shared_ptr<Visual> rename_visual(const VisualRef& visual, const std::string& new_title);
  /// The page size the spatial operations use: 1280 by 720 in place of a
  /// size that is 0 or absent.
  std::pair<double, double> _layout_size();

  // ---- the visuals' page interface -------------------------------------------------------
  std::pair<Json, Json> _page_size() override { return {width(), height()}; }
  std::vector<std::shared_ptr<Visual>> _page_visuals() override { return visuals(); }
  /// Sorts by (z, name) and gives each visual its index as z, each change
  /// recorded on the visual before it is made.
  void _renumber_layers() override;
  std::optional<std::filesystem::path> _report_dir() override { return report_dir(); }

  // ---- interactions and drillthrough (see `_page::interactions`) ------------------------------
  Json interactions() const { return _page::interactions::interactions(*this); }
  std::string _resolve_visual_id(std::string_view visual_ref) {
    return _page::interactions::_resolve_visual_id(*this, visual_ref);
  }
  void set_interaction(std::string_view source, std::string_view target,
                       const InteractionTypeValue& interaction_type = std::string("NoFilter")) {
    _page::interactions::set_interaction(*this, source, target, interaction_type);
  }
  std::string get_interaction(std::string_view source, std::string_view target) {
    return _page::interactions::get_interaction(*this, source, target);
  }
  int disable_interactions_from(std::string_view source) {
    return _page::interactions::disable_interactions_from(*this, source);
  }
  int disable_interactions_to(std::string_view target) {
    return _page::interactions::disable_interactions_to(*this, target);
  }
  int clear_interactions() { return _page::interactions::clear_interactions(*this); }
  int remove_interactions_for_visual(std::string_view visual_name) {
    return _page::interactions::remove_interactions_for_visual(*this, visual_name);
  }
  Json drillthrough_fields() const { return _page::interactions::drillthrough_fields(*this); }
  std::optional<std::string> drillthrough_scope() const { return _page::interactions::get_drillthrough_scope(*this); }
  void set_drillthrough_scope(const std::optional<std::string>& value) {
    _page::interactions::set_drillthrough_scope(*this, value);
  }
  void add_drillthrough_field(std::string_view entity, std::string_view property_name, bool as_aggregation = false,
                              bool cross_report = false) {
    _page::interactions::add_drillthrough_field(*this, entity, property_name, as_aggregation, cross_report);
  }
  void clear_drillthrough() { _page::interactions::clear_drillthrough(*this); }
  /// Type "Tooltip", the size and "ActualSize", four undo steps; the size is
  /// checked before the first of them.
  void set_as_tooltip_page(std::int64_t width = 320, std::int64_t height = 240);

  // ---- formatting containers ("objects" of page.json) --------------------------------------
  /// A copy of the properties of the container's first entry; empty when
  /// there is none. Nothing is created.
  Json _get_objects_container(std::string_view container) const;
  /// The page's component of one of the seven containers, made once;
  /// AttributeError "'Page' has no attribute '<name>'" for any other name.
  std::shared_ptr<core::EntitySchemaDrivenComponent> component(std::string_view name);
  /// Solid background colour and transparency; one undo step over "objects".
  void set_background_color(std::string_view color, const Json& transparency = 0);
  /// Merges the style into the filter card of that selector id, appended
  /// when none has it; one undo step over "objects".
  void set_filter_card_style(std::string_view selector, const models::FilterCardStyle& style);
  /// Applies named values in order after a preflight of every top-level
  /// name (see `page_properties`); a "<container>__<property>" path writes a
  /// container property. A later failure keeps the entries before it.
  Page& update(const core::AttributeValues& values);
  bool _has_bulk_update() const override { return true; }
  void _bulk_update(const core::AttributeValues& values) override { update(values); }

  // ---- background image (page_background.cpp) ------------------------------------------------
  /// {"name", "item_name", "package_name", "source_type", "url", "scaling",
  /// "transparency"}, each only when stored; none without an image.
  std::optional<Json> background_image_info() const;
  /// Copies the image into the report's registered resources under a new
  /// clock-named item, registers it, makes it the page's only background
  /// entry (marks "objects"), saves the resource report, and drops the image
  /// it replaces unless another page of the report still shows it.
  /// {"item_name", "file_path", "scaling", "transparency"}. A detached page
  /// is refused with ValueError.
  Json set_background_image(const std::filesystem::path& image_path, const BackgroundImageOptions& options = {});
  /// Removes "objects"."background"; with `delete_file`, unregisters and
  /// deletes a file image no other page shows. False when there was none.
  bool clear_background_image(bool delete_file = true);
  /// The parent report when it owns the page's folder, else a report loaded
  /// from that folder (each call anew).
  std::shared_ptr<Report> _get_resource_report();

  // ---- page filters ("filterConfig.filters" of page.json) ---------------------------------
  /// Counted without building filters; 0 when either key is absent.
  std::size_t filter_count() const;
  /// Live wrappers of the entries in stored order, new on every call.
  std::vector<std::shared_ptr<Filter>> filters();
  /// A copy of "filterConfig"; an empty object when absent.
  Json filter_config() const;
  std::filesystem::path filter_config_path() const { return path_ / "page.json"; }
  /// Moves the filter's entry into the page's filters and makes the page its
  /// owner; one undo step.
  void add_filter(const std::shared_ptr<Filter>& filter_obj);
  /// Removes the first entry of that name; false, with nothing changed, when
  /// there is none.
  bool remove_filter(std::string_view filter_name);
  core::FilterQuerySet query_filters();
  bool _remove_child(core::ChildKind kind, std::string_view name) override;

  // ---- fields across the page's visuals and filters ------------------------------------------
  /// The visuals' changes in visual order, then at most one record for the
  /// page filters. No undo step.
  std::vector<model::FieldReplacementChange> replace_fields(std::string_view old_table, std::string_view old_field,
                                                            std::string_view new_table, std::string_view new_field,
                                                            bool is_extension = false);
  std::vector<model::FieldReplacementChange> replace_table(std::string_view old_table, std::string_view new_table);
  std::vector<model::FieldRenaming> get_field_renamings();
  /// Projections updated across the visuals; page filters are not touched.
  int set_field_display_name_all(std::string_view query_ref, std::string_view display_name);
  /// Display names removed from visuals and page filters (only those of
  /// `query_ref` when given).
  int clear_field_display_names(const std::optional<std::string>& query_ref = std::nullopt);

  // ---- annotations and the page's best-practice settings --------------------------------------
  /// A shallow copy of the "annotations" array; empty when absent.
  Json annotations() const;
  /// The value of the first entry of that name as text; none when there is
  /// no such entry or its value is missing or null.
  std::optional<std::string> get_annotation(std::string_view name) const;
  bool has_annotation(std::string_view name) const { return get_annotation(name).has_value(); }
  void set_annotation(std::string_view name, const Json& value) { add_annotation(name, value); }
  /// Replaces every entry of the name by one entry at the end; one undo step.
  void add_annotation(std::string_view name, const Json& value);
  /// Drops every entry of the name; nothing at all when the page has no
  /// "annotations".
  void remove_annotation(std::string_view name);
  /// The rule ids of the first text "bpa-ignore" entry.
  std::vector<std::string> list_bpa_ignores() const;
  void add_bpa_ignore(const std::string& rule_id);
  void remove_bpa_ignore(const std::string& rule_id);
  /// The rules of the first non-blank text "bpa-rules" entry; none when it
  /// cannot be read.
  bpa::BpaRules bpa_rules() const;
  /// Replaces a stored rule of the same id; the new rule goes last.
  void add_bpa_rule(const bpa::BpaRule& rule);
  void remove_bpa_rule(std::string_view rule_id);

  // ---- snapshots and change reports --------------------------------------------------------
  Json _create_snapshot_data(bool include_children = true) override;
  void _restore_from_snapshot(const Json& snap) override;
protected:
  std::optional<core::AttributeValue> _dynamic_attribute(std::string_view name) override;
public:
  /// A page for the undo of a page deletion: folders ".", the given parent,
  /// the recorded dirty state and the visual records held as pending.
  static std::shared_ptr<Page> _from_snapshot(const Json& snapshot,
                                              const std::shared_ptr<core::DirtyTracker>& parent = {});
  std::optional<Json> _capture_original_state() override { return json_; }
  Json _compute_value_diffs() override;
  Json get_changes(const core::ChangesOptions& options = {}) override;
  /// "data" is a copy of the document as it is during the call.
  Json to_dict(const core::ToDictOptions& options = {}) override;

  // ---- services of the undo history -----------------------------------------------------------
  std::vector<std::shared_ptr<core::DirtyTracker>> _children(core::ChildKind kind) override;
  /// Puts back the page's own recorded fields: a size through the size
  /// update (an absent one removes the key), the other keys as recorded.
  bool _history_set_field(std::string_view field, const Json& value) override;

private:
  /// The visual's folder name: the folder of its visual.json, when it has one.
  static std::optional<std::string> folder_name_of(Visual& visual);
  void set_dimension(std::string_view key, const Json& value);
  void set_recorded_key(std::string_view key, const Json& value, std::string_view dirty_field);
  /// Runs `change` on the "objects" section (created when absent) and
  /// records the whole section as one undo step.
  void change_objects(const std::function<void(Json&)>& change, std::string_view dirty_field);
  /// The display name, else the name.
  std::string label() const;
  /// Runs the visuals' part of a replacement, then `rewrite` over every
  /// page filter entry; marks `dirty_field` when an entry changed.
  std::vector<model::FieldReplacementChange> replace_across(
      const std::function<std::vector<std::string>(Visual&)>& in_visual,
      const std::function<bool(Json&)>& rewrite, std::string_view dirty_field);
  /// The undo recorder of "filterConfig.filters".
  std::function<void()> record_filters_change();
  /// Drops every annotation of the name, then appends `value` under it when
  /// given; one undo step.
  void rewrite_annotations(std::string_view name, const Json* value);
  /// Rewrites the "bpa-rules" entry without the rules of `rule_id`, then
  /// `added` last; removes the entry when that leaves nothing.
  void write_bpa_rules(std::string_view rule_id, const bpa::BpaRule* added);

  Json json_;
  std::filesystem::path path_;
  std::filesystem::path report_dir_;
  std::optional<models::PageDimensions> dimensions_model_;
  std::optional<std::vector<std::shared_ptr<Visual>>> visuals_cache_;
  std::vector<std::shared_ptr<Visual>> pending_visuals_;
  Json pending_visual_snapshots_ = Json::object();
  std::map<std::string, std::shared_ptr<core::EntitySchemaDrivenComponent>, std::less<>> schema_components_;
};

/// The formatting containers a page has.
inline constexpr std::array<std::string_view, 7> _PAGE_SCHEMA_CONTAINERS{
    "background", "filterCard", "outspace", "outspacePane", "pageInformation", "pageRefresh", "personalizeVisual"};

}  // namespace ravok_object_model
