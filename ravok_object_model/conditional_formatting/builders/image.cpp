#include "ravok_object_model/conditional_formatting/builders/image.hpp"

#include <cmath>
#include <utility>

#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::builders::image {

namespace {

std::int64_t whole_number(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) throw core::ValueError("cannot convert float NaN to integer");
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
      throw core::ValueError("cannot convert float infinity to integer");
    }
    return static_cast<std::int64_t>(std::trunc(number));
  }
  if (value.is_string()) return core::parse_int_literal(value.get<std::string>());
  throw core::TypeError("int() argument must be a string or a real number, not '" + core::py_type_name(value) + "'");
}

const std::string* text_member(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  if (it == map.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  return &it->get_ref<const std::string&>();
}

const Json& member(const Json& map, const char* key) {
  static const Json empty = Json::object();
  if (!map.is_object()) return empty;
  auto it = map.find(key);
  return it == map.end() ? empty : *it;
}

}  // namespace

Json _literal(const std::string& value) { return Json{{"expr", literal(value)}}; }

std::set<std::string> _projected_refs(const Visual& visual) {
  std::set<std::string> refs;
  const Json& state = member(member(member(visual._data(), "visual"), "query"), "queryState");
  if (!state.is_object()) return refs;
  for (const auto& [role, entry] : state.items()) {
    const Json& projections = member(entry, "projections");
    if (!projections.is_array()) continue;
    for (const Json& projection : projections) {
      if (const std::string* ref = text_member(projection, "queryRef")) refs.insert(core::to_lower(*ref));
      const Json& measure = member(member(projection, "field"), "Measure");
      const std::string* entity = text_member(member(member(measure, "Expression"), "SourceRef"), "Entity");
      const std::string* property = text_member(measure, "Property");
      if (entity && property) refs.insert(core::to_lower(*entity + "." + *property));
    }
  }
  return refs;
}

ImageBuilder::ImageBuilder(std::shared_ptr<Visual> visual) : visual_(std::move(visual)) {}

ImageBuilder& ImageBuilder::field(const FieldInput& field) {
  const auto* info = std::get_if<model::FieldInfo>(&field);
  info_ = info ? std::optional<model::FieldInfo>(*info) : std::nullopt;
  Field coerced = to_field(field);
  if (!coerced.kind) coerced.kind = Json(1);
  field_ = std::move(coerced);
  return *this;
}

ImageBuilder& ImageBuilder::size(const Json& pixels) {
  size_ = whole_number(pixels);
  return *this;
}

ImageBuilder& ImageBuilder::position(const std::string& value) {
  position_ = value;
  return *this;
}

ImageBuilder& ImageBuilder::height(const Json& pixels) {
  height_ = whole_number(pixels);
  return *this;
}

ImageBuilder& ImageBuilder::width(const Json& pixels) {
  width_ = whole_number(pixels);
  return *this;
}

std::shared_ptr<Visual> ImageBuilder::apply() {
  const std::string type = visual_->visual_type();
  if (CARD_TYPES.contains(type)) return _apply_to_card();
  if (GRID_TYPES.contains(type)) return _apply_to_grid();
  std::set<std::string> all(CARD_TYPES.begin(), CARD_TYPES.end());
  all.insert(GRID_TYPES.begin(), GRID_TYPES.end());
  std::string listed;
  for (const std::string& name : all) listed += (listed.empty() ? "" : ", ") + name;
  throw core::ValueError("'" + type + "' has no image placement. Images are placed on " + listed + ".");
}

std::shared_ptr<Visual> ImageBuilder::_apply_to_card() {
  if (!field_) throw core::ValueError("Field is required. Use .field() first.");
  _require_image_measure();
  visual_->set_property("image.default.show", Json(true));
  if (size_) visual_->set_property("image.default.size", Json(*size_));
  if (position_) visual_->set_property("image.default.position", Json(*position_));
  Json properties = Json{{"imageType", _literal(core::pbir_encode(IMAGE_TYPE_URL))},
                         {"imageUrl", Json{{"expr", field_->to_dict()}}}};
  const Json entry = _cf_entry(std::move(properties), Json{{"id", "default"}});
  ::ravok_object_model::conditional_formatting::apply::apply_conditional_format(*visual_, "image", entry,
                                                                               {.validate = false});
  return visual_;
}

std::shared_ptr<Visual> ImageBuilder::_apply_to_grid() {
  if (field_) {
    _require_grid_column();
    _require_image_measure();
  }
  if (!height_ && !width_) throw core::ValueError("Set .height() or .width() to size a grid image.");
  if (height_) visual_->set_property("grid.imageHeight", Json(*height_));
  if (width_) visual_->set_property("grid.imageWidth", Json(*width_));
  return visual_;
}

void ImageBuilder::_require_grid_column() const {
  const std::string reference = field_->full_name();
  if (_projected_refs(*visual_).contains(core::to_lower(reference))) return;
  throw core::ValueError("'" + reference + "' is not a column of this " + visual_->visual_type() +
                         ". A grid renders an image from its own column, so bind it first with `ravok fields add "
                         "<visual> -b Values -f \"" +
                         reference + "\" --type Measure`.");
}

void ImageBuilder::_require_image_measure() const {
  if (!info_ || !field_) return;
  const std::string reference = field_->full_name();
  const std::string declared = info_->data_type.value_or("");
  if (!_TEXT_TYPES.contains(core::to_lower(declared))) {
    throw core::ValueError("'" + reference + "' returns " + (declared.empty() ? "no declared type" : declared) +
                           ". An image measure returns text, so declare it with `--data-type String`.");
  }
  if (!info_->data_category) {
    core::warn("Could not verify that '" + reference + "' is categorized " + IMAGE_URL_CATEGORY +
               "; without that category the URL renders as text. Set it with `ravok dax measures update <report> \"" +
               info_->name + "\" --data-category " + IMAGE_URL_CATEGORY + "`.");
    return;
  }
  if (*info_->data_category != IMAGE_URL_CATEGORY) {
    throw core::ValueError("'" + reference + "' is categorized " + *info_->data_category + ", not " +
                           IMAGE_URL_CATEGORY + ", so its URL renders as text.");
  }
}

}  // namespace ravok_object_model::conditional_formatting::builders::image
