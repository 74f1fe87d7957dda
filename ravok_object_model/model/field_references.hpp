#pragma once
// Where report JSON cites model fields. A field object is a JSON object keyed
// by its kind ("Column", "Measure", "Aggregation", "HierarchyLevel",
// "Hierarchy", "NativeVisualCalculation"); this module reads one into a
// `VisualField`, locates every field object of a visual, a filter
// configuration or a whole report as `FieldReferenceSite`s with their JSON
// paths, and matches field objects against a table and a field.
//
// Nothing here changes its input. Sites point into the walked document
// (`field_dict`, `container`): they stay valid while that document lives and
// keeps its structure. A caller that owns the document as a mutable value may
// write through them with `const_cast`.
//
// Malformed field objects: along the fixed member paths of the "Column",
// "Measure", "Aggregation" and "NativeVisualCalculation" shapes a missing
// member reads as an empty object, while one that is present but no object
// raises TypeError. Name members ("Entity", "Property", "Hierarchy", "Level",
// "Name") that are not text read as empty text.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

/// Alias name to table name, as a "From" list declares them.
using AliasMap = std::map<std::string, std::string, std::less<>>;

/// One field as a visual, a filter or a selector cites it.
struct VisualField {
  /// Empty for a visual calculation and for an alias that no "From" binds.
  std::string table;
  /// Column, measure or hierarchy name; "Sum(Amount)" for an aggregation,
  /// "Hierarchy.Level" for a hierarchy level.
  std::string name;
  /// "Column", "Measure", "Extension Measure", "Aggregation", "Hierarchy",
  /// "Visual Calculation" or "Selector Metadata".
  std::string field_type;
  /// A role name, "Sort", "Filter", "Filter expression", "Format (obj)",
  /// "Selector (obj)" or "Selector".
  std::string location;
  /// Set only for a field read from a selector's metadata.
  std::optional<std::string> query_ref{};
  bool is_extension = false;

  bool operator==(const VisualField&) const = default;
};

/// The fields of a `FieldReferenceSite`, so that sites are built with
/// designated initialisers and still run their completion rule.
struct FieldReferenceSiteFields {
  VisualField field;
  /// "report", "page" or "visual".
  std::string scope;
  /// JSON path of the field object, beginning with the file's path.
  std::string path;
  /// "queryState", "sortDefinition", "objects", "objects.selector",
  /// "visualContainerObjects", "visualContainerObjects.selector",
  /// "filterConfig.field" or "filterConfig.expression".
  std::string source;
  std::string page_name{};
  std::string visual_name{};
  std::string visual_type{};
  /// Canonical reference text ("Sales.Amount"); completed when left empty.
  std::string field_ref{};
  std::optional<std::string> query_ref{};
  /// The kind member found, or "Metadata" for a selector's metadata.
  std::optional<std::string> actual_kind{};
  std::optional<std::string> role{};
  std::optional<std::string> filter_name{};
  /// The cited field object inside the walked document. Not compared.
  const Json* field_dict = nullptr;
  /// For a reference held as text: the object holding it. Not compared.
  const Json* container = nullptr;
  /// The member of `container` that holds the text ("metadata").
  std::optional<std::string> key{};
};

/// One concrete place where a report cites a model field.
struct FieldReferenceSite : FieldReferenceSiteFields {
  /// An empty `field_ref` becomes "table.name", or the name alone when the
  /// table is empty.
  explicit FieldReferenceSite(FieldReferenceSiteFields fields);

  /// Every field but `field_dict` and `container`.
  bool operator==(const FieldReferenceSite& other) const;
};

/// One replacement that a page-wide or report-wide replacement made.
struct FieldReplacementChange {
  /// "visual", "page" or "report".
  std::string scope;
  std::string page_name{};
  std::string visual_type{};
  std::string visual_name{};
  /// Places within the file; each record owns its own list.
  std::vector<std::string> locations{};

  bool operator==(const FieldReplacementChange&) const = default;
};

/// A "displayName" override on a field projection or a filter.
struct FieldRenaming {
  /// "Overview/card1 (card)".
  std::string location;
  /// "projection" or "filter".
  std::string renaming_type;
  std::string query_ref;
  std::string display_name;
  std::string role{};
  std::string filter_name{};

  bool operator==(const FieldRenaming&) const = default;
};

/// Text forms for logs: the record name and its fields in order, texts in
/// their quoted form ("VisualField(table='Sales', ...)"). A site leaves out
/// `field_dict` and `container`.
std::string to_string(const VisualField& field);
std::string to_string(const FieldReferenceSite& site);
std::string to_string(const FieldReplacementChange& change);
std::string to_string(const FieldRenaming& renaming);

/// The member chain from a field object to its source reference, per kind.
struct FieldSourceRefPath {
  std::string_view kind;
  std::span<const std::string_view> path;
};
/// "Column", "Measure" and "Aggregation", in the order they are tried.
extern const std::span<const FieldSourceRefPath> FIELD_SOURCE_REF_PATHS;

/// The kind members in the order a site's `actual_kind` is chosen.
extern const std::span<const std::string_view> FIELD_KIND_KEYS;

/// The name of an aggregation's "Function" number, as Power BI Desktop
/// writes them: 0 Sum, 1 Avg, 2 Count, 3 Min, 4 Max, 5 CountNonNull; any
/// other value "Agg" followed by its text. Numbers match by value.
std::string aggregation_function_name(const Json& function);

// ---- extraction ---------------------------------------------------------------------

/// The source reference of a table source, following "PropertyVariationSource"
/// wrappers to any depth; nullptr for any other shape. The live object.
const Json* _resolve_table_source_ref(const Json& expr);
Json* _resolve_table_source_ref(Json& expr);

/// The hierarchy object ("Expression", "Hierarchy") of a "HierarchyLevel"
/// (looked at first) or "Hierarchy" field object; nullptr otherwise.
const Json* _hierarchy_expression(const Json& field_dict);
Json* _hierarchy_expression(Json& field_dict);

/// The table a source reference names: its "Entity" when text, else the
/// table `aliases` binds to its "Source" (empty when unbound), else empty.
/// A source reference that is no object raises TypeError.
std::string _source_ref_entity(const Json& source_ref, const AliasMap& aliases = {});

/// The field of a field object, or nullopt for a value that is none.
std::optional<VisualField> _extract_field_from_dict(const Json& field_dict, std::string_view location,
                                                    const AliasMap& aliases = {});

/// The canonical reference text: "Table.Column" (also for an aggregation),
/// "Table.Hierarchy.Level.Hierarchy", "Table.Hierarchy.Hierarchy", else
/// `field`'s "table.name" or its name alone. A "HierarchyLevel" member that
/// is no object raises TypeError.
std::string _canonical_field_ref_from_dict(const Json& field_dict, const VisualField& field,
                                           const AliasMap& aliases = {});

/// Where a site stands and what it carries besides its field.
struct FieldSiteContext {
  std::string location;
  std::string scope;
  std::string source;
  std::string path;
  std::string page_name{};
  std::string visual_name{};
  std::string visual_type{};
  std::optional<std::string> query_ref{};
  std::optional<std::string> role{};
  std::optional<std::string> filter_name{};
};

/// The site of one field object, or nullopt when it is none.
std::optional<FieldReferenceSite> _field_site_from_dict(const Json& field_dict, const FieldSiteContext& context,
                                                        const AliasMap& aliases = {});

/// Every field object in a JSON tree, depth-first and pre-order: an object's
/// own site before those inside it, members in stored order. "From" lists
/// bind aliases for the object that holds them and everything below it.
/// Paths extend `context.path` with ".member" and "[i]"; the context's
/// `query_ref` and `role` are not used.
std::vector<FieldReferenceSite> _enumerate_expression_sites(const Json& expr, const FieldSiteContext& context,
                                                            const AliasMap& aliases = {});

/// Zero or one site for a selector's "metadata" text, split at its last ".".
std::vector<FieldReferenceSite> _enumerate_selector_metadata_site(const Json& selector, std::string_view scope,
                                                                  std::string_view source, std::string_view path,
                                                                  std::string_view page_name,
                                                                  std::string_view visual_name,
                                                                  std::string_view visual_type);

/// The fields of every object in a tree that has a "Column", "Measure",
/// "Aggregation", "Hierarchy" or "HierarchyLevel" member, without aliases.
std::vector<VisualField> _extract_fields_from_expression(const Json& expr, std::string_view location);

// ---- matching -----------------------------------------------------------------------

/// The source reference inside a field object (the live object), or nullptr.
const Json* _field_source_ref(const Json& field_dict);
Json* _field_source_ref(Json& field_dict);

/// The "Entity" of the source reference; nullopt for an alias-form reference.
std::optional<std::string> field_table(const Json& field_dict);

/// Whether the field object names `table`, ignoring letter case.
bool table_matches(const Json& field_dict, std::string_view table);

/// Whether the field object cites `table`.`field`, ignoring letter case. A
/// hierarchy level matches by its level or its hierarchy name. No aliases:
/// an alias-form reference cites the empty table.
bool field_matches(const Json& field_dict, std::string_view table, std::string_view field);

namespace detail {
/// The member when it is an object, else an empty object.
const Json& object_or_empty(const Json& obj, std::string_view key);
/// The member when it is text, else empty text.
std::string text_member(const Json& obj, std::string_view key);
/// Whether two names are equal after Unicode lower-casing.
bool same_lower(std::string_view a, std::string_view b);
/// The match of `field_matches`, with the table of each source reference
/// taken by `table_of`.
bool field_matches_by(const Json& field_dict, std::string_view table, std::string_view field,
                      const std::function<std::string(const Json& source_ref)>& table_of);
}  // namespace detail

/// Whether a projection is named by `field_ref`, by its "queryRef" or by its
/// field's canonical reference, case-folded.
bool projection_matches_field_ref(const Json& projection, std::string_view field_ref);

// ---- enumeration --------------------------------------------------------------------

struct VisualSiteOptions {
  std::string scope = "visual";
  std::string page_name{};
  std::string visual_name{};
  std::string visual_type{};
  /// Start of every path; the report walk passes the file's relative path.
  std::string path_prefix = "visual.json";
};

/// The sites of one visual.json document: query-state projections, sort
/// items, "objects" and "visualContainerObjects" entries with their selectors,
/// then the top-level and the visual's "filterConfig". A document or a
/// "visual"/"query" member that is no object raises TypeError, as do
/// "projections" or "sort" values that are numbers, booleans or null.
std::vector<FieldReferenceSite> enumerate_visual_field_reference_sites(const Json& visual_data,
                                                                       const VisualSiteOptions& options = {});

struct FilterConfigSiteOptions {
  std::string scope;
  /// Path of the "filterConfig" object.
  std::string path_prefix;
  std::string page_name{};
  std::string visual_name{};
  std::string visual_type{};
};

/// The sites of one "filterConfig": each filter's "field" (without aliases)
/// and the field objects of its "filter" condition.
std::vector<FieldReferenceSite> enumerate_filter_config_field_reference_sites(
    const Json& filter_config, const FilterConfigSiteOptions& options);

/// What the report walk reads of one visual: its folder name, type and
/// visual.json document (nullptr reads as an empty document).
struct VisualSitesView {
  std::string name;
  std::string visual_type;
  const Json* data = nullptr;
};

/// What the report walk reads of one page.
struct PageSitesView {
  /// The page's folder name.
  std::string name;
  std::string display_name;
  /// page.json; nullptr reads as an empty document.
  const Json* json = nullptr;
  std::vector<VisualSitesView> visuals;
};

/// A plain view of a loaded report: its name (the folder name without
/// ".Report"), report.json and its pages in report order.
struct ReportSitesView {
  std::string name;
  const Json* json = nullptr;
  std::vector<PageSitesView> pages;
};

/// The sites of a whole report: its filters, then page by page the page's
/// filters and its visuals. Paths begin with the file's path relative to the
/// report folder ("definition/pages/<page>/visuals/<visual>/visual.json/...");
/// report-scope sites carry the report's name ("Report" when it has none) as
/// `page_name`.
std::vector<FieldReferenceSite> enumerate_report_field_reference_sites(const ReportSitesView& report);

/// The fields of a visual's sites, the first of each (table, name,
/// field_type, location).
std::vector<VisualField> extract_fields_from_visual_data(const Json& visual_data);

/// "Table.Field" of a filter entry's column or measure; the non-empty parts of
/// table, hierarchy and level joined by "." for a hierarchy; else "Unknown".
std::string get_field_ref_from_filter(const Json& filter_item);

}  // namespace ravok_object_model::model
