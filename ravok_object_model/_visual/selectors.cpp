#include "ravok_object_model/_visual/selectors.hpp"

#include <re2/re2.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"

namespace ravok_object_model::_visual::selectors {

namespace {

using conditional_formatting::dotpath::parse_cf_tail;

const RE2& field_re() {
  static const RE2 re(R"(\.field\((.+)\)\.)");
  return re;
}
const RE2& id_re() {
  static const RE2 re(R"(\.id\((.+)\)\.)");
  return re;
}
const RE2& series_re() {
  static const RE2 re(R"(\.series\((.+)\)\.)");
  return re;
}

/// The first match from the left: (start, end, captured group).
struct Found {
  std::size_t start;
  std::size_t end;
  std::string group;
};

std::optional<Found> search(const RE2& re, std::string_view text) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  if (!re.Match(input, 0, input.size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
  auto start = static_cast<std::size_t>(groups[0].data() - input.data());
  return Found{start, start + groups[0].size(), std::string(groups[1].data(), groups[1].size())};
}

std::string trim_ws(std::string_view text) {
  const char* ws = " \t\n\r\f\v";
  auto first = text.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(ws);
  return std::string(text.substr(first, last - first + 1));
}

/// The text between two dots.
std::string dotted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('.');
  out.append(text);
  out.push_back('.');
  return out;
}

void _reject_combined_state(std::string_view kind, std::string_view property_tail) {
  const std::string padded = dotted(property_tail);
  for (const auto& [alias, state] : _STATE_IDS) {
    (void)state;
    const std::string token = dotted(alias);
    if (padded.find(token) != std::string::npos) {
      throw core::ValueError("Combined " + std::string(kind) + "() selector and interaction state ('" +
                             std::string(alias) +
                             "') is not yet supported in the dot-path form. Apply them in two separate calls "
                             "or open a feature request.");
    }
  }
}

SelectorPath _selector_path(std::string object_name, std::string_view property_tail, Json selector) {
  auto [property_name, cf] = parse_cf_tail(property_tail);
  return SelectorPath{std::move(object_name), std::move(property_name), std::move(selector), std::nullopt,
                      std::move(cf)};
}

std::optional<SelectorPath> _parse_simple_selector(std::string_view path, std::string_view kind) {
  auto found = search(kind == "field" ? field_re() : id_re(), path);
  if (!found) return std::nullopt;
  std::string_view tail = path.substr(found->end);
  _reject_combined_state(kind, tail);
  Json selector = kind == "id" ? id_selector(Json(trim_ws(found->group))) : metadata_selector(found->group);
  return _selector_path(std::string(path.substr(0, found->start)), tail, std::move(selector));
}

std::optional<SelectorPath> _parse_series_selector(std::string_view path) {
  auto found = search(series_re(), path);
  if (!found) return std::nullopt;
  const std::string& spec = found->group;
  const std::string example = ". Example: series(Cities.City=Antwerp Relay)";
  auto eq = spec.find('=');
  if (eq == std::string::npos) {
    throw core::ValueError("series() requires Table.Column=Value format, got: series(" + spec + ")" + example);
  }
  std::string field_part = spec.substr(0, eq);
  std::string value = spec.substr(eq + 1);
  if (field_part.find('.') == std::string::npos) {
    throw core::ValueError("series() field must be Table.Column format, got: '" + field_part + "'" + example);
  }
  std::string_view tail = path.substr(found->end);
  _reject_combined_state("series", tail);
  auto dot = field_part.rfind('.');
  return _selector_path(std::string(path.substr(0, found->start)), tail,
                        scope_id_selector(field_part.substr(0, dot), field_part.substr(dot + 1), value));
}

std::optional<SelectorPath> _parse_state(std::string_view path) {
  for (const auto& [alias, state] : _STATE_IDS) {
    const std::string token = dotted(alias);
    auto at = path.find(token);
    if (at == std::string_view::npos || at == 0) continue;
    std::string_view property = path.substr(at + token.size());
    if (parse_cf_tail(property).second) {
      throw core::ValueError("Combined `.cf` and interaction state ('" + std::string(alias) +
                             "') is not supported \u2014 CF uses `dataViewWildcard` selectors and state uses `id` "
                             "selectors; they are mutually exclusive in PBIR.");
    }
    return SelectorPath{std::string(path.substr(0, at)), std::string(property), std::nullopt, std::string(state),
                        std::nullopt};
  }
  return std::nullopt;
}

std::optional<SelectorPath> _parse_conditional_format(std::string_view path) {
  auto [prefix, cf] = parse_cf_tail(path);
  if (!cf) return std::nullopt;
  auto dot = prefix.find('.');
  std::string container = dot == std::string::npos ? prefix : prefix.substr(0, dot);
  std::string property = dot == std::string::npos ? std::string() : prefix.substr(dot + 1);
  return SelectorPath{std::move(container), std::move(property), std::nullopt, std::nullopt, std::move(cf)};
}

}  // namespace

SelectorPath parse_selector_path(std::string_view property_path) {
  if (auto parsed = _parse_simple_selector(property_path, "field")) return *parsed;
  if (auto parsed = _parse_simple_selector(property_path, "id")) return *parsed;
  if (auto parsed = _parse_series_selector(property_path)) return *parsed;
  if (auto parsed = _parse_state(property_path)) return *parsed;
  if (auto parsed = _parse_conditional_format(property_path)) return *parsed;
  return SelectorPath{"", std::string(property_path), std::nullopt, std::nullopt, std::nullopt};
}

Json dataview_wildcard_selector(long long matching_option) {
  Json wildcard = Json::object();
  wildcard["matchingOption"] = matching_option;
  Json item = Json::object();
  item["dataViewWildcard"] = std::move(wildcard);
  Json out = Json::object();
  out["data"] = Json::array({std::move(item)});
  return out;
}

Json metadata_selector(std::string_view query_ref) {
  Json out = Json::object();
  out["metadata"] = std::string(query_ref);
  return out;
}

Json id_selector(const Json& entry_id) {
  Json out = Json::object();
  out["id"] = entry_id.is_string() ? entry_id.get<std::string>() : core::number_text(entry_id);
  return out;
}

Json range_binding_selector(std::string_view query_ref, long long matching_option) {
  Json out = dataview_wildcard_selector(matching_option);
  out["metadata"] = std::string(query_ref);
  out["highlightMatching"] = 1;
  return out;
}

Json scope_id_selector(std::string_view entity, std::string_view property_name, std::string_view value) {
  Json source_ref = Json::object();
  source_ref["Entity"] = std::string(entity);
  Json expression = Json::object();
  expression["SourceRef"] = std::move(source_ref);
  Json column = Json::object();
  column["Expression"] = std::move(expression);
  column["Property"] = std::string(property_name);
  Json left = Json::object();
  left["Column"] = std::move(column);
  Json literal = Json::object();
  // The one literal writer doubles inner quotes; a value given already
  // quoted is kept as the caller encoded it.
  literal["Value"] = core::pbir_encode(value);
  Json right = Json::object();
  right["Literal"] = std::move(literal);
  Json comparison = Json::object();
  comparison["ComparisonKind"] = 0;
  comparison["Left"] = std::move(left);
  comparison["Right"] = std::move(right);
  Json scope = Json::object();
  scope["Comparison"] = std::move(comparison);
  Json item = Json::object();
  item["scopeId"] = std::move(scope);
  Json out = Json::object();
  out["data"] = Json::array({std::move(item)});
  return out;
}

}  // namespace ravok_object_model::_visual::selectors
