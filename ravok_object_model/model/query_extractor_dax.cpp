// The pieces the query forms assemble their text from (references, sort-by
// columns, aliases, measure definitions, grouping columns, the sort clause)
// and the chart form.
#include "ravok_object_model/model/query_extractor.hpp"

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/model/query_extractor_detail.hpp"

namespace ravok_object_model::model {

using namespace query_detail;

namespace {

using FoldedKey = std::pair<std::string, std::string>;

FoldedKey folded_key(const FieldRef& ref) { return {core::casefold(ref.entity), core::casefold(ref.property)}; }

}  // namespace

namespace query_detail {

std::vector<std::string> open_query(const QueryExtractor& extractor, std::vector<std::string>& lines,
                                    const std::vector<Json>& ext_measures, const std::vector<Json>& filters) {
  lines.emplace_back("DEFINE");
  if (!ext_measures.empty()) lines.push_back(extractor._generate_extension_measure_defines(ext_measures));
  auto [filter_text, filter_names] = extractor._generate_filter_tables(filters);
  if (!filter_text.empty()) {
    lines.push_back(std::move(filter_text));
    lines.emplace_back();
  }
  return std::move(filter_names);
}

void append_measure_block(std::vector<std::string>& lines, int spaces, const std::vector<FieldRef>& measures,
                          const std::vector<FieldRef>& cond_format_measures) {
  std::set<std::string> used_aliases;
  std::set<std::pair<std::string, std::string>> measure_keys;
  for (const FieldRef& measure : measures) {
    std::string alias = QueryExtractor::_get_unique_alias(measure.safe_alias(), used_aliases);
    lines.push_back(indent(spaces, measure_argument(alias, measure, false)));
    used_aliases.insert(std::move(alias));
    measure_keys.insert({measure.entity, measure.property});
  }
  for (const FieldRef& measure : cond_format_measures) {
    if (measure_keys.contains({measure.entity, measure.property})) continue;
    std::string alias = QueryExtractor::_get_unique_alias(measure.safe_alias(), used_aliases);
    lines.push_back(indent(spaces, measure_argument(alias, measure, true)));
    used_aliases.insert(std::move(alias));
  }
}

}  // namespace query_detail

std::optional<FieldRef> QueryExtractor::_field_ref_for(const Json& field_data) const {
  try {
    return FieldRef::from_projection(Json{{"field", field_data}}, &hierarchy_level_column_map);
  } catch (const core::ValueError&) {
    return std::nullopt;
  }
}

std::optional<FieldRef> QueryExtractor::_get_sort_column(const FieldRef& field_ref) const {
  if (field_ref.field_type != "Column") return std::nullopt;
  auto it = sort_column_map.find(field_ref.entity + "." + field_ref.property);
  if (it == sort_column_map.end() || it->second.empty()) return std::nullopt;
  const std::string& value = it->second;
  // The sort-by column lives in the same table, so a table name holding dots
  // is split off whole rather than at its first dot.
  const std::string table_prefix = field_ref.entity + ".";
  if (core::starts_with(value, table_prefix)) {
    return FieldRef{.entity = field_ref.entity, .property = value.substr(table_prefix.size()), .field_type = "Column"};
  }
  const auto dot = value.find('.');
  if (dot == std::string::npos) return std::nullopt;
  return FieldRef{.entity = value.substr(0, dot), .property = value.substr(dot + 1), .field_type = "Column"};
}

std::string QueryExtractor::_get_unique_alias(const std::string& base_alias, const std::set<std::string>& used_aliases) {
  if (!used_aliases.contains(base_alias)) return base_alias;
  for (int counter = 2;; ++counter) {
    std::string candidate = base_alias + "_" + std::to_string(counter);
    if (!used_aliases.contains(candidate)) return candidate;
  }
}

std::string QueryExtractor::_generate_extension_measure_defines(const std::vector<Json>& ext_measures) const {
  std::vector<std::string> lines;
  for (const Json& measure : ext_measures) {
    lines.push_back(indent(4, "MEASURE " + dax_column_ref(text_at(measure, "entity"), text_at(measure, "name")) + " ="));
    lines.push_back(indent(8, "(/* USER DAX BEGIN */"));
    lines.push_back(indent(8, core::strip(text_at(measure, "expression"))));
    lines.push_back(indent(8, "/* USER DAX END */)"));
    lines.emplace_back();
  }
  return join_lines(lines);
}

std::vector<FieldRef> QueryExtractor::_get_group_by_columns(const std::vector<FieldRef>& fields) const {
  std::vector<FieldRef> out;
  std::set<FoldedKey> taken;
  for (const FieldRef& field : fields) {
    if (field.field_type == "Column" && taken.insert(folded_key(field)).second) out.push_back(field);
  }
  return out;
}

std::vector<FieldRef> QueryExtractor::_get_measures(const std::vector<FieldRef>& fields) const {
  std::vector<FieldRef> out;
  for (const FieldRef& field : fields) {
    if (field.field_type == "Measure") out.push_back(field);
  }
  return out;
}

std::optional<std::string> QueryExtractor::_get_sort_order_by() const {
  std::vector<std::string> parts;
  for (const Json& entry : array_at(sort_definition, "sort")) {
    const Json* direction = core::find(entry, "direction");
    const bool ascending = direction == nullptr || (direction->is_string() && *direction == "Ascending");
    std::optional<FieldRef> ref = _field_ref_for(object_at(entry, "field"));
    if (!ref) continue;
    parts.push_back(ref->full_ref() + (ascending ? "" : " DESC"));
  }
  if (parts.empty()) return std::nullopt;
  return "ORDER BY " + core::join(parts, ", ");
}

std::string QueryExtractor::_generate_chart_query(const std::vector<FieldRef>& fields,
                                                  const std::vector<Json>& ext_measures,
                                                  const std::vector<FieldRef>& cond_format_measures,
                                                  const std::vector<Json>& filters) const {
  std::vector<std::string> lines;
  const std::vector<std::string> filter_names = open_query(*this, lines, ext_measures, filters);

  const std::vector<FieldRef> group_columns = _get_group_by_columns(fields);
  const std::vector<FieldRef> measures = _get_measures(fields);

  lines.push_back(indent(4, "VAR __DS0Core ="));
  lines.push_back(indent(8, "SUMMARIZECOLUMNS("));
  std::set<FoldedKey> emitted;
  for (const FieldRef& column : group_columns) {
    if (emitted.insert(folded_key(column)).second) lines.push_back(indent(12, column.full_ref() + ","));
    if (auto sort_column = _get_sort_column(column); sort_column && emitted.insert(folded_key(*sort_column)).second) {
      lines.push_back(indent(12, sort_column->full_ref() + ","));
    }
  }
  for (const std::string& name : filter_names) lines.push_back(indent(12, name + ","));

  append_measure_block(lines, 12, measures, cond_format_measures);
  close_variable(lines);

  const int row_limit = row_limit_of(visual_type, 1001);

  lines.push_back(indent(4, "VAR __DS0PrimaryWindowed ="));
  std::vector<std::string> order_parts;
  std::set<FoldedKey> ordered;
  auto offer = [&](const FieldRef& column) {
    if (ordered.insert(folded_key(column)).second) order_parts.push_back(column.full_ref() + ", 1");
  };
  for (const FieldRef& column : group_columns) {
    if (auto sort_column = _get_sort_column(column)) offer(*sort_column);
    offer(column);
  }
  if (order_parts.empty()) {
    lines.push_back(indent(8, "TOPN(" + std::to_string(row_limit) + ", __DS0Core)"));
  } else {
    lines.push_back(
        indent(8, "TOPN(" + std::to_string(row_limit) + ", __DS0Core, " + core::join(order_parts, ", ") + ")"));
  }
  lines.emplace_back();

  if (!show_all_columns.empty()) {
    std::vector<std::string> refs;
    for (const FieldRef& column : show_all_columns) refs.push_back(column.full_ref());
    const std::string joined = core::join(refs, ", ");
    lines.push_back(indent(4, "VAR __DS0WithMissingItems ="));
    lines.push_back(indent(8, "ADDMISSINGITEMS(" + joined + ", __DS0PrimaryWindowed, " + joined + ")"));
    lines.emplace_back();
    lines.emplace_back("EVALUATE __DS0WithMissingItems");
  } else {
    lines.emplace_back("EVALUATE __DS0PrimaryWindowed");
  }

  if (std::optional<std::string> order_by = _get_sort_order_by(); order_by && !order_by->empty()) {
    lines.push_back(*order_by);
  } else if (!group_columns.empty()) {
    std::vector<std::string> refs;
    for (const FieldRef& column : group_columns) {
      if (auto sort_column = _get_sort_column(column)) refs.push_back(sort_column->full_ref());
      refs.push_back(column.full_ref());
    }
    lines.push_back("ORDER BY " + core::join(refs, ", "));
  }
  return join_lines(lines);
}

}  // namespace ravok_object_model::model
