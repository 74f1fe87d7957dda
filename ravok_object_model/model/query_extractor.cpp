#include "ravok_object_model/model/query_extractor.hpp"

#include <functional>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/model/field_resolver.hpp"
#include "ravok_object_model/model/query_extractor_detail.hpp"

namespace ravok_object_model::model {

namespace fs = std::filesystem;
using namespace query_detail;

namespace {

std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ---- DAX text -------------------------------------------------------------------------

std::string dax_table_ref(std::string_view table) { return "'" + replace_all(table, '\'', "''") + "'"; }

std::string dax_column_ref(std::string_view table, std::string_view name) {
  return dax_table_ref(table) + "[" + replace_all(name, ']', "]]") + "]";
}

std::string dax_text(std::string_view text) { return "\"" + replace_all(text, '"', "\"\"") + "\""; }

std::string dax_literal(const Json& value) {
  if (!value.is_string()) return core::literal_text_form(value);
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return dax_text(core::pbir_decode(text));
  return text;
}

// ---- FieldRef ---------------------------------------------------------------------------

FieldRef FieldRef::from_projection(const Json& proj, const LookupMap* hierarchy_level_column_map) {
  const Json& field = object_at(proj, "field");
  const std::optional<std::string> query_ref = text_opt(proj, "queryRef");

  for (const char* kind : {"Column", "Measure"}) {
    if (const Json* ref = core::find(field, kind)) {
      const Json& source = source_ref_of(*ref);
      return FieldRef{.entity = text_at(source, "Entity"),
                      .property = text_at(*ref, "Property"),
                      .field_type = kind,
                      .schema = text_opt(source, "Schema"),
                      .query_ref = query_ref};
    }
  }

  if (const Json* level_ref = core::find(field, "HierarchyLevel")) {
    const Json& hierarchy_expr = object_at(object_at(*level_ref, "Expression"), "Hierarchy");
    const Json& hierarchy_source = object_at(hierarchy_expr, "Expression");
    const Json& variation = object_at(hierarchy_source, "PropertyVariationSource");
    const Json& source = variation.empty() ? object_at(hierarchy_source, "SourceRef") : source_ref_of(variation);
    const std::string entity = text_at(source, "Entity");
    const std::string hierarchy = text_at(hierarchy_expr, "Hierarchy");
    const std::string level = text_at(*level_ref, "Level");

    const std::string variation_property = variation.empty() ? "" : text_at(variation, "Property");
    if (!variation_property.empty()) {
      throw UnresolvableFieldError(dax_column_ref(entity, variation_property) + " uses an automatic date hierarchy ('" +
                                   hierarchy + "." + level +
                                   "'), which has no queryable column; mark the model's date table instead");
    }

    std::optional<std::string> column;
    if (hierarchy_level_column_map != nullptr) {
      auto it = hierarchy_level_column_map->find(core::casefold(entity + "." + hierarchy + "." + level));
      if (it != hierarchy_level_column_map->end()) column = it->second;
    }
    FieldRef out{.entity = entity,
                 .property = column.value_or(level),
                 .field_type = "Column",
                 .schema = text_opt(source, "Schema"),
                 .query_ref = query_ref};
    if (!hierarchy.empty()) out.hierarchy = hierarchy;
    if (!level.empty()) out.level = level;
    out.unresolved_level = !column.has_value();
    return out;
  }

  throw core::ValueError("Unknown field type in projection: " +
                         field.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string FieldRef::full_ref() const { return dax_column_ref(entity, property); }

std::string FieldRef::safe_alias() const {
  std::string out;
  for (char c : entity + "_" + property) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';  // runs collapse and a leading separator never starts
    }
  }
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// ---- tables -------------------------------------------------------------------------------

const std::set<std::string, std::less<>> QueryExtractor::UNSUPPORTED_VISUALS = {
    "actionButton",   "aiInsights",     "arcGisMap",        "azureMap",   "basicShape",   "blankButton",
    "bookmarkNavigator", "button",      "decompositionTreeVisual", "deneb", "filledMap",  "group",
    "image",          "keyInfluencers", "map",              "pageNavigator", "paginatedReportVisual",
    "powerBIReport",  "pythonVisual",   "qnaVisual",        "rdlReportVisual", "resetButton", "rScript",
    "searchBox",      "shape",          "shapeMap",         "smartNarrative", "textbox"};

const std::map<std::string, int, std::less<>> QueryExtractor::ROW_LIMITS = {
    {"advancedSlicerVisual", 101},
    {"tableEx", 502},
    {"pivotTable", 502},
    {"multiRowCard", 502},
    {"lineChart", 1001},
    {"barChart", 1001},
    {"columnChart", 1001},
    {"clusteredBarChart", 1001},
    {"clusteredColumnChart", 1001},
    {"stackedBarChart", 1001},
    {"stackedColumnChart", 1001},
    {"areaChart", 1001},
    {"lineStackedColumnComboChart", 1001},
    {"lineClusteredColumnComboChart", 1001},
    {"scatterChart", 3500},
    {"kpi", 1002},
    {"card", 1},
};

const std::set<std::string, std::less<>> QueryExtractor::SUMMARIZE_VISUALS = {"advancedSlicerVisual"};
const std::set<std::string, std::less<>> QueryExtractor::ROLLUP_VISUALS = {"tableEx", "pivotTable"};
const std::set<std::string, std::less<>> QueryExtractor::SCATTER_VISUALS = {"scatterChart"};

// ---- construction -------------------------------------------------------------------------

namespace {

Json array_or_empty(const std::optional<Json>& value) {
  return value && value->is_array() ? *value : Json::array();
}

}  // namespace

QueryExtractor::QueryExtractor(Json visual_json, QueryExtractorOptions options)
    : visual(std::move(visual_json)),
      extensions(options.report_extensions && options.report_extensions->is_object() ? *options.report_extensions
                                                                                     : Json::object()),
      report_filters(array_or_empty(options.report_filters)),
      page_filters(array_or_empty(options.page_filters)),
      sort_column_map(options.sort_column_map.value_or(LookupMap{})),
      format_string_map(options.format_string_map.value_or(LookupMap{})),
      hierarchy_level_column_map(options.hierarchy_level_column_map.value_or(LookupMap{})) {
  const Json& body = object_at(visual, "visual");
  // A group container has no visualType of its own; naming it lets the
  // refusal table catch it instead of writing an empty query.
  if (auto type = text_opt(body, "visualType")) {
    visual_type = *type;
  } else if (core::find(visual, "visualGroup") != nullptr) {
    visual_type = "group";
  } else {
    visual_type = "unknown";
  }
  const Json& query = object_at(body, "query");
  query_state = object_at(query, "queryState");
  sort_definition = object_at(query, "sortDefinition");
  objects = object_at(body, "objects");
  visual_container_objects = object_at(body, "visualContainerObjects");
  // The visual's own filters sit beside "visual", at the top of the file.
  visual_filters = array_at(object_at(visual, "filterConfig"), "filters");
}

// ---- collection ---------------------------------------------------------------------------

std::vector<FieldRef> QueryExtractor::_collect_fields() {
  std::vector<FieldRef> fields;
  show_all_columns = {};
  if (!query_state.is_object()) return fields;
  for (const auto& [role, bucket] : query_state.items()) {
    const Json& projections = array_at(bucket, "projections");
    const Json* show_all = core::find(bucket, "showAll");
    const bool shows_all = show_all != nullptr && show_all->is_boolean() && show_all->get<bool>();
    bool uses_active = false;
    for (const Json& proj : projections) {
      const Json* active = core::find(proj, "active");
      if (active != nullptr && !active->is_null()) uses_active = true;
    }
    for (const Json& proj : projections) {
      const Json* active = core::find(proj, "active");
      if (uses_active && active != nullptr && active->is_boolean() && !active->get<bool>()) continue;
      FieldRef field;
      try {
        field = FieldRef::from_projection(proj, &hierarchy_level_column_map);
      } catch (const core::ValueError&) {
        continue;  // aggregations, arithmetic and other kinds have no plain reference
      }
      field.bucket = role;
      if (field.field_type == "Measure") {
        auto it = format_string_map.find(field.entity + "." + field.property);
        if (it != format_string_map.end()) field.format_string = it->second;
      }
      if (shows_all && field.field_type == "Column") show_all_columns.push_back(field);
      fields.push_back(std::move(field));
    }
  }
  return fields;
}

std::vector<Json> QueryExtractor::_collect_extension_measures(const std::vector<FieldRef>& fields) const {
  using Key = std::pair<std::string, std::string>;
  std::map<Key, const Json*> index;
  for (const Json& entity : array_at(extensions, "entities")) {
    const std::string table = core::casefold(text_at(entity, "name"));
    for (const Json& measure : array_at(entity, "measures")) {
      index[{table, core::casefold(text_at(measure, "name"))}] = &measure;  // a later one replaces
    }
  }

  std::set<Key> added;
  std::set<Key> visiting;
  std::vector<Json> out;
  std::function<void(const std::string&, const std::string&)> add_measure = [&](const std::string& entity_name,
                                                                                const std::string& measure_name) {
    Key key{core::casefold(entity_name), core::casefold(measure_name)};
    if (added.contains(key) || visiting.contains(key)) return;
    auto it = index.find(key);
    if (it == index.end()) return;
    const Json& definition = *it->second;
    visiting.insert(key);
    for (const Json& reference : array_at(object_at(definition, "references"), "measures")) {
      if (text_opt(reference, "schema") != "extension") continue;
      add_measure(text_at(reference, "entity"), text_at(reference, "name"));
    }
    visiting.erase(key);
    out.push_back(Json{{"entity", entity_name},
                       {"name", measure_name},
                       {"expression", text_at(definition, "expression")},
                       {"dataType", core::get_or_null(definition, "dataType")},
                       {"formatString", core::get_or_null(definition, "formatString")}});
    added.insert(std::move(key));
  };

  for (const FieldRef& field : fields) {
    if (field.is_extension()) add_measure(field.entity, field.property);
  }
  return out;
}

namespace {

// Measure references anywhere in a formatting tree, depth first; a "Measure"
// object is not searched further. Each exact (table, measure) pair once.
std::vector<FieldRef> find_measure_references(const Json& root) {
  std::vector<FieldRef> found;
  std::set<std::pair<std::string, std::string>> seen;
  std::function<void(const Json&)> find_measures = [&](const Json& node) {
    if (node.is_object()) {
      if (const Json* measure = core::find(node, "Measure")) {
        const Json& source = source_ref_of(*measure);
        FieldRef ref{.entity = text_at(source, "Entity"),
                     .property = text_at(*measure, "Property"),
                     .field_type = "Measure",
                     .schema = text_opt(source, "Schema")};
        if (seen.insert({ref.entity, ref.property}).second) found.push_back(std::move(ref));
        return;
      }
      for (const auto& [key, value] : node.items()) find_measures(value);
    } else if (node.is_array()) {
      for (const Json& item : node) find_measures(item);
    }
  };
  find_measures(root);
  return found;
}

}  // namespace

std::vector<FieldRef> QueryExtractor::_collect_conditional_format_measures() const {
  return find_measure_references(objects);
}

std::vector<FieldRef> QueryExtractor::_collect_visual_container_measures() const {
  return find_measure_references(visual_container_objects);
}

std::vector<Json> QueryExtractor::_collect_filters() const {
  std::vector<Json> out;
  for (const Json* list : {&report_filters, &page_filters, &visual_filters}) {
    if (!list->is_array()) continue;
    for (const Json& entry : *list) {
      if (core::find(entry, "filter") != nullptr) out.push_back(entry);
    }
  }
  return out;
}

// ---- the driver ---------------------------------------------------------------------------

ExtractedQuery QueryExtractor::extract() {
  if (UNSUPPORTED_VISUALS.contains(visual_type)) {
    throw UnsupportedVisualError("Visual type '" + visual_type + "' does not support DAX query extraction");
  }
  ExtractedQuery result{.visual_type = visual_type, .dax = "", .row_limit = row_limit_of(visual_type, 1001)};

  result.fields = _collect_fields();
  for (const FieldRef& field : result.fields) {
    if (!field.unresolved_level) continue;
    result.notes.push_back("Could not resolve hierarchy level '" + field.hierarchy.value_or("") + "." +
                           field.level.value_or("") + "' on '" + field.entity + "' to a model column; '" +
                           field.full_ref() + "' is a guess and the query may not run");
  }

  std::vector<Json> ext_measures = _collect_extension_measures(result.fields);
  std::set<std::pair<std::string, std::string>> listed;
  auto pair_of = [](const Json& entry) {
    return std::pair{entry.at("entity").get<std::string>(), entry.at("name").get<std::string>()};
  };
  for (const Json& entry : ext_measures) listed.insert(pair_of(entry));
  auto merge = [&](const std::vector<Json>& more) {
    for (const Json& entry : more) {
      if (listed.insert(pair_of(entry)).second) ext_measures.push_back(entry);
    }
  };
  const std::vector<FieldRef> cond_format_measures = _collect_conditional_format_measures();
  merge(_collect_extension_measures(cond_format_measures));
  const std::vector<FieldRef> container_measures = _collect_visual_container_measures();
  merge(_collect_extension_measures(container_measures));
  result.extension_measures = ext_measures;

  result.filters = _collect_filters();
  (void)_generate_filter_tables(result.filters);  // refuses an inexpressible filter before any text

  if (SCATTER_VISUALS.contains(visual_type)) {
    result.dax = _generate_scatter_query(result.fields, ext_measures, cond_format_measures, result.filters);
  } else if (SUMMARIZE_VISUALS.contains(visual_type)) {
    result.dax = _generate_slicer_query(result.fields, ext_measures, cond_format_measures, result.filters);
  } else if (ROLLUP_VISUALS.contains(visual_type)) {
    result.dax = _generate_table_query(result.fields, ext_measures, cond_format_measures, result.filters);
  } else {
    result.dax = _generate_chart_query(result.fields, ext_measures, cond_format_measures, result.filters);
  }

  if (!container_measures.empty()) {
    result.container_dax = _generate_container_query_standalone(container_measures, result.filters);
  }
  return result;
}

// ---- the file entry ---------------------------------------------------------------------------

namespace {

std::optional<Json> read_if_present(const std::optional<fs::path>& path) {
  if (!path || !fs::exists(*path)) return std::nullopt;
  return core::read_json_file(*path);
}

Json filters_of(const std::optional<Json>& document) {
  if (!document) return Json::array();
  return array_at(object_at(*document, "filterConfig"), "filters");
}

}  // namespace

Json _load_model_schema_for_query(const fs::path& report_dir, std::shared_ptr<const ModelSources> sources) {
  // A model that cannot be reached only degrades the query (no sort-by
  // columns, no format strings, guessed hierarchy levels).
  try {
    FieldResolver resolver(report_dir,
                           FieldResolverOptions{.validate_against_model = true, .strict = false, .sources = sources});
    Json schema = resolver.model_schema();
    if (schema.is_object() && !schema.empty()) return schema;
  } catch (const std::exception&) {
  }
  return Json::object();
}

ExtractedQuery extract_query_from_visual(const fs::path& visual_path, const VisualQueryFiles& files) {
  Json visual_json = core::read_json_file(visual_path);
  std::optional<Json> report_extensions = read_if_present(files.report_extensions_path);
  Json report_filters = filters_of(read_if_present(files.report_json_path));
  Json page_filters = filters_of(read_if_present(files.page_json_path));

  LookupMap sort_column_map;
  LookupMap format_string_map;
  LookupMap hierarchy_level_column_map;
  if (files.report_dir) {
    const Json schema = _load_model_schema_for_query(*files.report_dir, files.model_sources);
    if (!schema.empty()) {
      sort_column_map = get_sort_column_map(schema);
      format_string_map = get_format_string_map(schema);
      hierarchy_level_column_map = get_hierarchy_level_column_map(schema);
    }
  }

  QueryExtractor extractor(std::move(visual_json),
                           QueryExtractorOptions{.report_extensions = std::move(report_extensions),
                                                 .report_filters = std::move(report_filters),
                                                 .page_filters = std::move(page_filters),
                                                 .sort_column_map = std::move(sort_column_map),
                                                 .format_string_map = std::move(format_string_map),
                                                 .hierarchy_level_column_map = std::move(hierarchy_level_column_map)});
  return extractor.extract();
}

}  // namespace ravok_object_model::model
