#pragma once
// The entity of one report folder (`<Name>.Report`): its report.json and
// .platform documents, the page list and pages.json state, theme and semantic
// model it loads on first use, saving, undo history, snapshots and change
// reports. One class; its members are defined across `_report/*.cpp`, one
// file per concern.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ravok_object_model/_report/annotations.hpp"
#include "ravok_object_model/_report/formatting.hpp"
#include "ravok_object_model/_report/replacement.hpp"
#include "ravok_object_model/_report/schema_status.hpp"
#include "ravok_object_model/_report/settings.hpp"
#include "ravok_object_model/_report/validation_entry.hpp"
#include "ravok_object_model/annotation.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/files/discovery.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/core/tracking/queryset.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/filterpane.hpp"
#include "ravok_object_model/theme.hpp"
#include "ravok_object_model/validation_mode.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model {


class Page;
class SemanticModel;

/// The accepted image suffixes, lower case with the dot.
const std::vector<std::string>& supported_image_extensions();

/// Counts of one report taken from its folder without loading it.
struct ReportSummary {
  std::int64_t page_count = 0;
  std::int64_t visual_count = 0;
  std::int64_t bookmark_count = 0;
  std::int64_t filter_count = 0;
  std::int64_t report_filter_count = 0;
  std::int64_t page_filter_count = 0;
  std::int64_t visual_filter_count = 0;

  /// Counts page folders, visual folders and ".bookmark.json" entries, and the
  /// "filterConfig"."filters" of report.json, every page.json and every
  /// visual.json. Missing folders and files count 0, and so does a file that
  /// cannot be read or is no JSON; a folder reached outside the resolved
  /// report folder raises the containment ValueError.
  static ReportSummary from_path(const std::filesystem::path& report_dir);

  bool operator==(const ReportSummary&) const = default;
};

/// Named arguments of `Report::load` and `Report::load_from_dir`.
struct ReportLoadArgs {
  /// A folder every file of the report must lie in; blank text raises
  /// ValueError "filesystem_boundary cannot be empty". No `.pbix` is loaded
  /// under a boundary.
  std::optional<std::string> filesystem_boundary{};
};

/// Named arguments of `Report::find`.
struct ReportFindArgs {
  /// None means the working folder.
  std::optional<std::filesystem::path> base_dir{};
  bool recursive = true;
  bool include_legacy = false;
};

/// Named arguments of `Report::save`.
struct ReportSaveOptions {
  /// None means STRICT.
  std::optional<ValidationModeInput> validation_mode{};
  /// Deprecated: when given it decides the mode and warns.
  std::optional<bool> validate{};
  bool allow_download = false;
  /// False never reloads Desktop, true always tries, none asks the
  /// `desktop_auto_refresh` setting.
  std::optional<bool> refresh{};
  core::source_location where = core::source_location::current();
};

/// Named arguments of `Report::save_all`.
struct ReportSaveAllOptions {
  std::optional<ValidationModeInput> validation_mode{};
  bool allow_download = false;
  core::source_location where = core::source_location::current();
};

/// Criteria of `Report::find_pages`; an absent or empty one is not applied.
struct FindPagesOptions {
  /// Contained in the display name, both lower-cased.
  std::optional<std::string> display_name{};
  /// Equal to the page's "type" (null for a page without one).
  std::optional<Json> page_type{};
  std::optional<bool> is_hidden{};
};

/// A page for `Report::create_pages`: the page itself, or a map of the named
/// arguments of `Page::new_` ("display_name" required).
using PageSpecInput = std::variant<std::shared_ptr<Page>, Json>;

/// A page given as itself or by any key `Report::get_page` accepts.
using PageRef = std::variant<std::string, std::shared_ptr<Page>>;

/// Named arguments of `Report::move_page`.
struct MovePageOptions {
  /// Replace the target page that already has the copy's display name.
  bool overwrite = false;
  /// None or empty keeps the source page's display name.
  std::optional<std::string> new_display_name{};
  /// "start", "end", an integer or a text holding one (negative counts from
  /// the end).
  Json position = "end";
};

/// The report's step where a clone can be made to fail in tests: "copy",
/// "platform", "read" and "promote", in that order.
using CloneFault = std::function<void(std::string_view step)>;

class Report final : public core::DirtyTracker,
                     public VisualReportContext,
                     public ReportFolderContext,
                     public _visual::construction::CloneReportIds {
  struct Key {};

public:
  /// Keeps the documents given (they are not copied). A boundary is
  /// normalised and the folder checked against it; the folder is kept as
  /// passed.
  Report(Key, Json data, std::optional<Json> platform_data, std::filesystem::path report_folder,
         std::optional<std::filesystem::path> filesystem_boundary);
  /// As the constructor, the boundary given as text (blank text refused).
  static std::shared_ptr<Report> create(Json data, std::optional<Json> platform_data,
                                        std::filesystem::path report_folder,
                                        const std::optional<std::string>& filesystem_boundary = std::nullopt);
  ~Report() override;

  // ---- construction, loading, discovery, cloning (_report/construction.cpp) ----------------
  /// A folder, a `.pbix` file (extracted; refused under a boundary) or an
  /// object path resolved under the settings' base folder.
  static std::shared_ptr<Report> load(std::string_view report_path, const ReportLoadArgs& args = {});
  static std::shared_ptr<Report> load_from_dir(const std::filesystem::path& report_dir,
                                               const ReportLoadArgs& args = {});
  static std::vector<core::DiscoveredReport> find(const ReportFindArgs& args = {});
  /// Copies the report folder as it is on disk into `new_path` (default: the
  /// folder holding this report) as "<new_name>.Report", with a new display
  /// name and logical id. Built in a hidden staging folder and renamed into
  /// place last; nothing is left behind by a failure.
  std::shared_ptr<Report> clone(const Json& new_name,
                                const std::optional<std::filesystem::path>& new_path = std::nullopt);
  /// Installs a fault for the clone steps (empty removes it); returns the
  /// previous one.
  static CloneFault _set_clone_fault(CloneFault fault);

  // ---- identity -----------------------------------------------------------------------------
  std::string class_name() const override { return "Report"; }
  core::ObjectType kind() const override { return core::ObjectType::Report; }
  /// The folder's name with every ".Report" removed.
  std::string name() const override;
  /// "metadata"."displayName" of .platform; none without one.
  std::optional<std::string> display_name() const;
  /// Brings .platform to the current shape with the new name and marks
  /// "displayName"; written by the next save.
  void set_display_name(const std::string& value);
  const std::filesystem::path& report_dir() const noexcept { return report_folder_; }
  const std::filesystem::path& _report_dir() const noexcept { return report_folder_; }
  const std::filesystem::path& definition_folder() const noexcept { return definition_folder_; }
  const std::optional<std::filesystem::path>& filesystem_boundary() const noexcept { return filesystem_boundary_; }
  std::shared_ptr<Report> _as_report() { return std::static_pointer_cast<Report>(shared_from_this()); }
  /// Loaded on first read with the boundary as allowed root, then kept.
  std::shared_ptr<SemanticModel> semantic_model();
  void set_semantic_model(std::shared_ptr<SemanticModel> model);
  std::span<const core::AttributeDef> attribute_table() const override;

  // ---- documents ------------------------------------------------------------------------------
  Json& _json() noexcept { return json_; }
  const Json& _json() const noexcept { return json_; }
  Json* _json_document() override { return &json_; }
  std::optional<Json>& _platform() noexcept { return platform_; }
  std::optional<Json>& _extensions() noexcept { return extensions_; }
  std::optional<Json>& _pbir_data() noexcept { return pbir_data_; }
  std::optional<Json>& _pages_data() noexcept { return pages_data_; }

  // ---- interfaces of visuals and themes -------------------------------------------------------
  std::optional<std::filesystem::path> _report_folder() override { return report_folder_; }
  /// False until the report's extension measures are built.
  bool _has_extension_measure(std::string_view table, std::string_view measure) override;
  std::shared_ptr<SemanticModel> _semantic_model() override { return semantic_model(); }

  // ---- pages (_report/pages.cpp) --------------------------------------------------------------
  /// Loaded on first use in the order of pages.json on disk; the same vector
  /// until `invalidate_pages_cache`.
  const std::vector<std::shared_ptr<Page>>& pages();
  std::size_t page_count() const;
  std::int64_t visual_count() const;
  std::size_t bookmark_count() const;
  std::int64_t filter_count() const;
  ReportSummary summary() const;
  /// The live pages.json state, read on first use ({"pageOrder": []} when the
  /// file is missing).
  Json& _get_pages_data();
  std::vector<std::string> pages_order();
  /// Recorded as "pages_order", marks "pages_data"; nothing is checked.
  void set_pages_order(const std::vector<std::string>& order);
  std::optional<std::string> active_page();
  /// Recorded as "active_page"; none removes the key; marks "pages_data".
  void set_active_page(const std::optional<std::string>& name);
  /// The first page whose display name, name or folder name equals `name`;
  /// PageNotFoundError otherwise.
  std::shared_ptr<Page> get_page(std::string_view name);
  bool has_page(std::string_view name);
  std::shared_ptr<Page> load_page_from_dir(const std::filesystem::path& page_dir);
  std::vector<std::shared_ptr<Page>> find_pages(const FindPagesOptions& options = {});
  std::vector<std::shared_ptr<Visual>> find_visuals(const std::optional<std::string>& visual_type = std::nullopt,
                                                    const std::optional<std::string>& title_contains = std::nullopt);
  core::PageQuerySet query_pages();
  void invalidate_pages_cache() { pages_cache_.reset(); }
  std::optional<std::vector<std::shared_ptr<Page>>>& _pages_cache() noexcept { return pages_cache_; }

  // ---- page writes (_report/pages_writes.cpp, pages_delete.cpp, pages_move.cpp) ---------------
  // Each writes the disk at once and is all or nothing: a failure puts the
  // files, the caches and the undo history back as they were.

  /// Writes a detached page into the report: its folder, page.json, its
  /// pending visuals, then its entry at the end of pages.json. TypeError for
  /// no page; ValueError for a name the report already has.
  void add_page(const std::shared_ptr<Page>& page);
  /// Adds the pages one by one (a failure keeps those added before), then,
  /// for a position other than "end", moves them as one block in the
  /// in-memory page order, which the next save writes. The position is
  /// checked before anything is added.
  std::vector<std::shared_ptr<Page>> create_pages(const std::vector<PageSpecInput>& specs,
                                                  const Json& position = "end");
  /// Merges the page's top-level keys (all but "name") into the report's page
  /// of that name, else of that display name, and saves it; adds the page
  /// when there is none. The existing page keeps its name, folder and
  /// pages.json entry.
  std::shared_ptr<Page> upsert_page(const std::shared_ptr<Page>& page);
  /// Sets the display name (unchanged, blanks kept) and saves the page.
  /// ValueError "new_display_name cannot be empty" for a blank name, before
  /// the lookup.
  std::shared_ptr<Page> rename_page(const PageRef& page, const std::string& new_display_name);
  /// Creates the pages folder, the page folder and its visuals folder inside
  /// the report folder, then links the page to the report.
  void _setup_page_on_disk(Page& page);
  /// Writes a page rebuilt from an undo snapshot back, with its visuals.
  void _add_page_from_snapshot(const std::shared_ptr<Page>& page);
  /// Removes the page's folder and pages.json entry through a staging folder
  /// ".page-delete-<name>-<8 hex>" in the report folder; refuses the last
  /// page. One undo step.
  bool delete_page(std::string_view name);
  /// Copies the page into `to_report` (copier seam), places and finalises it
  /// there, then deletes the source. A failure after the copy leaves the page
  /// in both reports and says which half failed.
  std::shared_ptr<Page> move_page(const PageRef& page, const std::shared_ptr<Report>& to_report,
                                  const MovePageOptions& options = {});
  /// Brings this report's caches and report.json back in line with its files
  /// after another writer changed them.
  void reload_target();
  void _check_child_removals(core::ChildKind kind, const std::vector<std::string>& names) override;

  // ---- report filters (_report/filters.cpp) ---------------------------------------------------
  /// Live wrappers of "filterConfig.filters" of report.json, new on every
  /// call.
  std::vector<std::shared_ptr<Filter>> filters();
  /// A copy of "filterConfig"; an empty object when absent.
  Json filter_config() const;
  std::filesystem::path filter_config_path() const { return definition_folder_ / "report.json"; }
  /// Appends the filter's entry; one undo step, marks "filterConfig".
  /// TypeError for no filter.
  void add_filter(const std::shared_ptr<Filter>& filter_obj);
  /// Removes the first entry of that name; false, nothing changed, when none.
  bool remove_filter(std::string_view filter_name);
  core::FilterQuerySet query_filters();

  // ---- what a visual clone reserves of the report ----------------------------------------------
  const Json* _report_document() override { return &json_; }
  std::vector<std::string> _report_filter_names() override;
  std::optional<std::vector<std::shared_ptr<_visual::construction::ClonePageIds>>> _report_pages() override;

  // ---- theme (_report/theme.cpp) --------------------------------------------------------------
  /// The custom theme entry when present and not empty (never falling back),
  /// else the base entry, looked up in four places; the outcome, none
  /// included, is cached.
  std::shared_ptr<Theme> theme();
  void invalidate_theme_cache();
  bool _theme_cache_loaded() const noexcept { return theme_cache_loaded_; }
  const std::shared_ptr<Theme>& _theme_cache() const noexcept { return theme_cache_; }

  // ---- settings, formatting sweeps, annotations and report rules (_report/settings.cpp,
  //      _report/formatting.cpp, _report/annotations.cpp) -------------------------------------
  /// The "settings", "section" or "outspacePane" component, made once;
  /// AttributeError "'Report' has no attribute '<name>'" for any other name.
  std::shared_ptr<core::EntitySchemaDrivenComponent> component(std::string_view name) {
    return _report::component(*this, name);
  }
  std::shared_ptr<core::EntitySchemaDrivenComponent> _settings_component() { return component("settings"); }
  std::optional<core::AttributeValue> _dynamic_attribute(std::string_view name) override;
  bool _history_set_property(std::string_view container, std::string_view property_name,
                             const Json& value) override;
  std::map<std::string, std::shared_ptr<core::EntitySchemaDrivenComponent>, std::less<>>& _schema_components() noexcept {
    return schema_components_;
  }
  std::optional<models::SlowDataSourceSettings>& _slow_data_source_settings_model() noexcept {
    return slow_data_source_settings_model_;
  }
  /// Empties the component cache and forgets the slow-data-source record.
  void _reset_settings_caches() noexcept {
    schema_components_.clear();
    slow_data_source_settings_model_.reset();
  }

  /// The settings by key, as stored (see `_report::set_setting`).
  Json get_setting(std::string_view name) const { return _report::get_setting(*this, name); }
  bool has_setting(std::string_view name) const { return _report::has_setting(*this, name); }
  void set_setting(std::string_view name, const Json& value,
                   core::source_location where = core::source_location::current()) {
    _report::set_setting(*this, name, value, where);
  }
  void remove_setting(std::string_view name) { _report::remove_setting(*this, name); }
  void _clear_setting(std::string_view key) { _report::clear_setting(*this, key); }

  /// Typed settings: reads give the schema default for an unset key; boolean
  /// writes refuse anything but a boolean with the settings component's
  /// ValueError; none clears an enumerated or text setting.
  std::optional<ExportDataMode> export_data_mode() { return _report::read_enum_setting<ExportDataMode>(*this, "exportDataMode"); }
  void set_export_data_mode(const std::optional<ExportDataModeValue>& v) {
    _report::write_enum_setting<ExportDataMode>(*this, "exportDataMode", "export_data_mode", v);
  }
  std::optional<PagesPosition> pages_position() { return _report::read_enum_setting<PagesPosition>(*this, "pagesPosition"); }
  void set_pages_position(const std::optional<EnumOrText<PagesPosition>>& v) {
    _report::write_enum_setting<PagesPosition>(*this, "pagesPosition", "pages_position", v);
  }
  std::optional<QueryLimitOption> query_limit_option() {
    return _report::read_enum_setting<QueryLimitOption>(*this, "queryLimitOption");
  }
  void set_query_limit_option(const std::optional<EnumOrText<QueryLimitOption>>& v) {
    _report::write_enum_setting<QueryLimitOption>(*this, "queryLimitOption", "query_limit_option", v);
  }
  std::optional<std::string> custom_memory_limit() { return _report::read_text_setting(*this, "customMemoryLimit"); }
  void set_custom_memory_limit(const std::optional<std::string>& v) { _report::write_text_setting(*this, "customMemoryLimit", v); }
  std::optional<std::string> custom_timeout_limit() { return _report::read_text_setting(*this, "customTimeoutLimit"); }
  void set_custom_timeout_limit(const std::optional<std::string>& v) { _report::write_text_setting(*this, "customTimeoutLimit", v); }
  std::optional<bool> default_drill_filter_other_visuals() { return _report::read_bool_setting(*this, "defaultDrillFilterOtherVisuals"); }
  void set_default_drill_filter_other_visuals(const Json& v) { _report::write_bool_setting(*this, "defaultDrillFilterOtherVisuals", v); }
  std::optional<bool> allow_change_filter_types() { return _report::read_bool_setting(*this, "allowChangeFilterTypes"); }
  void set_allow_change_filter_types(const Json& v) { _report::write_bool_setting(*this, "allowChangeFilterTypes", v); }
  std::optional<bool> use_enhanced_tooltips() { return _report::read_bool_setting(*this, "useEnhancedTooltips"); }
  void set_use_enhanced_tooltips(const Json& v) { _report::write_bool_setting(*this, "useEnhancedTooltips", v); }
  std::optional<bool> use_default_aggregate_display_name() { return _report::read_bool_setting(*this, "useDefaultAggregateDisplayName"); }
  void set_use_default_aggregate_display_name(const Json& v) { _report::write_bool_setting(*this, "useDefaultAggregateDisplayName", v); }
  std::optional<bool> use_stylable_visual_container_header() { return _report::read_bool_setting(*this, "useStylableVisualContainerHeader"); }
  void set_use_stylable_visual_container_header(const Json& v) { _report::write_bool_setting(*this, "useStylableVisualContainerHeader", v); }
  std::optional<bool> default_filter_action_is_data_filter() { return _report::read_bool_setting(*this, "defaultFilterActionIsDataFilter"); }
  void set_default_filter_action_is_data_filter(const Json& v) { _report::write_bool_setting(*this, "defaultFilterActionIsDataFilter", v); }
  std::optional<bool> filter_pane_hidden_in_edit_mode() { return _report::read_bool_setting(*this, "filterPaneHiddenInEditMode"); }
  void set_filter_pane_hidden_in_edit_mode(const Json& v) { _report::write_bool_setting(*this, "filterPaneHiddenInEditMode", v); }
  std::optional<bool> disable_filter_pane_search() { return _report::read_bool_setting(*this, "disableFilterPaneSearch"); }
  void set_disable_filter_pane_search(const Json& v) { _report::write_bool_setting(*this, "disableFilterPaneSearch", v); }
  std::optional<bool> use_scaled_tooltips() { return _report::read_bool_setting(*this, "useScaledTooltips"); }
  void set_use_scaled_tooltips(const Json& v) { _report::write_bool_setting(*this, "useScaledTooltips", v); }
  std::optional<bool> hide_visual_container_header() { return _report::read_bool_setting(*this, "hideVisualContainerHeader"); }
  void set_hide_visual_container_header(const Json& v) { _report::write_bool_setting(*this, "hideVisualContainerHeader", v); }
  std::optional<bool> is_persistent_user_state_disabled() { return _report::read_bool_setting(*this, "isPersistentUserStateDisabled"); }
  void set_is_persistent_user_state_disabled(const Json& v) { _report::write_bool_setting(*this, "isPersistentUserStateDisabled", v); }
  std::optional<bool> allow_inline_exploration() { return _report::read_bool_setting(*this, "allowInlineExploration"); }
  void set_allow_inline_exploration(const Json& v) { _report::write_bool_setting(*this, "allowInlineExploration", v); }
  std::optional<bool> is_report_annotations_disabled() { return _report::read_bool_setting(*this, "isReportAnnotationsDisabled"); }
  void set_is_report_annotations_disabled(const Json& v) { _report::write_bool_setting(*this, "isReportAnnotationsDisabled", v); }
  std::optional<bool> use_cross_report_drillthrough() { return _report::read_bool_setting(*this, "useCrossReportDrillthrough"); }
  void set_use_cross_report_drillthrough(const Json& v) { _report::write_bool_setting(*this, "useCrossReportDrillthrough", v); }
  std::optional<bool> allow_automated_insights_notification() { return _report::read_bool_setting(*this, "allowAutomatedInsightsNotification"); }
  void set_allow_automated_insights_notification(const Json& v) { _report::write_bool_setting(*this, "allowAutomatedInsightsNotification", v); }
  std::optional<bool> enable_developer_mode() { return _report::read_bool_setting(*this, "enableDeveloperMode"); }
  void set_enable_developer_mode(const Json& v) { _report::write_bool_setting(*this, "enableDeveloperMode", v); }
  std::optional<bool> pause_queries() { return _report::read_bool_setting(*this, "pauseQueries"); }
  void set_pause_queries(const Json& v) { _report::write_bool_setting(*this, "pauseQueries", v); }

  /// The cached slow-data-source record; its flags read as the record holds
  /// them (null when unset) and write only booleans (TypeError
  /// "<jsonKey> must be bool, got <type>").
  models::SlowDataSourceSettings& slow_data_source_settings() { return _report::slow_data_source_settings(*this); }
  void _update_slow_data_source_settings(const Json& entries) { _report::update_slow_data_source_settings(*this, entries); }
  void _invalidate_slow_data_source_settings_cache() noexcept { slow_data_source_settings_model_.reset(); }
  Json is_cross_highlighting_disabled() { return _report::read_flag(*this, "isCrossHighlightingDisabled"); }
  void set_is_cross_highlighting_disabled(const Json& v) { _report::write_flag(*this, "isCrossHighlightingDisabled", v); }
  Json is_slicer_selections_button_enabled() { return _report::read_flag(*this, "isSlicerSelectionsButtonEnabled"); }
  void set_is_slicer_selections_button_enabled(const Json& v) { _report::write_flag(*this, "isSlicerSelectionsButtonEnabled", v); }
  Json is_filter_selections_button_enabled() { return _report::read_flag(*this, "isFilterSelectionsButtonEnabled"); }
  void set_is_filter_selections_button_enabled(const Json& v) { _report::write_flag(*this, "isFilterSelectionsButtonEnabled", v); }
  Json is_field_well_button_enabled() { return _report::read_flag(*this, "isFieldWellButtonEnabled"); }
  void set_is_field_well_button_enabled(const Json& v) { _report::write_flag(*this, "isFieldWellButtonEnabled", v); }
  Json is_apply_all_button_enabled() { return _report::read_flag(*this, "isApplyAllButtonEnabled"); }
  void set_is_apply_all_button_enabled(const Json& v) { _report::write_flag(*this, "isApplyAllButtonEnabled", v); }
  /// A read-only view of the stored "config" (whatever its kind); an empty
  /// object when absent. Never a handle through which the document changes.
  const Json& config() const;
  /// A new view over this report's filter pane at every call.
  FilterPane filter_pane() { return FilterPane(json_, _as_report()); }
  /// The DAX query of the saved visual (files on disk, not in-memory edits).
  model::ExtractedQuery extract_visual_query(std::string_view page_name, std::string_view visual_name) {
    return _report::extract_visual_query(*this, page_name, visual_name);
  }

  std::vector<_report::ColorTarget> _color_target_pages(const std::optional<std::string>& page,
                                                        const std::optional<std::string>& visual) {
    return _report::color_target_pages(*this, page, visual);
  }
  std::vector<core::ColorLocation> list_colors(const _report::ListColorsOptions& options = {}) {
    return _report::list_colors(*this, options);
  }
  std::vector<core::DaxColorRef> list_dax_colors() { return _report::list_dax_colors(*this); }
  std::vector<Json> replace_color(std::string_view old_color, std::string_view new_color,
                                  const _report::ReplaceOptions& options = {}) {
    return _report::replace_color(*this, old_color, new_color, options);
  }
  std::vector<core::FontLocation> list_fonts(const _report::ListFontsOptions& options = {}) {
    return _report::list_fonts(*this, options);
  }
  std::vector<Json> replace_font(std::string_view old_family, std::string_view new_family,
                                 const _report::ReplaceOptions& options = {}) {
    return _report::replace_font(*this, old_family, new_family, options);
  }
  std::vector<Json> clear_overrides(const std::vector<std::string>& categories,
                                    const _report::ClearOverridesOptions& options = {}) {
    return _report::clear_overrides(*this, categories, options);
  }
  std::vector<Json> _clear_format_keys(const core::KeyMatcher& matches, const _report::ClearOverridesOptions& options = {}) {
    return _report::clear_format_keys(*this, matches, options);
  }

  std::optional<std::string> get_annotation(std::string_view name) const { return annotation_value(json_, name); }
  bool has_annotation(std::string_view name) const { return get_annotation(name).has_value(); }
  void set_annotation(std::string_view name, const std::string& value) { _report::set_annotation(*this, name, value); }
  /// The stored array itself (changes bypass dirty marks and undo); a fresh
  /// empty array linked to nothing when absent.
  Json& annotations();
  void add_annotation(std::string_view name, const std::string& value) { _report::add_annotation(*this, name, value); }
  void remove_annotation(std::string_view name) { _report::remove_annotation(*this, name); }
  std::vector<std::string> list_bpa_ignores() const { return bpa_ignore_ids(json_); }
  void add_bpa_ignore(const std::string& rule_id) { _report::add_bpa_ignore(*this, rule_id); }
  void remove_bpa_ignore(const std::string& rule_id) { _report::remove_bpa_ignore(*this, rule_id); }
  bpa::BpaRules bpa_rules(core::source_location where = core::source_location::current()) const {
    return _report::bpa_rules(*this, where);
  }
  void add_bpa_rule(const bpa::BpaRule& rule, core::source_location where = core::source_location::current()) {
    _report::add_bpa_rule(*this, rule, where);
  }
  void remove_bpa_rule(std::string_view rule_id, core::source_location where = core::source_location::current()) {
    _report::remove_bpa_rule(*this, rule_id, where);
  }

  // ---- saving and history (_report/lifecycle.cpp) ---------------------------------------------
  void save(const ReportSaveOptions& options = {});
  /// The dirty objects counted before the save.
  int save_all(const ReportSaveAllOptions& options = {});
  void _save_pending_composition_state();
  /// Never fails.
  void _maybe_refresh_canvas(std::optional<bool> refresh) noexcept;
  void _auto_save() override { save_all(); }
  /// Runs `body` with a new undo history of at most `max_steps` steps; the
  /// history is dropped when `body` ends, however it ends.
  void track_history(const std::function<void(Report&)>& body, int max_steps = 50);
  int undo(int steps = 1);
  int redo(int steps = 1);
  /// Groups the steps `body` records into one; RuntimeError outside
  /// `track_history`.
  void batch(const std::function<void()>& body, std::optional<std::string> description = std::nullopt);
  bool can_undo() const;
  bool can_redo() const;
  std::vector<core::history::HistoryEntryPtr> history() const;
  core::history::HistoryManager* _own_history_manager() override { return history_manager_.get(); }

  // ---- serialization and snapshots (_report/serialization.cpp) --------------------------------
  Json to_dict(const core::ToDictOptions& options = {}) override;
  Json get_changes(const core::ChangesOptions& options = {}) override;
  /// Warns that raw access is deprecated, hands `body` report.json itself and
  /// marks "unsafe_access" afterwards, also when `body` throws.
  void unsafe(const std::function<void(Json&)>& body,
              core::source_location where = core::source_location::current());
  /// Report('<name>', <n> pages).
  std::string repr();
  /// The display name when not empty, else the name.
  std::string str() const;
  Json _create_snapshot_data(bool include_children = true) override;
  void _restore_from_snapshot(const Json& snap) override;
  std::optional<Json> _capture_original_state() override { return json_; }
  Json _compute_value_diffs() override;

  // ---- report-wide field work (_report/replacement.cpp, _report/field_sweeps.cpp) -------------
  /// Rebinds every reference to `from_ref` ("Table.Field") to `to_ref`,
  /// optionally on one page or one visual only; every check runs before the
  /// first change. See `_report::replace_field`.
  std::vector<model::FieldReplacementChange> replace_field(std::string_view from_ref, std::string_view to_ref,
                                                           bool is_extension = false,
                                                           const _report::ReplacementScope& scope = {}) {
    return _report::replace_field(*this, from_ref, to_ref, is_extension, scope);
  }
  std::vector<model::FieldReplacementChange> replace_table(std::string_view from_table, std::string_view to_table,
                                                           const _report::ReplacementScope& scope = {}) {
    return _report::replace_table(*this, from_table, to_table, scope);
  }
  std::vector<model::FieldRenaming> get_all_field_renamings() { return _report::get_all_field_renamings(*this); }
  int set_field_display_name_all(std::string_view query_ref, std::string_view display_name) {
    return _report::set_field_display_name_all(*this, query_ref, display_name);
  }
  int clear_field_display_names(const std::optional<std::string>& query_ref = std::nullopt) {
    return _report::clear_field_display_names(*this, query_ref);
  }
  int clear_visual_calculations() { return _report::clear_visual_calculations(*this); }

  // ---- description, validation and schemas (_report/description.cpp, validation_entry.cpp,
  //      schema_status.cpp) -------------------------------------------------------------------
  /// The Markdown outline of the report; see `_report::describe`.
  std::string describe(bool include_visuals = true);
  /// Hands the report to the installed report validator; its result unchanged.
  ReportValidationResult validate(const ReportValidateOptions& options = {}) {
    return _report::validate(*this, options);
  }
  /// Per-file schema declarations and resolution from a schema-only validation.
  Json schema_status(const _report::SchemaStatusOptions& options = {}) {
    return _report::schema_status(*this, options);
  }
  /// Moves every declaration to the latest known version in memory; writes nothing.
  Json upgrade_schemas(const _report::SchemaStatusOptions& options = {}) {
    return _report::upgrade_schemas(*this, options);
  }

  // ---- services of the undo history ------------------------------------------------------------
  std::vector<std::shared_ptr<core::DirtyTracker>> _children(core::ChildKind kind) override;
  std::shared_ptr<core::DirtyTracker> _theme_entity() override;
  std::shared_ptr<core::DirtyTracker> _get_bookmark(std::string_view name) override;
  bool _remove_child(core::ChildKind kind, std::string_view name) override;
  void _recreate_child(core::ChildKind kind, const Json& snapshot) override;

private:
  Json json_;
  std::optional<Json> platform_;
  std::filesystem::path report_folder_;
  std::filesystem::path definition_folder_;
  std::optional<std::vector<std::shared_ptr<Page>>> pages_cache_;
  std::optional<Json> pages_data_;
  std::shared_ptr<core::history::HistoryManager> history_manager_;
  std::optional<Json> extensions_;
  std::shared_ptr<SemanticModel> semantic_model_;
  bool semantic_model_loaded_ = false;
  std::optional<Json> pbir_data_;
  std::optional<std::filesystem::path> filesystem_boundary_;
  std::shared_ptr<Theme> theme_cache_;
  bool theme_cache_loaded_ = false;
  // settings state (_report/settings.cpp)
  std::map<std::string, std::shared_ptr<core::EntitySchemaDrivenComponent>, std::less<>> schema_components_;
  std::optional<models::SlowDataSourceSettings> slow_data_source_settings_model_;
  Json unlinked_annotations_;
  /// Where each deleted page stood in pageOrder, so that an undo puts it
  /// back there rather than at the end.
  std::map<std::string, std::int64_t, std::less<>> deleted_page_positions_;
};

}  // namespace ravok_object_model
