#include "ravok_object_model/_page/factory.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "ravok_object_model/_visual/actions.hpp"
#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/rollback.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/data_roles.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "ravok_object_model/visual.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::_page::factory {

namespace {

using core::history::HistoryCheckpoint;
using core::history::HistoryManager;

StepHook& step_hook() {
  static StepHook hook;
  return hook;
}

FolderSuffixSource& folder_suffix_source() {
  static FolderSuffixSource source;
  return source;
}

std::string folder_suffix() {
  if (const FolderSuffixSource& source = folder_suffix_source()) return source();
  return core::random_hex(4);
}

void step(std::string_view name) {
  if (const StepHook& hook = step_hook()) hook(name);
}

// Makes one folder level; false when something of that name is already
// there. Other failures raise the matching OSError.
bool make_folder(const fs::path& folder) {
  std::error_code ec;
  const bool made = fs::create_directory(folder, ec);
  if (ec == std::errc::file_exists) return false;
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot create folder", folder, ec));
  return made;
}

bool folder_exists(const fs::path& folder) {
  std::error_code ec;
  const bool exists = fs::exists(folder, ec);
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot inspect folder", folder, ec));
  return exists;
}

void remove_tree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot remove folder", folder, ec));
}

fs::path report_folder_of(Page& page) { return page.report_dir().value_or(fs::path(".")); }

fs::path visuals_folder_of(Page& page) {
  return core::ensure_resolved_within(page.path().value_or(fs::path(".")) / "visuals", report_folder_of(page),
                                      "visuals_folder");
}

fs::path named_visual_folder(Page& page, const fs::path& visuals_folder, const std::string& name) {
  const std::string component = core::validate_addressable_component(name, "visual name");
  return core::ensure_resolved_within(visuals_folder / component, report_folder_of(page), "visual name");
}

constexpr int kFolderNameDraws = 100;

// Creates the visual's folder: its name, else `<type>-<8 hex>` drawn until
// one is free. Never writes into a folder that was already there.
fs::path create_visual_folder(Page& page, const fs::path& visuals_folder, Visual& visual) {
  const fs::path named = named_visual_folder(page, visuals_folder, visual.name());
  if (make_folder(named)) return named;
  for (int draw = 0; draw < kFolderNameDraws; ++draw) {
    const fs::path candidate = core::ensure_resolved_within(
        visuals_folder / (visual.visual_type() + "-" + folder_suffix()), report_folder_of(page), "visual name");
    if (make_folder(candidate)) return candidate;
  }
  throw core::FileExistsError("No free folder for visual " + core::py_repr(visual.name()) + " in " +
                                  core::py_repr(visuals_folder.string()) + " after " +
                                  std::to_string(kFolderNameDraws) + " attempts",
                              EEXIST, named);
}

// What `add_visual` puts back on the visual when it fails.
struct VisualState {
  std::optional<fs::path> visual_path;
  std::shared_ptr<core::DirtyTracker> parent;
  std::optional<Json> position;
  std::set<std::string> overrides;
  core::DirtyTracker::DirtyState dirty;

  static VisualState capture(Visual& visual) {
    const Json* position = core::find(visual._data(), "position");
    return {visual._visual_path(), visual.parent(),
            position != nullptr ? std::optional<Json>(*position) : std::nullopt, visual._visual_overrides(),
            visual._dirty_state()};
  }

  void restore(Visual& visual) const {
    visual._visual_path() = visual_path;
    visual.set_parent(parent);
    // The stored position itself, so that putting it back needs no checks.
    if (position) {
      visual._data()["position"] = *position;
    } else if (visual._data().is_object()) {
      visual._data().erase("position");
    }
    visual._position_model().reset();
    visual._visual_overrides() = overrides;
    visual._set_dirty_state(dirty);
  }
};

void place(Page& page, Visual& visual, const Placement& position) {
  if (const auto* text = std::get_if<std::string>(&position)) {
    if (*text != "auto") return;
    const auto region = page.find_empty_region(spatial::position_int(visual.width()),
                                               spatial::position_int(visual.height()));
    if (!region) return;
    visual.set_x(Json(region->first));
    visual.set_y(Json(region->second));
  } else if (const auto* pair = std::get_if<std::pair<std::int64_t, std::int64_t>>(&position)) {
    visual.set_x(Json(pair->first));
    visual.set_y(Json(pair->second));
  }
}

std::weak_ptr<core::DirtyTracker> weak_of(Page& page) {
  return std::static_pointer_cast<core::DirtyTracker>(page.shared_from_this());
}

void refuse_page_without_folder(Page& page) {
  if (!page._has_no_folder()) return;
  // Its folders would be resolved from the working folder: a report gives it one.
  throw core::ValueError("Page " + core::py_repr(page.name()) +
                         " has no folder yet; add it to a report before adding visuals");
}

[[noreturn]] void refuse_entry(std::string_view role, const std::string& type_name) {
  throw core::TypeError("fields['" + std::string(role) + "'] must be Field or List[Field], got " + type_name);
}

// The role's entries in order; TypeError at the first that is no `Field`.
std::vector<const Field*> field_entries(std::string_view role, const FieldValue& value) {
  std::vector<const Field*> entries;
  if (const auto* one = std::get_if<Field>(&value)) {
    entries.push_back(one);
  } else if (const auto* many = std::get_if<std::vector<Field>>(&value)) {
    for (const Field& field : *many) entries.push_back(&field);
  } else {
    const Json& other = std::get<Json>(value);
    if (!other.is_array()) refuse_entry(role, core::py_type_name(other));
    if (!other.empty()) refuse_entry(role, core::py_type_name(other.front()));
  }
  return entries;
}

VisualReportContext* report_of(Page& page) { return dynamic_cast<VisualReportContext*>(page.parent().get()); }

std::optional<fs::path> page_report_folder(Page& page) {
  VisualReportContext* report = report_of(page);
  return report != nullptr ? report->_report_folder() : std::nullopt;
}

bool is_measure_kind(const FieldKind& kind) { return kind && kind->is_number() && kind->get<double>() == 1; }

[[noreturn]] void refuse_spec(const std::string& type_name) {
  throw core::TypeError("Expected Visual or dict, got " + type_name);
}

}  // namespace

FolderSuffixSource _set_folder_suffix_source_for_testing(FolderSuffixSource source) {
  FolderSuffixSource previous = std::move(folder_suffix_source());
  folder_suffix_source() = std::move(source);
  return previous;
}

StepHook _set_add_visual_step_hook_for_testing(StepHook hook) {
  StepHook previous = std::move(step_hook());
  step_hook() = std::move(hook);
  return previous;
}

// ---- adding ----------------------------------------------------------------------------------

std::shared_ptr<Visual> add_visual(Page& page, const std::shared_ptr<Visual>& visual, const Placement& position) {
  if (!visual) {
    throw core::TypeError(
        "add_visual() requires a Visual instance, got NoneType. Use Visual.new() or page.create_visual() to create "
        "visuals.");
  }
  refuse_page_without_folder(page);
  auto& cache = page._visuals_cache();
  const std::optional<CreatedVisuals> cache_before = cache;
  try {
    if (page.has_visual(visual->name())) {
      throw core::ValueError("Visual with name '" + visual->name() + "' already exists on page '" +
                             page.display_name() +
                             "'. Use a unique name or visual.clone() to create a copy with a new name.");
    }
  } catch (...) {
    cache = cache_before;
    throw;
  }

  HistoryManager* history = page._get_history_manager();
  const std::optional<HistoryCheckpoint> checkpoint =
      history != nullptr ? std::optional(history->checkpoint()) : std::nullopt;
  const VisualState visual_before = VisualState::capture(*visual);
  std::optional<fs::path> made_visual_folder;
  std::optional<fs::path> made_visuals_folder;

  core::CriticalSection section;
  try {
    step("position");
    place(page, *visual, position);
    step("record");
    if (history != nullptr) history->record_add(page, *visual, visual->name());
    step("visuals_folder");
    const fs::path visuals_folder = visuals_folder_of(page);
    if (!folder_exists(visuals_folder) && make_folder(visuals_folder)) made_visuals_folder = visuals_folder;
    step("visual_folder");
    const fs::path folder = create_visual_folder(page, visuals_folder, *visual);
    made_visual_folder = folder;
    step("save");
    visual->_visual_path() = folder / "visual.json";
    visual->set_parent(weak_of(page));
    visual->save();
    step("cache");
    if (cache) {
      cache->push_back(visual);
    } else {
      CreatedVisuals loaded = page._load_visuals();
      for (auto& entry : loaded) {
        if (entry->name() == visual->name()) {
          entry = visual;
          break;
        }
      }
      cache = std::move(loaded);
    }
  } catch (...) {
    const auto remove_made = [](const std::optional<fs::path>& folder) {
      return [&folder] {
        if (!folder) return;
        step("remove");
        if (folder_exists(*folder)) remove_tree(*folder);
      };
    };
    core::rethrow_after_rollback(
        std::current_exception(),
        {remove_made(made_visual_folder), remove_made(made_visuals_folder),
         [&] { visual_before.restore(*visual); }, [&] { cache = cache_before; },
         [&] {
           if (history != nullptr && checkpoint) history->restore(*checkpoint);
         }});
  }
  return visual;
}

std::shared_ptr<Visual> upsert_visual(Page& page, const std::shared_ptr<Visual>& visual) {
  if (!visual) throw core::TypeError("upsert_visual() requires a Visual instance, got NoneType");
  if (!page.has_visual(visual->name())) {
    page.add_visual(visual);
    return visual;
  }
  std::shared_ptr<Visual> existing = page.get_visual(visual->name());
  Json& document = existing->_data();
  if (!document.is_object()) document = Json::object();
  if (visual->_data().is_object()) {
    for (const auto& [key, value] : visual->_data().items()) document[key] = value;
  }
  const Json* body = core::find(document, "visual");
  const Json* type = body != nullptr && body->is_object() ? core::find(*body, "visualType") : nullptr;
  if (type != nullptr && type->is_string() && !type->get<std::string>().empty() &&
      type->get<std::string>() != existing->visual_type()) {
    existing->_set_visual_type(type->get<std::string>());
  }
  existing->invalidate_all_caches();
  existing->save();
  return existing;
}

void _add_visual_from_snapshot(Page& page, const std::shared_ptr<Visual>& visual) {
  refuse_page_without_folder(page);
  const fs::path visuals_folder = visuals_folder_of(page);
  make_folder(visuals_folder);
  const fs::path folder = named_visual_folder(page, visuals_folder, visual->name());
  make_folder(folder);
  visual->_visual_path() = folder / "visual.json";
  visual->set_parent(weak_of(page));
  visual->save();
  if (auto& cache = page._visuals_cache()) cache->push_back(visual);
}

// ---- the creation transaction ---------------------------------------------------------------

void _creation_transaction(Page& page, const std::function<void(CreatedVisuals& created)>& body) {
  // An interrupt waits for the block or its rollback: never half a batch.
  core::CriticalSection section;
  CreatedVisuals created;
  Json document_before = page._json();
  HistoryManager* history = page._get_history_manager();
  const std::optional<HistoryCheckpoint> checkpoint =
      history != nullptr ? std::optional(history->checkpoint()) : std::nullopt;
  try {
    body(created);
  } catch (...) {
    // One step: a failing part leaves the later parts undone.
    core::rethrow_after_rollback(std::current_exception(), {[&] {
                                   page._discard_created_visuals(created);
                                   if (history != nullptr && checkpoint) history->restore(*checkpoint);
                                   page._json() = std::move(document_before);
                                   page._invalidate_dimensions_cache();
                                 }});
  }
}

void _discard_created_visuals(Page& page, const CreatedVisuals& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (!*it) continue;
    auto& path = (*it)->_visual_path();
    if (!path) continue;
    const fs::path folder = path->parent_path();
    if (folder_exists(folder)) {
      // A listed visual lives under the report; nothing else is removed.
      remove_tree(core::ensure_resolved_within(folder, report_folder_of(page), "visual folder"));
    }
    path.reset();
  }
  page.invalidate_visuals_cache();
}

// ---- creation -------------------------------------------------------------------------------

namespace {

std::optional<std::string> text_argument(std::string_view key, const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) {
    throw core::TypeError("create_visual() argument '" + std::string(key) + "' must be str, got " +
                          core::py_type_name(value));
  }
  return value.get<std::string>();
}

// A field expression becomes a `Field`; a list of them a list of fields;
// anything else stays as given, for the field checks to refuse.
FieldValue field_value(const Json& value) {
  if (value.is_object()) return Field::from_dict(value);
  if (value.is_array() && !value.empty() &&
      std::all_of(value.begin(), value.end(), [](const Json& entry) { return entry.is_object(); })) {
    std::vector<Field> fields;
    for (const Json& entry : value) fields.push_back(Field::from_dict(entry));
    return fields;
  }
  return value;
}

}  // namespace

VisualSpec VisualSpec::from_json(const Json& object) {
  if (!object.is_object()) refuse_spec(core::py_type_name(object));
  VisualSpec spec;
  CreateVisualOptions& options = spec.options;
  for (const auto& [key, value] : object.items()) {
    if (key == "visual_type") {
      spec.visual_type = text_argument(key, value);
      if (!spec.visual_type) throw core::TypeError("create_visual() argument 'visual_type' must be str, got NoneType");
    } else if (key == "x") {
      options.x = value;
    } else if (key == "y") {
      options.y = value;
    } else if (key == "width") {
      options.width = value.is_null() ? std::nullopt : std::optional(value);
    } else if (key == "height") {
      options.height = value.is_null() ? std::nullopt : std::optional(value);
    } else if (key == "title") {
      options.title = text_argument(key, value);
    } else if (key == "name") {
      options.name = text_argument(key, value);
    } else if (key == "fields") {
      if (value.is_null()) continue;
      if (!value.is_object()) {
        throw core::TypeError("create_visual() argument 'fields' must be dict, got " + core::py_type_name(value));
      }
      CreationFields fields;
      for (const auto& [role, entry] : value.items()) fields.emplace_back(role, field_value(entry));
      options.fields = std::move(fields);
    } else {
      throw core::TypeError("create_visual() got an unexpected keyword argument '" + key + "'");
    }
  }
  return spec;
}

std::shared_ptr<Visual> create_visual(Page& page, std::string_view visual_type, const CreateVisualOptions& options) {
  std::shared_ptr<Visual> visual = Visual::new_(visual_type, {.x = options.x,
                                                              .y = options.y,
                                                              .width = options.width,
                                                              .height = options.height,
                                                              .title = options.title,
                                                              .name = options.name,
                                                              .fields = {}});
  if (options.fields && !options.fields->empty()) {
    const std::optional<fs::path> report_folder = page_report_folder(page);
    if (core::has_declared_role_contract(visual->visual_type(), report_folder)) {
      for (const auto& [role, value] : *options.fields) {
        auto [valid, reason] = core::validate_role(visual->visual_type(), role, report_folder);
        if (!valid) throw core::ValueError(reason);
      }
    }
    for (const auto& [role, value] : *options.fields) field_entries(role, value);
  }
  page._creation_transaction([&](CreatedVisuals& created) {
    page.add_visual(visual);
    created.push_back(visual);
    page._bind_created_visual_fields(*visual, options.fields);
  });
  return visual;
}

void _bind_created_visual_fields(Page& page, Visual& visual, const std::optional<CreationFields>& fields) {
  if (!fields || fields->empty()) return;
  std::optional<std::string> first_measure;
  std::shared_ptr<SemanticModel> model;
  if (VisualReportContext* report = report_of(page)) model = report->_semantic_model();
  const bool model_loaded = model && model->is_loaded();
  const bool validate = core::has_declared_role_contract(visual.visual_type(), visual._get_report_path());
  for (const auto& [role, value] : *fields) {
    for (const Field* entry : field_entries(role, value)) {
      std::optional<model::FieldInfo> info;
      if (model_loaded) {
        try {
          ValidationResult resolved = model->resolve_field(entry->full_name());
          if (resolved && resolved.field_info) info = std::move(resolved.field_info);
        } catch (const std::exception&) {
          // An entry the model cannot resolve binds as the caller gave it.
        }
      }
      std::optional<std::string> field_type;
      if (!info) field_type = entry->schema == "extension" || is_measure_kind(entry->kind) ? "Measure" : "Column";
      const ValidationResult result =
          visual.bind_field(info ? _visual::field_binding::FieldInput(*info) : _visual::field_binding::FieldInput(*entry),
                            role,
                            {.field_type = field_type,
                             .validate = validate,
                             .validate_model = false,
                             .validate_relationships = false});
      if (!result) throw core::ValueError(result.message);
      const std::string resolved_type = field_type ? *field_type : info->field_type;
      if (resolved_type == "Measure" && !first_measure) first_measure = entry->entity + "." + entry->property;
    }
  }
  if (first_measure) visual.set_sort(*first_measure, "Descending");
  if (visual._visual_path()) visual.save();
}

void _validate_no_duplicate_visual_names(Page& page, const std::vector<SpecEntry>& specs) {
  std::vector<std::string> names;
  for (const SpecEntry& spec : specs) {
    if (const auto* visual = std::get_if<std::shared_ptr<Visual>>(&spec)) {
      if (*visual) names.push_back((*visual)->name());
    } else if (const auto& name = std::get<VisualSpec>(spec).options.name) {
      names.push_back(*name);
    }
  }
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> duplicates;
  std::set<std::string, std::less<>> listed;
  for (const std::string& name : names) {
    if (seen.contains(name) && listed.insert(name).second) duplicates.push_back(core::py_repr(name));
    seen.insert(name);
  }
  if (!duplicates.empty()) throw core::ValueError("Duplicate visual names in specs: " + core::join(duplicates, ", "));
  std::set<std::string, std::less<>> on_page;
  for (const auto& visual : page.visuals()) on_page.insert(visual->name());
  std::vector<std::string> conflicts;
  for (const std::string& name : names) {
    if (on_page.contains(name)) conflicts.push_back(core::py_repr(name));
  }
  if (!conflicts.empty()) {
    throw core::ValueError("Visual names already exist on page: " + core::join(conflicts, ", "));
  }
}

std::vector<std::shared_ptr<Visual>> create_visuals(Page& page, const std::vector<SpecEntry>& specs) {
  page._validate_no_duplicate_visual_names(specs);
  std::vector<std::shared_ptr<Visual>> results;
  page._creation_transaction([&](CreatedVisuals& created) {
    for (const SpecEntry& spec : specs) {
      std::shared_ptr<Visual> visual;
      if (const auto* ready = std::get_if<std::shared_ptr<Visual>>(&spec)) {
        if (!*ready) refuse_spec("NoneType");
        visual = page.add_visual(*ready);
      } else {
        const VisualSpec& described = std::get<VisualSpec>(spec);
        if (!described.visual_type) throw core::ValueError("Each spec dict must have 'visual_type' key");
        visual = page.create_visual(*described.visual_type, described.options);
      }
      results.push_back(visual);
      created.push_back(visual);
    }
  });
  return results;
}

std::vector<std::shared_ptr<Visual>> create_grid(Page& page, const std::vector<SpecEntry>& visuals,
                                                 const GridOptions& options) {
  if (options.columns <= 0) throw core::ValueError("columns must be positive, got " + std::to_string(options.columns));
  std::vector<std::shared_ptr<Visual>> results;
  for (std::size_t i = 0; i < visuals.size(); ++i) {
    const SpecEntry& spec = visuals[i];
    const auto index = static_cast<std::int64_t>(i);
    const std::int64_t row = index / options.columns;
    const std::int64_t column = index % options.columns;
    const auto* ready = std::get_if<std::shared_ptr<Visual>>(&spec);
    if (ready != nullptr && !*ready) refuse_spec("NoneType");
    const VisualSpec* described = ready == nullptr ? &std::get<VisualSpec>(spec) : nullptr;
    // The creation needs a type; the entries before this one stay.
    if (described != nullptr && !described->visual_type) {
      throw core::ValueError("Each spec dict must have 'visual_type' key");
    }
    const std::string type = described != nullptr ? *described->visual_type : (*ready)->visual_type();
    const core::VisualSize defaults = core::get_visual_defaults(type);
    const std::int64_t width = options.cell_width.value_or(defaults.width);
    const std::int64_t height = options.cell_height.value_or(defaults.height);
    const std::int64_t x = options.start_x + column * (width + options.gutter);
    const std::int64_t y = options.start_y + row * (height + options.gutter);
    if (described != nullptr) {
      CreateVisualOptions placed = described->options;
      placed.x = x;
      placed.y = y;
      placed.width = Json(width);
      placed.height = Json(height);
      results.push_back(page.create_visual(type, placed));
    } else {
      (*ready)->update({{"x", Json(x)}, {"y", Json(y)}, {"width", Json(width)}, {"height", Json(height)}});
      results.push_back(page.add_visual(*ready));
    }
  }
  return results;
}

// ---- action buttons -------------------------------------------------------------------------

namespace {

struct ButtonKind {
  ActionType action;
  const char* text;
  std::int64_t width;
  ButtonIcon icon;
};

constexpr std::int64_t kButtonHeight = 40;

std::shared_ptr<Visual> make_button(Page& page, const ButtonKind& kind, const std::optional<std::string>& target,
                                    const ButtonOptions& options) {
  return page._create_action_button(kind.action, target, options.text.value_or(kind.text), options.x, options.y,
                                    options.width.value_or(kind.width), options.height.value_or(kButtonHeight),
                                    options.icon.value_or(ButtonIconValue(kind.icon)), options.tooltip);
}

}  // namespace

std::shared_ptr<Visual> create_navigation_button(Page& page, const std::string& target_page,
                                                 const ButtonOptions& options) {
  return make_button(page, {ActionType::PAGE_NAVIGATION, "Next", 120, ButtonIcon::RIGHT_ARROW}, target_page, options);
}

std::shared_ptr<Visual> create_bookmark_button(Page& page, const std::string& bookmark_name,
                                               const ButtonOptions& options) {
  return make_button(page, {ActionType::BOOKMARK, "Apply", 120, ButtonIcon::BOOKMARKS}, bookmark_name, options);
}

std::shared_ptr<Visual> create_back_button(Page& page, const ButtonOptions& options) {
  return make_button(page, {ActionType::BACK, "Back", 100, ButtonIcon::BACK}, std::nullopt, options);
}

std::shared_ptr<Visual> create_slicer_button(Page& page, const std::string& action, const ButtonOptions& options) {
  const std::string lowered = core::to_lower(action);
  if (lowered == "apply") {
    return make_button(page, {ActionType::APPLY_ALL_SLICERS, "Apply All", 120, ButtonIcon::APPLY_ALL_SLICERS},
                       std::nullopt, options);
  }
  if (lowered == "clear") {
    return make_button(page, {ActionType::CLEAR_ALL_SLICERS, "Clear All", 120, ButtonIcon::CLEAR_ALL_SLICERS},
                       std::nullopt, options);
  }
  throw core::ValueError("action must be 'apply' or 'clear', got '" + action + "'");
}

std::shared_ptr<Visual> _create_action_button(Page& page, const ActionTypeValue& action_type,
                                              const std::optional<std::string>& target, const std::string& text,
                                              std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                              const ButtonIconValue& icon, const std::optional<std::string>& tooltip) {
  // Checked first, so that a refused action leaves no bare button behind.
  const std::string action = _visual::actions::_normalize_action_type(action_type);
  _visual::actions::_validate_action_type(action);
  _visual::actions::_validate_action_target(action, target);
  std::shared_ptr<Visual> visual =
      page.create_visual("actionButton", {.x = x, .y = y, .width = Json(width), .height = Json(height)});
  visual->_set_object_property("text", "text", Json(text));
  visual->set_action(action_type, target, tooltip);
  visual->_set_object_property("icon", "shapeType", Json(value_text(icon)));
  visual->_set_object_property("icon", "show", Json(true));
  visual->save();
  return visual;
}

}  // namespace ravok_object_model::_page::factory
