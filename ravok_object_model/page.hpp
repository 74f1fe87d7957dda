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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/_page/query.hpp"
#include "ravok_object_model/_page/spatial.hpp"
#include "ravok_object_model/_visual/persistence.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/core/tracking/queryset.hpp"
#include "ravok_object_model/enums.hpp"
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

/// A visual given as the object itself or as its name or folder name.
using VisualRef = std::variant<std::shared_ptr<Visual>, std::string>;

/// (first, second, {"area", "x", "y", "width", "height"}), the first visual
/// earlier in the page's order.
using CollisionTriple = std::tuple<std::shared_ptr<Visual>, std::shared_ptr<Visual>, Json>;

/// (x, y, width, height).
using Rectangle = std::array<std::int64_t, 4>;

class Page final : public core::DirtyTracker, public VisualPageContext {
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

  // ---- snapshots and change reports --------------------------------------------------------
  Json _create_snapshot_data(bool include_children = true) override;
  void _restore_from_snapshot(const Json& snap) override;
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

  Json json_;
  std::filesystem::path path_;
  std::filesystem::path report_dir_;
  std::optional<models::PageDimensions> dimensions_model_;
  std::optional<std::vector<std::shared_ptr<Visual>>> visuals_cache_;
  std::vector<std::shared_ptr<Visual>> pending_visuals_;
  Json pending_visual_snapshots_ = Json::object();
};

}  // namespace ravok_object_model
