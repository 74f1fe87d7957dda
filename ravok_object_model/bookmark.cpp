#include "ravok_object_model/bookmark.hpp"

#include <array>
#include <utility>

#include "ravok_object_model/_report/bookmarks.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBookmarkConfig = "bookmark_config";
constexpr std::string_view kSuppressData = "suppressData";
constexpr std::string_view kSuppressDisplay = "suppressDisplay";
constexpr std::string_view kSuppressActiveSection = "suppressActiveSection";
constexpr std::string_view kTargetVisualNames = "targetVisualNames";

std::string text_form(const Json& json, std::string_view key) {
  const Json* value = json.is_object() ? core::find(json, key) : nullptr;
  if (value == nullptr) return {};
  return value->is_string() ? value->get<std::string>() : value->dump();
}

Json new_exploration_state() {
  Json state = Json::object();
  state["version"] = "1.3";
  state["activeSection"] = "";
  state["sections"] = Json::object();
  return state;
}

Bookmark& as_bookmark(core::AttributeHost& host) { return static_cast<Bookmark&>(host); }

template <bool (Bookmark::*Get)(), void (Bookmark::*Set)(bool)>
core::AttributeDef capture_row(std::string_view name) {
  return {name, [](core::AttributeHost& host) -> core::AttributeValue { return Json((as_bookmark(host).*Get)()); },
          [](core::AttributeHost& host, const Json& value) { (as_bookmark(host).*Set)(core::py_truthy(value)); }};
}

const std::array<core::AttributeDef, 9>& bookmark_attribute_table() {
  static const std::array<core::AttributeDef, 9> table = {
      core::AttributeDef{"name", [](core::AttributeHost& host) -> core::AttributeValue {
                           return Json(as_bookmark(host).name());
                         }},
      core::AttributeDef{"display_name",
                         [](core::AttributeHost& host) -> core::AttributeValue {
                           return Json(as_bookmark(host).display_name());
                         },
                         [](core::AttributeHost& host, const Json& value) { as_bookmark(host).set_display_name(value); }},
      core::AttributeDef{"options", [](core::AttributeHost& host) -> core::AttributeValue {
                           return as_bookmark(host).options();
                         }},
      capture_row<&Bookmark::captures_data, &Bookmark::set_captures_data>("captures_data"),
      capture_row<&Bookmark::captures_display, &Bookmark::set_captures_display>("captures_display"),
      capture_row<&Bookmark::captures_current_page, &Bookmark::set_captures_current_page>("captures_current_page"),
      core::AttributeDef{"target_visual_names",
                         [](core::AttributeHost& host) -> core::AttributeValue {
                           return Json(as_bookmark(host).target_visual_names());
                         },
                         [](core::AttributeHost& host, const Json& value) {
                           as_bookmark(host).set_target_visual_names(value.get<std::vector<std::string>>());
                         }},
      capture_row<&Bookmark::applies_to_all_visuals, &Bookmark::set_applies_to_all_visuals>("applies_to_all_visuals"),
      core::AttributeDef{"explorationState", [](core::AttributeHost& host) -> core::AttributeValue {
                           return as_bookmark(host).explorationState();
                         }},
  };
  return table;
}

Json option_value(core::NestedSchemaDrivenComponent& opts, std::string_view key) {
  return core::formatting_value_json(opts.get_attribute(key));
}

const Json& snapshot_member(const Json& snapshot, std::string_view key) {
  const Json* value = snapshot.is_object() ? core::find(snapshot, key) : nullptr;
  if (value == nullptr) throw core::KeyError(core::py_repr(key));
  return *value;
}

}  // namespace

const std::string& fallback_bookmark_version() {
  static const std::string version = [] {
    const std::string* known = schemas::KNOWN_LATEST_VERSIONS.find("bookmark");
    return known != nullptr ? *known : std::string("1.4.0");
  }();
  return version;
}

std::string _get_bookmark_schema() {
  try {
    return schemas::get_latest_schema_url_for_type("bookmark");
  } catch (const std::exception&) {
    return schemas::build_schema_url("bookmark", fallback_bookmark_version());
  }
}

Bookmark::Bookmark(Key, Json bookmark_json, fs::path bookmark_path, std::weak_ptr<core::DirtyTracker> parent)
    : DirtyTracker(std::move(parent)), json_(std::move(bookmark_json)), path_(std::move(bookmark_path)) {}

std::shared_ptr<Bookmark> Bookmark::from_document(Json bookmark_json, fs::path bookmark_path,
                                                  std::weak_ptr<core::DirtyTracker> parent) {
  return std::make_shared<Bookmark>(Key{}, std::move(bookmark_json), std::move(bookmark_path), std::move(parent));
}

std::shared_ptr<Bookmark> Bookmark::create(const Json& display_name, const BookmarkCreateOptions& options) {
  Json opts = Json::object();
  opts[std::string(kTargetVisualNames)] =
      options.target_visual_names && !options.target_visual_names->empty() ? Json(*options.target_visual_names)
                                                                           : Json::array();
  if (!options.captures_data) opts[std::string(kSuppressData)] = true;
  if (!options.captures_display) opts[std::string(kSuppressDisplay)] = true;
  if (!options.captures_current_page) opts[std::string(kSuppressActiveSection)] = true;

  Json document = Json::object();
  document["$schema"] = _get_bookmark_schema();
  document["name"] = core::generate_bookmark_id();
  document["displayName"] = display_name;
  document["options"] = std::move(opts);
  document["explorationState"] = new_exploration_state();
  fs::path path = core::get_app_paths().runtime_dir / (document["name"].get<std::string>() + ".bookmark.json");
  return from_document(std::move(document), std::move(path));
}

std::shared_ptr<Bookmark> Bookmark::_from_snapshot(const Json& snapshot, std::weak_ptr<core::DirtyTracker> parent) {
  auto bookmark = from_document(snapshot_member(snapshot, "json"),
                                fs::path(snapshot_member(snapshot, "path").get<std::string>()), std::move(parent));
  bookmark->_apply_dirty_record(snapshot);
  return bookmark;
}

std::span<const core::AttributeDef> Bookmark::attribute_table() const { return bookmark_attribute_table(); }

core::NestedSchemaDrivenComponent& Bookmark::opts() {
  if (!options_component_) {
    options_component_ = core::NestedSchemaDrivenComponent::create(
        std::static_pointer_cast<core::DirtyTracker>(shared_from_this()), std::string(BOOKMARK_OPTIONS_CONTAINER),
        std::string(kBookmarkConfig), std::string(BOOKMARK_OPTIONS_CONTAINER));
  }
  return *options_component_;
}

// ---- name and display name ------------------------------------------------------

std::string Bookmark::name() const { return text_form(json_, "name"); }

std::string Bookmark::display_name() const { return text_form(json_, "displayName"); }

void Bookmark::set_display_name(const Json& value) {
  const Json old = core::get_or_null(json_, "displayName");
  _record_change("displayName", old, value);
  json_["displayName"] = value;
  mark_dirty("displayName");
}

// ---- options --------------------------------------------------------------------

Json Bookmark::options() const {
  const Json* stored = core::find(json_, "options");
  return stored != nullptr ? *stored : Json::object();
}

void Bookmark::_ensure_options() {
  if (core::find(json_, "options") == nullptr) json_["options"] = Json::object();
}

bool Bookmark::capture(std::string_view option_key) { return !core::py_truthy(option_value(opts(), option_key)); }

void Bookmark::set_capture(std::string_view option_key, bool value) { opts().set_attribute(option_key, Json(!value)); }

bool Bookmark::captures_data() { return capture(kSuppressData); }
void Bookmark::set_captures_data(bool value) { set_capture(kSuppressData, value); }
bool Bookmark::captures_display() { return capture(kSuppressDisplay); }
void Bookmark::set_captures_display(bool value) { set_capture(kSuppressDisplay, value); }
bool Bookmark::captures_current_page() { return capture(kSuppressActiveSection); }
void Bookmark::set_captures_current_page(bool value) { set_capture(kSuppressActiveSection, value); }

std::vector<std::string> Bookmark::target_visual_names() {
  const Json names = option_value(opts(), kTargetVisualNames);
  std::vector<std::string> out;
  if (!names.is_array()) return out;
  for (const Json& name : names) out.push_back(name.is_string() ? name.get<std::string>() : name.dump());
  return out;
}

void Bookmark::set_target_visual_names(const std::vector<std::string>& names) {
  opts().set_attribute(kTargetVisualNames, Json(names));
}

bool Bookmark::applies_to_all_visuals() { return target_visual_names().empty(); }

void Bookmark::set_applies_to_all_visuals(bool value) {
  if (value) set_target_visual_names({});
}

// ---- exploration state ------------------------------------------------------------

Json Bookmark::explorationState() const {
  const Json* stored = core::find(json_, "explorationState");
  return stored != nullptr ? *stored : Json::object();
}

std::optional<std::string> Bookmark::activeSection() const {
  const Json* state = core::find(json_, "explorationState");
  const Json* section = state != nullptr && state->is_object() ? core::find(*state, "activeSection") : nullptr;
  if (section == nullptr || !core::py_truthy(*section)) return std::nullopt;
  return section->is_string() ? section->get<std::string>() : section->dump();
}

void Bookmark::set_active_section(const std::string& page_id) {
  // The options accessor is reached first: without the bookmark_config
  // schema it refuses, and the document must then stay as it was.
  (void)opts().get_attribute(kSuppressActiveSection);
  if (core::find(json_, "explorationState") == nullptr) json_["explorationState"] = new_exploration_state();
  Json& state = json_["explorationState"];
  if (!state.is_object()) throw core::TypeError("'explorationState' holds " + core::py_type_name(state) + ", expected dict");
  const Json old = core::get_or_null(state, "activeSection");
  _record_change("explorationState.activeSection", old, Json(page_id));
  state["activeSection"] = page_id;
  set_captures_current_page(true);
  mark_dirty("explorationState");
}

bool Bookmark::_history_set_property(std::string_view container, std::string_view property_name,
                                     const Json& value) {
  if (container != "explorationState") return false;
  Json& state = core::ensure_object(json_, "explorationState");
  if (value.is_null()) {
    state.erase(std::string(property_name));
  } else {
    state[std::string(property_name)] = value;
  }
  mark_dirty("explorationState");
  return true;
}

// ---- saving and summary -------------------------------------------------------------

void Bookmark::save(const BookmarkSaveArgs& args) {
  const ValidationMode mode = resolve_validation_mode(args.validation_mode, args.validate, args.where);
  if (auto report = std::dynamic_pointer_cast<Report>(parent())) {
    _report::save_bookmark_to_file(*report, *this,
                                   {.validation_mode = mode, .allow_download = args.allow_download, .where = args.where});
  } else {
    io::BookmarkWriter::save(io::BookmarkDocument{json_, path_, std::nullopt},
                             io::BookmarkSaveOptions{.validation_mode = mode,
                                                     .allow_download = args.allow_download,
                                                     .where = args.where});
  }
  mark_clean();
}

Json Bookmark::getOptionsSummary() {
  Json summary = Json::object();
  summary["data"] = captures_data();
  summary["display"] = captures_display();
  summary["current_page"] = captures_current_page();
  const bool all_visuals = applies_to_all_visuals();
  summary["all_visuals"] = all_visuals;
  summary["visual_count"] = all_visuals ? Json("all") : Json(target_visual_names().size());
  return summary;
}

std::string Bookmark::repr() const { return "Bookmark('" + display_name() + "')"; }

// ---- snapshots ------------------------------------------------------------------------

Json Bookmark::_create_snapshot_data(bool /*include_children*/) {
  Json snap = Json::object();
  snap["json"] = json_;
  snap["path"] = path_.string();
  snap["dirty"] = _dirty_record();
  return snap;
}

void Bookmark::_restore_from_snapshot(const Json& snap) {
  json_ = snapshot_member(snap, "json");
  path_ = fs::path(snapshot_member(snap, "path").get<std::string>());
  _apply_dirty_record(snap);
}

}  // namespace ravok_object_model
