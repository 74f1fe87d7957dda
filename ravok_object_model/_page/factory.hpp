#pragma once
// Putting visuals on a page: the one door that writes a visual into a folder
// of the page (`add_visual`, all or nothing), its add-or-update and undo-replay
// forms, the creation transaction that undoes a half-done creation, single,
// batch and grid creation, and the ready-made action buttons. Plain functions
// over the page; `Page` forwards its members here and the functions reach one
// another through those members.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/field.hpp"

namespace ravok_object_model {
class Page;
class Visual;
}  // namespace ravok_object_model

namespace ravok_object_model::_page::factory {

// ---- adding ----------------------------------------------------------------------------------

/// Where `add_visual` puts a visual: nothing (or any text but "auto") keeps
/// its own position, "auto" the first free region of its size when there is
/// one, a pair sets x and then y.
using Placement = std::variant<std::monostate, std::string, std::pair<std::int64_t, std::int64_t>>;

/// Writes the visual into a new folder under the page's `visuals` folder,
/// links it to the page, records one undo step and puts the very object into
/// the page's visual cache. On any failure the folders the call made are
/// removed and the visual, the cache and the undo history are put back; a
/// removal that fails then is raised with the first failure as its context.
/// TypeError for a null visual, ValueError for a page without a folder or a
/// name (or folder name) the page already has.
std::shared_ptr<Visual> add_visual(Page& page, const std::shared_ptr<Visual>& visual, const Placement& position = {});

/// Adds the visual when the page has none of its name; otherwise merges its
/// document's top-level members into the existing visual, retypes and saves
/// that one and returns it. The update records no undo step.
std::shared_ptr<Visual> upsert_visual(Page& page, const std::shared_ptr<Visual>& visual);

/// Writes a visual rebuilt by the undo history into the folder of its name
/// (made when missing, written into when present) and links it to the page;
/// no checks, no undo step, no rollback. A page without a folder is refused
/// as by `add_visual`.
void _add_visual_from_snapshot(Page& page, const std::shared_ptr<Visual>& visual);

/// Called with the name of each step of `add_visual` before it runs
/// ("position", "record", "visuals_folder", "visual_folder", "save",
/// "cache") and with "remove" before each folder removal of its rollback.
/// Returns the previous hook; an empty one turns it off.
using StepHook = std::function<void(std::string_view step)>;
StepHook _set_add_visual_step_hook_for_testing(StepHook hook);

/// Draws the 8 hexadecimal digits of a folder name that replaces a taken
/// one; empty means 4 random bytes. Returns the previous source.
using FolderSuffixSource = std::function<std::string()>;
FolderSuffixSource _set_folder_suffix_source_for_testing(FolderSuffixSource source);

// ---- the creation transaction ---------------------------------------------------------------

using CreatedVisuals = std::vector<std::shared_ptr<Visual>>;

/// Runs `body` with an empty created list. When `body` raises, the listed
/// visuals' folders are removed, the visual cache dropped, the undo history
/// put back to its state at entry and the page document emptied and refilled
/// in place from its copy at entry; then the error goes on. A failing step
/// ends that rollback and is raised in its place, with the error as context.
/// Nests; the whole of it is one critical section.
void _creation_transaction(Page& page, const std::function<void(CreatedVisuals& created)>& body);

/// From last to first: removes the folder of each listed visual that has a
/// file and forgets its path; then drops the page's visual cache. A folder
/// that cannot be removed stops the walk with that failure.
void _discard_created_visuals(Page& page, const CreatedVisuals& created);

// ---- creation -------------------------------------------------------------------------------

/// One role's fields: a `Field`, a list of them, or any other value, which the
/// checks refuse (a JSON array counts as a list of its elements).
using FieldValue = std::variant<Field, std::vector<Field>, Json>;
/// Role name to fields, in binding order.
using CreationFields = std::vector<std::pair<std::string, FieldValue>>;

/// The named arguments of `create_visual` after the type.
struct CreateVisualOptions {
  Json x = 20;
  Json y = 20;
  /// None: the type's default size.
  std::optional<Json> width = std::nullopt;
  std::optional<Json> height = std::nullopt;
  /// Shown when given and not empty.
  std::optional<std::string> title = std::nullopt;
  /// None: generated.
  std::optional<std::string> name = std::nullopt;
  std::optional<CreationFields> fields = std::nullopt;
};

/// A visual described by its creation arguments.
struct VisualSpec {
  std::optional<std::string> visual_type;
  CreateVisualOptions options;

  /// The spec of a JSON object whose keys are the argument names
  /// ("visual_type", "x", "y", "width", "height", "title", "name", "fields").
  /// TypeError "create_visual() got an unexpected keyword argument '<key>'"
  /// for any other key, and for a text argument of another type. A field
  /// given as a JSON field expression becomes a `Field`.
  static VisualSpec from_json(const Json& object);
};

/// A ready visual, added as it is, or the arguments to create one.
using SpecEntry = std::variant<std::shared_ptr<Visual>, VisualSpec>;

/// Builds the visual in memory, checks the roles and field values, then adds
/// and binds it inside a creation transaction.
std::shared_ptr<Visual> create_visual(Page& page, std::string_view visual_type,
                                      const CreateVisualOptions& options = {});

/// Binds each field in order (through the report's model when it is loaded),
/// sorts descending on the first measure and saves a visual that has a file.
void _bind_created_visual_fields(Page& page, Visual& visual, const std::optional<CreationFields>& fields);

/// ValueError "Duplicate visual names in specs: ..." or "Visual names already
/// exist on page: ...", names in quoted form.
void _validate_no_duplicate_visual_names(Page& page, const std::vector<SpecEntry>& specs);

/// All or nothing, in spec order.
std::vector<std::shared_ptr<Visual>> create_visuals(Page& page, const std::vector<SpecEntry>& specs);

/// The options of `create_grid`.
struct GridOptions {
  std::int64_t columns = 3;
  std::int64_t start_x = 20;
  std::int64_t start_y = 20;
  std::int64_t gutter = 10;
  /// None: each entry's type default.
  std::optional<std::int64_t> cell_width = std::nullopt;
  std::optional<std::int64_t> cell_height = std::nullopt;
};

/// Each entry placed in its cell and created by itself: a failing entry
/// leaves the ones before it on the page. A given visual is moved and resized.
std::vector<std::shared_ptr<Visual>> create_grid(Page& page, const std::vector<SpecEntry>& visuals,
                                                 const GridOptions& options = {});

// ---- action buttons -------------------------------------------------------------------------

/// The named arguments of the button operations; absent ones take the
/// button kind's defaults.
struct ButtonOptions {
  std::optional<std::string> text = std::nullopt;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::optional<std::int64_t> width = std::nullopt;
  std::optional<std::int64_t> height = std::nullopt;
  std::optional<ButtonIconValue> icon = std::nullopt;
  std::optional<std::string> tooltip = std::nullopt;
};

/// "Next", 120 x 40, icon "rightArrow".
std::shared_ptr<Visual> create_navigation_button(Page& page, const std::string& target_page,
                                                 const ButtonOptions& options = {});
/// "Apply", 120 x 40, icon "bookmarks".
std::shared_ptr<Visual> create_bookmark_button(Page& page, const std::string& bookmark_name,
                                               const ButtonOptions& options = {});
/// "Back", 100 x 40, icon "back".
std::shared_ptr<Visual> create_back_button(Page& page, const ButtonOptions& options = {});
/// `action` "apply" or "clear" in any letter case: "Apply All" or "Clear All",
/// 120 x 40. ValueError otherwise.
std::shared_ptr<Visual> create_slicer_button(Page& page, const std::string& action, const ButtonOptions& options = {});
/// The action type and target are checked before the visual is created.
std::shared_ptr<Visual> _create_action_button(Page& page, const ActionTypeValue& action_type,
                                              const std::optional<std::string>& target, const std::string& text,
                                              std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                              const ButtonIconValue& icon, const std::optional<std::string>& tooltip);

}  // namespace ravok_object_model::_page::factory
