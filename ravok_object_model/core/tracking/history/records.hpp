#pragma once
// The records of the undo log: one atomic change, a group of changes undone
// as one step, their text forms, and the field names that entity operations
// record whole-structure changes under.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core::history {

/// Kinds of change.
enum class ChangeType { Property, AddChild, DeleteChild };

/// The string value of a kind: "property", "add_child", "delete_child".
std::string_view change_type_value(ChangeType type) noexcept;

/// A recorded value: any JSON value, null meaning that the field was absent.
using ChangeValue = Json;

/// Seconds since the Unix epoch, now.
double current_timestamp();

/// One atomic change. For a property change `target_path` names the changed
/// object; for an added or deleted child it is the child's own path, and the
/// child's snapshot is the new (add) or old (delete) value.
struct Change {
  ChangeType change_type;
  std::string target_path;
  std::optional<std::string> field;
  ChangeValue old_value;
  ChangeValue new_value;
  double timestamp = current_timestamp();
};

/// A batch of atomic changes, undone and redone as one step.
struct CompoundChange {
  std::vector<Change> changes = {};
  std::optional<std::string> description = std::nullopt;
  double timestamp = current_timestamp();
};

/// One step of the undo log.
using HistoryEntry = std::variant<Change, CompoundChange>;
/// Steps are shared between the log, checkpoints and `history()`, never copied.
using HistoryEntryPtr = std::shared_ptr<const HistoryEntry>;

/// "Change(pages[P].width: 1280 -> 1920)", "Change(ADD <path>)",
/// "Change(DELETE <path>)".
std::string to_string(const Change& change);
/// "CompoundChange(<description>)" or "CompoundChange(<n> changes)".
std::string to_string(const CompoundChange& change);
std::string to_string(const HistoryEntry& entry);

/// The field names of whole-structure changes; the undo side dispatches on
/// exactly these strings.
struct HistoryFields {
  HistoryFields() = delete;

  static constexpr std::string_view FILTER_CONFIG_FILTERS = "filterConfig.filters";
  static constexpr std::string_view ANNOTATIONS = "annotations";
  static constexpr std::string_view PAGES_ORDER = "pages_order";
  static constexpr std::string_view ACTIVE_PAGE = "active_page";
  static constexpr std::string_view VISUAL_QUERY_STATE = "visual.query.queryState";
  static constexpr std::string_view VISUAL_OBJECTS = "__visual_objects__";
  static constexpr std::string_view VISUAL_CONTAINER_OBJECTS = "__visual_container_objects__";
  static constexpr std::string_view PAGE_OBJECTS = "__page_objects__";
  static constexpr std::string_view THEME_VISUAL_STYLES = "__theme_visual_styles__";
  static constexpr std::string_view QUERY_STATE_PREFIX = "queryState.";
  static constexpr std::string_view PROJECTIONS_SUFFIX = ".projections";
  static constexpr std::array<std::string_view, 6> POSITION_FIELDS = {
      "x", "y", "width", "height", "z", "tabOrder"};
};

}  // namespace ravok_object_model::core::history
