// Listing, fuzzy search, suggestions, rename candidates, field resolution and
// binding checks of SemanticModel: pure reads of the catalogue.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "ravok_object_model/core/base/fuzzy.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/data_roles.hpp"
#include "ravok_object_model/semantic_model.hpp"

namespace ravok_object_model {

namespace {

using model::kColumn;
using model::kHierarchy;
using model::kMeasure;

bool contains_text(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// The text before the first ".", or all of it.
std::string_view head_of(std::string_view text) { return text.substr(0, text.find('.')); }

/// The text after the first ".", or all of it when there is none.
std::string_view after_first_dot(std::string_view text) {
  const auto dot = text.find('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

std::vector<std::string> first_n(std::vector<std::string> items, std::size_t count) {
  if (items.size() > count) items.resize(count);
  return items;
}

double round_to_cents(double value) { return std::nearbyint(value * 100.0) / 100.0; }

}  // namespace

// ---- listing and search ------------------------------------------------------

std::vector<FieldInfo> SemanticModel::list_fields(const std::optional<std::string>& table,
                                                  const std::optional<std::string>& field_type) const {
  std::vector<FieldInfo> out;
  const bool one_table = table && !table->empty();
  auto take = [&](const Table& source) {
    for (auto& field : source.fields()) {
      if (!field_type || field.field_type == *field_type) out.push_back(std::move(field));
    }
  };
  if (one_table) {
    const Table* selected = tables_.find(*table);
    if (!selected) return out;
    take(*selected);
  } else {
    for (const auto& entry : tables_) take(entry.second);
  }
  if (!field_type || *field_type == kMeasure) {
    for (const auto& entry : extension_measures_) {
      if (!one_table || entry.second.table == *table) out.push_back(entry.second);
    }
  }
  return out;
}

std::optional<FieldInfo> SemanticModel::get_field(std::string_view table, std::string_view field_name) const {
  const std::string qualified = std::string(table) + "." + std::string(field_name);
  if (const FieldInfo* extension = extension_measures_.find(qualified)) return *extension;
  if (const Table* found = tables_.find(table)) {
    if (const FieldInfo* field = found->get(field_name)) return *field;
  }
  return std::nullopt;
}

std::vector<FieldInfo> SemanticModel::search(std::string_view query, int limit) const {
  std::vector<FieldInfo> fields = list_fields();
  std::vector<FieldInfo> result;
  if (fields.empty()) return result;

  const std::string needle = core::to_lower(query);
  struct Ranked {
    int score;
    std::string qualified;
    std::size_t index;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string name = core::to_lower(fields[i].name);
    std::string qualified = fields[i].qualified_name();
    const std::string qualified_lower = core::to_lower(qualified);
    int score = -1;
    if (name == needle || qualified_lower == needle) {
      score = 100;
    } else if (core::starts_with(name, needle)) {
      score = 90;
    } else if (core::starts_with(qualified_lower, needle)) {
      score = 85;
    } else if (contains_text(name, needle)) {
      score = 70;
    } else if (contains_text(qualified_lower, needle)) {
      score = 65;
    } else {
      const double ratio = core::fuzzy_ratio(needle, name) / 100.0;
      if (ratio > 0.6) score = static_cast<int>(ratio * 60.0);
    }
    if (score >= 0) ranked.push_back({score, std::move(qualified), i});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.qualified < b.qualified;
  });

  std::set<std::string, std::less<>> seen;
  for (const auto& entry : ranked) {
    if (!seen.insert(entry.qualified).second) continue;
    result.push_back(fields[entry.index]);
    if (static_cast<int>(result.size()) >= limit) break;
  }
  return result;
}

// ---- suggestions -----------------------------------------------------------------

std::vector<std::string> SemanticModel::_find_similar(std::string_view target,
                                                      const std::vector<std::string>& candidates, int limit) {
  if (candidates.empty()) return {};
  const std::string needle = core::to_lower(target);
  std::vector<std::string> lowered;
  lowered.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    lowered.push_back(core::to_lower(candidate));
    if (lowered.back() == needle) return {candidate};
  }

  std::vector<std::pair<int, const std::string*>> scored;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& text = lowered[i];
    int score = -1;
    if (core::starts_with(text, needle)) {
      score = 90;
    } else if (contains_text(text, needle)) {
      score = 70;
    } else {
      const double ratio = core::fuzzy_ratio(needle, text) / 100.0;
      if (ratio > 0.5) score = static_cast<int>(ratio * 60.0);
    }
    if (score >= 0) scored.emplace_back(score, &candidates[i]);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return *a.second < *b.second;
  });
  std::vector<std::string> out;
  for (const auto& entry : scored) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.push_back(*entry.second);
  }
  return out;
}

std::optional<std::string> SemanticModel::_normalize_expression(const std::optional<std::string>& expression) {
  if (!expression || expression->empty()) return std::nullopt;
  std::string collapsed;
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < expression->size()) {
    const std::size_t start = pos;
    const char32_t cp = core::utf8_next(*expression, pos);
    if (core::is_space(cp)) {
      if (!in_space) collapsed += ' ';
      in_space = true;
    } else {
      collapsed.append(*expression, start, pos - start);
      in_space = false;
    }
  }
  std::string normalized = core::to_lower(core::strip(collapsed));
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

std::vector<Json> SemanticModel::_rename_candidates_for_missing_field(std::string_view table_name,
                                                                      std::string_view field_name,
                                                                      const std::optional<std::string>& expected_kind,
                                                                      const std::optional<std::string>& expression,
                                                                      int limit) const {
  const Table* table = tables_.find(table_name);
  if (!table) return {};
  const auto wanted_expression = _normalize_expression(expression);
  const bool has_kind = expected_kind && !expected_kind->empty();

  std::vector<std::pair<int, Json>> kept;
  for (const auto& field : table->fields()) {
    if (has_kind && field.field_type != *expected_kind) continue;
    Json reasons = Json::array();
    const int name_ratio = static_cast<int>(core::fuzzy_ratio_lower(field_name, field.name));
    int score = name_ratio;
    if (field.field_type == kMeasure && wanted_expression) {
      const auto own = _normalize_expression(field.expression);
      if (own && *own == *wanted_expression) {
        score += 70;
        reasons.push_back("equivalent_dax");
      }
    }
    if (expected_kind && field.field_type == *expected_kind) {
      score += 15;
      reasons.push_back("type_match");
    }
    if (field.table == table_name) {
      score += 10;
      reasons.push_back("same_table");
    }
    if (name_ratio >= 60) reasons.push_back("similar_name");
    if (reasons.empty()) continue;
    const double confidence = std::min(score, 100) / 100.0;
    if (confidence < 0.6) continue;
    Json candidate = Json::object();
    candidate["field_ref"] = field.qualified_name();
    candidate["field_type"] = field.field_type;
    candidate["confidence"] = round_to_cents(confidence);
    candidate["reasons"] = std::move(reasons);
    kept.emplace_back(score, std::move(candidate));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second["field_ref"].template get_ref<const std::string&>() <
           b.second["field_ref"].template get_ref<const std::string&>();
  });
  std::vector<Json> out;
  for (auto& entry : kept) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.push_back(std::move(entry.second));
  }
  return out;
}

// ---- resolution ------------------------------------------------------------------

ValidationResult SemanticModel::resolve_field(std::string_view field_ref,
                                              const std::optional<std::string>& expected_kind,
                                              const std::optional<std::string>& expression) const {
  if (is_permissive_) {
    const auto dot = field_ref.find('.');
    FieldInfo synthetic{.name = std::string(dot == std::string_view::npos ? field_ref : field_ref.substr(dot + 1)),
                        .table = dot == std::string_view::npos ? "__Unknown__" : std::string(field_ref.substr(0, dot)),
                        .field_type = std::string(kMeasure)};
    return ValidationResult::success(std::move(synthetic), "Permissive mode: accepted without validation");
  }
  switch (load_status_) {
    case ModelLoadStatus::LOAD_FAILED:
      return ValidationResult::model_load_failed(load_error_ && !load_error_->empty() ? *load_error_
                                                                                       : "Unknown error");
    case ModelLoadStatus::NO_MODEL:
      return ValidationResult::model_not_loaded("Report has no connected semantic model");
    case ModelLoadStatus::NOT_LOADED:
      return ValidationResult::model_not_loaded("Model has not been loaded");
    case ModelLoadStatus::LOADED:
      break;
  }

  if (core::ends_with(field_ref, model::kHierarchySuffix) && field_ref.size() > model::kHierarchySuffix.size()) {
    return _resolve_hierarchy_reference(field_ref.substr(0, field_ref.size() - model::kHierarchySuffix.size()));
  }

  const auto dot = field_ref.find('.');
  if (dot == std::string_view::npos) {
    auto matches = search(field_ref, 5);
    if (matches.size() == 1) {
      std::string message = "Resolved to " + matches.front().qualified_name();
      return ValidationResult::success(std::move(matches.front()), std::move(message));
    }
    if (matches.size() > 1) {
      std::vector<std::string> names;
      for (const auto& match : matches) names.push_back(match.qualified_name());
      return ValidationResult::error(ValidationCode::AMBIGUOUS_MATCH,
                                     "Ambiguous field '" + std::string(field_ref) + "'. Multiple matches found.",
                                     std::move(names));
    }
    return ValidationResult::error(ValidationCode::INVALID_FORMAT,
                                   "Field '" + std::string(field_ref) + "' not found. Use format 'Table.Field'.");
  }

  const std::string table_name(field_ref.substr(0, dot));
  const std::string field_name(field_ref.substr(dot + 1));
  if (const FieldInfo* extension = extension_measures_.find(table_name + "." + field_name)) {
    return ValidationResult::success(*extension, "Extension measure");
  }
  const Table* table = tables_.find(table_name);
  if (!table) {
    std::vector<std::string> suggestions;
    for (const auto& similar : first_n(_find_similar(table_name, tables_.keys()), 3)) {
      suggestions.push_back(similar + "." + field_name);
    }
    return ValidationResult::error(ValidationCode::TABLE_NOT_FOUND,
                                   "Table '" + table_name + "' not found in model", std::move(suggestions));
  }
  if (const FieldInfo* field = table->get(field_name)) return ValidationResult::success(*field);

  std::vector<std::string> names;
  for (const auto& field : table->fields()) names.push_back(field.name);
  std::vector<std::string> suggestions;
  for (const auto& similar : first_n(_find_similar(field_name, names), 5)) {
    suggestions.push_back(table_name + "." + similar);
  }
  return ValidationResult::error(ValidationCode::FIELD_NOT_FOUND,
                                 "Field '" + field_name + "' not found in table '" + table_name + "'",
                                 std::move(suggestions),
                                 _rename_candidates_for_missing_field(table_name, field_name, expected_kind, expression));
}

ValidationResult SemanticModel::_resolve_hierarchy_reference(std::string_view core_ref) const {
  auto [table_name, remainder] = _split_table_prefix(core_ref);
  if (!table_name) {
    std::vector<std::string> suggestions;
    const std::string rest(after_first_dot(core_ref));
    for (const auto& similar : first_n(_find_similar(head_of(core_ref), tables_.keys()), 3)) {
      suggestions.push_back(similar + "." + rest + ".Hierarchy");
    }
    return ValidationResult::error(ValidationCode::TABLE_NOT_FOUND,
                                   "Table not found for hierarchy reference '" + std::string(core_ref) +
                                       ".Hierarchy'",
                                   std::move(suggestions));
  }
  const Table& table = *tables_.find(*table_name);
  const std::vector<FieldInfo> hierarchies = table.hierarchies();

  std::map<std::string, const FieldInfo*> by_lower_name;
  for (const auto& hierarchy : hierarchies) by_lower_name[core::to_lower(hierarchy.name)] = &hierarchy;
  const std::string remainder_lower = core::to_lower(remainder);
  if (auto whole = by_lower_name.find(remainder_lower); whole != by_lower_name.end()) {
    return ValidationResult::success(*whole->second,
                                     "Hierarchy '" + *table_name + "." + whole->second->name + "'");
  }

  std::vector<const FieldInfo*> by_length;
  for (const auto& hierarchy : hierarchies) by_length.push_back(&hierarchy);
  std::stable_sort(by_length.begin(), by_length.end(), [](const FieldInfo* a, const FieldInfo* b) {
    return core::utf8_length(a->name) > core::utf8_length(b->name);
  });
  const FieldInfo* matched = nullptr;
  std::string level_part;
  for (const FieldInfo* hierarchy : by_length) {
    const std::string prefix = core::to_lower(hierarchy->name) + ".";
    if (core::starts_with(remainder_lower, prefix)) {
      matched = hierarchy;
      // The level part is cut from the caller's text; lower-casing may change
      // byte lengths, so count the hierarchy name's code points instead.
      const std::size_t skip = core::utf8_length(hierarchy->name) + 1;
      std::size_t pos = 0;
      for (std::size_t i = 0; i < skip && pos < remainder.size(); ++i) core::utf8_next(remainder, pos);
      level_part = remainder.substr(pos);
      break;
    }
  }
  if (!matched) {
    std::vector<std::string> names;
    for (const auto& hierarchy : hierarchies) names.push_back(hierarchy.name);
    std::vector<std::string> suggestions;
    for (const auto& similar : first_n(_find_similar(head_of(remainder), names), 3)) {
      suggestions.push_back(*table_name + "." + similar + ".Hierarchy");
    }
    return ValidationResult::error(ValidationCode::FIELD_NOT_FOUND,
                                   "Hierarchy '" + remainder + "' not found in table '" + *table_name + "'",
                                   std::move(suggestions));
  }

  const std::string wanted_level = core::to_lower(level_part);
  const std::string hierarchy_ref = *table_name + "." + matched->name;
  if (matched->levels) {
    for (const auto& level : *matched->levels) {
      if (core::to_lower(level) != wanted_level) continue;
      FieldInfo record{.name = matched->name, .table = *table_name, .field_type = std::string(kHierarchy)};
      record.levels = matched->levels;
      record.level = level;
      return ValidationResult::success(std::move(record), "Hierarchy level '" + hierarchy_ref + "." + level + "'");
    }
  }
  std::vector<std::string> suggestions;
  if (matched->levels) {
    for (const auto& level : *matched->levels) suggestions.push_back(hierarchy_ref + "." + level + ".Hierarchy");
  }
  return ValidationResult::error(ValidationCode::FIELD_NOT_FOUND,
                                 "Level '" + level_part + "' not found in hierarchy '" + hierarchy_ref + "'",
                                 std::move(suggestions));
}

std::pair<std::optional<std::string>, std::string> SemanticModel::_split_table_prefix(std::string_view ref) const {
  for (auto dot = ref.rfind('.'); dot != std::string_view::npos; dot = dot == 0 ? std::string_view::npos
                                                                                 : ref.rfind('.', dot - 1)) {
    const std::string_view rest = ref.substr(dot + 1);
    if (rest.empty()) continue;
    if (auto table = _match_table_name(ref.substr(0, dot))) return {std::move(table), std::string(rest)};
  }
  return {std::nullopt, std::string(ref)};
}

std::optional<std::string> SemanticModel::_match_table_name(std::string_view table_name) const {
  if (tables_.contains(table_name)) return std::string(table_name);
  const std::string wanted = core::to_lower(table_name);
  for (const auto& entry : tables_) {
    if (core::to_lower(entry.first) == wanted) return entry.first;
  }
  return std::nullopt;
}

// ---- binding ----------------------------------------------------------------------

ValidationResult SemanticModel::validate_binding(std::string_view visual_type, std::string_view role,
                                                 std::string_view field_ref) const {
  ValidationResult resolved = resolve_field(field_ref);
  if (!resolved.valid || !resolved.field_info) return resolved;

  const core::RoleMapRef roles = core::get_data_roles(visual_type);
  auto [role_ok, role_text] = core::validate_role(visual_type, role);
  if (!role_ok) {
    if (!core::has_declared_role_contract(visual_type)) return resolved;
    std::vector<std::string> names;
    for (const auto& entry : roles->items()) names.push_back(entry.key());
    return ValidationResult::error(ValidationCode::ROLE_NOT_SUPPORTED, std::move(role_text), std::move(names));
  }

  std::vector<std::string> accepted{std::string(kColumn), std::string(kMeasure)};
  if (auto definition = roles->find(role_text); definition != roles->end() && definition->is_object()) {
    if (auto types = definition->find("types"); types != definition->end() && types->is_array()) {
      accepted.clear();
      for (const auto& kind : *types) {
        if (kind.is_string()) accepted.push_back(kind.get<std::string>());
      }
    }
  }
  const std::string& kind = resolved.field_info->field_type;
  const bool fits = std::find(accepted.begin(), accepted.end(), kind) != accepted.end() ||
                    (kind == kHierarchy && std::find(accepted.begin(), accepted.end(), kColumn) != accepted.end());
  if (fits) return resolved;

  std::string kinds = "[";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) kinds += ", ";
    kinds += "'" + accepted[i] + "'";
  }
  kinds += "]";
  return ValidationResult::error(ValidationCode::ROLE_TYPE_MISMATCH,
                                 "Role '" + std::string(role) + "' requires " + kinds + ", but '" +
                                     resolved.field_info->name + "' is a " + kind);
}

}  // namespace ravok_object_model
