// The table and matrix, slicer and scatter forms, and the separate query of
// the title and subtitle measures.
#include "ravok_object_model/model/query_extractor.hpp"

#include "ravok_object_model/model/query_extractor_detail.hpp"

namespace ravok_object_model::model {

using namespace query_detail;

std::string QueryExtractor::_generate_table_query(const std::vector<FieldRef>& fields,
                                                  const std::vector<Json>& ext_measures,
                                                  const std::vector<FieldRef>& cond_format_measures,
                                                  const std::vector<Json>& filters) const {
  std::vector<std::string> lines;
  const std::vector<std::string> filter_names = open_query(*this, lines, ext_measures, filters);

  lines.push_back(indent(4, "VAR __DS0Core ="));
  lines.push_back(indent(8, "SUMMARIZECOLUMNS("));
  for (const FieldRef& column : _get_group_by_columns(fields)) {
    lines.push_back(indent(12, "ROLLUPADDISSUBTOTAL(" + column.full_ref() + ", \"IsGrandTotalRowTotal\"),"));
  }
  for (const std::string& name : filter_names) lines.push_back(indent(12, name + ","));
  append_measure_block(lines, 12, _get_measures(fields), cond_format_measures);
  close_variable(lines);

  const int row_limit = row_limit_of(visual_type, 502);
  lines.push_back(indent(4, "VAR __DS0PrimaryWindowed ="));
  lines.push_back(indent(8, "TOPN(" + std::to_string(row_limit) + ", __DS0Core, [IsGrandTotalRowTotal], 0)"));
  lines.emplace_back();
  lines.emplace_back("EVALUATE __DS0PrimaryWindowed");
  lines.emplace_back("ORDER BY [IsGrandTotalRowTotal] DESC");
  return join_lines(lines);
}

std::string QueryExtractor::_generate_slicer_query(const std::vector<FieldRef>& fields, const std::vector<Json>&,
                                                   const std::vector<FieldRef>& cond_format_measures,
                                                   const std::vector<Json>& filters) const {
  // The formatting measures are columns of the query, so a report-level one
  // must be defined here or the query does not run against the model.
  std::vector<std::string> lines;
  const std::vector<std::string> filter_names =
      open_query(*this, lines, _collect_extension_measures(cond_format_measures), filters);

  const std::vector<FieldRef> group_columns = _get_group_by_columns(fields);
  if (group_columns.empty()) return "-- No columns found for slicer";
  const FieldRef& column = group_columns.front();
  const std::optional<FieldRef> sort_column = _get_sort_column(column);

  // The distinct values of the column, with its sort-by column, at `spaces`.
  auto append_summarize = [&](int spaces) {
    lines.push_back(indent(spaces, "SUMMARIZE("));
    lines.push_back(indent(spaces + 4, "VALUES(" + dax_table_ref(column.entity) + "),"));
    if (sort_column) {
      lines.push_back(indent(spaces + 4, column.full_ref() + ","));
      lines.push_back(indent(spaces + 4, sort_column->full_ref()));
    } else {
      lines.push_back(indent(spaces + 4, column.full_ref()));
    }
  };

  lines.push_back(indent(4, "VAR __DS0Core ="));
  lines.push_back(indent(8, "CALCULATETABLE("));
  if (!cond_format_measures.empty()) {
    lines.push_back(indent(12, "ADDCOLUMNS("));
    lines.push_back(indent(16, "KEEPFILTERS("));
    append_summarize(20);
    lines.push_back(indent(20, ")"));
    lines.push_back(indent(16, "),"));
    for (const FieldRef& measure : cond_format_measures) {
      lines.push_back(indent(16, measure_argument(measure.safe_alias(), measure, false)));
    }
    drop_trailing_comma(lines);
    lines.push_back(indent(12, "),"));
  } else {
    append_summarize(12);
    lines.push_back(indent(12, "),"));
  }
  for (const std::string& name : filter_names) lines.push_back(indent(12, "KEEPFILTERS(" + name + "),"));
  close_variable(lines);

  const std::string order = sort_column ? sort_column->full_ref() + ", 1, " + column.full_ref() + ", 1"
                                        : column.full_ref() + ", 1";
  lines.push_back(indent(4, "VAR __DS0PrimaryWindowed ="));
  lines.push_back(indent(8, "TOPN(101, __DS0Core, " + order + ")"));
  lines.emplace_back();
  lines.emplace_back("EVALUATE __DS0PrimaryWindowed");
  lines.push_back("ORDER BY " + (sort_column ? sort_column->full_ref() + ", " + column.full_ref() : column.full_ref()));
  return join_lines(lines);
}

std::string QueryExtractor::_generate_scatter_query(const std::vector<FieldRef>& fields,
                                                    const std::vector<Json>& ext_measures,
                                                    const std::vector<FieldRef>& cond_format_measures,
                                                    const std::vector<Json>& filters) const {
  std::vector<std::string> lines;
  const std::vector<std::string> filter_names = open_query(*this, lines, ext_measures, filters);
  const std::vector<FieldRef> group_columns = _get_group_by_columns(fields);
  const std::vector<FieldRef> measures = _get_measures(fields);

  std::optional<FieldRef> x_measure;
  std::optional<FieldRef> y_measure;
  for (const FieldRef& field : fields) {
    if (field.field_type != "Measure") continue;
    if (field.bucket == "X") {
      x_measure = field;
    } else if (field.bucket == "Y") {
      y_measure = field;
    }
  }
  // Without bucketed axes the first two measures stand in, so a lone "Y"
  // measure can become the X axis as well.
  if (!x_measure && !measures.empty()) x_measure = measures[0];
  if (!y_measure && measures.size() >= 2) y_measure = measures[1];

  lines.push_back(indent(4, "VAR __DS0Core ="));
  lines.push_back(indent(8, "SUMMARIZECOLUMNS("));
  for (const FieldRef& column : group_columns) lines.push_back(indent(12, column.full_ref() + ","));
  for (const std::string& name : filter_names) lines.push_back(indent(12, name + ","));
  for (const FieldRef& measure : measures) {
    lines.push_back(indent(12, measure_argument(measure.safe_alias(), measure, measure.bucket == "Tooltips")));
  }
  for (const FieldRef& measure : cond_format_measures) {
    lines.push_back(indent(12, measure_argument(measure.safe_alias(), measure, true)));
  }
  close_variable(lines);

  lines.push_back(indent(4, "VAR __DS0IntersectionCount = CALCULATE(COUNTROWS(__DS0Core))"));
  if (x_measure && y_measure) {
    lines.push_back(indent(4, "VAR __DS0BodyOverlappingPointsSample ="));
    lines.push_back(indent(8, "SAMPLECARTESIANPOINTSBYCOVER(3500, __DS0Core, [" + x_measure->safe_alias() + "], [" +
                                  y_measure->safe_alias() + "])"));
  } else {
    lines.push_back(indent(4, "VAR __DS0BodyOverlappingPointsSample = __DS0Core"));
  }
  lines.emplace_back();
  lines.emplace_back("EVALUATE ROW(\"DS0IntersectionCount\", __DS0IntersectionCount)");
  lines.emplace_back("EVALUATE __DS0BodyOverlappingPointsSample");
  if (!group_columns.empty()) lines.push_back("ORDER BY " + group_columns.front().full_ref());
  return join_lines(lines);
}

std::string QueryExtractor::_generate_container_query_standalone(const std::vector<FieldRef>& container_measures,
                                                                 const std::vector<Json>& filters) const {
  // A report-level title measure is defined here, so the query runs apart
  // from the visual's own query against a model that lacks it.
  const std::vector<Json> ext_measures = _collect_extension_measures(container_measures);
  const auto [filter_text, filter_names] = _generate_filter_tables(filters);
  std::vector<std::string> lines;
  if (!ext_measures.empty() || !filter_text.empty()) {
    lines.emplace_back("DEFINE");
    if (!ext_measures.empty()) lines.push_back(_generate_extension_measure_defines(ext_measures));
    if (!filter_text.empty()) lines.push_back(filter_text);
  }
  lines.push_back(_generate_container_query(container_measures, filter_names));
  return join_lines(lines);
}

std::string QueryExtractor::_generate_container_query(const std::vector<FieldRef>& container_measures,
                                                      const std::vector<std::string>& filter_table_names) const {
  std::vector<std::string> lines{"EVALUATE", indent(4, "SUMMARIZECOLUMNS(")};
  for (const std::string& name : filter_table_names) lines.push_back(indent(8, name + ","));
  append_measure_block(lines, 8, {}, container_measures);
  drop_trailing_comma(lines);
  lines.push_back(indent(4, ")"));
  return join_lines(lines);
}

}  // namespace ravok_object_model::model
