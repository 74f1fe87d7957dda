#include "ravok_object_model/core/catalog/semantic_checks.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <re2/re2.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core::core_visual_catalog {

// ---- the finding record ---------------------------------------------------------

std::string_view value(FindingSeverity severity) noexcept {
  return severity == FindingSeverity::WARNING ? "warning" : "info";
}

std::string_view value(FindingKind kind) noexcept {
  switch (kind) {
    case FindingKind::VISUAL_TYPE: return "visualType";
    case FindingKind::OBJECT: return "object";
    case FindingKind::VISUAL_CONTAINER_OBJECT: return "visualContainerObject";
    case FindingKind::PROPERTY: return "property";
    case FindingKind::SELECTOR: return "selector";
  }
  return "";
}

Json SemanticFinding::to_dict() const {
  Json out = Json::object();
  out["code"] = code;
  out["severity"] = std::string(value(severity));
  out["kind"] = std::string(value(kind));
  out["message"] = message;
  if (name) out["name"] = *name;
  if (container) out["container"] = *container;
  if (!suggestions.empty()) out["suggestions"] = suggestions;
  return out;
}

namespace {

// The "properties" maps of the entries that have one, in entry order.
std::vector<const Json*> entry_properties(const Json& entries) {
  std::vector<const Json*> out;
  if (!entries.is_array()) return out;
  for (const Json& entry : entries) {
    const Json* properties = find(entry, "properties");
    if (properties && properties->is_object()) out.push_back(properties);
  }
  return out;
}

}  // namespace

std::set<std::string> _entry_property_names(const Json& entries) {
  std::set<std::string> names;
  for (const Json* properties : entry_properties(entries)) {
    for (auto it = properties->begin(); it != properties->end(); ++it) names.insert(it.key());
  }
  return names;
}

std::vector<std::pair<std::string, const Json*>> _entry_property_values(const Json& entries) {
  std::vector<std::pair<std::string, const Json*>> pairs;
  for (const Json* properties : entry_properties(entries)) {
    for (auto it = properties->begin(); it != properties->end(); ++it) pairs.emplace_back(it.key(), &*it);
  }
  return pairs;
}

// ---- literals -------------------------------------------------------------------------

namespace {

const RE2& numeric_literal_re() {
  static const RE2 re(R"(-?\p{Nd}+(\.\p{Nd}+)?[DL])");
  return re;
}

const RE2& bool_literal_re() {
  static const RE2 re("(?i)(?:true|false)");
  return re;
}

bool is_numeric_or_bool_token(const std::string& text) {
  return RE2::FullMatch(text, numeric_literal_re()) || RE2::FullMatch(text, bool_literal_re());
}

bool is_quoted(const std::string& text) { return text.size() >= 2 && text.front() == '\'' && text.back() == '\''; }

// The literal's value as the literal reader gives it, or nullopt when the
// expression holds no literal or one the reader cannot read.
std::optional<Json> literal_value(const Json& value_expr) {
  if (!value_expr.is_object()) return std::nullopt;
  try {
    auto literal = LiteralExpression::from_json(value_expr);
    if (!literal) return std::nullopt;
    return literal->value;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

// A numeric literal of the fit check: integers, reals and booleans (1 or 0).
std::optional<double> numeric_literal(const Json& value_expr) {
  std::optional<Json> literal = literal_value(value_expr);
  if (!literal) return std::nullopt;
  if (literal->is_boolean()) return literal->get<bool>() ? 1.0 : 0.0;
  if (!literal->is_number()) return std::nullopt;
  return as_double(*literal);
}

}  // namespace

std::optional<std::string> _property_literal_kind(const Json* prop_def) {
  if (!prop_def || !prop_def->is_object()) return std::nullopt;
  const Json* type = find(*prop_def, "type");
  if (!type || !type->is_object() || type->empty()) return std::nullopt;
  for (const char* kind : {"numeric", "bool", "text"}) {
    if (find(*type, kind)) return std::string(kind);
  }
  const Json* formatting = find(*type, "formatting");
  if (!formatting || !formatting->is_object()) return std::nullopt;
  if (find(*formatting, "fontSize")) return "numeric";
  for (const char* key : {"fontFamily", "altText", "stylePreset"}) {
    if (find(*formatting, key)) return "text";
  }
  return std::nullopt;
}

std::optional<std::string> _raw_literal_value(const Json& value_expr) {
  if (!value_expr.is_object()) return std::nullopt;
  const Json* node = find(value_expr, "expr");
  if (!node) node = &value_expr;
  const Json* literal = find(*node, "Literal");
  if (!literal || !literal->is_object()) return std::nullopt;
  const Json* raw = find(*literal, "Value");
  if (!raw || !raw->is_string()) return std::nullopt;
  return raw->get<std::string>();
}

std::optional<SemanticFinding> _literal_type_mismatch(std::string_view container, std::string_view prop,
                                                      const Json& value_expr,
                                                      const std::optional<std::string>& literal_kind) {
  if (!literal_kind || (*literal_kind != "numeric" && *literal_kind != "bool" && *literal_kind != "text")) {
    return std::nullopt;
  }
  std::optional<std::string> raw = _raw_literal_value(value_expr);
  if (!raw) return std::nullopt;
  const bool quoted = is_quoted(*raw);
  const std::string where = std::string(container) + "." + std::string(prop);
  std::string message;
  if (*literal_kind == "text") {
    if (quoted || !is_numeric_or_bool_token(*raw)) return std::nullopt;
    message = "property '" + where + "' is a bare numeric/boolean literal (" + py_repr(*raw) +
              ") but its catalog type is text; text formatting values must be quoted (e.g. '" + *raw + "')";
  } else {
    if (!quoted) return std::nullopt;
    const std::string inner = raw->substr(1, raw->size() - 2);
    if (!is_numeric_or_bool_token(inner)) return std::nullopt;
    const std::string expected = *literal_kind == "numeric" ? "numeric" : "boolean";
    message = "property '" + where + "' is a quoted text literal (" + py_repr(*raw) + ") but its catalog type is " +
              expected + "; numeric/boolean formatting values must be a bare literal (e.g. " + inner +
              ") without surrounding quotes";
  }
  return SemanticFinding{.code = "LITERAL_TYPE_MISMATCH",
                         .severity = FindingSeverity::WARNING,
                         .kind = FindingKind::PROPERTY,
                         .message = std::move(message),
                         .name = std::string(prop),
                         .container = std::string(container)};
}

std::optional<Json> _literal_scalar(const Json& value_expr) {
  std::optional<Json> literal = literal_value(value_expr);
  if (!literal || literal->is_boolean()) return std::nullopt;
  // Report JSON doubles a quote inside a text literal ('Bob''s'); the member
  // it is compared with holds the plain text.
  if (literal->is_string()) return Json(pbir_decode(literal->get_ref<const std::string&>()));
  if (literal->is_number()) return literal;
  return std::nullopt;
}

std::optional<SemanticFinding> _enum_violation(std::string_view container, std::string_view prop,
                                               const Json& value_expr, const std::vector<Json>& members) {
  std::optional<Json> scalar = _literal_scalar(value_expr);
  if (!scalar) return std::nullopt;
  std::vector<std::string> member_texts;
  for (const Json& member : members) member_texts.push_back(value_text(member));
  const std::string typed = value_text(*scalar);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (py_equal(*scalar, members[i]) || typed == member_texts[i]) return std::nullopt;
  }
  std::string message = "property '" + std::string(container) + "." + std::string(prop) + "' = " +
                        value_display(*scalar) + " is not an allowed value in the core catalog (v" +
                        catalog_version() + "); allowed: " + allowed_values_text(member_texts) +
                        ". The pinned catalog is preview and may lag the product, so verify against the current "
                        "product";
  return SemanticFinding{.code = "INVALID_ENUM_VALUE",
                         .severity = FindingSeverity::WARNING,
                         .kind = FindingKind::PROPERTY,
                         .message = std::move(message),
                         .name = std::string(prop),
                         .container = std::string(container),
                         .suggestions = _suggest(typed, member_texts)};
}

// ---- the semantic check ---------------------------------------------------------------

namespace {

// How one known container is looked up in the catalog.
struct ContainerLookups {
  std::vector<std::string> properties;  // sorted
  std::function<JsonRef(const std::string&)> definition;
  std::function<std::vector<Json>(const std::string&)> members;
  std::string unknown_property_code;
  std::function<std::string(const std::string&)> unknown_property_message;
};

void judge_container(const std::string& container, const Json& entries, const ContainerLookups& lookups,
                     std::vector<SemanticFinding>& findings) {
  if (lookups.properties.empty()) return;
  const std::set<std::string> valid(lookups.properties.begin(), lookups.properties.end());
  for (const std::string& name : _entry_property_names(entries)) {
    if (valid.count(name)) continue;
    findings.push_back({.code = lookups.unknown_property_code,
                        .severity = FindingSeverity::INFO,
                        .kind = FindingKind::PROPERTY,
                        .message = lookups.unknown_property_message(name),
                        .name = name,
                        .container = container,
                        .suggestions = _suggest(name, lookups.properties)});
  }
  std::set<std::string> seen;
  auto add = [&](std::optional<SemanticFinding> finding) {
    if (finding && seen.insert(finding->message).second) findings.push_back(std::move(*finding));
  };
  for (const auto& [prop, value_expr] : _entry_property_values(entries)) {
    if (!valid.count(prop)) continue;
    JsonRef definition = lookups.definition(prop);
    add(_literal_type_mismatch(container, prop, *value_expr, _property_literal_kind(definition.get())));
    const std::vector<Json> members = lookups.members(prop);
    if (members.empty()) continue;
    add(_enum_violation(container, prop, *value_expr, members));
  }
}

std::string version_tag() { return "(v" + catalog_version() + ")"; }

}  // namespace

std::vector<SemanticFinding> check_visual_semantics(const Json& visual_data, const SemanticCheckOptions& options) {
  std::vector<SemanticFinding> findings;
  const Json* visual = find(visual_data, "visual");
  if (!visual || !visual->is_object()) return findings;
  if (find(visual_data, "visualContainerObjects")) {
    findings.push_back({.code = "VISUAL_VCO_AT_ROOT",
                        .severity = FindingSeverity::WARNING,
                        .kind = FindingKind::VISUAL_CONTAINER_OBJECT,
                        .message = "visualContainerObjects must be nested under 'visual', not at the visual.json "
                                   "root (the overrides are ignored)"});
  }
  const Json* type_value = find(*visual, "visualType");
  if (!type_value || !type_value->is_string() || type_value->get_ref<const std::string&>().empty()) return findings;
  const std::string type = type_value->get<std::string>();

  const bool built_in = has_visual_type(type);
  const bool trusted = options.known_extra_visual_types && options.known_extra_visual_types->count(type) > 0;
  if (!built_in && !trusted) {
    findings.push_back({.code = "UNKNOWN_VISUAL_TYPE",
                        .severity = FindingSeverity::WARNING,
                        .kind = FindingKind::VISUAL_TYPE,
                        .message = "visualType '" + type + "' is not a built-in visual in the core catalog " +
                                   version_tag() + "; if it is a custom visual this is expected",
                        .name = type,
                        .suggestions = _suggest(type, list_visual_types())});
  }

  const Json* container_objects = find(*visual, "visualContainerObjects");
  if (container_objects && container_objects->is_object()) {
    const std::vector<std::string> names = list_vco_names();
    for (auto it = container_objects->begin(); it != container_objects->end(); ++it) {
      const std::string name = it.key();
      if (!has_vco(name)) {
        findings.push_back({.code = "UNKNOWN_VISUAL_CONTAINER_OBJECT",
                            .severity = FindingSeverity::WARNING,
                            .kind = FindingKind::VISUAL_CONTAINER_OBJECT,
                            .message = "visualContainerObjects." + name + " is not a valid container object name",
                            .name = name,
                            .suggestions = _suggest(name, names)});
        continue;
      }
      judge_container(name, *it,
                      {.properties = list_vco_properties(name),
                       .definition = [&](const std::string& prop) { return _vco_property_def(name, prop); },
                       .members = [&](const std::string& prop) { return get_vco_enum_values(name, prop); },
                       .unknown_property_code = "UNKNOWN_VISUAL_CONTAINER_PROPERTY",
                       .unknown_property_message =
                           [&](const std::string& prop) {
                             return "property '" + prop + "' is not listed for container object '" + name +
                                    "' in the core catalog " + version_tag() + "; verify against the current product";
                           }},
                      findings);
    }
  }

  const Json* objects = find(*visual, "objects");
  if (objects && objects->is_object() && built_in) {
    const std::vector<std::string> valid = list_visual_objects(type);
    for (auto it = objects->begin(); it != objects->end(); ++it) {
      const std::string name = it.key();
      if (std::find(valid.begin(), valid.end(), name) == valid.end()) {
        findings.push_back({.code = "UNKNOWN_VISUAL_OBJECT",
                            .severity = FindingSeverity::WARNING,
                            .kind = FindingKind::OBJECT,
                            .message = "objects." + name + " is not a valid format object for '" + type +
                                       "' in the core catalog " + version_tag(),
                            .name = name,
                            .suggestions = _suggest(name, valid)});
        continue;
      }
      judge_container(name, *it,
                      {.properties = list_object_properties(type, name),
                       .definition = [&](const std::string& prop) { return _property_def(type, name, prop); },
                       .members = [&](const std::string& prop) { return get_object_enum_values(type, name, prop); },
                       .unknown_property_code = "UNKNOWN_VISUAL_OBJECT_PROPERTY",
                       .unknown_property_message =
                           [&](const std::string& prop) {
                             return "property '" + prop + "' is not listed for object '" + name + "' on '" + type +
                                    "' in the core catalog " + version_tag() + "; verify against the current product";
                           }},
                      findings);
    }
  }

  for (SemanticFinding& finding : _check_callout_fits(visual_data, type, options.theme_callout_font_size)) {
    findings.push_back(std::move(finding));
  }
  return findings;
}

// ---- callout fit check for cards --------------------------------------------------------

namespace {

// One step of a nested read: a member that is absent or empty (or, being no
// map, cannot be read further) counts as an empty map.
const Json& member_or_empty(const Json& map, std::string_view key) {
  static const Json empty = Json::object();
  const Json* member = find(map, key);
  if (!member || !member->is_object()) return empty;
  return *member;
}

const Json& format_object(const Json& visual, std::string_view name) {
  static const Json none;
  const Json* member = find(member_or_empty(visual, "objects"), name);
  return member ? *member : none;
}

}  // namespace

double callout_min_width(double font_size, std::int64_t chars) {
  return font_size * POINTS_TO_PIXELS * GLYPH_ADVANCE_RATIO * static_cast<double>(chars) + CALLOUT_PADDING;
}

std::optional<std::int64_t> _layout_literal(const Json& visual, std::string_view prop) {
  const Json& layout = format_object(visual, "layout");
  if (!layout.is_array()) return std::nullopt;
  for (const auto& [name, value_expr] : _entry_property_values(layout)) {
    if (name != prop) continue;
    std::optional<double> number = numeric_literal(*value_expr);
    // A value no 64-bit integer can hold tells nothing about the layout.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9.2e18) continue;
    return static_cast<std::int64_t>(std::trunc(*number));
  }
  return std::nullopt;
}

double _callout_font_size(const Json& visual, std::optional<double> theme_size) {
  const Json& value = format_object(visual, "value");
  if (value.is_array()) {
    for (const auto& [name, value_expr] : _entry_property_values(value)) {
      if (name != "fontSize") continue;
      if (std::optional<double> size = numeric_literal(*value_expr)) return *size;
    }
  }
  if (theme_size && *theme_size != 0.0) return *theme_size;
  return DEFAULT_CALLOUT_FONT_SIZE;
}

bool _shows_an_image(const Json& visual) {
  const Json& image = format_object(visual, "image");
  if (!image.is_array()) return false;
  for (const auto& [name, value_expr] : _entry_property_values(image)) {
    if (name != "show") continue;
    std::optional<Json> literal = literal_value(*value_expr);
    if (literal && py_truthy(*literal)) return true;
  }
  return false;
}

std::optional<std::int64_t> _tiles_per_row(const Json& visual, std::int64_t value_count) {
  const std::optional<std::int64_t> orientation = _layout_literal(visual, "orientation");
  const std::optional<std::int64_t> columns = _layout_literal(visual, "columnCount");
  const std::optional<std::int64_t> max_tiles = _layout_literal(visual, "maxTiles");
  if (columns && *columns != 0) return std::min(value_count, *columns);
  if (orientation == ARRANGEMENT_VERTICAL) return 1;
  if (orientation == ARRANGEMENT_HORIZONTAL) {
    return max_tiles && *max_tiles != 0 ? std::min(value_count, *max_tiles) : value_count;
  }
  if (orientation == ARRANGEMENT_GRID) return std::nullopt;
  if (value_count <= UNAMBIGUOUS_SINGLE_ROW_TILES) return value_count;
  return std::nullopt;
}

std::vector<SemanticFinding> _check_callout_fits(const Json& visual_data, std::string_view visual_type,
                                                 std::optional<double> theme_callout_font_size) {
  if (std::find(std::begin(CALLOUT_CARD_TYPES), std::end(CALLOUT_CARD_TYPES), visual_type) ==
      std::end(CALLOUT_CARD_TYPES)) {
    return {};
  }
  const Json& visual = member_or_empty(visual_data, "visual");
  const Json* projections =
      find(member_or_empty(member_or_empty(member_or_empty(visual, "query"), "queryState"), "Data"), "projections");
  if (!projections || !projections->is_array() || projections->empty()) return {};
  const Json* width_value = find(member_or_empty(visual_data, "position"), "width");
  if (!width_value || !is_number(*width_value)) return {};
  const double width = as_double(*width_value);
  if (!(width > 0)) return {};
  if (_shows_an_image(visual)) return {};
  const std::optional<std::int64_t> per_row =
      _tiles_per_row(visual, static_cast<std::int64_t>(projections->size()));
  if (!per_row) return {};
  const double font_size = _callout_font_size(visual, theme_callout_font_size);
  const double per_value = width / static_cast<double>(*per_row);
  const double needed = callout_min_width(font_size);
  if (per_value >= needed) return {};
  std::string message =
      fmt::format("{} value field(s) share the width, leaving {:.0f}px each, below the {:.0f}px a {:.0f}pt callout "
                  "needs; values will truncate. Widen to {:.0f}px, reduce the callout font size, or arrange the "
                  "values vertically",
                  *per_row, per_value, needed, font_size, needed * static_cast<double>(*per_row));
  return {SemanticFinding{.code = "CALLOUT_TOO_NARROW",
                          .severity = FindingSeverity::WARNING,
                          .kind = FindingKind::PROPERTY,
                          .message = std::move(message),
                          .name = "width"}};
}

}  // namespace ravok_object_model::core::core_visual_catalog
