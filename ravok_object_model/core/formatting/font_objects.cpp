// The font walk over formatting objects maps: listing and replacing families.

#include "ravok_object_model/core/formatting/font.hpp"
#include "ravok_object_model/core/formatting/font_walk.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

using font_walk_detail::MemberVisit;
using font_walk_detail::Walker;

namespace {

std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

FontLocation location_of(const FontLeaf& leaf, std::string_view scope, const std::optional<std::string>& page_name,
                         const std::optional<std::string>& visual_name,
                         const std::optional<std::string>& visual_type) {
  FontLocation location;
  location.scope = std::string(scope);
  location.object_name = leaf.card;
  location.property_name = leaf.key;
  location.value = leaf.value;
  location.kind = leaf.kind;
  location.property_path = leaf.card + "." + leaf.path;
  location.page_name = page_name;
  location.visual_name = visual_name;
  location.visual_type = visual_type;
  location.entry_index = leaf.index;
  return location;
}

}  // namespace

void _walk_object_fonts(Json& objects, const std::function<void(const FontLeaf&)>& on_leaf) {
  if (!objects.is_object()) return;
  for (const std::string& card : member_names(objects)) {
    const Json* entries = find(objects, card);
    if (!entries || !entries->is_array()) continue;
    for (std::size_t index = 0;; ++index) {
      // Looked up again each time: the callback may have changed the map.
      entries = find(objects, card);
      if (!entries || !entries->is_array() || index >= entries->size()) break;
      const Json& entry = (*entries)[index];
      const Json* properties = find(entry, "properties");
      if (!properties || !properties->is_object()) continue;
      Walker walker;
      walker.on_member = [&](const MemberVisit& m) {
        auto report = [&](std::string value, const char* kind, std::string form) {
          on_leaf(FontLeaf{&m.parent, m.parent_pointer, m.key, m.path, std::move(value), kind, std::move(form), card,
                           static_cast<std::int64_t>(index)});
        };
        if (_is_font_family_key(m.key)) {
          if (auto family = _read_family(m.value)) report(family->value, "family", family->form);
        } else if (_is_font_size_key(m.key)) {
          if (auto size = _read_size(m.value)) report(size->value, "size", size->form);
        } else if (_is_font_weight_key(m.key)) {
          if (auto weight = _read_weight(m.value, m.key)) report(*weight, "weight", "flag");
        } else if (_is_font_style_key(m.key)) {
          if (_read_flag(m.value) == true) report(_flag_label(m.key), "style", "flag");
        } else {
          return true;
        }
        return false;
      };
      font_walk_detail::walk(objects, JsonPointer() / card / index / "properties", "", walker);
    }
  }
}

std::vector<FontLocation> extract_fonts_from_objects(const Json& objects, std::string_view scope,
                                                     const std::optional<std::string>& page_name,
                                                     const std::optional<std::string>& visual_name,
                                                     const std::optional<std::string>& visual_type) {
  std::vector<FontLocation> result;
  // The walk writes nothing; only a leaf callback could, and this one does not.
  _walk_object_fonts(const_cast<Json&>(objects), [&](const FontLeaf& leaf) {
    result.push_back(location_of(leaf, scope, page_name, visual_name, visual_type));
  });
  return result;
}

std::vector<FontLocation> replace_font_family_in_objects(Json& objects, std::string_view old_family,
                                                         std::string_view new_family,
                                                         const ObjectFontReplaceOptions& options) {
  struct Pending {
    JsonPointer parent_pointer;
    std::string key;
    std::string form;
  };
  std::string target = casefold(old_family);
  std::vector<FontLocation> matched;
  std::vector<Pending> pending;
  _walk_object_fonts(objects, [&](const FontLeaf& leaf) {
    if (leaf.kind != "family" || casefold(leaf.value) != target) return;
    matched.push_back(
        location_of(leaf, options.scope, options.page_name, options.visual_name, options.visual_type));
    pending.push_back(Pending{leaf.parent_pointer, leaf.key, leaf.form});
  });
  if (options.dry_run || matched.empty()) return matched;
  for (const Pending& p : pending) {
    if (Json* parent = resolve_pointer(objects, p.parent_pointer)) _write_family(*parent, p.key, new_family, p.form);
  }
  return matched;
}

}  // namespace ravok_object_model::core
