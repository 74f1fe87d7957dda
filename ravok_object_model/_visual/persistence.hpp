#pragma once
// A visual as files and as snapshots: loading visual.json (with its mobile
// document and theme layers), saving through the visual writer, the JSON
// view, raw access, and the change-tracking hooks (snapshots, the state before
// the first change, value diffs by dotted path).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::persistence {

/// The options of `load`.
struct LoadOptions {
  bool apply_theme = true;
  /// Layers by (report folder as derived, visual type), shared by the visuals
  /// of one loading run; read and filled, empty layers included.
  io::ThemeLayersCache* _theme_layers_cache = nullptr;
};

/// The options of `save`.
struct SaveOptions {
  /// A mode or its exact text value; none means strict.
  std::optional<ValidationModeInput> validation_mode = std::nullopt;
  /// Deprecated: wins over `validation_mode` and warns.
  std::optional<bool> validate = std::nullopt;
  bool allow_download = false;
  core::source_location where = core::source_location::current();
};

/// Reads a visual.json (or the one inside a visual folder) into a clean
/// visual with its overrides, mobile document and, unless told otherwise,
/// the theme layers of the report five folders up.
std::shared_ptr<Visual> load(const std::filesystem::path& path, const LoadOptions& options = {},
                             core::source_location where = core::source_location::current());
/// The visual over a loader's record: named and typed by `document_identity`,
/// with its overrides indexed, its mobile document and any non-empty layers.
std::shared_ptr<Visual> from_loaded(const io::LoadedVisual& loaded,
                                    core::source_location where = core::source_location::current());
/// Settles the mode, writes through the visual writer (which also deletes
/// the file of a removed mobile layout), records the path and marks clean.
/// `position` is written as it stands: only position changes rewrite it.
void save(Visual& visual, const std::optional<std::filesystem::path>& path = std::nullopt,
          const SaveOptions& options = {});
/// The JSON view of the visual for output.
Json to_dict(Visual& visual, const core::ToDictOptions& options = {});
/// Hands `body` the document itself; marks "unsafe_access" afterwards, also
/// when `body` throws.
void unsafe(Visual& visual, const std::function<void(Json&)>& body);

// ---- change tracking ------------------------------------------------------------------------

Json create_snapshot_data(Visual& visual, bool include_children = true);
/// KeyError 'data' when the record has no "data"; nothing changes then.
void restore_from_snapshot(Visual& visual, const Json& snap);
/// A new visual from snapshot data, typed as `load` types it. With a page
/// that knows its report folder, the theme layers are attached; a theme file
/// that is missing, malformed or lacks a key leaves them off.
std::shared_ptr<Visual> from_snapshot(const Json& snapshot, const std::shared_ptr<core::DirtyTracker>& parent = {},
                                      core::source_location where = core::source_location::current());
Json capture_original_state(const Visual& visual);
Json compute_value_diffs(Visual& visual);
/// The value at a dot-separated path of object keys, or null.
Json get_nested_value(const Json& data, std::string_view path);
Json get_changes(Visual& visual, const core::ChangesOptions& options = {});

/// (name, visual type) of a visual.json document: "name" ("" when absent),
/// "visual"."visualType", else "groupVisual" for a group, else "unknown".
/// TypeError when the name is there but not text.
std::pair<std::string, std::string> document_identity(const Json& data);

}  // namespace ravok_object_model::_visual::persistence
