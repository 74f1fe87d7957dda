#include "ravok_object_model/bpa/context.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "ravok_object_model/bookmark.hpp"
#include "ravok_object_model/bpa/rule.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/formatting/font.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/theme.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::bpa {
namespace {

const Json& empty_object() {
  static const Json value = Json::object();
  return value;
}

const Json& empty_array() {
  static const Json value = Json::array();
  return value;
}

bool truthy(const Json& value) { return !_is_empty_value(value); }

/// The object member `key` of `parent`: the shared empty object when absent;
/// a present member of another kind is a malformed document.
const Json& map_member(const Json& parent, std::string_view key) {
  if (!parent.is_object()) throw core::TypeError("expected an object, got " + std::string(parent.type_name()));
  auto it = parent.find(key);
  if (it == parent.end()) return empty_object();
  if (!it->is_object()) {
    throw core::TypeError("'" + std::string(key) + "' must be an object, got " + std::string(it->type_name()));
  }
  return *it;
}

const Json& list_member(const Json& parent, std::string_view key) {
  if (!parent.is_object()) throw core::TypeError("expected an object, got " + std::string(parent.type_name()));
  auto it = parent.find(key);
  if (it == parent.end()) return empty_array();
  if (!it->is_array()) {
    throw core::TypeError("'" + std::string(key) + "' must be a list, got " + std::string(it->type_name()));
  }
  return *it;
}

/// The member at a path of keys, or nullptr when a step is absent or not an object.
const Json* path_value(const Json& root, std::initializer_list<std::string_view> keys) {
  const Json* node = &root;
  for (std::string_view key : keys) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

/// A name part: text as itself, an absent part empty, anything else its JSON text.
std::string part_text(const Json* value) {
  if (value == nullptr) return "";
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

const Json& query_state(const Visual& visual) {
  const Json& visual_member = map_member(visual._data(), "visual");
  const Json& query = map_member(visual_member, "query");
  return map_member(query, "queryState");
}

RuleValue whole_number(const Json& value) {
  if (value.is_number_float()) return static_cast<std::int64_t>(std::llround(value.get<double>()));
  return rule_value_from_json(value);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += separator;
    out += items[i];
  }
  return out;
}

const std::array<std::string_view, 12> COLOR_PROPS = {
    "backgroundColor", "borderColor", "color",     "dataColor",     "fill",        "fillColor",
    "fontColor",       "foregroundColor", "lineColor", "outlineColor", "seriesColor", "sliceColor"};

const std::set<std::string>& color_props_lower() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    for (std::string_view name : COLOR_PROPS) out.insert(core::to_lower(name));
    return out;
  }();
  return names;
}

const RE2& hex_color_re() {
  static const RE2 pattern("#(?:[A-Fa-f0-9]{8}|[A-Fa-f0-9]{6}|[A-Fa-f0-9]{3})");
  return pattern;
}

const std::array<std::string_view, 10> THEMEABLE_CONTAINERS = {
    "background", "border", "divider", "dropShadow", "padding",
    "spacing",    "subtitle", "title", "visualHeader", "visualTooltip"};

bool is_color_property(const std::string& name) {
  const std::string lower = core::to_lower(name);
  return color_props_lower().contains(lower) || lower.find("color") != std::string::npos;
}

/// Truth of a component value: typed values are always set.
bool formatting_truthy(const core::FormattingValue& value) {
  if (const Json* json = std::get_if<Json>(&value)) return truthy(*json);
  return true;
}

}  // namespace

// ---- ignore annotations -----------------------------------------------------------

const Json& _extract_annotations(const Json& data) {
  if (!data.is_object()) return empty_array();
  auto it = data.find("annotations");
  if (it == data.end() || !it->is_array()) return empty_array();
  return *it;
}

RuleSet _get_bpa_ignore_rules(const Json& annotations) {
  RuleSet ignored;
  if (!annotations.is_array()) return ignored;
  for (const Json& annotation : annotations) {
    // Entries that are not annotation objects serve no feature here.
    if (!annotation.is_object()) continue;
    auto name = annotation.find("name");
    if (name == annotation.end() || !name->is_string() || name->get<std::string>() != "bpa-ignore") continue;
    auto value = annotation.find("value");
    if (value == annotation.end()) continue;  // an absent value is empty text: no ids
    if (!value->is_string()) continue;
    const std::string text = value->get<std::string>();
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      const std::string piece = core::strip(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                                            : comma - start));
      if (!piece.empty()) ignored.insert(piece);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return ignored;
}

RuleMap ignore_only_context(const Json* data) {
  RuleMap context;
  context.set("bpa_ignore", data == nullptr ? RuleSet{} : _get_bpa_ignore_rules(_extract_annotations(*data)));
  return context;
}

// ---- filters and bookmarks ------------------------------------------------------------

std::optional<std::string> _filter_type_name(Filter& filter_obj) {
  return std::string(value(filter_obj.filter_type()));
}

RuleMap build_filter_context(Filter& filter_obj) {
  RuleMap context;
  context.set("name", filter_obj.name());
  const std::optional<std::string> display_name = filter_obj.display_name();
  context.set("display_name", display_name ? RuleValue(*display_name) : RuleValue());
  context.set("is_hidden", filter_obj.is_hidden());
  const std::optional<std::string> type = _filter_type_name(filter_obj);
  context.set("type", type ? RuleValue(*type) : RuleValue());
  context.set("bpa_ignore", RuleSet{});
  return context;
}

RuleMap build_bookmark_context(Bookmark& bookmark) {
  RuleMap context;
  context.set("name", bookmark.name());
  context.set("display_name", bookmark.display_name());
  context.set("bpa_ignore", RuleSet{});
  return context;
}

// ---- formatting facts --------------------------------------------------------------

bool _has_hardcoded_colors(const Visual& visual) {
  const std::string type = visual.visual_type();
  if (type == "textbox" || type == "shape") return false;
  const Json& visual_member = map_member(visual._data(), "visual");
  for (std::string_view store_name : {"objects", "visualContainerObjects"}) {
    auto store_it = visual_member.find(store_name);
    if (store_it == visual_member.end() || !truthy(*store_it)) continue;
    if (!store_it->is_object()) throw core::TypeError("'" + std::string(store_name) + "' must be an object");
    for (const auto& [object_name, entries] : store_it->items()) {
      if (object_name == "general" || !entries.is_array()) continue;
      for (const Json& entry : entries) {
        if (!entry.is_object()) continue;
        const Json& properties = map_member(entry, "properties");
        for (const auto& [property, stored] : properties.items()) {
          if (!is_color_property(property)) continue;
          if (RE2::PartialMatch(stored.dump(), hex_color_re())) return true;
        }
      }
    }
  }
  return false;
}

std::vector<std::string> _non_builtin_font_families(const std::vector<std::string>& families) {
  std::vector<std::pair<std::string, std::string>> kept;  // (folded, as written)
  std::set<std::string> seen;
  for (const std::string& family : families) {
    std::string primary = core::primary_family(family);
    if (primary.empty()) continue;
    std::string folded = core::casefold(primary);
    if (!seen.insert(folded).second) continue;
    if (validate_font(primary).first) continue;
    kept.emplace_back(std::move(folded), std::move(primary));
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (auto& [_, family] : kept) out.push_back(std::move(family));
  return out;
}

std::vector<std::string> _visual_non_builtin_fonts(const Visual& visual) {
  std::vector<std::string> families;
  const Json& data = visual._data();
  auto visual_it = data.is_object() ? data.find("visual") : data.end();
  if (visual_it != data.end() && visual_it->is_object()) {
    for (std::string_view store_name : {"objects", "visualContainerObjects"}) {
      auto store = visual_it->find(store_name);
      if (store == visual_it->end() || !store->is_object() || store->empty()) continue;
      for (const core::FontLocation& leaf :
           core::extract_fonts_from_objects(*store, store_name, std::nullopt, std::nullopt, std::nullopt)) {
        if (leaf.kind == "family") families.push_back(leaf.value);
      }
    }
  }
  return _non_builtin_font_families(families);
}

std::vector<std::string> _theme_non_builtin_fonts(Theme* theme) {
  if (theme == nullptr) return {};
  const Json* json = theme->_json();
  if (json == nullptr || !json->is_object()) return {};
  std::vector<std::string> families;
  for (const core::FontLocation& leaf : core::extract_theme_fonts(*json)) {
    if (leaf.kind == "family") families.push_back(leaf.value);
  }
  return _non_builtin_font_families(families);
}

std::int64_t _count_bespoke_container_overrides(const Visual& visual) {
  const Json& visual_member = map_member(visual._data(), "visual");
  auto store = visual_member.find("visualContainerObjects");
  if (store == visual_member.end() || !truthy(*store)) return 0;
  if (!store->is_object()) throw core::TypeError("'visualContainerObjects' must be an object");
  std::int64_t count = 0;
  for (std::string_view name : THEMEABLE_CONTAINERS) {
    auto it = store->find(name);
    if (it != store->end() && truthy(*it)) ++count;
  }
  return count;
}

// ---- visual context --------------------------------------------------------------------

FieldCount _count_fields(const Visual& visual) {
  FieldCount counted;
  for (const auto& [role, role_value] : query_state(visual).items()) {
    if (!role_value.is_object()) throw core::TypeError("query state role '" + role + "' must be an object");
    for (const Json& projection : list_member(role_value, "projections")) {
      if (!projection.is_object()) throw core::TypeError("a projection must be an object");
      const Json& field = map_member(projection, "field");
      auto name_of = [](std::initializer_list<std::string> parts) {
        std::string out;
        bool first = true;
        for (const std::string& part : parts) {
          if (!first) out += '.';
          out += part;
          first = false;
        }
        return out;
      };
      if (field.contains("Measure") || field.contains("Column")) {
        const Json& form = map_member(field, field.contains("Measure") ? "Measure" : "Column");
        counted.names.push_back(name_of({part_text(path_value(form, {"Expression", "SourceRef", "Entity"})),
                                         part_text(path_value(form, {"Property"}))}));
      } else if (field.contains("HierarchyLevel")) {
        const Json& form = map_member(field, "HierarchyLevel");
        const Json* inner = path_value(form, {"Expression", "Hierarchy"});
        const Json& hierarchy = inner != nullptr && inner->is_object() ? *inner : empty_object();
        counted.names.push_back(name_of({part_text(path_value(hierarchy, {"Expression", "SourceRef", "Entity"})),
                                         part_text(path_value(hierarchy, {"Hierarchy"})),
                                         part_text(path_value(form, {"Level"}))}));
      } else if (field.contains("Hierarchy")) {
        const Json& form = map_member(field, "Hierarchy");
        counted.names.push_back(name_of({part_text(path_value(form, {"Expression", "SourceRef", "Entity"})),
                                         part_text(path_value(form, {"Hierarchy"}))}));
      }
      auto hidden = projection.find("hidden");
      if (hidden != projection.end() && truthy(*hidden)) ++counted.hidden_field_count;
    }
  }
  counted.field_count = static_cast<std::int64_t>(counted.names.size());
  return counted;
}

RuleMap _get_title_info(Visual& visual) {
  auto defaults = [] { return RuleMap{{"show", false}, {"text", nullptr}, {"font_size", nullptr}}; };
  try {
    if (!core::SchemaLoader::has_container(visual.visual_type(), "title")) return defaults();
    auto component = visual.get_component("title");
    // A property the schema lacks reads as its missing-fact value.
    auto read = [&](std::string_view name) -> std::optional<core::FormattingValue> {
      try {
        return component->get_attribute(name);
      } catch (const core::AttributeError&) {
        return std::nullopt;
      }
    };
    RuleMap title;
    const auto show = read("show");
    title.set("show", show.has_value() && formatting_truthy(*show));
    const auto text = read("text");
    if (text.has_value() && formatting_truthy(*text)) {
      if (const auto* dynamic = std::get_if<core::DynamicText>(&*text)) {
        title.set("text", dynamic->value());
      } else {
        const Json json = core::formatting_value_json(*text);
        title.set("text", json.is_string() ? json.get<std::string>() : json.dump());
      }
    } else {
      title.set("text", nullptr);
    }
    const auto font_size = read("fontSize");
    title.set("font_size", font_size.has_value() ? rule_value_from_json(core::formatting_value_json(*font_size))
                                                 : RuleValue());
    return title;
  } catch (const core::AttributeError&) {
    return defaults();
  } catch (const core::TypeError&) {
    return defaults();
  }
}

RuleMap _get_drop_shadow_info(Visual& visual) {
  try {
    if (core::SchemaLoader::has_container(visual.visual_type(), "dropShadow")) {
      auto component = visual.get_component("dropShadow");
      try {
        return RuleMap{{"show", formatting_truthy(component->get_attribute("show"))}};
      } catch (const core::AttributeError&) {
        return RuleMap{{"show", false}};
      }
    }
  } catch (const core::AttributeError&) {
  } catch (const core::TypeError&) {
  }
  try {
    const Json& visual_member = map_member(visual._data(), "visual");
    for (std::string_view store_name : {"visualContainerObjects", "objects"}) {
      const Json& store = map_member(visual_member, store_name);
      for (const Json& entry : list_member(store, "dropShadow")) {
        const Json& properties = map_member(entry, "properties");
        auto show = properties.find("show");
        if (show == properties.end()) continue;
        const Json* literal = path_value(*show, {"expr", "Literal", "Value"});
        return RuleMap{{"show", truthy(_parse_literal_value(literal == nullptr ? Json() : *literal))}};
      }
    }
  } catch (const core::AttributeError&) {
  } catch (const core::TypeError&) {
  } catch (const core::KeyError&) {
  }
  return RuleMap{{"show", false}};
}

std::optional<std::string> _get_alt_text_value(const Visual& visual) {
  try {
    const Json& visual_member = map_member(visual._data(), "visual");
    for (std::string_view store_name : {"visualContainerObjects", "objects"}) {
      const Json& store = map_member(visual_member, store_name);
      for (const Json& entry : list_member(store, "general")) {
        const Json* alt = path_value(entry, {"properties", "altText"});
        if (alt == nullptr || !truthy(*alt) || !alt->is_object()) continue;
        std::optional<core::DynamicText> text = core::DynamicText::from_json(*alt);
        if (!text.has_value()) continue;
        return text->value();
      }
    }
  } catch (const core::AttributeError&) {
  } catch (const core::TypeError&) {
  } catch (const core::KeyError&) {
  } catch (const core::ValueError&) {
    // A literal that does not decode is no alt text either.
  }
  return std::nullopt;
}

bool _has_show_all_items(const Visual& visual) {
  for (const auto& [_, role_value] : query_state(visual).items()) {
    if (!role_value.is_object()) continue;
    auto show_all = role_value.find("showAll");
    if (show_all != role_value.end() && truthy(*show_all)) return true;
  }
  return false;
}

Json _parse_literal_value(const Json& value) {
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  if (text == "true") return true;
  if (text == "false") return false;
  if (!text.empty() && (text.back() == 'D' || text.back() == 'L')) {
    std::string_view number(text.data(), text.size() - 1);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    const char* end = number.data() + number.size();
    if (text.find('.') != std::string::npos) {
      double parsed = 0;
      auto [ptr, ec] = std::from_chars(number.data(), end, parsed);
      if (ec == std::errc() && ptr == end && !number.empty()) return parsed;
    } else {
      std::int64_t parsed = 0;
      auto [ptr, ec] = std::from_chars(number.data(), end, parsed);
      if (ec == std::errc() && ptr == end && !number.empty()) return parsed;
    }
    return value;
  }
  if (!text.empty() && text.front() == '\'' && text.back() == '\'') {
    return text.size() == 1 ? std::string() : text.substr(1, text.size() - 2);
  }
  return value;
}

RuleMap build_visual_context(Visual& visual, Page* page, Report* /*report*/) {
  const FieldCount fields = _count_fields(visual);
  RuleMap title = _get_title_info(visual);
  RuleMap drop_shadow = _get_drop_shadow_info(visual);
  RuleList filters;
  for (const auto& filter_obj : visual.filters()) filters.emplace_back(build_filter_context(*filter_obj));

  const RuleValue* shown = title.find("show");
  const RuleValue* title_text = title.find("text");
  const bool has_title = shown != nullptr && is_truthy(*shown) && title_text != nullptr && !title_text->is_null();
  const std::optional<std::string> alt_text = _get_alt_text_value(visual);
  const bool has_alt_text = alt_text.has_value() && !core::strip(*alt_text).empty();

  const Json& data = visual._data();
  const Json& visual_member = map_member(data, "visual");
  const Json& query = map_member(visual_member, "query");
  const Json& sort_definition = map_member(query, "sortDefinition");
  bool has_sort = false;
  if (auto sort = sort_definition.find("sort"); sort != sort_definition.end() && truthy(*sort)) {
    has_sort = true;
  } else if (auto sorts = query.find("Sorts"); sorts != query.end()) {
    has_sort = truthy(*sorts);
  }

  const bool show_all = _has_show_all_items(visual);
  const bool hardcoded = _has_hardcoded_colors(visual);
  const std::vector<std::string> fonts = _visual_non_builtin_fonts(visual);
  const std::int64_t overrides = _count_bespoke_container_overrides(visual);
  const std::string visual_type = visual.visual_type();
  const std::optional<core::VisualSizeGuidance> guidance = core::get_visual_size_guidance(visual_type);

  Json annotations = _extract_annotations(data);
  if (visual_member.is_object()) {
    for (const Json& entry : _extract_annotations(visual_member)) annotations.push_back(entry);
  }

  RuleList field_names(fields.names.begin(), fields.names.end());
  RuleMap context;
  context.set("name", visual.name());
  context.set("visual_type", visual_type);
  context.set("x", whole_number(visual.x()));
  context.set("y", whole_number(visual.y()));
  context.set("width", whole_number(visual.width()));
  context.set("height", whole_number(visual.height()));
  context.set("z", whole_number(visual.z()));
  auto hidden = data.is_object() ? data.find("isHidden") : data.end();
  context.set("is_hidden", data.is_object() && hidden != data.end() ? rule_value_from_json(*hidden) : false);
  context.set("is_group", data.is_object() && data.contains("visualGroup"));
  const auto filter_count = static_cast<std::int64_t>(filters.size());
  context.set("filters", std::move(filters));
  context.set("filter_count", filter_count);
  context.set("fields", std::move(field_names));
  context.set("field_count", fields.field_count);
  context.set("hidden_field_count", fields.hidden_field_count);
  context.set("title", std::move(title));
  context.set("drop_shadow", std::move(drop_shadow));
  context.set("has_title", has_title);
  context.set("alt_text", alt_text ? RuleValue(*alt_text) : RuleValue());
  context.set("has_alt_text", has_alt_text);
  const Json tab_order = visual.tab_order();
  context.set("tab_order", tab_order.is_null() ? RuleValue() : whole_number(tab_order));
  context.set("has_sort", has_sort);
  context.set("has_show_all_items", show_all);
  context.set("has_hardcoded_colors", hardcoded);
  context.set("non_builtin_fonts", join(fonts, ", "));
  context.set("non_builtin_font_count", static_cast<std::int64_t>(fonts.size()));
  context.set("bespoke_override_count", overrides);
  context.set("has_recommended_size_guidance", guidance.has_value());
  context.set("recommended_min_width", guidance ? RuleValue(guidance->recommended_min_width) : RuleValue());
  context.set("recommended_min_height", guidance ? RuleValue(guidance->recommended_min_height) : RuleValue());
  context.set("visual_size_guidance_source", guidance ? RuleValue(guidance->source) : RuleValue());
  context.set("bpa_ignore", _get_bpa_ignore_rules(annotations));
  if (page != nullptr) {
    context.set("page_width", rule_value_from_json(page->width()));
    context.set("page_height", rule_value_from_json(page->height()));
  }
  return context;
}

}  // namespace ravok_object_model::bpa
