#pragma once
// One layer of a theme's "visualStyles": the formatting every visual gets
// (the wildcard layer "*") or the formatting of one visual type. The layer is
// a view over the theme's JSON document, which it shares with the theme and
// edits in place; it keeps no copy of any value, so any number of layers over
// one document see each other's writes at once.
//
// Stored shape: "visualStyles" > visual type > "*" > container > [entries].
// An entry without "$id" is the container's flat entry (the default look);
// an entry with a text "$id" belongs to that state ("hover"). Values are
// written in theme form (plain numbers, booleans and texts, a hex colour as
// {"solid": {"color": hex}}) and read in theme form and in the expression
// form of visual files alike.
//
// Writes report to the theme that owns the document, held weakly: one undo
// record per changed value, labelled "<type>.<container>.<property>" (plus
// "@<state>"), taken before the document changes, then a dirty mark of
// "visualStyles". A layer without a live theme edits the document silently.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/entity.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"

namespace ravok_object_model {

using core::FormattingValue;

/// Alternative container names and the container each stands for, in table
/// order (15 rows). A name that is no key stands for itself.
const std::vector<std::pair<std::string, std::string>>& container_aliases();
/// The container `name` stands for.
std::string_view resolve_container_alias(std::string_view name);

/// The visual types whose flattened schemas describe a container of the
/// wildcard layer, tried in this order before every other type.
const std::vector<std::string>& wildcard_schema_visual_type_preferences();

/// True when the whole text is "#", six hexadecimal digits of either case and
/// optionally two more (an alpha pair).
bool matches_hex_color_pattern(std::string_view text) noexcept;

/// The visual types that have a flattened schema, read once per process.
const std::vector<std::string>& _get_available_visual_types_cached();
/// Forgets that list, so a test can point the schema loader elsewhere.
void _reset_available_visual_types_cache_for_testing();

class ThemeVisualFormatting final : public core::AttributeHost {
public:
  /// `theme_json` is the theme's document itself (never copied); `parent`
  /// is the theme that records changes, empty for a detached layer.
  ThemeVisualFormatting(std::shared_ptr<Json> theme_json, std::string visual_type,
                        std::weak_ptr<core::DirtyTracker> parent = {});
  static std::shared_ptr<ThemeVisualFormatting> create(std::shared_ptr<Json> theme_json, std::string visual_type,
                                                       std::weak_ptr<core::DirtyTracker> parent = {});

  std::string class_name() const override { return "ThemeVisualFormatting"; }
  const std::shared_ptr<Json>& theme_json() const noexcept { return theme_json_; }
  const std::string& visual_type() const noexcept { return visual_type_; }
  /// The owning theme, or nullptr for a detached layer (or a theme gone).
  std::shared_ptr<core::DirtyTracker> parent() const { return parent_.lock(); }

  // ---- layer and entries -------------------------------------------------

  /// The stored layer, with "visualStyles", the visual type's object and its
  /// "*" member created or replaced where missing or malformed, and the
  /// older array form folded into an object (a later element's container
  /// wins). TypeError when the theme document itself is not an object.
  Json& _ensure_visualstyles_layer();
  /// A copy of the layer as the stored document gives it; changes nothing.
  Json _get_layer() const;
  /// The stored entry of the container: the flat entry (no state) or the
  /// entry whose "$id" equals `state`. Without `create`, nullptr when there
  /// is none and the document is left as it is; with `create`, the layer is
  /// ensured and a missing entry made (a flat entry at the front, a state
  /// entry at the end). The pointer is valid until the document changes.
  Json* _find_entry(std::string_view container, std::optional<std::string_view> state = std::nullopt,
                    bool create = false);
  /// Removes "properties" from the entry, moving the members the entry does
  /// not already have to its top level in theme form.
  static void _migrate_legacy_entry(Json& entry);
  /// Drops the container's elements that are not objects or hold nothing but
  /// "$id", and the container itself when none is left.
  void _prune_container(std::string_view container);
  /// The property names set over all entries of the container, first seen
  /// first; "$id" and "properties" are never listed, legacy names are.
  std::vector<std::string> _list_set_properties(std::string_view container) const;

  /// A typed value in theme form; null for none.
  static Json _serialize_value(const FormattingValue& value);
  /// A stored value (theme or expression form) as a typed value. TypeError
  /// for a "solid" member that is not an object; a literal the expression
  /// reader refuses raises its error.
  static FormattingValue _parse_theme_value(const Json& theme_prop);

  // ---- property reads and writes ------------------------------------------

  /// The value of the property in the flat entry, or in the state's entry
  /// only when a state is given; null when unset.
  FormattingValue _get_visual_property(std::string_view container, std::string_view property_name,
                                       std::optional<std::string_view> state = std::nullopt) const;
  /// The flat entry's value by truth value, or `default_value` when unset.
  bool _get_effective_bool(std::string_view container, std::string_view property_name, bool default_value) const;
  /// The flat entry's value as a float, or `default_value` unchanged when
  /// unset. ValueError for a text that is no number, TypeError for a value
  /// of another kind.
  FormattingValue _get_effective_number(std::string_view container, std::string_view property_name,
                                        const Json& default_value) const;
  /// The flat entry's value as text (True/False for booleans), or
  /// `default_value` unchanged when unset.
  FormattingValue _get_effective_string(std::string_view container, std::string_view property_name,
                                        const Json& default_value) const;
  /// The flat entry's value when it is a colour, else null.
  FormattingValue _get_effective_color(std::string_view container, std::string_view property_name) const;
  /// The flat entry's value under the container an alias stands for.
  FormattingValue _get_theme_property(std::string_view container, std::string_view property_name) const;
  /// Stores the value (null removes it) in the flat or the state's entry,
  /// recording a change first when the value differs from the stored one.
  void _set_property(std::string_view container, std::string_view property_name, const FormattingValue& value,
                     std::optional<std::string_view> state = std::nullopt);

  // ---- access by container name -------------------------------------------

  /// The component of a container: schema-driven when a flattened schema of
  /// the layer's type (for "*", of the first type that has the container)
  /// describes it, schema-less otherwise. One per resolved container for the
  /// life of this layer. AttributeError for a name beginning with "_".
  std::shared_ptr<core::SchemaComponent> component(std::string_view name);
  /// The schema visual type of a wildcard-layer container, or nullopt.
  std::optional<std::string> _choose_schema_visual_type_for_container(std::string_view container) const;
  /// The container names, alias keys included, sorted by code point.
  std::vector<std::string> attribute_names() const;
  /// "ThemeVisualFormatting('<type>')".
  std::string display_text() const;

  /// The flat entry's value of the container (aliases resolved); the
  /// selector is ignored.
  FormattingValue _get_object_property(std::string_view object_name, std::string_view property_name,
                                       const Json& selector = nullptr) const;
  /// Writes into the flat entry of the container as named (no alias); the
  /// selector is ignored.
  void _set_object_property(std::string_view object_name, std::string_view property_name,
                            const FormattingValue& value, const Json& selector = nullptr);
  /// "theme" when the layer sets the property, else "default".
  std::string getPropertySource(std::string_view container, std::string_view property_name) const;

protected:
  std::optional<core::AttributeValue> _dynamic_attribute(std::string_view name) override;

private:
  /// A fresh layer over the same document, type and theme, for the
  /// components: they keep it instead of this object, so no cycle forms.
  std::shared_ptr<ThemeVisualFormatting> _handle() const;

  std::shared_ptr<Json> theme_json_;
  std::string visual_type_;
  std::weak_ptr<core::DirtyTracker> parent_;
  std::map<std::string, std::shared_ptr<core::SchemaComponent>, std::less<>> components_;
};

/// The owner that a schema-driven component sees for a theme container:
/// reads and writes the layer's flat entry, and records nothing itself (the
/// layer's write does).
class ThemeSchemaProxy final : public core::SchemaDrivenVisual {
public:
  ThemeSchemaProxy(std::shared_ptr<ThemeVisualFormatting> parent, std::string schema_visual_type);

  std::string class_name() const override { return "_ThemeSchemaProxy"; }
  std::string visual_type() const override { return visual_type_; }
  const std::shared_ptr<ThemeVisualFormatting>& parent() const noexcept { return parent_; }

  void _record_change(std::string_view field, const FormattingValue& old_value,
                      const FormattingValue& new_value) override;
  bool _get_effective_bool(std::string_view container, std::string_view property_name,
                           bool default_value) override;
  FormattingValue _get_effective_number(std::string_view container, std::string_view property_name,
                                        const Json& default_value) override;
  FormattingValue _get_effective_string(std::string_view container, std::string_view property_name,
                                        const Json& default_value) override;
  FormattingValue _get_effective_color(std::string_view container, std::string_view property_name) override;
  /// Always null: a theme layer has nothing beneath it.
  FormattingValue _get_theme_property(std::string_view container, std::string_view property_name) override;
  FormattingValue _get_visual_property(std::string_view container, std::string_view property_name) override;
  void _set_property(std::string_view container, std::string_view property_name,
                     const FormattingValue& value) override;

private:
  std::shared_ptr<ThemeVisualFormatting> parent_;
  std::string visual_type_;
};

/// A container no flattened schema describes: any property name is
/// written as given into the flat entry, and only set properties can be read.
class ThemeRawContainer final : public core::SchemaComponent {
  struct Key {};

public:
  ThemeRawContainer(Key, std::shared_ptr<ThemeVisualFormatting> parent, std::string container);
  static std::shared_ptr<ThemeRawContainer> create(std::shared_ptr<ThemeVisualFormatting> parent,
                                                   std::string container);

  std::string class_name() const override { return "_ThemeRawContainer"; }
  const std::shared_ptr<ThemeVisualFormatting>& parent() const noexcept { return parent_; }

  /// The flat entry's value. AttributeError naming the first ten set
  /// properties when it is unset.
  FormattingValue get_attribute(std::string_view name) override;
  void set_attribute(std::string_view name, const FormattingValue& value) override;
  /// The set properties in first-seen order (not sorted).
  std::vector<std::string> attribute_names() override;
  std::string display_text() const override;
  Json to_dict() override;
  Json describe() override { return Json::object(); }
  const std::string& container() const noexcept override { return container_; }
  /// Always empty: no schema describes this container.
  const Json& _props_schema() override;

protected:
  std::optional<core::AttributeValue> _dynamic_attribute(std::string_view name) override;
  bool _has_settable_dynamic_attribute(std::string_view name) override;
  void _set_dynamic_attribute(std::string_view name, const Json& value) override;
  void _assign_text_field(std::string_view name, std::string text) override;

private:
  std::shared_ptr<ThemeVisualFormatting> parent_;
};

}  // namespace ravok_object_model
