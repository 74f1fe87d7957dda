#include "ravok_object_model/_visual/persistence.hpp"

#include "ravok_object_model/_visual/layout.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/theme.hpp"
#include "ravok_object_model/visual.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::_visual::persistence {

namespace {

bool non_empty(const std::optional<Json>& layer) { return layer && core::py_truthy(*layer); }

/// Attaches the layers when at least one says something; otherwise the
/// visual keeps none, so that its reads skip the theme.
void attach_layers(Visual& visual, const std::optional<Json>& wildcard, const std::optional<Json>& visual_type) {
  if (non_empty(wildcard) || non_empty(visual_type)) {
    visual._set_theme_layers(wildcard.value_or(Json::object()), visual_type.value_or(Json::object()));
  }
}

std::optional<Json> mobile_from_record(const Json& snap) {
  const Json* mobile = core::find(snap, "mobile_data");
  if (mobile == nullptr || !core::py_truthy(*mobile)) return std::nullopt;
  return *mobile;
}

const Json& data_of(const Json& snap) {
  const Json* data = core::find(snap, "data");
  if (data == nullptr) throw core::KeyError(core::py_repr("data"));
  return *data;
}

std::set<std::string> overrides_from_record(const Json& snap) {
  std::set<std::string> overrides;
  const Json* stored = core::find(snap, "visual_overrides");
  if (stored != nullptr && stored->is_array()) {
    for (const Json& key : *stored) {
      if (key.is_string()) overrides.insert(key.get<std::string>());
    }
  }
  return overrides;
}

/// Steps shared by a restore and a re-creation: the documents, the override
/// set and the dirty state come from the record.
void take_record(Visual& visual, const Json& snap, Json data) {
  visual._data() = std::move(data);
  visual._mobile_data() = mobile_from_record(snap);
  if (visual._mobile_data()) visual._mobile_removal().reset();
  visual._visual_overrides() = overrides_from_record(snap);
  visual._apply_snapshot_dirty_record(snap);
}

}  // namespace

std::pair<std::string, std::string> document_identity(const Json& data) {
  std::string name;
  if (const Json* stored = core::find(data, "name")) {
    // Only the type is checked here; the constructor warns about the text.
    if (!stored->is_string()) validate_visual_name(*stored);
    name = stored->get<std::string>();
  }
  std::string type;
  const Json* visual = core::find(data, "visual");
  const Json* stored_type = visual != nullptr ? core::find(*visual, "visualType") : nullptr;
  if (stored_type != nullptr && !stored_type->is_null()) {
    type = stored_type->is_string() ? stored_type->get<std::string>() : core::py_str(*stored_type);
  } else if (core::find(data, "visualGroup") != nullptr) {
    type = "groupVisual";
  }
  if (type.empty()) type = "unknown";
  return {std::move(name), std::move(type)};
}

std::shared_ptr<Visual> load(const fs::path& path, const LoadOptions& options, core::source_location where) {
  // The loader takes the layers from the provider the theme module installs
  // (`Theme::formatting_layers_for_report`); this module links that module.
  const io::VisualLoadOptions loader_options{.apply_theme = options.apply_theme,
                                             ._theme_layers_cache = options._theme_layers_cache};
  // "visuals/v1/" names the folder "visuals/v1": a trailing separator must
  // not shift the fifth ancestor that the theme lookup starts from.
  fs::path given = path;
  if (!given.has_filename() && given.has_relative_path()) given = given.parent_path();
  return from_loaded(io::VisualLoader::load(given, loader_options), where);
}

std::shared_ptr<Visual> from_loaded(const io::LoadedVisual& loaded, core::source_location where) {
  auto [name, type] = document_identity(loaded.data);
  std::shared_ptr<Visual> visual = Visual::create(name, type, where);
  visual->_data() = loaded.data;
  visual->_visual_path() = loaded.visual_path;
  object_store::populate_overrides(*visual);
  visual->_mobile_data() = loaded.mobile_data;
  visual->_mobile_path() = loaded.mobile_path;
  if (loaded.theme_layers) attach_layers(*visual, loaded.theme_layers->wildcard, loaded.theme_layers->visual_type);
  return visual;
}

void save(Visual& visual, const std::optional<fs::path>& path, const SaveOptions& options) {
  const ValidationMode mode = resolve_validation_mode(options.validation_mode, options.validate, options.where);
  std::optional<fs::path> report_dir;
  if (VisualPageContext* page = visual._page_context()) report_dir = page->_report_dir();
  const auto& mobile = visual._mobile_data();
  io::VisualDocuments documents{.data = visual._data(),
                                .visual_path = visual._visual_path(),
                                .mobile_data = mobile ? &*mobile : nullptr,
                                .report_dir = report_dir,
                                .mobile_removal = visual._mobile_removal()};
  const io::VisualPaths written = io::VisualWriter::save(
      documents, path,
      io::WriteOptions{.validation_mode = mode, .allow_download = options.allow_download, .where = options.where});
  visual._visual_path() = written.visual_path;
  if (written.mobile_path) visual._mobile_path() = written.mobile_path;
  visual._mobile_removal().reset();
  visual.mark_clean();
}

Json to_dict(Visual& visual, const core::ToDictOptions& options) {
  using layout::get_position_field;
  Json result = Json::object();
  if (options.skeleton_only) {
    result["name"] = visual.name();
    result["type"] = visual.visual_type();
    Json position = Json::object();
    for (const char* key : {"x", "y", "width", "height"}) position[key] = get_position_field(visual, key);
    result["position"] = std::move(position);
    return result;
  }
  result["name"] = visual.name();
  result["visual_type"] = visual.visual_type();
  Json position = Json::object();
  for (const char* key : {"x", "y", "width", "height", "z"}) position[key] = get_position_field(visual, key);
  result["position"] = std::move(position);
  result["data"] = visual._data();
  if (non_empty(visual._mobile_data())) result["mobile"] = *visual._mobile_data();
  if (options.include_metadata) {
    Json meta = Json::object();
    meta["is_dirty"] = visual.is_dirty();
    meta["dirty_fields"] = Json(visual.dirty_fields());
    meta["visual_overrides"] = Json(visual._visual_overrides());
    const auto& file = visual._visual_path();
    meta["path"] = file ? Json(file->string()) : Json(nullptr);
    result["_meta"] = std::move(meta);
  }
  return result;
}

void unsafe(Visual& visual, const std::function<void(Json&)>& body) {
  try {
    body(visual._data());
  } catch (...) {
    visual.mark_dirty("unsafe_access");
    throw;
  }
  visual.mark_dirty("unsafe_access");
}

// ---- change tracking ------------------------------------------------------------------------

Json create_snapshot_data(Visual& visual, bool) {
  Json snap = Json::object();
  snap["data"] = visual._data();
  snap["mobile_data"] = non_empty(visual._mobile_data()) ? *visual._mobile_data() : Json(nullptr);
  snap["visual_overrides"] = Json(visual._visual_overrides());
  snap["dirty"] = visual._snapshot_dirty_record();
  return snap;
}

void restore_from_snapshot(Visual& visual, const Json& snap) {
  Json data = data_of(snap);
  take_record(visual, snap, std::move(data));
  visual._drop_derived_caches();
}

std::shared_ptr<Visual> from_snapshot(const Json& snapshot, const std::shared_ptr<core::DirtyTracker>& parent,
                                      core::source_location where) {
  Json data = data_of(snapshot);
  auto [name, type] = document_identity(data);
  std::shared_ptr<Visual> visual = Visual::create(name, type, where);
  take_record(*visual, snapshot, std::move(data));
  if (!parent) return visual;
  visual->set_parent(parent);
  auto* page = dynamic_cast<VisualPageContext*>(parent.get());
  const std::optional<fs::path> report_dir = page != nullptr ? page->_report_dir() : std::nullopt;
  if (!report_dir) return visual;
  try {
    auto [wildcard, type_layer] = Theme::formatting_layers_for_report(*report_dir, visual->visual_type());
    attach_layers(*visual, wildcard, type_layer);
  } catch (const core::FileNotFoundError&) {
  } catch (const core::JSONDecodeError&) {
  } catch (const core::KeyError&) {
  }
  return visual;
}

Json capture_original_state(const Visual& visual) { return visual._data(); }

Json compute_value_diffs(Visual& visual) { return visual._dotted_diffs(); }

Json get_nested_value(const Json& data, std::string_view path) { return core::get_dotted_or_null(data, path); }

Json get_changes(Visual& visual, const core::ChangesOptions& options) { return visual.DirtyTracker::get_changes(options); }

}  // namespace ravok_object_model::_visual::persistence
