#pragma once
// The DAX query that Power BI would run to fill one visual, written from the
// visual's query state, sort definition, formatting measures, report-level
// (extension) measures and the report, page and visual filters, with the
// model's sort-by columns, format strings and hierarchy-level columns. It
// reads report files and model metadata and writes nothing.
//
// Names go into the DAX text escaped: a quote in a table name is doubled, a
// "]" in a column or measure name becomes "]]", a double quote in a text value
// is doubled. Text literals of the report are decoded first ('O''Brien' is
// the text O'Brien), so the query compares against the stored value.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/model/tmdl_model.hpp"

namespace ravok_object_model {
struct ModelSources;
}

namespace ravok_object_model::model {

/// Extraction was asked for a visual type that has no data query. Not a
/// `RavokError`: the commands catch it by name.
class UnsupportedVisualError : public core::Exception {
public:
  using core::Exception::Exception;
  const char* type_name() const noexcept override { return "UnsupportedVisualError"; }
};

/// A projection, sort or filter field has no DAX column reference (a level of
/// an automatic date hierarchy). A handler of `UnsupportedVisualError` also
/// receives it.
class UnresolvableFieldError : public UnsupportedVisualError {
public:
  using UnsupportedVisualError::UnsupportedVisualError;
  const char* type_name() const noexcept override { return "UnresolvableFieldError"; }
};

/// 'Table' with every single quote of the name doubled.
std::string dax_table_ref(std::string_view table);
/// 'Table'[Name] with the table escaped as above and every "]" of the name
/// doubled.
std::string dax_column_ref(std::string_view table, std::string_view name);
/// The text between double quotes, every double quote inside doubled.
std::string dax_text(std::string_view text);
/// The DAX form of a filter literal's stored "Value": a report text literal
/// ('East', 'O''Brien') becomes a DAX text of the decoded text; anything else
/// (2024L, 1.5D, true, null, a typed date) is written as stored.
std::string dax_literal(const Json& value);

/// One model column or measure as the query sees it.
struct FieldRef {
  std::string entity;
  /// Column or measure name; for a hierarchy level the model column the level
  /// uses, or the level's own name when the model does not say.
  std::string property;
  /// "Column" or "Measure"; a hierarchy level is a "Column".
  std::string field_type;
  /// "extension" marks a report-level measure.
  std::optional<std::string> schema{};
  std::optional<std::string> query_ref{};
  std::optional<std::string> format_string{};
  /// The query-state role the projection came from.
  std::optional<std::string> bucket{};
  std::optional<std::string> hierarchy{};
  std::optional<std::string> level{};
  /// True when `property` holds a level name the model did not map.
  bool unresolved_level = false;
  std::optional<std::string> variation{};

  /// Reads one query-state projection ({"field", "queryRef"}). The map is the
  /// case-folded "table.hierarchy.level" to column map of the model (none:
  /// empty). A level of an automatic date hierarchy raises
  /// UnresolvableFieldError; a field that is no column, measure or hierarchy
  /// level raises ValueError "Unknown field type in projection: <field>".
  static FieldRef from_projection(const Json& proj, const LookupMap* hierarchy_level_column_map = nullptr);

  bool is_extension() const { return schema && *schema == "extension"; }
  /// 'Table'[Name], escaped.
  std::string full_ref() const;
  /// entity_property reduced to ASCII letters, digits and single "_"
  /// separators, without leading or trailing "_"; may be empty.
  std::string safe_alias() const;

  bool operator==(const FieldRef&) const = default;
};

/// The result of one extraction. Every list starts empty and belongs to this
/// result alone.
struct ExtractedQuery {
  std::string visual_type;
  std::string dax;
  std::vector<FieldRef> fields{};
  /// {"entity", "name", "expression", "dataType", "formatString"} records,
  /// each after the extension measures it references.
  std::vector<Json> extension_measures{};
  /// The report, page and visual filter entries applied, in that order.
  std::vector<Json> filters{};
  int row_limit = 1001;
  std::vector<std::string> notes{};
  /// The standalone query of the title and subtitle measures.
  std::optional<std::string> container_dax{};

  bool operator==(const ExtractedQuery&) const = default;
};

/// The optional inputs of a `QueryExtractor`; an absent or empty value counts
/// as an empty object, list or map.
struct QueryExtractorOptions {
  /// The parsed reportExtensions.json.
  std::optional<Json> report_extensions{};
  /// The "filterConfig" "filters" arrays of report.json and page.json.
  std::optional<Json> report_filters{};
  std::optional<Json> page_filters{};
  std::optional<LookupMap> sort_column_map{};
  std::optional<LookupMap> format_string_map{};
  std::optional<LookupMap> hierarchy_level_column_map{};
};

/// A (table, column) pair that a filter condition addresses.
using FilterTarget = std::pair<std::string, std::string>;
/// A filter payload's "From" aliases: alias name to table name.
using AliasMap = std::map<std::string, std::string, std::less<>>;

/// The DAX query generator of one visual. The members are read-only after
/// construction except `show_all_columns`, which each field collection
/// rebuilds; the input documents are never changed.
class QueryExtractor {
public:
  /// The visual types that have no data query.
  static const std::set<std::string, std::less<>> UNSUPPORTED_VISUALS;
  /// Row limit per visual type; 1001 for a type not listed.
  static const std::map<std::string, int, std::less<>> ROW_LIMITS;
  static const std::set<std::string, std::less<>> SUMMARIZE_VISUALS;
  static const std::set<std::string, std::less<>> ROLLUP_VISUALS;
  static const std::set<std::string, std::less<>> SCATTER_VISUALS;

  /// Keeps the visual.json document and reads its parts leniently: a missing
  /// member counts as empty. A top-level "visualGroup" without a
  /// "visual"."visualType" has the type "group".
  explicit QueryExtractor(Json visual_json, QueryExtractorOptions options = {});

  Json visual;
  Json extensions;
  Json report_filters;
  Json page_filters;
  LookupMap sort_column_map;
  LookupMap format_string_map;
  LookupMap hierarchy_level_column_map;
  std::string visual_type;
  Json query_state;
  Json sort_definition;
  Json objects;
  Json visual_container_objects;
  /// The "filters" of the top-level "filterConfig" of visual.json.
  Json visual_filters;
  /// The column fields of roles that show items with no data.
  std::vector<FieldRef> show_all_columns;

  /// The query of the visual. Raises UnsupportedVisualError for a refused
  /// type before reading anything else, and UnresolvableFieldError for a
  /// field, sort or filter on an automatic date hierarchy.
  ExtractedQuery extract();

  // ---- collection ----------------------------------------------------------------------

  /// The projections of every role, skipping those switched off with
  /// "active": false; rebuilds `show_all_columns`.
  std::vector<FieldRef> _collect_fields();
  /// The report-level measures the fields use, each after the ones it
  /// references (tables and names matched after case folding; cycles cut).
  std::vector<Json> _collect_extension_measures(const std::vector<FieldRef>& fields) const;
  /// Every measure that the formatting objects reference, each pair once.
  std::vector<FieldRef> _collect_conditional_format_measures() const;
  /// The same over the container formatting (title, subtitle).
  std::vector<FieldRef> _collect_visual_container_measures() const;
  /// The filter entries with a "filter" payload: report, page, visual.
  std::vector<Json> _collect_filters() const;

  // ---- fields, measures and sorting --------------------------------------------------------

  /// A bare field expression ("Column", "Measure" or "HierarchyLevel") as a
  /// FieldRef; nullopt for any other kind.
  std::optional<FieldRef> _field_ref_for(const Json& field_data) const;
  /// The model's sort-by column of a column, or nullopt.
  std::optional<FieldRef> _get_sort_column(const FieldRef& field_ref) const;
  /// `base_alias`, else the first base_N (N from 2) not in `used_aliases`.
  static std::string _get_unique_alias(const std::string& base_alias, const std::set<std::string>& used_aliases);
  /// The MEASURE definitions of the extension measures (without DEFINE).
  std::string _generate_extension_measure_defines(const std::vector<Json>& ext_measures) const;
  /// The columns of `fields`, each case-folded (table, column) once.
  std::vector<FieldRef> _get_group_by_columns(const std::vector<FieldRef>& fields) const;
  /// The measures of `fields`, repeats kept.
  std::vector<FieldRef> _get_measures(const std::vector<FieldRef>& fields) const;
  /// "ORDER BY ..." from the sort definition, or nullopt.
  std::optional<std::string> _get_sort_order_by() const;

  // ---- filters -------------------------------------------------------------------------

  /// The filter-table definitions and their variable names. Refuses every
  /// automatic date hierarchy level of every condition tree before writing.
  std::pair<std::string, std::vector<std::string>> _generate_filter_tables(const std::vector<Json>& filters) const;
  std::optional<FilterTarget> _filter_target(const Json& col_expr, const Json& filter_def) const;
  std::optional<FilterTarget> _resolve_hierarchy_alias(const Json& col_expr, const AliasMap& aliases) const;
  void _refuse_unresolvable_filter_fields(const Json& filter_def) const;

  // ---- query forms -----------------------------------------------------------------------

  std::string _generate_chart_query(const std::vector<FieldRef>& fields, const std::vector<Json>& ext_measures,
                                    const std::vector<FieldRef>& cond_format_measures,
                                    const std::vector<Json>& filters) const;
  /// Every column under ROLLUPADDISSUBTOTAL with the grand-total flag,
  /// grand-total row first; sort definitions and sort-by columns play no part.
  std::string _generate_table_query(const std::vector<FieldRef>& fields, const std::vector<Json>& ext_measures,
                                    const std::vector<FieldRef>& cond_format_measures,
                                    const std::vector<Json>& filters) const;
  /// The values of the first column (with its sort-by column) in ascending
  /// order, the formatting measures as extra columns. The report-level
  /// measures those use are defined in the query; `ext_measures` is not read.
  std::string _generate_slicer_query(const std::vector<FieldRef>& fields, const std::vector<Json>& ext_measures,
                                     const std::vector<FieldRef>& cond_format_measures,
                                     const std::vector<Json>& filters) const;
  /// The points of the chart with their count, sampled on the X and Y measures.
  std::string _generate_scatter_query(const std::vector<FieldRef>& fields, const std::vector<Json>& ext_measures,
                                      const std::vector<FieldRef>& cond_format_measures,
                                      const std::vector<Json>& filters) const;
  /// The complete query of the title and subtitle measures: the filter
  /// tables and the report-level measures those use are defined in it.
  std::string _generate_container_query_standalone(const std::vector<FieldRef>& container_measures,
                                                   const std::vector<Json>& filters) const;
  /// The EVALUATE block of that query over filter tables the enclosing query
  /// defines.
  std::string _generate_container_query(const std::vector<FieldRef>& container_measures,
                                        const std::vector<std::string>& filter_table_names) const;
};

/// The report files beside one visual. A given path whose file does not exist
/// counts as absent.
struct VisualQueryFiles {
  std::optional<std::filesystem::path> report_extensions_path{};
  std::optional<std::filesystem::path> report_json_path{};
  std::optional<std::filesystem::path> page_json_path{};
  /// The report folder, from which the bound model is found.
  std::optional<std::filesystem::path> report_dir{};
  /// The Desktop, engine and service sources of the model load;
  /// `ModelSources::defaults()` when null.
  std::shared_ptr<const ModelSources> model_sources{};
};

/// Reads the visual and its report files, loads the model's maps and
/// extracts the visual's query. A missing or malformed visual.json, and a
/// given file that exists but is malformed, fail with the reader's error; a
/// model that cannot be loaded only costs the model's maps.
ExtractedQuery extract_query_from_visual(const std::filesystem::path& visual_path,
                                         const VisualQueryFiles& files = {});

/// The model schema of the report in `report_dir`, or an empty object when
/// none can be loaded. Never fails.
Json _load_model_schema_for_query(const std::filesystem::path& report_dir,
                                  std::shared_ptr<const ModelSources> sources = nullptr);

}  // namespace ravok_object_model::model
