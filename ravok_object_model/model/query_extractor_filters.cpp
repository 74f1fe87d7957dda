// Filter tables: the report, page and visual filters that apply to a visual,
// written as query variables that the query forms pass as filter arguments.
#include "ravok_object_model/model/query_extractor.hpp"

#include <functional>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/model/query_extractor_detail.hpp"

namespace ravok_object_model::model {

using namespace query_detail;

namespace {

AliasMap alias_map_of(const Json& filter_def) {
  AliasMap aliases;
  for (const Json& source : array_at(filter_def, "From")) {
    std::string name = text_at(source, "Name");
    if (!name.empty()) aliases[name] = text_at(source, "Entity");  // a later entry of the same name counts
  }
  return aliases;
}

std::string default_table(const Json& filter_def) {
  const Json& from = array_at(filter_def, "From");
  return from.empty() ? std::string() : text_at(from.front(), "Entity");
}

// The table a Comparison's field addresses: the SourceRef's "Entity", else
// the first "From" entry named by its "Source".
std::string comparison_table(const Json& source_ref, const Json& filter_def) {
  std::string entity = text_at(source_ref, "Entity");
  if (!entity.empty()) return entity;
  const std::string alias = text_at(source_ref, "Source");
  for (const Json& source : array_at(filter_def, "From")) {
    if (text_at(source, "Name") == alias) return text_at(source, "Entity");
  }
  return "";
}

const char* comparison_operator(const Json& condition) {
  static const char* const kOperators[] = {"=", ">", ">=", "<", "<=", "<>"};
  const Json* kind = core::find(condition, "ComparisonKind");
  if (kind == nullptr || !kind->is_number_integer()) return "=";
  const auto value = kind->get<std::int64_t>();
  return value >= 0 && value < 6 ? kOperators[value] : "=";
}

std::string table_name(int counter) {
  return counter == 1 ? "__DS0FilterTable" : "__DS0FilterTable" + std::to_string(counter);
}

}  // namespace

std::optional<FilterTarget> QueryExtractor::_resolve_hierarchy_alias(const Json& col_expr,
                                                                     const AliasMap& aliases) const {
  const Json& level_ref = object_at(col_expr, "HierarchyLevel");
  const Json& hierarchy_expr = object_at(object_at(level_ref, "Expression"), "Hierarchy");
  const Json& hierarchy_source = object_at(hierarchy_expr, "Expression");
  const Json& variation = object_at(hierarchy_source, "PropertyVariationSource");
  const Json& source_ref = variation.empty() ? object_at(hierarchy_source, "SourceRef") : source_ref_of(variation);
  std::string source_name = text_at(source_ref, "Entity");
  if (source_name.empty()) source_name = text_at(source_ref, "Source");
  auto alias = aliases.find(source_name);
  const std::string table = alias == aliases.end() ? source_name : alias->second;

  // Rewrite the reference to name the real table, so that the level map is
  // consulted and a refusal is worded under that name.
  const Json new_source_ref = Json{{"SourceRef", Json{{"Entity", table}}}};
  Json new_source;
  if (variation.empty()) {
    new_source = new_source_ref;
  } else {
    Json new_variation = variation;
    new_variation["Expression"] = new_source_ref;
    new_source = Json{{"PropertyVariationSource", std::move(new_variation)}};
  }
  Json new_hierarchy = hierarchy_expr;
  new_hierarchy["Expression"] = std::move(new_source);
  Json new_level = level_ref;
  new_level["Expression"] = Json{{"Hierarchy", std::move(new_hierarchy)}};

  std::optional<FieldRef> ref = _field_ref_for(Json{{"HierarchyLevel", std::move(new_level)}});
  if (!ref) return std::nullopt;
  return FilterTarget{ref->entity, ref->property};
}

void QueryExtractor::_refuse_unresolvable_filter_fields(const Json& filter_def) const {
  const AliasMap aliases = alias_map_of(filter_def);
  std::function<void(const Json&)> walk = [&](const Json& node) {
    if (node.is_array()) {
      for (const Json& item : node) walk(item);
    } else if (node.is_object()) {
      if (core::find(node, "HierarchyLevel") != nullptr) {
        (void)_resolve_hierarchy_alias(node, aliases);
        return;
      }
      for (const auto& [key, value] : node.items()) walk(value);
    }
  };
  walk(array_at(filter_def, "Where"));
}

std::optional<FilterTarget> QueryExtractor::_filter_target(const Json& col_expr, const Json& filter_def) const {
  const std::string table = default_table(filter_def);
  if (const Json* column = core::find(col_expr, "Column")) return FilterTarget{table, text_at(*column, "Property")};
  if (core::find(col_expr, "HierarchyLevel") != nullptr) {
    std::optional<FilterTarget> resolved = _resolve_hierarchy_alias(col_expr, alias_map_of(filter_def));
    if (!resolved) return std::nullopt;
    if (resolved->first.empty()) resolved->first = table;
    return resolved;
  }
  return std::nullopt;
}

namespace {

// The DAX values of an In's rows: the literal first element of each row.
std::vector<std::string> in_values(const Json& in) {
  std::vector<std::string> values;
  for (const Json& row : array_at(in, "Values")) {
    if (!row.is_array() || row.empty()) continue;
    const Json* literal = core::find(row.front(), "Literal");
    const Json* value = literal != nullptr ? core::find(*literal, "Value") : nullptr;
    if (value != nullptr) values.push_back(dax_literal(*value));
  }
  return values;
}

}  // namespace

std::pair<std::string, std::vector<std::string>> QueryExtractor::_generate_filter_tables(
    const std::vector<Json>& filters) const {
  for (const Json& entry : filters) _refuse_unresolvable_filter_fields(object_at(entry, "filter"));

  std::vector<std::string> lines;
  std::vector<std::string> names;
  int counter = 0;
  // Target and values of an In, or nullopt when the clause writes nothing.
  auto read_in = [&](const Json& in, const Json& filter_def)
      -> std::optional<std::pair<FilterTarget, std::vector<std::string>>> {
    const Json& expressions = array_at(in, "Expressions");
    if (expressions.empty() || array_at(in, "Values").empty()) return std::nullopt;
    std::optional<FilterTarget> target = _filter_target(expressions.front(), filter_def);
    if (!target) return std::nullopt;
    std::vector<std::string> values = in_values(in);
    if (values.empty()) return std::nullopt;
    return std::pair{*target, std::move(values)};
  };

  for (const Json& entry : filters) {
    const Json& filter_def = object_at(entry, "filter");
    for (const Json& clause : array_at(filter_def, "Where")) {
      const Json& condition = object_at(clause, "Condition");
      if (const Json* in = core::find(condition, "In")) {
        auto read = read_in(*in, filter_def);
        if (!read) continue;
        const auto& [target, values] = *read;
        names.push_back(table_name(++counter));
        lines.push_back("    VAR " + names.back() + " = TREATAS({" + core::join(values, ", ") + "}, " +
                        dax_column_ref(target.first, target.second) + ")");
      } else if (const Json* negation = core::find(condition, "Not")) {
        const Json* in = core::find(object_at(*negation, "Expression"), "In");
        if (in == nullptr) continue;
        auto read = read_in(*in, filter_def);
        if (!read) continue;
        const auto& [target, values] = *read;
        const std::string column = dax_column_ref(target.first, target.second);
        names.push_back(table_name(++counter));
        lines.push_back("    VAR " + names.back() + " =");
        lines.push_back("        FILTER(");
        lines.push_back("            KEEPFILTERS(VALUES(" + column + ")),");
        lines.push_back("            NOT(" + column + " IN {" + core::join(values, ", ") + "})");
        lines.push_back("        )");
      } else if (const Json* comparison = core::find(condition, "Comparison")) {
        const Json& left = object_at(*comparison, "Left");
        std::string table;
        std::string field;
        bool on_measure = false;
        if (const Json* column = core::find(left, "Column")) {
          table = comparison_table(source_ref_of(*column), filter_def);
          field = text_at(*column, "Property");
        } else if (const Json* measure = core::find(left, "Measure")) {
          table = comparison_table(source_ref_of(*measure), filter_def);
          field = text_at(*measure, "Property");
          on_measure = true;
        }
        const Json* literal = core::find(object_at(*comparison, "Right"), "Literal");
        const Json* value = literal != nullptr ? core::find(*literal, "Value") : nullptr;
        if (value == nullptr || table.empty() || field.empty()) continue;
        const std::string column = dax_column_ref(table, field);
        names.push_back(table_name(++counter));
        lines.push_back("    VAR " + names.back() + " =");
        lines.push_back("        FILTER(");
        lines.push_back(on_measure ? "            ALL(" + dax_table_ref(table) + "),"
                                   : "            KEEPFILTERS(VALUES(" + column + ")),");
        lines.push_back("            " + column + " " + comparison_operator(*comparison) + " " + dax_literal(*value));
        lines.push_back("        )");
      }
    }
  }
  return {core::join(lines, "\n"), names};
}

}  // namespace ravok_object_model::model
