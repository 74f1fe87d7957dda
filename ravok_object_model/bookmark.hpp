#pragma once
// The bookmark entity: one `<name>.bookmark.json` document in memory, its
// capture options in positive logic over the stored "suppress" keys, the page
// it opens, and its save through the owning report (or alone).

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {

/// The container of the "bookmark_config" schema that holds the options.
inline constexpr std::string_view BOOKMARK_OPTIONS_CONTAINER = "options";

/// The bookmark schema version used when the version table has none.
const std::string& fallback_bookmark_version();

/// The "$schema" address of new bookmark documents; never fails, never
/// reaches the network.
std::string _get_bookmark_schema();

/// Named arguments of `Bookmark::create`.
struct BookmarkCreateOptions {
  bool captures_data = true;
  bool captures_display = true;
  bool captures_current_page = true;
  /// None or empty: the bookmark applies to all visuals.
  std::optional<std::vector<std::string>> target_visual_names{};
};

/// Named arguments of `Bookmark::save` and of the report's bookmark save.
struct BookmarkSaveArgs {
  /// None means STRICT.
  std::optional<ValidationModeInput> validation_mode{};
  /// Deprecated: when given it decides the mode and warns.
  std::optional<bool> validate{};
  bool allow_download = false;
  core::source_location where = core::source_location::current();
};

class Bookmark final : public core::DirtyTracker {
  struct Key {};

public:
  /// Keeps the document given (moved, never copied afterwards); checks
  /// nothing.
  Bookmark(Key, Json bookmark_json, std::filesystem::path bookmark_path, std::weak_ptr<core::DirtyTracker> parent);
  static std::shared_ptr<Bookmark> from_document(Json bookmark_json, std::filesystem::path bookmark_path,
                                                 std::weak_ptr<core::DirtyTracker> parent = {});
  /// A new, unsaved, clean bookmark without parent: a 20-hex name and a path
  /// in the per-user runtime folder (nothing is written there).
  static std::shared_ptr<Bookmark> create(const Json& display_name, const BookmarkCreateOptions& options = {});
  /// Rebuilt from a `_create_snapshot_data` record; KeyError without "json"
  /// or "path".
  static std::shared_ptr<Bookmark> _from_snapshot(const Json& snapshot,
                                                  std::weak_ptr<core::DirtyTracker> parent = {});

  std::string class_name() const override { return "Bookmark"; }
  core::ObjectType kind() const override { return core::ObjectType::Bookmark; }
  std::span<const core::AttributeDef> attribute_table() const override;

  /// The options accessor, made on first use and kept.
  core::NestedSchemaDrivenComponent& opts();

  /// "name" as text; "" when absent.
  std::string name() const override;
  /// "displayName" as text; "" when absent.
  std::string display_name() const;
  /// Recorded as "displayName"; the value is stored unchecked.
  void set_display_name(const Json& value);

  /// A copy of "options"; an empty object when absent.
  Json options() const;
  /// Stores an empty "options" object when absent.
  void _ensure_options();

  bool captures_data();
  void set_captures_data(bool value);
  bool captures_display();
  void set_captures_display(bool value);
  bool captures_current_page();
  void set_captures_current_page(bool value);

  /// "targetVisualNames" when it is a non-empty list, else an empty list.
  std::vector<std::string> target_visual_names();
  void set_target_visual_names(const std::vector<std::string>& names);
  bool applies_to_all_visuals();
  /// True stores an empty target list; false changes nothing.
  void set_applies_to_all_visuals(bool value);

  /// A copy of "explorationState"; an empty object when absent.
  Json explorationState() const;
  /// The page the bookmark opens; none when absent or empty.
  std::optional<std::string> activeSection() const;
  /// Recorded as "explorationState.activeSection"; also turns the current
  /// page capture on.
  void set_active_section(const std::string& page_id);

  /// Through the parent report's bookmark save when there is one, else the
  /// bookmark writer at `_path`; marks clean only after the write returns.
  void save(const BookmarkSaveArgs& args = {});
  /// {"data", "display", "current_page", "all_visuals", "visual_count"}.
  Json getOptionsSummary();

  /// Bookmark('<display name>').
  std::string repr() const;
  /// The display name.
  std::string str() const { return display_name(); }

  Json _create_snapshot_data(bool include_children = true) override;
  void _restore_from_snapshot(const Json& snap) override;
  bool _history_set_property(std::string_view container, std::string_view property_name,
                             const Json& value) override;

  Json& _json() noexcept { return json_; }
  const Json& _json() const noexcept { return json_; }
  Json* _json_document() override { return &json_; }
  const std::filesystem::path& _path() const noexcept { return path_; }
  void _set_path(std::filesystem::path path) { path_ = std::move(path); }

private:
  bool capture(std::string_view option_key);
  void set_capture(std::string_view option_key, bool value);

  Json json_;
  std::filesystem::path path_;
  std::shared_ptr<core::NestedSchemaDrivenComponent> options_component_;
};

}  // namespace ravok_object_model
