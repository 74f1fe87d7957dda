#include "ravok_object_model/visual.hpp"

#include <re2/re2.h>

#include "ravok_object_model/_visual/persistence.hpp"
#include "ravok_object_model/conditional_formatting/proxy.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/loader.hpp"

namespace ravok_object_model {

namespace {

namespace persist = _visual::persistence;

constexpr std::size_t WARNED_IDS_CAP = 10000;

const RE2& valid_id_pattern() {
  static const RE2 re(R"(^[a-zA-Z0-9][a-zA-Z0-9_\-]*$|^[a-f0-9]{16,20}$)");
  return re;
}

std::set<std::string>& warned_visual_ids() {
  static std::set<std::string> names;
  return names;
}

std::string names_list(const std::vector<std::string>& names, std::size_t limit) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size() && i < limit; ++i) {
    if (i > 0) out += ", ";
    out += core::py_repr(names[i]);
  }
  out += "]";
  if (names.size() > limit) out += "...";
  return out;
}

}  // namespace

VisualReportContext::~VisualReportContext() = default;
VisualPageContext::~VisualPageContext() = default;

void _reset_warned_visual_names_for_testing() { warned_visual_ids().clear(); }

void validate_visual_name(const Json& name, bool strict, core::source_location where) {
  if (!name.is_string()) throw core::TypeError("Visual name must be str, got " + core::py_type_name(name));
  const std::string text = name.get<std::string>();
  if (RE2::FullMatch(text, valid_id_pattern())) return;
  std::string message =
      "Visual name '" + text + "' contains spaces or special characters. Use alphanumeric, hyphens, and underscores only.";
  if (strict) throw core::ValueError(message);
  auto& warned = warned_visual_ids();
  if (warned.count(text) > 0 || warned.size() >= WARNED_IDS_CAP) return;
  warned.insert(text);
  core::warn(core::UserWarning, std::move(message), where);
}

Visual::Visual(Key, std::string name, std::string visual_type, core::source_location where)
    : name_(std::move(name)), visual_type_(std::move(visual_type)) {
  validate_visual_name(Json(name_), false, where);
  data_ = Json::object();
  data_["name"] = name_;
  data_["visual"] = Json::object();
  data_["visual"]["visualType"] = visual_type_;
}

std::shared_ptr<Visual> Visual::create(const std::string& name, const std::string& visual_type,
                                       core::source_location where) {
  return std::make_shared<Visual>(Key{}, name, visual_type, where);
}

std::shared_ptr<Visual> Visual::from_loaded(const io::LoadedVisual& loaded, core::source_location where) {
  return persist::from_loaded(loaded, where);
}

void Visual::_set_theme_layers(std::optional<Json> wildcard, std::optional<Json> visual_type) {
  theme_wildcard_ = std::move(wildcard);
  theme_visualtype_ = std::move(visual_type);
}

VisualPageContext* Visual::_page_context() const {
  return dynamic_cast<VisualPageContext*>(parent().get());
}

std::shared_ptr<core::SchemaDrivenComponent> Visual::get_component(std::string_view name) {
  if (!name.empty() && name.front() == '_') {
    throw core::AttributeError("'" + class_name() + "' object has no attribute '" + std::string(name) + "'");
  }
  if (auto it = dynamic_components_.find(name); it != dynamic_components_.end()) return it->second;
  if (core::SchemaLoader::has_container(visual_type_, name)) {
    std::shared_ptr<Visual> self = std::static_pointer_cast<Visual>(shared_from_this());
    auto component = core::SchemaDrivenComponent::create(
        std::weak_ptr<core::SchemaDrivenVisual>(std::static_pointer_cast<core::SchemaDrivenVisual>(self)),
        std::string(name));
    dynamic_components_.emplace(std::string(name), component);
    return component;
  }
  throw core::AttributeError("Component '" + std::string(name) + "' not available for visual type '" +
                             visual_type_ + "'. Available: " +
                             names_list(core::SchemaLoader::list_containers(visual_type_), 10));
}

std::span<const core::AttributeDef> Visual::attribute_table() const {
  static const core::AttributeDef table[] = {
      {"name", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).name());
       }},
      {"visual_type", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).visual_type());
       }},
      {"path", [](core::AttributeHost& host) -> core::AttributeValue {
         const auto& path = static_cast<Visual&>(host).path();
         return path ? Json(path->string()) : Json(nullptr);
       }},
#define RAVOK_VISUAL_ROW(name, getter, setter)                                                              \
  {name, [](core::AttributeHost& host) -> core::AttributeValue { return static_cast<Visual&>(host).getter(); }, \
   [](core::AttributeHost& host, const Json& value) { static_cast<Visual&>(host).setter(value); }}
      RAVOK_VISUAL_ROW("x", x, set_x),
      RAVOK_VISUAL_ROW("y", y, set_y),
      RAVOK_VISUAL_ROW("width", width, set_width),
      RAVOK_VISUAL_ROW("height", height, set_height),
      RAVOK_VISUAL_ROW("z", z, set_z),
      RAVOK_VISUAL_ROW("tab_order", tab_order, set_tab_order),
      {"is_hidden", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).is_hidden());
       },
       [](core::AttributeHost& host, const Json& value) {
         static_cast<Visual&>(host).set_is_hidden(core::py_truthy(value));
       }},
      {"has_mobile_layout", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).has_mobile_layout());
       }},
      RAVOK_VISUAL_ROW("mobile_x", mobile_x, set_mobile_x),
      RAVOK_VISUAL_ROW("mobile_y", mobile_y, set_mobile_y),
      RAVOK_VISUAL_ROW("mobile_width", mobile_width, set_mobile_width),
      RAVOK_VISUAL_ROW("mobile_height", mobile_height, set_mobile_height),
      RAVOK_VISUAL_ROW("mobile_z", mobile_z, set_mobile_z),
      RAVOK_VISUAL_ROW("mobile_tab_order", mobile_tab_order, set_mobile_tab_order),
#undef RAVOK_VISUAL_ROW
// Absent reads as null; a null assigned removes the key.
#define RAVOK_VISUAL_OPTIONAL_ROW(name, getter, setter)                                               \
  {name, [](core::AttributeHost& host) -> core::AttributeValue {                                     \
     return static_cast<Visual&>(host).getter().value_or(Json(nullptr));                             \
   },                                                                                                 \
   [](core::AttributeHost& host, const Json& value) {                                                 \
     static_cast<Visual&>(host).setter(value.is_null() ? std::nullopt : std::optional<Json>(value));  \
   }}
      {"visual_group", [](core::AttributeHost& host) -> core::AttributeValue {
         const Json* group = static_cast<Visual&>(host).visual_group();
         return group != nullptr ? *group : Json(nullptr);
       },
       [](core::AttributeHost& host, const Json& value) {
         static_cast<Visual&>(host).set_visual_group(value.is_null() ? std::nullopt : std::optional<Json>(value));
       }},
      {"is_group", [](core::AttributeHost& host) -> core::AttributeValue {
         return Json(static_cast<Visual&>(host).is_group());
       }},
      {"group_name", [](core::AttributeHost& host) -> core::AttributeValue {
         return static_cast<Visual&>(host).group_name().value_or(Json(nullptr));
       },
       [](core::AttributeHost& host, const Json& value) { static_cast<Visual&>(host).set_group_name(value); }},
      {"group_mode", [](core::AttributeHost& host) -> core::AttributeValue {
         return static_cast<Visual&>(host).group_mode().value_or(Json(nullptr));
       },
       [](core::AttributeHost& host, const Json& value) { static_cast<Visual&>(host).set_group_mode(value); }},
      RAVOK_VISUAL_OPTIONAL_ROW("parent_group_name", parent_group_name, set_parent_group_name),
      RAVOK_VISUAL_OPTIONAL_ROW("how_created", how_created, set_how_created),
#undef RAVOK_VISUAL_OPTIONAL_ROW
  };
  return table;
}

std::optional<core::AttributeValue> Visual::_dynamic_attribute(std::string_view name) {
  if (name.empty() || name.front() == '_') return std::nullopt;
  if (dynamic_components_.find(name) == dynamic_components_.end() &&
      !core::SchemaLoader::has_container(visual_type_, name)) {
    return std::nullopt;
  }
  return core::AttributeValue(std::static_pointer_cast<core::AttributeHost>(get_component(name)));
}

void Visual::_drop_derived_caches() {
  position_model_.reset();
  dynamic_components_.clear();
}

Visual::~Visual() = default;

ConditionalFormattingProxy& Visual::cf() {
  if (!cf_proxy_) cf_proxy_ = std::make_unique<ConditionalFormattingProxy>(*this);
  return *cf_proxy_;
}

void Visual::invalidate_all_caches() {
  _drop_derived_caches();
  theme_wildcard_.reset();
  theme_visualtype_.reset();
}

}  // namespace ravok_object_model
