#include "ravok_object_model/_visual/construction.hpp"

#include "ravok_object_model/_visual/filters.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/geometry.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/data_roles.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::construction {

namespace {

constexpr std::size_t SLUG_LENGTH = 30;
constexpr int MAX_ID_DRAWS = 100;

bool is_measure(const Field& field) {
  if (field.schema && *field.schema == "extension") return true;
  return field.kind && field.kind->is_number() && *field.kind == Json(1);
}

[[noreturn]] void refuse_filters(const std::string& message) { throw core::ValueError(message); }

}  // namespace

// ---- creation ------------------------------------------------------------------------

const core::VisualType& _resolve_visual_type(std::string_view visual_type) {
  if (auto message = core::buildable_visual_type_error(visual_type)) throw core::ValueError(*message);
  const core::VisualType* record = core::get_visual_type(visual_type);
  if (record == nullptr) throw core::ValueError("Unknown visual type: " + std::string(visual_type));
  return *record;
}

std::pair<Json, Json> _resolve_dimensions(std::string_view visual_type, const std::optional<Json>& width,
                                          const std::optional<Json>& height) {
  const core::VisualSize defaults = core::get_visual_defaults(visual_type);
  return {width ? *width : Json(defaults.width), height ? *height : Json(defaults.height)};
}

std::string _title_slug(std::string_view title) {
  const std::string lowered = core::strip(core::to_lower(title));
  std::string kept;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const char32_t cp = core::utf8_next(lowered, pos);
    if (cp == U' ' || cp == U'_' || core::is_alnum(cp)) core::utf8_append(kept, cp);
  }
  std::vector<std::string> words;
  for (auto& piece : core::split(kept, ' ')) {
    if (!piece.empty()) words.push_back(std::move(piece));
  }
  const auto code_points = core::utf8_decode(core::join(words, "-"));
  std::vector<char32_t> slug(code_points.begin(), code_points.begin() + static_cast<std::ptrdiff_t>(
                                                                            std::min(code_points.size(), SLUG_LENGTH)));
  while (!slug.empty() && slug.back() == U'-') slug.pop_back();
  return core::utf8_from_code_points(slug);
}

std::string _generate_visual_name(std::string_view visual_type, const std::optional<std::string>& title,
                                  const std::optional<std::string>& name) {
  if (name) return *name;
  if (title && !title->empty()) {
    const std::string slug = _title_slug(*title);
    if (!slug.empty()) return slug + "-" + std::string(visual_type) + "-" + core::random_hex(3);
  }
  return std::string(visual_type) + "-" + core::random_hex(4);
}

void _initialize_visual_data(Visual& visual, const Json& x, const Json& y, const Json& width, const Json& height) {
  Json& data = visual._data();
  Json position = Json::object();
  position["x"] = x;
  position["y"] = y;
  position["z"] = 0;
  position["width"] = width;
  position["height"] = height;
  position["tabOrder"] = 0;
  data["position"] = std::move(position);
  data["$schema"] = schemas::get_latest_schema_url_for_type("visualContainer");
  Json& body = data["visual"];
  Json query = Json::object();
  query["queryState"] = Json::object();
  body["query"] = std::move(query);
  body["objects"] = Json::object();
  body["drillFilterOtherVisuals"] = true;
}

void _set_title(Visual& visual, const std::optional<std::string>& title) {
  if (!title || title->empty()) return;
  visual._set_property("title", "show", Json(true));
  visual._set_property("title", "text", Json(*title));
  visual._set_property("subTitle", "show", Json(false));
}

std::optional<std::string> _bind_field_group(Visual& visual, std::string_view role, const std::vector<Field>& fields) {
  std::optional<std::string> measure_ref;
  // Only the built-in data-role table counts: a new visual has no report.
  const bool validate = core::has_declared_role_contract(visual.visual_type());
  for (const auto& field : fields) {
    const bool measure = is_measure(field);
    field_binding::BindFieldOptions options;
    options.field_type = measure ? "Measure" : "Column";
    options.validate = validate;
    const ValidationResult result = visual.bind_field(field, role, options);
    if (!result.valid) throw core::ValueError(result.message);
    if (measure && !measure_ref) measure_ref = field.entity + "." + field.property;
  }
  return measure_ref;
}

std::optional<std::string> _bind_fields(Visual& visual, const FieldBindings& fields) {
  std::optional<std::string> first_measure;
  for (const auto& [role, group] : fields) {
    auto group_measure = _bind_field_group(visual, role, group);
    if (group_measure && !first_measure) first_measure = std::move(group_measure);
  }
  return first_measure;
}

std::shared_ptr<Visual> new_(std::string_view visual_type, const NewVisualOptions& options,
                             core::source_location where) {
  const core::VisualType& record = _resolve_visual_type(visual_type);
  const std::string canonical(record.id);
  const auto [width, height] = _resolve_dimensions(canonical, options.width, options.height);
  const std::string name = _generate_visual_name(visual_type, options.title, options.name);
  core::validate_geometry({{"x", options.x}, {"y", options.y}, {"width", width}, {"height", height}});

  auto visual = Visual::create(name, canonical, where);
  _initialize_visual_data(*visual, options.x, options.y, width, height);
  _set_title(*visual, options.title);
  const auto measure = _bind_fields(*visual, options.fields);
  if (measure && !measure->empty()) visual->set_sort(*measure, "Descending");
  return visual;
}

// ---- cloning ---------------------------------------------------------------------------

ClonePageIds::~ClonePageIds() = default;
CloneReportIds::~CloneReportIds() = default;

CloneIdGenerators default_clone_id_generators() { return {&core::generate_visual_id, &core::generate_filter_id}; }

std::vector<Json*> _clone_filter_objects(Json& data) {
  std::vector<Json*> objects;
  Json* config = core::find(data, "filterConfig");
  if (config == nullptr || config->is_null()) return objects;
  if (!config->is_object()) refuse_filters("source visual filterConfig must be an object");
  Json* entries = core::find(*config, "filters");
  if (entries == nullptr || entries->is_null()) return objects;
  if (!entries->is_array()) refuse_filters("source visual filterConfig.filters must be a list");
  for (std::size_t i = 0; i < entries->size(); ++i) {
    Json& entry = (*entries)[i];
    const std::string where = "source visual filterConfig.filters[" + std::to_string(i) + "]";
    if (!entry.is_object()) refuse_filters(where + " must be an object");
    const Json* name = core::find(entry, "name");
    if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>().empty()) {
      refuse_filters(where + ".name must be a non-empty string");
    }
    objects.push_back(&entry);
  }
  return objects;
}

void _add_report_reserved_ids(CloneReportIds& report, std::set<std::string>& reserved_visual_ids,
                              std::set<std::string>& reserved_filter_ids) {
  const Json* document = report._report_document();
  if (document != nullptr && document->is_object()) {
    for (auto& name : report._report_filter_names()) reserved_filter_ids.insert(std::move(name));
  }
  const auto pages = report._report_pages();
  if (!pages) return;
  for (const auto& page : *pages) {
    if (!page) continue;
    for (auto& name : page->_page_filter_names()) reserved_filter_ids.insert(std::move(name));
    for (const auto& other : page->_page_visual_list()) {
      if (!other) continue;
      if (!other->name().empty()) reserved_visual_ids.insert(other->name());
      for (auto& name : filters::filter_names(*other)) reserved_filter_ids.insert(std::move(name));
    }
  }
}

std::pair<std::set<std::string>, std::set<std::string>> _reserved_ids(const Visual& visual,
                                                                      const std::vector<Json*>& cloned_filters) {
  std::set<std::string> visual_ids{visual.name()};
  std::set<std::string> filter_ids;
  for (const Json* entry : cloned_filters) filter_ids.insert((*entry)["name"].get<std::string>());
  if (auto page = visual.parent()) {
    if (auto report = page->parent()) {
      if (auto* ids = dynamic_cast<CloneReportIds*>(report.get())) _add_report_reserved_ids(*ids, visual_ids, filter_ids);
    }
  }
  return {std::move(visual_ids), std::move(filter_ids)};
}

std::string _allocate_unique(const std::function<std::string()>& generator, std::set<std::string>& reserved,
                             const std::string& error_message) {
  for (int attempt = 0; attempt < MAX_ID_DRAWS; ++attempt) {
    std::string candidate = generator();
    if (!candidate.empty() && reserved.insert(candidate).second) return candidate;
  }
  throw core::ValueError(error_message);
}

void _rename_filters(const std::vector<Json*>& cloned_filters, std::set<std::string>& reserved_filter_ids,
                     const std::function<std::string()>& generate_filter_id) {
  for (Json* entry : cloned_filters) {
    (*entry)["name"] = _allocate_unique(generate_filter_id, reserved_filter_ids,
                                        "Unable to generate a unique visual filter ID");
  }
}

std::shared_ptr<Visual> _build_detached_clone(const Visual& visual, Json cloned_data, const std::string& new_name) {
  auto copy = Visual::create(new_name, visual.visual_type());
  copy->_data() = std::move(cloned_data);
  copy->_visual_path().reset();
  const auto& mobile = visual._mobile_data();
  if (mobile && !mobile->is_null() && !mobile->empty()) copy->_mobile_data() = *mobile;
  const auto& source_overrides = visual._visual_overrides();
  if (!source_overrides.empty()) copy->_visual_overrides() = source_overrides;
  return copy;
}

std::shared_ptr<Visual> clone(const Visual& visual, const CloneIdGenerators& generators) {
  Json copy = visual._data();
  const auto cloned_filters = _clone_filter_objects(copy);
  auto [visual_ids, filter_ids] = _reserved_ids(visual, cloned_filters);
  const std::string new_name =
      _allocate_unique(generators.visual_id, visual_ids, "Unable to generate a unique visual ID");
  copy["name"] = new_name;
  _rename_filters(cloned_filters, filter_ids, generators.filter_id);
  return _build_detached_clone(visual, std::move(copy), new_name);
}

}  // namespace ravok_object_model::_visual::construction
