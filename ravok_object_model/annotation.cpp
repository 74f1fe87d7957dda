#include "ravok_object_model/annotation.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/validation.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReprValueLength = 30;

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::optional<std::string> optional_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.is_string() ? value.get<std::string>() : value.dump();
}

Json literal_expression(const std::string& text) {
  Json literal = Json::object();
  literal["Value"] = core::pbir_encode(text);
  Json wrapper = Json::object();
  wrapper["Literal"] = std::move(literal);
  Json expr = Json::object();
  expr["expr"] = std::move(wrapper);
  return expr;
}

const Json& member_or_empty(const Json& data, std::string_view key) {
  static const Json empty = Json::object();
  const Json* value = data.is_object() ? core::find(data, key) : nullptr;
  return value != nullptr && value->is_object() ? *value : empty;
}

bool non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

// ---- Annotation --------------------------------------------------------------------

Annotation::Annotation(Json name, Json value, const AnnotationFields& fields)
    : model_(models::Annotation::validate(Json{{"name", std::move(name)},
                                               {"value", std::move(value)},
                                               {"author", optional_json(fields.author)},
                                               {"category", optional_json(fields.category)},
                                               {"timestamp", optional_json(fields.timestamp)}})) {}

std::string Annotation::name() const { return optional_text(model_.get("name")).value_or(""); }
std::string Annotation::value() const { return optional_text(model_.get("value")).value_or(""); }
std::optional<std::string> Annotation::author() const { return optional_text(model_.get("author")); }
std::optional<std::string> Annotation::category() const { return optional_text(model_.get("category")); }
std::optional<std::string> Annotation::timestamp() const { return optional_text(model_.get("timestamp")); }
void Annotation::set_name(std::string value) { model_.set("name", std::move(value)); }
void Annotation::set_value(std::string value) { model_.set("value", std::move(value)); }
void Annotation::set_author(std::optional<std::string> value) { model_.set("author", optional_json(value)); }
void Annotation::set_category(std::optional<std::string> value) { model_.set("category", optional_json(value)); }
void Annotation::set_timestamp(std::optional<std::string> value) { model_.set("timestamp", optional_json(value)); }

Json Annotation::to_simple_dict() const {
  Json out = Json::object();
  out["name"] = model_.get("name");
  out["value"] = model_.get("value");
  return out;
}

Json Annotation::to_visual_dict() const {
  Json properties = Json::object();
  if (const std::string text = value(); !text.empty()) properties["text"] = literal_expression(text);
  if (const auto text = author(); non_empty(text)) properties["author"] = literal_expression(*text);
  if (const auto text = timestamp(); non_empty(text)) properties["timestamp"] = literal_expression(*text);
  if (const auto text = category(); non_empty(text)) properties["category"] = literal_expression(*text);
  Json out = Json::object();
  out["properties"] = std::move(properties);
  return out;
}

Annotation Annotation::from_simple_dict(const Json& data) {
  try {
    return Annotation(models::Annotation::validate(data));
  } catch (const core::RecordValidationError&) {
    const Json* name = data.is_object() ? core::find(data, "name") : nullptr;
    const Json* value = data.is_object() ? core::find(data, "value") : nullptr;
    return Annotation(name != nullptr ? *name : Json(""), value != nullptr ? *value : Json(""));
  }
}

std::optional<std::string> extract_literal(const Json& prop) {
  const Json& expr = member_or_empty(prop, "expr");
  const Json& literal = member_or_empty(expr, "Literal");
  const Json* stored = core::find(literal, "Value");
  std::string text;
  if (stored != nullptr && !stored->is_null()) text = stored->is_string() ? stored->get<std::string>()
                                                                          : core::literal_text_form(*stored);
  if (text == "'") return std::string();
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return core::pbir_decode(text);
  if (text.empty()) return std::nullopt;
  return text;
}

Annotation Annotation::from_visual_dict(const Json& data, const std::string& name) {
  const Json& properties = member_or_empty(data, "properties");
  const auto text = extract_literal(member_or_empty(properties, "text"));
  const auto author = extract_literal(member_or_empty(properties, "author"));
  const auto category = extract_literal(member_or_empty(properties, "category"));
  const auto timestamp = extract_literal(member_or_empty(properties, "timestamp"));
  return Annotation(name, text.value_or(""), {.author = author, .category = category, .timestamp = timestamp});
}

std::string local_iso_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm local{};
  localtime_r(&seconds, &local);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (micros > 0) text += fmt::format(".{:06}", micros);
  return text;
}

Annotation Annotation::create(const std::string& name, const std::string& value,
                              const std::optional<std::string>& author, const std::optional<std::string>& category,
                              bool include_timestamp) {
  std::optional<std::string> timestamp;
  if (include_timestamp) timestamp = local_iso_timestamp();
  return Annotation(name, value, {.author = author, .category = category, .timestamp = timestamp});
}

std::string Annotation::repr() const {
  const std::string text = value();
  const std::vector<char32_t> points = core::utf8_decode(text);
  if (points.size() <= kReprValueLength) return "Annotation('" + name() + "', '" + text + "')";
  const std::vector<char32_t> head(points.begin(), points.begin() + kReprValueLength);
  return "Annotation('" + name() + "', '" + core::utf8_from_code_points(head) + "...')";
}

std::string Annotation::str() const { return name() + ": " + value(); }

// ---- AnnotationCollection ---------------------------------------------------------------

AnnotationCollection::AnnotationCollection(Json& parent_json, fs::path parent_path, bool is_visual)
    : parent_json_(parent_json), path_(std::move(parent_path)), is_visual_(is_visual) {}

Json AnnotationCollection::_get_annotations_list() const {
  if (is_visual_) {
    const Json& objects = member_or_empty(member_or_empty(parent_json_, "visual"), "objects");
    const Json* stored = core::find(objects, "annotations");
    return stored != nullptr && stored->is_array() ? *stored : Json::array();
  }
  const Json* stored = parent_json_.is_object() ? core::find(parent_json_, "annotations") : nullptr;
  return stored != nullptr && stored->is_array() ? *stored : Json::array();
}

void AnnotationCollection::_set_annotations_list(const Json& annotations) {
  Json* holder = &parent_json_;
  if (is_visual_) holder = &core::ensure_object(core::ensure_object(parent_json_, "visual"), "objects");
  if (annotations.empty()) {
    if (holder->is_object()) holder->erase("annotations");
  } else {
    (*holder)["annotations"] = annotations;
  }
}

std::vector<Annotation> AnnotationCollection::all() const {
  std::vector<Annotation> out;
  const Json entries = _get_annotations_list();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (is_visual_) {
      out.push_back(Annotation::from_visual_dict(entries[index], "annotation_" + std::to_string(index)));
    } else {
      out.push_back(Annotation::from_simple_dict(entries[index]));
    }
  }
  return out;
}

std::optional<Annotation> AnnotationCollection::get(std::string_view name) const {
  for (Annotation& annotation : all()) {
    if (annotation.name() == name) return annotation;
  }
  return std::nullopt;
}

namespace {

bool entry_named(const Json& entry, std::string_view name) {
  const Json* stored = entry.is_object() ? core::find(entry, "name") : nullptr;
  return stored != nullptr && stored->is_string() && stored->get<std::string>() == name;
}

Json entries_without(const Json& entries, std::string_view name) {
  Json kept = Json::array();
  for (const Json& entry : entries) {
    if (!entry_named(entry, name)) kept.push_back(entry);
  }
  return kept;
}

}  // namespace

void AnnotationCollection::add(const Annotation& annotation) {
  Json entries = _get_annotations_list();
  if (is_visual_) {
    entries.push_back(annotation.to_visual_dict());
  } else {
    entries = entries_without(entries, annotation.name());
    entries.push_back(annotation.to_simple_dict());
  }
  _set_annotations_list(entries);
}

bool AnnotationCollection::remove(std::string_view name) {
  if (is_visual_) return false;
  const Json entries = _get_annotations_list();
  Json kept = entries_without(entries, name);
  if (kept.size() == entries.size()) return false;
  _set_annotations_list(kept);
  return true;
}

void AnnotationCollection::clear() { _set_annotations_list(Json::array()); }

std::size_t AnnotationCollection::size() const { return _get_annotations_list().size(); }

void AnnotationCollection::save(const AnnotationSaveOptions& options) {
  const ValidationMode mode = resolve_validation_mode(options.validation_mode, options.validate, options.where);
  if (mode != ValidationMode::DISABLED) {
    const std::string file_name = path_.filename().string();
    std::vector<std::string> errors;
    if (file_name == "report.json") {
      errors = validate_report(parent_json_);
    } else if (file_name == "page.json") {
      errors = validate_page(parent_json_);
    } else if (file_name == "visual.json") {
      errors = validate_visual(parent_json_);
    }
    if (!errors.empty()) {
      if (mode == ValidationMode::STRICT) throw SchemaValidationError(file_name, errors);
      std::string listed;
      for (const std::string& error : errors) listed += (listed.empty() ? "" : ", ") + core::py_repr(error);
      core::warn(ValidationWarning, file_name + " validation errors (saved anyway): [" + listed + "]", options.where);
    }
  }
  core::atomic_write_json(path_, parent_json_);
}

// ---- the simple annotation arrays -----------------------------------------------------------

namespace {

bool annotation_named(const Json& entry, std::string_view name) {
  if (!entry.is_object()) return false;
  const Json* value = core::find(entry, "name");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == name;
}

const Json* annotation_array(const Json& document) {
  const Json* annotations = core::find(document, "annotations");
  return annotations != nullptr && annotations->is_array() ? annotations : nullptr;
}

}  // namespace

std::optional<std::string> annotation_value(const Json& document, std::string_view name) {
  const Json* annotations = annotation_array(document);
  if (annotations == nullptr) return std::nullopt;
  for (const Json& entry : *annotations) {
    if (!annotation_named(entry, name)) continue;
    const Json* value = core::find(entry, "value");
    if (value == nullptr || value->is_null()) return std::nullopt;
    return value->is_string() ? value->get<std::string>() : core::py_str(*value);
  }
  return std::nullopt;
}

std::vector<std::string> bpa_ignore_ids(const Json& document) {
  const Json* annotations = annotation_array(document);
  if (annotations == nullptr) return {};
  for (const Json& entry : *annotations) {
    if (!annotation_named(entry, "bpa-ignore")) continue;
    const Json* value = core::find(entry, "value");
    if (value != nullptr && !value->is_string()) continue;
    const std::string text = value != nullptr ? value->get<std::string>() : std::string();
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t comma = std::min(text.find(',', start), text.size());
      std::string piece = core::strip(std::string_view(text).substr(start, comma - start));
      if (!piece.empty()) ids.push_back(std::move(piece));
      start = comma + 1;
    }
    return ids;
  }
  return {};
}

std::string join_bpa_ignore_ids(const std::vector<std::string>& ids) { return core::join(ids, ", "); }

void rewrite_annotations(core::DirtyTracker& owner, Json& document, std::string_view name, const Json* value) {
  owner._capture_original_state_if_needed();
  auto record = owner._record_list_change(std::string(core::history::HistoryFields::ANNOTATIONS), [&document] {
    const Json* stored = annotation_array(document);
    return stored != nullptr ? *stored : Json::array();
  });
  Json kept = Json::array();
  if (const Json* stored = annotation_array(document)) {
    for (const Json& entry : *stored) {
      if (!annotation_named(entry, name)) kept.push_back(entry);
    }
  }
  if (value != nullptr) kept.push_back(Json{{"name", std::string(name)}, {"value", *value}});
  document["annotations"] = std::move(kept);
  record();
  owner.mark_dirty("annotations");
}

}  // namespace ravok_object_model
