#include "ravok_object_model/core/components/schema_component.hpp"

#include <algorithm>
#include <utility>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model::core {

namespace {

constexpr std::string_view kDefaultState = "default";

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::string value_type_name(const FormattingValue& value) {
  return std::visit(Overloaded{[](const Json& json) { return py_type_name(json); },
                               [](const Color&) { return std::string("Color"); },
                               [](const LiteralExpression&) { return std::string("LiteralExpression"); },
                               [](const MeasureExpression&) { return std::string("MeasureExpression"); },
                               [](const DynamicText&) { return std::string("DynamicText"); }},
                    value);
}

/// The property's "type", "string" when the key is absent.
std::string property_type(const Json& prop_schema) {
  const Json* type = find(prop_schema, "type");
  if (type == nullptr) return "string";
  return type->is_string() ? type->get<std::string>() : std::string();
}

bool starts_with_underscore(std::string_view name) noexcept { return !name.empty() && name.front() == '_'; }

std::string unquote(const std::string& text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
  return text;
}

Json literal_scalar(const LiteralExpression& literal) {
  if (literal.value.is_string()) return unquote(literal.value.get<std::string>());
  return literal.value;
}

/// A literal node read as a literal, without the reader's type errors for
/// nodes that merely look alike.
std::optional<LiteralExpression> read_literal_node(const Json& node) {
  const Json* literal = find_path(node, {"expr", "Literal"});
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  return LiteralExpression::from_json(node);
}

const char* json_kind(const Json& value) {
  if (value.is_object()) return "map";
  if (value.is_array()) return "list";
  if (value.is_string()) return "text";
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  return "number";
}

[[noreturn]] void refuse_structure(std::string_view where, const Json& found, std::string_view expected) {
  throw TypeError("Cannot write into " + std::string(where) + ": it holds a " + json_kind(found) + ", not a " +
                  std::string(expected));
}

[[noreturn]] void owner_gone(std::string_view container) {
  throw RuntimeError("The owner of the '" + std::string(container) + "' component no longer exists");
}

FormattingValue effective_read(SchemaDrivenVisual& owner, std::string_view container, std::string_view name,
                               const std::string& type, const Json& default_value) {
  if (type == "boolean") return Json(owner._get_effective_bool(container, name, py_truthy(default_value)));
  if (type == "number" || type == "integer") return owner._get_effective_number(container, name, default_value);
  if (type == "string") return owner._get_effective_string(container, name, default_value);
  return owner._get_effective_color(container, name);
}

}  // namespace

// ---- formatting values ------------------------------------------------------------

bool is_null_value(const FormattingValue& value) noexcept {
  const Json* json = std::get_if<Json>(&value);
  return json != nullptr && json->is_null();
}

PropertyValue to_property_value(const FormattingValue& value) {
  return std::visit([](const auto& v) { return PropertyValue(v); }, value);
}

Json formatting_value_json(const FormattingValue& value) {
  return std::visit(Overloaded{[](const Json& json) { return json; }, [](const auto& typed) { return typed.to_json(); }},
                    value);
}

const std::regex& hex_color_re() {
  static const std::regex re("^#[0-9A-Fa-f]{6}$");
  return re;
}

namespace {
bool is_hex_text(const Json& value) {
  return value.is_string() && std::regex_match(value.get_ref<const std::string&>(), hex_color_re());
}
}  // namespace

FormattingValue _coerce_color(const FormattingValue& value, const Json& prop_schema) {
  const Json* type = find(prop_schema, "type");
  const Json* json = std::get_if<Json>(&value);
  if (type != nullptr && *type == "object" && json != nullptr && is_hex_text(*json)) {
    return Color::from_hex(json->get_ref<const std::string&>());
  }
  return value;
}

Json _serialize_entity_value(const FormattingValue& value) {
  const Json* json = std::get_if<Json>(&value);
  if (json == nullptr) return formatting_value_json(value);
  if (is_hex_text(*json)) return Color::from_hex(json->get_ref<const std::string&>()).to_json();
  if (json->is_boolean() || json->is_number() || json->is_string()) return LiteralExpression{*json}.to_json();
  return *json;
}

Json _deserialize_entity_value(const Json& value) {
  if (!value.is_object()) return value;
  if (auto literal = read_literal_node(value)) return literal_scalar(*literal);
  if (const Json* color = find_path(value, {"solid", "color"}); color != nullptr && color->is_object()) {
    if (auto literal = read_literal_node(*color)) return literal_scalar(*literal);
  }
  return value;
}

AttributeError undefined_property_error(std::string_view container, std::string_view name, const Json& properties) {
  Json first = Json::array();
  std::size_t count = 0;
  if (properties.is_object()) {
    for (const auto& [key, _] : properties.items()) {
      if (count++ < 10) first.push_back(key);
    }
  }
  std::string hint = "Available: " + py_literal(first);
  if (count > 10) hint += "...";
  return AttributeError("'" + std::string(container) + "' has no property '" + std::string(name) + "'. " + hint);
}

// ---- owner interface ----------------------------------------------------------------

SchemaDrivenVisual::~SchemaDrivenVisual() = default;

FormattingValue SchemaDrivenVisual::_get_state_property(std::string_view, std::string_view, std::string_view) {
  throw AttributeError("'" + class_name() + "' object has no attribute '_get_state_property'");
}

void SchemaDrivenVisual::_set_state_property(std::string_view, std::string_view, const FormattingValue&,
                                             std::string_view) {
  throw AttributeError("'" + class_name() + "' object has no attribute '_set_state_property'");
}

// ---- common component steps ---------------------------------------------------------

std::optional<AttributeValue> SchemaComponent::_dynamic_attribute(std::string_view name) {
  if (starts_with_underscore(name) || find(_props_schema(), name) == nullptr) return std::nullopt;
  return AttributeValue(formatting_value_json(get_attribute(name)));
}

bool SchemaComponent::_has_settable_dynamic_attribute(std::string_view name) {
  return !starts_with_underscore(name) && find(_props_schema(), name) != nullptr;
}

void SchemaComponent::_set_dynamic_attribute(std::string_view name, const Json& value) { set_attribute(name, value); }

const Json& SchemaComponent::_property_schema(std::string_view name) {
  const Json& properties = _props_schema();
  const Json* prop_schema = find(properties, name);
  if (prop_schema == nullptr) throw undefined_property_error(container_, name, properties);
  return *prop_schema;
}

void SchemaComponent::_validate(std::string_view name, const FormattingValue& value, const Json& prop_schema) const {
  PropertyCheck check = PropertyValidator::validate(to_property_value(value), prop_schema);
  if (!check.valid) {
    throw ValueError(container_ + "." + std::string(name) + ": " + check.error.value_or(""));
  }
}

std::vector<std::string> SchemaComponent::_sorted_names() {
  std::vector<std::string> names;
  for (const auto& [key, _] : _props_schema().items()) names.push_back(key);
  std::sort(names.begin(), names.end());
  return names;
}

Json SchemaComponent::_describe_properties() {
  Json out = Json::object();
  for (const auto& [key, prop_schema] : _props_schema().items()) {
    out[key] = PropertyValidator::format_property_info(prop_schema);
  }
  return out;
}

void SchemaComponent::_set_own_field(std::string_view name, const FormattingValue& value,
                                     std::initializer_list<std::string_view> fields) {
  if (std::find(fields.begin(), fields.end(), name) == fields.end()) {
    throw AttributeError("'" + class_name() + "' object has no attribute '" + std::string(name) + "'");
  }
  if (name == "_schema") {
    _assign_schema(value);
    return;
  }
  if (name == "_visual" || name == "_entity") {
    throw TypeError("'" + std::string(name) + "' of '" + class_name() +
                    "' holds its owner and takes no formatting value (got " + value_type_name(value) + ")");
  }
  const Json* json = std::get_if<Json>(&value);
  if (json == nullptr || !json->is_string()) {
    throw TypeError("'" + std::string(name) + "' must be a str, not " + value_type_name(value));
  }
  _assign_text_field(name, json->get<std::string>());
}

void SchemaComponent::_assign_schema(const FormattingValue& value) {
  const Json* json = std::get_if<Json>(&value);
  if (json != nullptr && json->is_null()) {
    schema_.reset();
  } else if (json != nullptr && json->is_object()) {
    schema_ = std::make_shared<const Json>(*json);
  } else {
    throw TypeError("'_schema' must be a dict or None, not " + value_type_name(value));
  }
}

// ---- visual components ----------------------------------------------------------------

VisualComponentBase::VisualComponentBase(std::weak_ptr<SchemaDrivenVisual> visual,
                                         std::shared_ptr<SchemaDrivenVisual> kept, std::string container_name)
    : visual_(std::move(visual)), kept_(std::move(kept)) {
  container_ = std::move(container_name);
}

SchemaDrivenVisual& VisualComponentBase::_owner() const {
  if (kept_) return *kept_;
  auto owner = visual_.lock();
  if (!owner) owner_gone(container_);
  return *owner;
}

const Json& VisualComponentBase::_props_schema() {
  if (!schema_) schema_ = SchemaLoader::get_container_properties(_owner().visual_type(), container_);
  return *schema_;
}

Json VisualComponentBase::_collect(FormattingValue (*read)(VisualComponentBase&, const std::string&)) {
  Json out = Json::object();
  for (const auto& [key, _] : _props_schema().items()) {
    FormattingValue value = read(*this, key);
    if (!is_null_value(value)) out[key] = formatting_value_json(value);
  }
  return out;
}

SchemaDrivenComponent::SchemaDrivenComponent(Key, std::weak_ptr<SchemaDrivenVisual> visual,
                                             std::shared_ptr<SchemaDrivenVisual> kept, std::string container_name)
    : VisualComponentBase(std::move(visual), std::move(kept), std::move(container_name)) {}

std::shared_ptr<SchemaDrivenComponent> SchemaDrivenComponent::create(std::weak_ptr<SchemaDrivenVisual> visual,
                                                                     std::string container_name) {
  return std::make_shared<SchemaDrivenComponent>(Key{}, std::move(visual), nullptr, std::move(container_name));
}

std::shared_ptr<SchemaDrivenComponent> SchemaDrivenComponent::keeping(std::shared_ptr<SchemaDrivenVisual> visual,
                                                                      std::string container_name) {
  std::weak_ptr<SchemaDrivenVisual> weak = visual;
  return std::make_shared<SchemaDrivenComponent>(Key{}, std::move(weak), std::move(visual),
                                                 std::move(container_name));
}

FormattingValue SchemaDrivenComponent::get_attribute(std::string_view name) {
  const Json& prop_schema = _property_schema(name);
  const std::string type = property_type(prop_schema);
  const Json default_value = PropertyValidator::get_default(prop_schema);
  SchemaDrivenVisual& owner = _owner();
  if (type == "boolean" || type == "number" || type == "integer" || type == "string" || type == "object") {
    return effective_read(owner, container_, name, type, default_value);
  }
  FormattingValue own = owner._get_visual_property(container_, name);
  if (!is_null_value(own)) return own;
  FormattingValue themed = owner._get_theme_property(container_, name);
  if (!is_null_value(themed)) return themed;
  return default_value;
}

void SchemaDrivenComponent::set_attribute(std::string_view name, const FormattingValue& value) {
  if (starts_with_underscore(name)) {
    _set_own_field(name, value, {"_visual", "_container", "_schema"});
    return;
  }
  const Json& prop_schema = _property_schema(name);
  _validate(name, value, prop_schema);
  const FormattingValue coerced = _coerce_color(value, prop_schema);
  SchemaDrivenVisual& owner = _owner();
  const FormattingValue old_value = owner._get_visual_property(container_, name);
  owner._record_change(container_ + "." + std::string(name), old_value, coerced);
  owner._set_property(container_, name, coerced);
}

std::string SchemaDrivenComponent::display_text() const {
  return "<" + container_ + " component for " + _owner().visual_type() + ">";
}

Json SchemaDrivenComponent::to_dict() {
  return _collect([](VisualComponentBase& self, const std::string& name) {
    return self._owner()._get_visual_property(self.container(), name);
  });
}

std::shared_ptr<StatefulSchemaDrivenComponent> SchemaDrivenComponent::state(std::string_view state_name) const {
  const VisualState member = visual_state_from_alias(state_name);
  return StatefulSchemaDrivenComponent::create(visual_, container_, std::string(ravok_object_model::value(member)), kept_);
}

void SchemaDrivenComponent::_assign_text_field(std::string_view, std::string text) { container_ = std::move(text); }

// ---- StatefulSchemaDrivenComponent --------------------------------------------------

StatefulSchemaDrivenComponent::StatefulSchemaDrivenComponent(Key, std::weak_ptr<SchemaDrivenVisual> visual,
                                                             std::shared_ptr<SchemaDrivenVisual> kept,
                                                             std::string container_name, std::string state_id)
    : VisualComponentBase(std::move(visual), std::move(kept), std::move(container_name)),
      state_id_(std::move(state_id)) {}

std::shared_ptr<StatefulSchemaDrivenComponent> StatefulSchemaDrivenComponent::create(
    std::weak_ptr<SchemaDrivenVisual> visual, std::string container_name, std::string state_id,
    std::shared_ptr<SchemaDrivenVisual> kept) {
  return std::make_shared<StatefulSchemaDrivenComponent>(Key{}, std::move(visual), std::move(kept),
                                                         std::move(container_name), std::move(state_id));
}

FormattingValue StatefulSchemaDrivenComponent::get_attribute(std::string_view name) {
  const Json& prop_schema = _property_schema(name);
  SchemaDrivenVisual& owner = _owner();
  FormattingValue stated = owner._get_state_property(container_, name, state_id_);
  if (!is_null_value(stated)) return stated;
  if (state_id_ != kDefaultState) {
    FormattingValue by_default = owner._get_state_property(container_, name, kDefaultState);
    if (!is_null_value(by_default)) return by_default;
  }
  const std::string type = property_type(prop_schema);
  const Json default_value = PropertyValidator::get_default(prop_schema);
  if (type == "boolean" || type == "number" || type == "integer" || type == "string" || type == "object") {
    return effective_read(owner, container_, name, type, default_value);
  }
  return default_value;
}

void StatefulSchemaDrivenComponent::set_attribute(std::string_view name, const FormattingValue& value) {
  if (starts_with_underscore(name)) {
    _set_own_field(name, value, {"_visual", "_container", "_state_id", "_schema"});
    return;
  }
  const Json& prop_schema = _property_schema(name);
  _validate(name, value, prop_schema);
  const FormattingValue coerced = _coerce_color(value, prop_schema);
  SchemaDrivenVisual& owner = _owner();
  const FormattingValue old_value = owner._get_state_property(container_, name, state_id_);
  owner._record_change(container_ + "." + std::string(name) + "@" + state_id_, old_value, coerced);
  owner._set_state_property(container_, name, coerced, state_id_);
}

std::string StatefulSchemaDrivenComponent::display_text() const {
  return "<" + container_ + "[" + state_id_ + "] for " + _owner().visual_type() + ">";
}

Json StatefulSchemaDrivenComponent::to_dict() {
  return _collect([](VisualComponentBase& self, const std::string& name) {
    auto& bound = static_cast<StatefulSchemaDrivenComponent&>(self);
    return bound._owner()._get_state_property(bound.container(), name, bound.state_id());
  });
}

void StatefulSchemaDrivenComponent::_assign_text_field(std::string_view name, std::string text) {
  if (name == "_state_id") {
    state_id_ = std::move(text);
  } else {
    container_ = std::move(text);
  }
}

// ---- entity components --------------------------------------------------------------

EntityComponentBase::EntityComponentBase(std::weak_ptr<DirtyTracker> entity, std::string container_name,
                                         std::string entity_type)
    : entity_(std::move(entity)), entity_type_(std::move(entity_type)) {
  container_ = std::move(container_name);
}

DirtyTracker& EntityComponentBase::_owner() const {
  auto owner = entity_.lock();
  if (!owner) owner_gone(container_);
  return *owner;
}

Json& EntityComponentBase::_entity_json() const {
  DirtyTracker& owner = _owner();
  Json* json = owner._json_document();
  if (json == nullptr) {
    throw RuntimeError("'" + owner.class_name() + "' holds no JSON document for the '" + container_ + "' component");
  }
  return *json;
}

const Json& EntityComponentBase::_props_schema() {
  if (!schema_) schema_ = EntitySchemaLoader::get_container_properties(entity_type_, container_);
  return *schema_;
}

std::string EntityComponentBase::display_text() const {
  return "<" + container_ + " component for " + entity_type_ + ">";
}

void EntityComponentBase::_assign_text_field(std::string_view name, std::string text) {
  if (name == "_entity_type") {
    entity_type_ = std::move(text);
  } else {
    container_ = std::move(text);
  }
}

// ---- EntitySchemaDrivenComponent ----------------------------------------------------

EntitySchemaDrivenComponent::EntitySchemaDrivenComponent(Key, std::weak_ptr<DirtyTracker> entity,
                                                         std::string container_name, std::string entity_type)
    : EntityComponentBase(std::move(entity), std::move(container_name), std::move(entity_type)) {}

std::shared_ptr<EntitySchemaDrivenComponent> EntitySchemaDrivenComponent::create(std::weak_ptr<DirtyTracker> entity,
                                                                                 std::string container_name,
                                                                                 std::string entity_type) {
  return std::make_shared<EntitySchemaDrivenComponent>(Key{}, std::move(entity), std::move(container_name),
                                                       std::move(entity_type));
}

bool EntitySchemaDrivenComponent::_wraps_expressions() const noexcept {
  return !(entity_type_ == "report" && container_ == "settings");
}

// A level of the wrong kind reads as absent: reads never fail on it.
const Json* EntitySchemaDrivenComponent::_find_container_data() const {
  const Json& json = _entity_json();
  if (!_wraps_expressions()) {
    const Json* settings = find(json, "settings");
    return settings != nullptr && settings->is_object() ? settings : nullptr;
  }
  const Json* entries = find_path(json, {"objects", container_});
  if (entries == nullptr || !entries->is_array() || entries->empty()) return nullptr;
  const Json* properties = find(entries->front(), "properties");
  return properties != nullptr && properties->is_object() ? properties : nullptr;
}

Json EntitySchemaDrivenComponent::_get_container_data() const {
  const Json* data = _find_container_data();
  return data != nullptr ? *data : Json::object();
}

void EntitySchemaDrivenComponent::_check_container_structure() const {
  const Json& json = _entity_json();
  if (!json.is_object()) refuse_structure("the " + entity_type_ + " JSON", json, "map");
  if (!_wraps_expressions()) {
    if (const Json* settings = find(json, "settings"); settings != nullptr && !settings->is_object()) {
      refuse_structure("'settings'", *settings, "map");
    }
    return;
  }
  const Json* objects = find(json, "objects");
  if (objects == nullptr) return;
  if (!objects->is_object()) refuse_structure("'objects'", *objects, "map");
  const Json* entries = find(*objects, container_);
  if (entries == nullptr) return;
  if (!entries->is_array()) refuse_structure("'objects." + container_ + "'", *entries, "list");
  if (entries->empty()) return;
  const Json& first = entries->front();
  if (!first.is_object()) refuse_structure("the first entry of '" + container_ + "'", first, "map");
  if (const Json* properties = find(first, "properties"); properties != nullptr && !properties->is_object()) {
    refuse_structure("the properties of '" + container_ + "'", *properties, "map");
  }
}

Json& EntitySchemaDrivenComponent::_ensure_container_structure() {
  _check_container_structure();
  Json& json = _entity_json();
  if (!_wraps_expressions()) return ensure_object(json, "settings");
  Json& objects = ensure_object(json, "objects");
  Json* entries = find(objects, container_);
  if (entries == nullptr) {
    objects[container_] = Json::array({Json{{"properties", Json::object()}}});
    entries = find(objects, container_);
  } else if (entries->empty()) {
    entries->push_back(Json{{"properties", Json::object()}});
  }
  return ensure_object(entries->front(), "properties");
}

FormattingValue EntitySchemaDrivenComponent::get_attribute(std::string_view name) {
  const Json& prop_schema = _property_schema(name);
  const Json* data = _find_container_data();
  const Json* stored = data != nullptr ? find(*data, name) : nullptr;
  if (stored != nullptr && !stored->is_null()) {
    return _wraps_expressions() ? _deserialize_entity_value(*stored) : *stored;
  }
  return PropertyValidator::get_default(prop_schema);
}

void EntitySchemaDrivenComponent::set_attribute(std::string_view name, const FormattingValue& value) {
  if (starts_with_underscore(name)) {
    _set_own_field(name, value, {"_entity", "_container", "_entity_type", "_schema"});
    return;
  }
  const Json& prop_schema = _property_schema(name);
  _validate(name, value, prop_schema);
  const Json new_value = _wraps_expressions() ? _serialize_entity_value(_coerce_color(value, prop_schema))
                                              : formatting_value_json(value);
  _check_container_structure();
  const Json* data = _find_container_data();
  const Json* stored = data != nullptr ? find(*data, name) : nullptr;
  const Json old_value = stored != nullptr ? *stored : Json(nullptr);
  DirtyTracker& owner = _owner();
  owner._record_change(container_ + "." + std::string(name), old_value, new_value);
  _ensure_container_structure()[std::string(name)] = new_value;
  owner.mark_dirty(container_);
}

// ---- DirectSchemaDrivenComponent ----------------------------------------------------

DirectSchemaDrivenComponent::DirectSchemaDrivenComponent(Key, std::weak_ptr<DirtyTracker> entity,
                                                         std::string container_name, std::string entity_type)
    : EntityComponentBase(std::move(entity), std::move(container_name), std::move(entity_type)) {}

std::shared_ptr<DirectSchemaDrivenComponent> DirectSchemaDrivenComponent::create(std::weak_ptr<DirtyTracker> entity,
                                                                                 std::string container_name,
                                                                                 std::string entity_type) {
  return std::make_shared<DirectSchemaDrivenComponent>(Key{}, std::move(entity), std::move(container_name),
                                                       std::move(entity_type));
}

FormattingValue DirectSchemaDrivenComponent::get_attribute(std::string_view name) {
  const Json& prop_schema = _property_schema(name);
  const Json* stored = find(_entity_json(), name);
  if (stored != nullptr && !stored->is_null()) return *stored;
  return PropertyValidator::get_default(prop_schema);
}

void DirectSchemaDrivenComponent::set_attribute(std::string_view name, const FormattingValue& value) {
  if (starts_with_underscore(name)) {
    _set_own_field(name, value, {"_entity", "_container", "_entity_type", "_schema"});
    return;
  }
  const Json& prop_schema = _property_schema(name);
  _validate(name, value, prop_schema);
  Json& json = _entity_json();
  if (!json.is_object()) refuse_structure("the " + entity_type_ + " JSON", json, "map");
  json[std::string(name)] = formatting_value_json(value);
  _owner().mark_dirty(container_);
}

Json DirectSchemaDrivenComponent::to_dict() {
  Json out = Json::object();
  const Json& properties = _props_schema();
  const Json& json = _entity_json();
  for (const auto& [key, _] : properties.items()) {
    if (const Json* stored = find(json, key)) out[key] = *stored;
  }
  return out;
}

// ---- NestedSchemaDrivenComponent ----------------------------------------------------

NestedSchemaDrivenComponent::NestedSchemaDrivenComponent(Key, std::weak_ptr<DirtyTracker> entity,
                                                         std::string container_name, std::string entity_type,
                                                         std::string json_key)
    : EntityComponentBase(std::move(entity), std::move(container_name), std::move(entity_type)),
      json_key_(std::move(json_key)) {}

std::shared_ptr<NestedSchemaDrivenComponent> NestedSchemaDrivenComponent::create(std::weak_ptr<DirtyTracker> entity,
                                                                                 std::string container_name,
                                                                                 std::string entity_type,
                                                                                 std::string json_key) {
  return std::make_shared<NestedSchemaDrivenComponent>(Key{}, std::move(entity), std::move(container_name),
                                                       std::move(entity_type), std::move(json_key));
}

const Json* NestedSchemaDrivenComponent::_find_data() const {
  const Json* data = find(_entity_json(), json_key_);
  return data != nullptr && data->is_object() ? data : nullptr;
}

Json NestedSchemaDrivenComponent::_get_data() const {
  const Json* data = _find_data();
  return data != nullptr ? *data : Json::object();
}

Json& NestedSchemaDrivenComponent::_ensure_data() {
  Json& json = _entity_json();
  if (!json.is_object()) refuse_structure("the " + entity_type_ + " JSON", json, "map");
  if (const Json* data = find(json, json_key_); data != nullptr && !data->is_object()) {
    refuse_structure("'" + json_key_ + "'", *data, "map");
  }
  return ensure_object(json, json_key_);
}

FormattingValue NestedSchemaDrivenComponent::get_attribute(std::string_view name) {
  const Json& prop_schema = _property_schema(name);
  const Json* data = _find_data();
  const Json* stored = data != nullptr ? find(*data, name) : nullptr;
  if (stored != nullptr && !stored->is_null()) return *stored;
  return PropertyValidator::get_default(prop_schema);
}

void NestedSchemaDrivenComponent::set_attribute(std::string_view name, const FormattingValue& value) {
  if (starts_with_underscore(name)) {
    _set_own_field(name, value, {"_entity", "_container", "_entity_type", "_json_key", "_schema"});
    return;
  }
  const Json& prop_schema = _property_schema(name);
  _validate(name, value, prop_schema);
  _ensure_data()[std::string(name)] = formatting_value_json(value);
  _owner().mark_dirty(container_);
}

void NestedSchemaDrivenComponent::_assign_text_field(std::string_view name, std::string text) {
  if (name == "_json_key") {
    json_key_ = std::move(text);
  } else {
    EntityComponentBase::_assign_text_field(name, std::move(text));
  }
}

}  // namespace ravok_object_model::core
