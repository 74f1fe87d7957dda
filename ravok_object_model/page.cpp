#include "ravok_object_model/page.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/config_values.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/records.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace {

constexpr std::int64_t kLayoutWidth = 1280;
constexpr std::int64_t kLayoutHeight = 720;

// A page no report has written yet keeps "." (or nothing) as its folders.
bool is_placeholder(const fs::path& path) { return path.empty() || path == fs::path("."); }

// The text of a key, or the empty text when it is absent or empty.
std::string truthy_text(const Json& document, std::string_view key) {
  const Json* value = core::find(document, key);
  if (value == nullptr || !core::py_truthy(*value)) return {};
  return core::config_text(*value);
}

// The folder's last component; a trailing separator does not count.
std::string last_component(const fs::path& path) {
  if (is_placeholder(path)) return {};
  fs::path name = path.filename();
  if (name.empty()) name = path.parent_path().filename();
  return name.string();
}

// Python's `value <= 0` for a page size given to `new`: numbers compare,
// anything else cannot be compared with 0.
bool not_positive(const Json& value) {
  if (value.is_boolean()) return !value.get<bool>();
  if (!value.is_number()) {
    throw core::TypeError("'<=' not supported between instances of '" + core::py_type_name(value) + "' and 'int'");
  }
  return value.get<double>() <= 0;
}

// A size given to the page's setters: only numbers are compared.
void check_dimension(std::string_view key, const Json& value) {
  if (value.is_number() && value.get<double>() <= 0) {
    throw core::ValueError("Page " + std::string(key) + " must be greater than 0, got " + core::py_str(value));
  }
}

template <StringEnum E>
std::optional<E> member_with_value(const Json& stored) {
  if (!stored.is_string()) return std::nullopt;
  const auto& text = stored.get_ref<const std::string&>();
  for (E member : members<E>()) {
    if (value(member) == text) return member;
  }
  return std::nullopt;
}

template <StringEnum E>
E member_or_default(const Json& document, std::string_view key, E fallback) {
  const Json* stored = core::find(document, key);
  if (stored == nullptr) return fallback;
  return member_with_value<E>(*stored).value_or(fallback);
}

template <StringEnum E>
E member_from_input(const EnumOrText<E>& input, std::string_view property_name) {
  if (const E* member = std::get_if<E>(&input)) return *member;
  const std::string& text = std::get<std::string>(input);
  if (auto member = member_with_value<E>(Json(text))) return *member;
  std::vector<Json> valid;
  for (E m : members<E>()) valid.emplace_back(std::string(value(m)));
  throw InvalidPagePropertyError(std::string(property_name), Json(text), std::move(valid));
}

// A text holding a whole base-10 number counts as that number, as the size
// record's validation takes it.
Json whole_number_text(const Json& value) {
  if (!value.is_string()) return value;
  const std::string text = core::strip(value.get<std::string>());
  const std::size_t digits_from = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() == digits_from || text.size() > 18) return value;
  for (std::size_t i = digits_from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return value;
  }
  return Json(std::stoll(text));
}

models::PageDimensions dimensions_from(const Json& map) {
  Json numbers = map;
  for (auto& [key, value] : numbers.items()) value = whole_number_text(value);
  try {
    return models::PageDimensions::validate(numbers);
  } catch (const core::RecordValidationError&) {
    return models::PageDimensions::unchecked(map);
  }
}

// Python's int() of a stored ordinal.
std::int64_t int_of(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw core::ValueError("cannot convert float " + core::py_float_repr(number) + " to integer");
    return static_cast<std::int64_t>(std::trunc(number));
  }
  if (value.is_string()) {
    const std::string text = core::strip(value.get<std::string>());
    std::size_t used = 0;
    try {
      const std::int64_t parsed = std::stoll(text, &used, 10);
      if (used == text.size() && !text.empty()) return parsed;
    } catch (const std::exception&) {
    }
    throw core::ValueError("invalid literal for int() with base 10: " + core::py_repr(value.get<std::string>()));
  }
  throw core::TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                        core::py_type_name(value) + "'");
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------

Page::Page(Key, Json page_json, fs::path page_path, fs::path report_dir, std::weak_ptr<core::DirtyTracker> parent)
    : DirtyTracker(std::move(parent)),
      json_(std::move(page_json)),
      path_(std::move(page_path)),
      report_dir_(std::move(report_dir)) {}

std::shared_ptr<Page> Page::create(Json page_json, fs::path page_path, fs::path report_dir,
                                   std::weak_ptr<core::DirtyTracker> parent) {
  return std::make_shared<Page>(Key{}, std::move(page_json), std::move(page_path), std::move(report_dir),
                                std::move(parent));
}

std::shared_ptr<Page> Page::from_loaded(io::LoadedPage loaded, std::weak_ptr<core::DirtyTracker> parent) {
  return create(std::move(loaded.json), std::move(loaded.path), std::move(loaded.report_dir), std::move(parent));
}

std::shared_ptr<Page> Page::new_(const NewPageOptions& options) {
  const std::shared_ptr<core::Settings> settings = core::get_settings();
  const Json width = options.width.value_or(Json(settings->default_page_width));
  const Json height = options.height.value_or(Json(settings->default_page_height));
  const std::string display_option = options.display_option.value_or(settings->default_display_option);

  const Json& display_name = options.display_name;
  if (!display_name.is_string() || display_name.get_ref<const std::string&>().empty()) {
    throw core::ValueError("display_name must be a non-empty string");
  }
  if (core::is_blank(display_name.get_ref<const std::string&>())) {
    throw core::ValueError("display_name cannot be empty or whitespace only");
  }
  if (not_positive(width)) throw core::ValueError("width must be positive, got " + core::py_str(width));
  if (not_positive(height)) throw core::ValueError("height must be positive, got " + core::py_str(height));
  // The name becomes the page folder's name once a report adds the page.
  const std::string name =
      options.name ? core::validate_addressable_component(*options.name, "page name") : core::generate_id();
  if (!member_with_value<DisplayOption>(Json(display_option))) {
    throw core::ValueError("display_option must be one of ['FitToPage', 'FitToWidth', 'ActualSize'], got '" +
                           display_option + "'");
  }

  Json document = Json::object();
  document["$schema"] = schemas::get_latest_schema_url_for_type("page");
  document["name"] = name;
  document["displayName"] = display_name;
  document["displayOption"] = display_option;
  document["width"] = width;
  document["height"] = height;
  return create(std::move(document), ".", ".");
}

// ---- identity --------------------------------------------------------------------------------------

std::string Page::name() const {
  if (const Json* stored = core::find(json_, "name")) return core::py_truthy(*stored) ? core::config_text(*stored) : "";
  std::string folder = last_component(path_);
  for (auto at = folder.find(".Page"); at != std::string::npos; at = folder.find(".Page")) folder.erase(at, 5);
  return folder;
}

std::string Page::display_name() const { return truthy_text(json_, "displayName"); }

void Page::set_display_name(const std::string& value) {
  _capture_original_state_if_needed();
  _record_change("displayName", core::get_or_null(json_, "displayName"), Json(value));
  json_["displayName"] = value;
  mark_dirty("displayName");
}

bool Page::_has_no_folder() const { return is_placeholder(path_); }

std::optional<fs::path> Page::path() const {
  if (!parent() && is_placeholder(path_) && is_placeholder(report_dir_)) return std::nullopt;
  return path_;
}

std::optional<fs::path> Page::report_dir() const {
  if (!parent() && is_placeholder(path_) && is_placeholder(report_dir_)) return std::nullopt;
  return report_dir_;
}

void Page::_set_folders(fs::path page_path, fs::path report_dir) {
  path_ = std::move(page_path);
  report_dir_ = std::move(report_dir);
}

std::string Page::str() const {
  std::string label = display_name();
  return label.empty() ? last_component(path_) : label;
}

std::string Page::repr() {
  return "Page('" + str() + "', " + core::py_str(width()) + "x" + core::py_str(height()) + ")";
}

// ---- files -------------------------------------------------------------------------------------------

void Page::save(const PageSaveOptions& options) {
  const ValidationMode mode = resolve_validation_mode(options.validation_mode, options.validate, options.where);
  if (_has_no_folder()) {
    // Its folder would be the working directory: a report gives it one.
    throw core::ValueError("Page " + core::py_repr(name()) +
                           " has no folder yet; add it to a report before saving it");
  }
  const std::optional<fs::path> guard = is_placeholder(report_dir_) ? std::nullopt : std::optional(report_dir_);
  io::PageWriter::save(io::PageDocument{.path = path_, .report_dir = guard, .json = json_},
                       io::WriteOptions{.validation_mode = mode,
                                        .allow_download = options.allow_download,
                                        .where = options.where});
  for (const auto& visual : visuals()) {
    if (!visual->is_dirty()) continue;
    visual->save(std::nullopt, PageSaveOptions{.validation_mode = mode,
                                               .allow_download = options.allow_download,
                                               .where = options.where});
  }
  mark_clean();
}

void Page::unsafe(const std::function<void(Json&)>& body, core::source_location where) {
  core::warn(core::DeprecationWarning,
             "unsafe() provides unvalidated access to internal data. Prefer API methods like get_annotation(), "
             "set_annotation(), etc. See documentation for available methods.",
             where);
  _capture_original_state_if_needed();
  try {
    body(json_);
  } catch (...) {
    mark_dirty("unsafe_access");
    throw;
  }
  mark_dirty("unsafe_access");
}

// ---- size and scalar properties ------------------------------------------------------------------

const models::PageDimensions& Page::dimensions() {
  if (!dimensions_model_) {
    Json map = Json::object();
    const Json* width = core::find(json_, "width");
    const Json* height = core::find(json_, "height");
    map["width"] = width != nullptr ? *width : Json(kLayoutWidth);
    map["height"] = height != nullptr ? *height : Json(kLayoutHeight);
    dimensions_model_ = dimensions_from(map);
  }
  return *dimensions_model_;
}

Json Page::width() { return dimensions().get("width"); }
Json Page::height() { return dimensions().get("height"); }

void Page::_update_dimensions(const std::optional<Json>& width, const std::optional<Json>& height) {
  if (width) check_dimension("width", *width);
  if (height) check_dimension("height", *height);
  Json map = Json::object();
  map["width"] = width ? *width : dimensions().get("width");
  map["height"] = height ? *height : dimensions().get("height");
  dimensions_model_ = dimensions_from(map);
  json_["width"] = dimensions_model_->get("width");
  json_["height"] = dimensions_model_->get("height");
  mark_dirty("dimensions");
}

void Page::set_dimension(std::string_view key, const Json& value) {
  // Checked before the undo step, so a refused size leaves none behind.
  check_dimension(key, value);
  _capture_original_state_if_needed();
  _record_change(key, core::get_or_null(json_, key), value);
  if (key == "width") {
    _update_dimensions(value, std::nullopt);
  } else {
    _update_dimensions(std::nullopt, value);
  }
}

void Page::set_width(const Json& value) { set_dimension("width", value); }

void Page::set_as_tooltip_page(std::int64_t width, std::int64_t height) {
  // Both sizes first: a refused one must not leave a half-made tooltip page.
  check_dimension("width", width);
  check_dimension("height", height);
  set_page_type("Tooltip");
  set_width(width);
  set_height(height);
  set_display_option(DisplayOption::ACTUAL_SIZE);
}
void Page::set_height(const Json& value) { set_dimension("height", value); }

Json Page::page_type() const { return core::get_or_null(json_, "type"); }

void Page::set_page_type(const Json& value) {
  if (!value.is_null() && value != Json("Drillthrough") && value != Json("Tooltip")) {
    throw InvalidPagePropertyError("page_type", value, {Json(nullptr), Json("Drillthrough"), Json("Tooltip")});
  }
  _capture_original_state_if_needed();
  _record_change("type", core::get_or_null(json_, "type"), value);
  if (value.is_null()) {
    json_.erase("type");
  } else {
    json_["type"] = value;
  }
  mark_dirty("pageType");
}

bool Page::is_drillthrough() const { return page_type() == Json("Drillthrough"); }
bool Page::is_tooltip() const { return page_type() == Json("Tooltip"); }

DisplayOption Page::display_option() const {
  return member_or_default(json_, "displayOption", DisplayOption::FIT_TO_PAGE);
}

void Page::set_display_option(const DisplayOptionValue& input) {
  const DisplayOption member = member_from_input(input, "display_option");
  set_recorded_key("displayOption", Json(std::string(value(member))), "displayOption");
}

PageVisibility Page::visibility() const {
  return member_or_default(json_, "visibility", PageVisibility::ALWAYS_VISIBLE);
}

void Page::set_visibility(const PageVisibilityValue& input) {
  const PageVisibility member = member_from_input(input, "visibility");
  set_recorded_key("visibility", Json(std::string(value(member))), "visibility");
}

void Page::set_recorded_key(std::string_view key, const Json& new_value, std::string_view dirty_field) {
  _capture_original_state_if_needed();
  _record_change(key, core::get_or_null(json_, key), new_value);
  json_[std::string(key)] = new_value;
  mark_dirty(dirty_field);
}

bool Page::is_hidden() const { return visibility() == PageVisibility::HIDDEN_IN_VIEW_MODE; }

void Page::set_is_hidden(bool hidden) {
  set_visibility(hidden ? PageVisibility::HIDDEN_IN_VIEW_MODE : PageVisibility::ALWAYS_VISIBLE);
}

std::int64_t Page::ordinal() const {
  const Json* stored = core::find(json_, "ordinal");
  if (stored == nullptr || stored->is_null()) return 0;
  return int_of(*stored);
}

std::string Page::vertical_alignment() const {
  const std::string text = truthy_text(json_, "verticalAlignment");
  return text.empty() ? "Middle" : text;
}

std::string Page::horizontal_alignment() const {
  const std::string text = truthy_text(json_, "horizontalAlignment");
  return text.empty() ? "Center" : text;
}

std::span<const core::AttributeDef> Page::attribute_table() const {
#define RAVOK_PAGE_GETTER(expr) [](core::AttributeHost& host) -> core::AttributeValue { \
    auto& page = static_cast<Page&>(host);                                               \
    return Json(expr);                                                                   \
  }
  static const core::AttributeDef table[] = {
      {"name", RAVOK_PAGE_GETTER(page.name())},
      {"display_name", RAVOK_PAGE_GETTER(page.display_name()),
       [](core::AttributeHost& host, const Json& v) { static_cast<Page&>(host).set_display_name(core::config_text(v)); }},
      {"width", RAVOK_PAGE_GETTER(page.width()),
       [](core::AttributeHost& host, const Json& v) { static_cast<Page&>(host).set_width(v); }},
      {"height", RAVOK_PAGE_GETTER(page.height()),
       [](core::AttributeHost& host, const Json& v) { static_cast<Page&>(host).set_height(v); }},
      {"page_type", RAVOK_PAGE_GETTER(page.page_type()),
       [](core::AttributeHost& host, const Json& v) { static_cast<Page&>(host).set_page_type(v); }},
      {"is_drillthrough", RAVOK_PAGE_GETTER(page.is_drillthrough())},
      {"is_tooltip", RAVOK_PAGE_GETTER(page.is_tooltip())},
      {"display_option", RAVOK_PAGE_GETTER(std::string(value(page.display_option()))),
       [](core::AttributeHost& host, const Json& v) { static_cast<Page&>(host).set_display_option(core::config_text(v)); }},
      {"visibility", RAVOK_PAGE_GETTER(std::string(value(page.visibility()))),
       [](core::AttributeHost& host, const Json& v) { static_cast<Page&>(host).set_visibility(core::config_text(v)); }},
      {"is_hidden", RAVOK_PAGE_GETTER(page.is_hidden()),
       [](core::AttributeHost& host, const Json& v) { static_cast<Page&>(host).set_is_hidden(core::py_truthy(v)); }},
      {"ordinal", RAVOK_PAGE_GETTER(page.ordinal())},
      {"vertical_alignment", RAVOK_PAGE_GETTER(page.vertical_alignment())},
      {"horizontal_alignment", RAVOK_PAGE_GETTER(page.horizontal_alignment())},
      {"visual_count", RAVOK_PAGE_GETTER(page.visual_count())},
  };
#undef RAVOK_PAGE_GETTER
  return table;
}

// ---- the history's hooks ---------------------------------------------------------------------------

std::vector<std::shared_ptr<core::DirtyTracker>> Page::_children(core::ChildKind kind) {
  std::vector<std::shared_ptr<core::DirtyTracker>> children;
  if (kind == core::ChildKind::Filter) {
    for (const auto& filter : filters()) children.push_back(filter);
    return children;
  }
  if (kind != core::ChildKind::Visual) return children;
  for (const auto& visual : visuals()) children.push_back(visual);
  return children;
}

bool Page::_history_set_field(std::string_view field, const Json& value) {
  if (field == "width" || field == "height") {
    if (value.is_null()) {
      // The key was absent before the first size change.
      json_.erase(std::string(field));
      _invalidate_dimensions_cache();
      mark_dirty("dimensions");
    } else {
      _update_dimensions(field == "width" ? std::optional(value) : std::nullopt,
                         field == "height" ? std::optional(value) : std::nullopt);
    }
    return true;
  }
  std::string_view dirty_field;
  if (field == "displayName" || field == "displayOption" || field == "visibility") {
    dirty_field = field;
  } else if (field == "type") {
    dirty_field = "pageType";
  } else {
    return false;
  }
  if (value.is_null()) {
    json_.erase(std::string(field));
  } else {
    json_[std::string(field)] = value;
  }
  mark_dirty(dirty_field);
  return true;
}

}  // namespace ravok_object_model
