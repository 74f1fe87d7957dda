#pragma once
// Font properties in report files: which property names are font keys, how
// each storage form of a value is read, how a new family is written back in
// the form of the value it replaces, and the walks that list and replace
// fonts in a theme and in formatting objects maps.
//
// Families are compared on their primary family (the first family of a CSS
// font stack) under full Unicode case folding; the family searched for is
// taken whole.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_node_ref.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"  // pbir_encode, pbir_decode

namespace ravok_object_model::core {

/// One font leaf found in a theme or a formatting objects map.
struct FontLocation {
  std::string scope;
  /// The formatting object name; for a theme leaf the leaf's path.
  std::string object_name;
  /// The property name; for a theme leaf "-".
  std::string property_name;
  /// The primary family, the size text, the weight text or the style label.
  std::string value;
  /// "family", "size", "weight" or "style".
  std::string kind;
  std::string property_path;
  std::optional<std::string> page_name = std::nullopt;
  std::optional<std::string> visual_name = std::nullopt;
  std::optional<std::string> visual_type = std::nullopt;
  std::int64_t entry_index = 0;

  friend bool operator==(const FontLocation&, const FontLocation&) = default;
};

/// A storage form and the text read from it ("literal", "plain", "numeric").
struct FontValue {
  std::string form;
  std::string value;
  friend bool operator==(const FontValue&, const FontValue&) = default;
};

// ---- keys -------------------------------------------------------------------

bool _is_font_family_key(std::string_view key);
bool _is_font_size_key(std::string_view key);
bool _is_font_weight_key(std::string_view key);
bool _is_font_style_key(std::string_view key);

/// "bold", "italic" or "underline" for a weight or style key; any other key
/// unchanged.
std::string _flag_label(std::string_view key);

// ---- values -----------------------------------------------------------------

/// A non-object value itself; for an object its "expr" › "Literal" › "Value";
/// nullptr when an object holds no literal.
const Json* _literal_value(const Json& value);

/// The boolean of a flag stored plainly or as a literal; nullopt for a value
/// that is neither a boolean nor a text.
std::optional<bool> _read_flag(const Json& value);

/// The weight applied by a weight property (fontWeight and names ending in
/// it) or a legacy bold flag; nullopt when none applies.
std::optional<std::string> _read_weight(const Json& value, std::string_view key);

/// The first family of a CSS font value, without quotes and white space.
std::string primary_family(std::string_view css_value);

/// A number as size text: a whole float as an integer (12.0 gives 12).
std::string _num_str(const Json& value);

/// ("literal" | "plain", primary family); nullopt for anything else.
std::optional<FontValue> _read_family(const Json& value);

/// Replaces the member `key` of `parent` with `new_family`: as a literal
/// object for form "literal", as a bare string otherwise. Fallback families
/// of the old value are not kept.
void _write_family(Json& parent, std::string_view key, std::string_view new_family,
                   std::optional<std::string_view> form);

/// ("literal" | "plain" | "numeric", size text without its unit or suffix).
std::optional<FontValue> _read_size(const Json& value);

// ---- theme walk -------------------------------------------------------------

/// Replaces the member a leaf was found in. It finds the member again from
/// the document root on each call, so it stays usable while the document
/// changes elsewhere.
using FontSetter = std::function<void(const Json& value)>;
using ThemeFontCallback =
    std::function<void(const std::string& path, const Json& value, const FontSetter& setter, const std::string& kind)>;

/// Calls `on_font` for every font leaf of a theme document, depth first in
/// document order. Members named "$schema" or "name" are skipped at every
/// depth.
void walk_theme_fonts(Json& theme_json, const ThemeFontCallback& on_font);

FontLocation _theme_font_location(const std::string& path, const Json& value, const std::string& kind);

/// Every font leaf of the theme, in walk order; empty for a non-object.
std::vector<FontLocation> extract_theme_fonts(const Json& theme_json);

struct ThemeFontReplaceOptions {
  bool dry_run = false;
};

/// Replaces every family leaf whose primary family matches `old_family`
/// (taken whole, case-folded) with the bare string `new_family`, unless a dry
/// run; returns one record per match with the old primary family as value.
std::vector<FontLocation> replace_font_family_in_theme(Json& theme_json, std::string_view old_family,
                                                       std::string_view new_family,
                                                       const ThemeFontReplaceOptions& options = {});

// ---- formatting objects walk --------------------------------------------------

/// One font leaf of a formatting objects map. `parent` is valid only during
/// the callback; `parent_pointer` (relative to the map) finds it later.
struct FontLeaf {
  Json* parent;
  JsonPointer parent_pointer;
  std::string key;
  std::string path;
  std::string value;
  std::string kind;
  std::string form;  // "literal"/"plain" (family), size form, or "flag"
  std::string card;
  std::int64_t index;
};

/// Calls `on_leaf` for every font leaf in the "properties" of every entry of
/// every format object of `objects`, depth first in document order.
void _walk_object_fonts(Json& objects, const std::function<void(const FontLeaf&)>& on_leaf);

/// Every font leaf of the map, tagged with the caller's scope and names.
std::vector<FontLocation> extract_fonts_from_objects(const Json& objects, std::string_view scope,
                                                     const std::optional<std::string>& page_name,
                                                     const std::optional<std::string>& visual_name,
                                                     const std::optional<std::string>& visual_type);

struct ObjectFontReplaceOptions {
  std::string scope;
  std::optional<std::string> page_name = std::nullopt;
  std::optional<std::string> visual_name = std::nullopt;
  std::optional<std::string> visual_type = std::nullopt;
  bool dry_run = false;
};

/// Replaces every family leaf whose primary family matches `old_family`
/// (taken whole, case-folded), in the storage form the old value had. Writes
/// only after the walk, and nothing on a dry run or when nothing matched.
std::vector<FontLocation> replace_font_family_in_objects(Json& objects, std::string_view old_family,
                                                         std::string_view new_family,
                                                         const ObjectFontReplaceOptions& options);

}  // namespace ravok_object_model::core
