#pragma once
// Property access by name to one formatting container of a visual, a theme
// layer, a page, the report, a filter, a theme or a bookmark. Which
// properties a container has, and of which type, comes from the flattened
// schemas; no container or property is declared in code. Components hold no
// values: every read and write goes to the owner's JSON of the moment.
//
// Owners are held weakly: a component kept after its owner's cache dropped it
// still reaches the same owner, and one kept after the owner itself is gone
// raises RuntimeError instead of touching freed memory. Only a theme layer's
// proxy owner, made for one component, is kept alive by that component.
//
// Each component is also an AttributeHost, so query sets and bulk updates
// reach its properties by name; that generic view hands typed values out in
// their JSON form, while `get_attribute` here keeps them typed.

#include <initializer_list>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/entity.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"

namespace ravok_object_model::core {

// ---- formatting values ------------------------------------------------------------

/// A formatting value: plain JSON (null meaning none), or one of the typed
/// values the stores decode colour, literal, measure and dynamic-text nodes to.
using FormattingValue = std::variant<Json, Color, LiteralExpression, MeasureExpression, DynamicText>;

/// True for a JSON null (a typed value is never null).
bool is_null_value(const FormattingValue& value) noexcept;
/// The value as the property validator sees it.
PropertyValue to_property_value(const FormattingValue& value);
/// The value's JSON form: plain JSON as it is, a typed value through its
/// `to_json`.
Json formatting_value_json(const FormattingValue& value);

/// "#" followed by exactly six hexadecimal digits of either case.
const std::regex& hex_color_re();

/// A "#RRGGBB" text written to a property typed "object" becomes the Color
/// of that hex text; every other value comes back unchanged.
FormattingValue _coerce_color(const FormattingValue& value, const Json& prop_schema);

/// The node a page or report formatting container stores for `value`: a
/// Color's own form, a hex text as a solid colour node, a scalar as a literal
/// node, other typed values in their own JSON form, anything else unchanged.
Json _serialize_entity_value(const FormattingValue& value);
/// The plain value behind a stored node: literal nodes and solid colour
/// literals give their scalar, unquoted; any other value comes back as stored.
Json _deserialize_entity_value(const Json& value);

/// The attribute error for a name the container's property map lacks:
/// "'<container>' has no property '<name>'. Available: [<first ten>]" with
/// "..." after the list when the map holds more than ten names.
AttributeError undefined_property_error(std::string_view container, std::string_view name,
                                        const Json& properties);

// ---- owner interface of the visual components ---------------------------------------

/// What a visual, or a theme layer's proxy, offers to its formatting
/// components. Reads give null when nothing is set. The two state operations
/// are not part of the minimal interface: an owner without them (the theme
/// proxy) keeps the defaults, which raise AttributeError.
///
/// An owner that is also a DirtyTracker adds `using DirtyTracker::_record_change;`
/// so that both forms stay visible.
class SchemaDrivenVisual {
public:
  SchemaDrivenVisual() = default;
  SchemaDrivenVisual(const SchemaDrivenVisual&) = delete;
  SchemaDrivenVisual& operator=(const SchemaDrivenVisual&) = delete;
  virtual ~SchemaDrivenVisual();

  /// The class name shown in messages ("Visual", "_ThemeSchemaProxy").
  virtual std::string class_name() const = 0;

  virtual std::string visual_type() const = 0;
  virtual void _record_change(std::string_view field, const FormattingValue& old_value,
                              const FormattingValue& new_value) = 0;
  virtual bool _get_effective_bool(std::string_view container, std::string_view property_name,
                                   bool default_value) = 0;
  virtual FormattingValue _get_effective_number(std::string_view container, std::string_view property_name,
                                                const Json& default_value) = 0;
  virtual FormattingValue _get_effective_string(std::string_view container, std::string_view property_name,
                                                const Json& default_value) = 0;
  virtual FormattingValue _get_effective_color(std::string_view container, std::string_view property_name) = 0;
  virtual FormattingValue _get_visual_property(std::string_view container, std::string_view property_name) = 0;
  virtual FormattingValue _get_theme_property(std::string_view container, std::string_view property_name) = 0;
  virtual void _set_property(std::string_view container, std::string_view property_name,
                             const FormattingValue& value) = 0;

  /// The value of the property in the entry of `state_id` (null when none).
  virtual FormattingValue _get_state_property(std::string_view container, std::string_view property_name,
                                              std::string_view state_id);
  /// Stores the value in the entry of `state_id`; null removes it.
  virtual void _set_state_property(std::string_view container, std::string_view property_name,
                                   const FormattingValue& value, std::string_view state_id);
};

// ---- common component interface ---------------------------------------------------------

/// What every formatting component offers, the theme's raw containers too.
class SchemaComponent : public AttributeHost {
public:
  /// The property's value. AttributeError for a name the container lacks.
  virtual FormattingValue get_attribute(std::string_view name) = 0;
  /// Writes the property (validated). A name beginning with "_" sets the
  /// component's own field of that name instead.
  virtual void set_attribute(std::string_view name, const FormattingValue& value) = 0;
  /// The container's property names, sorted by character code.
  virtual std::vector<std::string> attribute_names() = 0;
  /// "<container component for owner>" form; loads nothing.
  virtual std::string display_text() const = 0;
  /// Stored values by property name; typed values in their JSON form.
  virtual Json to_dict() = 0;
  /// Property name -> PropertyValidator::format_property_info, in map order.
  virtual Json describe() = 0;
  /// The container name (`_container`).
  virtual const std::string& container() const noexcept = 0;
  /// The container's property map, loaded on first use.
  virtual const Json& _props_schema() = 0;

protected:
  std::optional<AttributeValue> _dynamic_attribute(std::string_view name) override;
  bool _has_settable_dynamic_attribute(std::string_view name) override;
  void _set_dynamic_attribute(std::string_view name, const Json& value) override;

  /// Shared steps of the components.
  const Json& _property_schema(std::string_view name);  // undefined-property error when missing
  void _validate(std::string_view name, const FormattingValue& value, const Json& prop_schema) const;
  std::vector<std::string> _sorted_names();
  Json _describe_properties();
  /// Assigns one of the component's own fields from `value`; `fields` lists
  /// the names the class has.
  void _set_own_field(std::string_view name, const FormattingValue& value,
                      std::initializer_list<std::string_view> fields);
  /// Receives a text field assignment (`_container`, `_state_id`, ...).
  virtual void _assign_text_field(std::string_view name, std::string text) = 0;
  /// Receives `_schema`: null empties the cache, an object replaces it.
  void _assign_schema(const FormattingValue& value);

  std::string container_;
  std::shared_ptr<const Json> schema_;  // null until first needed
};

// ---- visual components -------------------------------------------------------------

class StatefulSchemaDrivenComponent;

/// What the two visual components share: the owner, held weakly or kept
/// alive, and the property map of the owner's visual type.
class VisualComponentBase : public SchemaComponent {
public:
  const std::string& container() const noexcept override { return container_; }
  const Json& _props_schema() override;
  std::vector<std::string> attribute_names() override { return _sorted_names(); }
  Json describe() override { return _describe_properties(); }

  /// The owner; RuntimeError when it no longer exists.
  SchemaDrivenVisual& _owner() const;

protected:
  VisualComponentBase(std::weak_ptr<SchemaDrivenVisual> visual, std::shared_ptr<SchemaDrivenVisual> kept,
                      std::string container_name);
  /// The non-null values that `read` gives for the map's names, in map
  /// order, in their JSON form.
  Json _collect(FormattingValue (*read)(VisualComponentBase&, const std::string&));

  std::weak_ptr<SchemaDrivenVisual> visual_;
  std::shared_ptr<SchemaDrivenVisual> kept_;
};

/// One formatting container of a visual or a theme layer, read with the
/// owner's theme cascade and written with validation, colour coercion and one
/// undo step recorded before the owner stores the value.
class SchemaDrivenComponent final : public VisualComponentBase {
  struct Key {};

public:
  SchemaDrivenComponent(Key, std::weak_ptr<SchemaDrivenVisual> visual, std::shared_ptr<SchemaDrivenVisual> kept,
                        std::string container_name);

  /// A component over an owner that keeps it (the visual).
  static std::shared_ptr<SchemaDrivenComponent> create(std::weak_ptr<SchemaDrivenVisual> visual,
                                                       std::string container_name);
  /// A component that keeps its owner alive (a theme layer's proxy).
  static std::shared_ptr<SchemaDrivenComponent> keeping(std::shared_ptr<SchemaDrivenVisual> visual,
                                                        std::string container_name);

  std::string class_name() const override { return "SchemaDrivenComponent"; }

  FormattingValue get_attribute(std::string_view name) override;
  void set_attribute(std::string_view name, const FormattingValue& value) override;
  std::string display_text() const override;
  Json to_dict() override;

  /// A new component bound to one interaction state ("hover" or
  /// "interaction:hover"); ValueError for an unknown state.
  std::shared_ptr<StatefulSchemaDrivenComponent> state(std::string_view state_name) const;

protected:
  void _assign_text_field(std::string_view name, std::string text) override;
};

/// One container of a visual bound to one interaction state: reads fall back
/// from the state to the default state and then to the plain value; writes go
/// to the state's entry only. Made anew by every `state` call.
class StatefulSchemaDrivenComponent final : public VisualComponentBase {
  struct Key {};

public:
  StatefulSchemaDrivenComponent(Key, std::weak_ptr<SchemaDrivenVisual> visual,
                                std::shared_ptr<SchemaDrivenVisual> kept, std::string container_name,
                                std::string state_id);

  /// `state_id` must already be a full state id ("interaction:hover").
  static std::shared_ptr<StatefulSchemaDrivenComponent> create(std::weak_ptr<SchemaDrivenVisual> visual,
                                                               std::string container_name, std::string state_id,
                                                               std::shared_ptr<SchemaDrivenVisual> kept = {});

  std::string class_name() const override { return "StatefulSchemaDrivenComponent"; }
  const std::string& state_id() const noexcept { return state_id_; }

  FormattingValue get_attribute(std::string_view name) override;
  void set_attribute(std::string_view name, const FormattingValue& value) override;
  std::string display_text() const override;
  Json to_dict() override;

protected:
  void _assign_text_field(std::string_view name, std::string text) override;

private:
  std::string state_id_;
};

// ---- entity components ---------------------------------------------------------------

/// Base of the components over an entity's own JSON (`_json_document`).
class EntityComponentBase : public SchemaComponent {
public:
  const std::string& container() const noexcept override { return container_; }
  const std::string& entity_type() const noexcept { return entity_type_; }
  const Json& _props_schema() override;
  std::vector<std::string> attribute_names() override { return _sorted_names(); }
  std::string display_text() const override;
  Json describe() override { return _describe_properties(); }

  /// The owning entity; RuntimeError when it no longer exists.
  DirtyTracker& _owner() const;
  /// The entity's JSON map; RuntimeError when the entity offers none.
  Json& _entity_json() const;

protected:
  EntityComponentBase(std::weak_ptr<DirtyTracker> entity, std::string container_name, std::string entity_type);
  void _assign_text_field(std::string_view name, std::string text) override;

  std::weak_ptr<DirtyTracker> entity_;
  std::string entity_type_;
};

/// A formatting container of a page, or "settings", "section" and
/// "outspacePane" of the report. Values under "objects" are wrapped into
/// expression nodes on writing and unwrapped on reading; the report's
/// "settings" hold plain JSON. A write records one undo step and marks the
/// entity dirty with the container name.
class EntitySchemaDrivenComponent final : public EntityComponentBase {
  struct Key {};

public:
  EntitySchemaDrivenComponent(Key, std::weak_ptr<DirtyTracker> entity, std::string container_name,
                              std::string entity_type);
  static std::shared_ptr<EntitySchemaDrivenComponent> create(std::weak_ptr<DirtyTracker> entity,
                                                             std::string container_name, std::string entity_type);

  std::string class_name() const override { return "EntitySchemaDrivenComponent"; }

  /// False only for the report's "settings".
  bool _wraps_expressions() const noexcept;
  /// A copy of the container's values map, or an empty map; changes nothing.
  Json _get_container_data() const;
  /// The container's values map inside the entity's JSON, created as needed.
  /// TypeError, before anything changes, when a level holds the wrong kind.
  Json& _ensure_container_structure();

  FormattingValue get_attribute(std::string_view name) override;
  void set_attribute(std::string_view name, const FormattingValue& value) override;
  Json to_dict() override { return _get_container_data(); }

private:
  const Json* _find_container_data() const;
  void _check_container_structure() const;
};

/// Properties that are members of the entity's JSON map itself (a filter's
/// shell, a theme's colours). Values are stored as given; a write marks the
/// entity dirty with the container name and records no undo step.
class DirectSchemaDrivenComponent final : public EntityComponentBase {
  struct Key {};

public:
  DirectSchemaDrivenComponent(Key, std::weak_ptr<DirtyTracker> entity, std::string container_name,
                              std::string entity_type);
  static std::shared_ptr<DirectSchemaDrivenComponent> create(std::weak_ptr<DirtyTracker> entity,
                                                             std::string container_name, std::string entity_type);

  std::string class_name() const override { return "DirectSchemaDrivenComponent"; }

  FormattingValue get_attribute(std::string_view name) override;
  void set_attribute(std::string_view name, const FormattingValue& value) override;
  Json to_dict() override;
};

/// Properties that are members of one map under a fixed key of the entity's
/// JSON (a bookmark's "options"). Reading never creates that map.
class NestedSchemaDrivenComponent final : public EntityComponentBase {
  struct Key {};

public:
  NestedSchemaDrivenComponent(Key, std::weak_ptr<DirtyTracker> entity, std::string container_name,
                              std::string entity_type, std::string json_key);
  static std::shared_ptr<NestedSchemaDrivenComponent> create(std::weak_ptr<DirtyTracker> entity,
                                                             std::string container_name, std::string entity_type,
                                                             std::string json_key);

  std::string class_name() const override { return "NestedSchemaDrivenComponent"; }
  const std::string& json_key() const noexcept { return json_key_; }

  /// A copy of the nested map, or an empty map when it is absent (or is no
  /// map); changes nothing.
  Json _get_data() const;
  /// The nested map, stored empty when absent. TypeError when the member
  /// holds something other than a map.
  Json& _ensure_data();

  FormattingValue get_attribute(std::string_view name) override;
  void set_attribute(std::string_view name, const FormattingValue& value) override;
  Json to_dict() override { return _get_data(); }

protected:
  void _assign_text_field(std::string_view name, std::string text) override;

private:
  const Json* _find_data() const;
  std::string json_key_;
};

}  // namespace ravok_object_model::core
