#include "ravok_object_model/core/tracking/entity.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::core {

std::string_view object_type_value(ObjectType type) noexcept {
  switch (type) {
    case ObjectType::Report: return "report";
    case ObjectType::Theme: return "theme";
    case ObjectType::Page: return "page";
    case ObjectType::Visual: return "visual";
    case ObjectType::Bookmark: return "bookmark";
    case ObjectType::Unknown: break;
  }
  return "unknown";
}

AttributeHost::~AttributeHost() = default;

std::span<const AttributeDef> AttributeHost::attribute_table() const { return {}; }

const AttributeDef* AttributeHost::find_attribute_def(std::string_view name) const {
  for (const auto& def : attribute_table()) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

std::optional<AttributeValue> AttributeHost::get_attribute(std::string_view name) {
  if (const auto* def = find_attribute_def(name)) return def->get(*this);
  return _dynamic_attribute(name);
}

bool AttributeHost::has_attribute(std::string_view name) {
  if (find_attribute_def(name)) return true;
  return _dynamic_attribute(name).has_value();
}

bool AttributeHost::has_settable_attribute(std::string_view name) {
  if (const auto* def = find_attribute_def(name)) return def->set != nullptr;
  return _has_settable_dynamic_attribute(name);
}

void AttributeHost::set_attribute(std::string_view name, const Json& value) {
  if (const auto* def = find_attribute_def(name)) {
    if (def->set == nullptr) {
      throw AttributeError("property '" + std::string(name) + "' of '" + class_name() +
                           "' object has no setter");
    }
    def->set(*this, value);
    return;
  }
  if (!_has_settable_dynamic_attribute(name)) {
    throw AttributeError("'" + class_name() + "' object has no attribute '" + std::string(name) +
                         "'");
  }
  _set_dynamic_attribute(name, value);
}

Json* AttributeHost::_data_document() { return nullptr; }

std::optional<AttributeValue> AttributeHost::_dynamic_attribute(std::string_view) {
  return std::nullopt;
}

bool AttributeHost::_has_settable_dynamic_attribute(std::string_view) { return false; }

void AttributeHost::_set_dynamic_attribute(std::string_view name, const Json&) {
  throw AttributeError("'" + class_name() + "' object has no attribute '" + std::string(name) + "'");
}

}  // namespace ravok_object_model::core
