// The file entry of query extraction: a report folder on disk with its model,
// and every visual of the shared corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "query_objects.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/model/query_extractor.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using model::extract_query_from_visual;
using model::VisualQueryFiles;
using ravok_object_model::Json;
using ravok_object_model::ModelSources;
using ravok_test::write_file;
using ravok_test::write_json;
using namespace query_objects;

namespace {

// No Desktop engine and no service: only the model folder beside the report.
std::shared_ptr<const ModelSources> quiet_sources() { return std::make_shared<ModelSources>(); }

const char* const kCalendarTmdl =
    "table Calendar\n"
    "\n"
    "\tcolumn Month\n"
    "\t\tdataType: string\n"
    "\t\tsortByColumn: MonthNumber\n"
    "\n"
    "\tcolumn MonthNumber\n"
    "\t\tdataType: int64\n"
    "\n"
    "\tcolumn 'Year Number'\n"
    "\t\tdataType: int64\n"
    "\n"
    "\thierarchy Dates\n"
    "\n"
    "\t\tlevel Year\n"
    "\t\t\tcolumn: 'Year Number'\n";

const char* const kSalesTmdl =
    "table Sales\n"
    "\n"
    "\tmeasure Revenue = SUM(Sales[Amount])\n"
    "\t\tformatString: #,0\n"
    "\n"
    "\tcolumn Amount\n"
    "\t\tdataType: double\n";

class QueryFiles : public ::testing::Test {
protected:
  QueryFiles() {
    write_json(report_ / "definition.pbir",
               {{"version", "4.0"}, {"datasetReference", {{"byPath", {{"path", "../R.SemanticModel"}}}}}});
    write_file(tmp_ / "R.SemanticModel" / "definition" / "tables" / "Calendar.tmdl", kCalendarTmdl);
    write_file(tmp_ / "R.SemanticModel" / "definition" / "tables" / "Sales.tmdl", kSalesTmdl);
    Json doc = visual_doc("lineChart", {{"Category", bucket({column("Calendar", "Month"),
                                                             hierarchy_level("Calendar", "Dates", "Year")})},
                                        {"Y", bucket({measure("Sales", "Revenue"), extension_measure("Sales", "Margin")})}});
    doc["filterConfig"] = {{"filters", Json::array({filter_entry("s", "Sales", {in_condition(column("Sales", "Amount"),
                                                                                             {"3L"})})})}};
    write_json(visual_path_, doc);
    write_json(report_ / "definition" / "report.json",
               {{"filterConfig", {{"filters", Json::array({filter_entry("g", "Geo", {in_condition(column("Geo", "C"),
                                                                                              {"'x'"})})})}}}});
    write_json(page_ / "page.json",
               {{"name", "p1"}, {"filterConfig", {{"filters", Json::array({filter_entry("k", "Kind", {in_condition(
                                                                                  column("Kind", "K"), {"'y'"})})})}}}});
    write_json(report_ / "definition" / "reportExtensions.json",
               {{"entities", Json::array({Json{{"name", "Sales"},
                                               {"measures", Json::array({Json{{"name", "Margin"},
                                                                              {"expression", "[Revenue] * 0.1"}}})}}})}});
  }

  VisualQueryFiles all_files() const {
    return {.report_extensions_path = report_ / "definition" / "reportExtensions.json",
            .report_json_path = report_ / "definition" / "report.json",
            .page_json_path = page_ / "page.json",
            .report_dir = report_,
            .model_sources = quiet_sources()};
  }

  ravok_test::TempDir tmp_;
  fs::path report_ = tmp_ / "R.Report";
  fs::path page_ = report_ / "definition" / "pages" / "p1";
  fs::path visual_path_ = page_ / "visuals" / "v1" / "visual.json";
};

}  // namespace

TEST_F(QueryFiles, EveryFileAndTheModelMapsReachTheQuery) {
  const auto result = extract_query_from_visual(visual_path_, all_files());
  EXPECT_EQ(result.dax.substr(0, result.dax.find("    VAR __DS0PrimaryWindowed")),
            "DEFINE\n"
            "    MEASURE 'Sales'[Margin] =\n"
            "        (/* USER DAX BEGIN */\n"
            "        [Revenue] * 0.1\n"
            "        /* USER DAX END */)\n"
            "\n"
            "    VAR __DS0FilterTable = TREATAS({\"x\"}, 'Geo'[C])\n"
            "    VAR __DS0FilterTable2 = TREATAS({\"y\"}, 'Kind'[K])\n"
            "    VAR __DS0FilterTable3 = TREATAS({3L}, 'Sales'[Amount])\n"
            "\n"
            "    VAR __DS0Core =\n"
            "        SUMMARIZECOLUMNS(\n"
            "            'Calendar'[Month],\n"
            "            'Calendar'[MonthNumber],\n"
            "            'Calendar'[Year Number],\n"
            "            __DS0FilterTable,\n"
            "            __DS0FilterTable2,\n"
            "            __DS0FilterTable3,\n"
            "            \"Sales_Revenue\", 'Sales'[Revenue],\n"
            "            \"Sales_Margin\", 'Sales'[Margin]\n"
            "        )\n"
            "\n");
  EXPECT_NE(result.dax.find("TOPN(1001, __DS0Core, 'Calendar'[MonthNumber], 1, 'Calendar'[Month], 1, "
                            "'Calendar'[Year Number], 1)"),
            std::string::npos);
  EXPECT_TRUE(result.dax.ends_with("ORDER BY 'Calendar'[MonthNumber], 'Calendar'[Month], 'Calendar'[Year Number]"));
  EXPECT_EQ(result.fields[2].format_string, "#,0");
  EXPECT_TRUE(result.notes.empty());
  EXPECT_EQ(result.filters.size(), 3u);
}

TEST_F(QueryFiles, OnlyTheVisualOrAnUnreachableModel) {
  const auto alone = extract_query_from_visual(visual_path_);
  EXPECT_EQ(alone.filters.size(), 1u);
  EXPECT_TRUE(alone.extension_measures.empty());
  EXPECT_EQ(alone.notes.size(), 1u);
  EXPECT_EQ(alone.dax.find("MonthNumber"), std::string::npos);

  fs::remove_all(tmp_ / "R.SemanticModel");
  VisualQueryFiles files = all_files();
  files.report_json_path = report_ / "missing.json";
  const auto unbound = extract_query_from_visual(visual_path_, files);
  EXPECT_EQ(unbound.filters.size(), 2u);
  EXPECT_EQ(unbound.notes,
            (std::vector<std::string>{"Could not resolve hierarchy level 'Dates.Year' on 'Calendar' to a model column; "
                                      "''Calendar'[Year]' is a guess and the query may not run"}));
  EXPECT_EQ(unbound.fields[2].format_string, std::nullopt);
  EXPECT_EQ(model::_load_model_schema_for_query(report_, quiet_sources()), Json::object());
  EXPECT_EQ(model::_load_model_schema_for_query(tmp_ / "nowhere", quiet_sources()), Json::object());
}

TEST_F(QueryFiles, ReportFilesWithoutFiltersAndBrokenFiles) {
  write_json(report_ / "definition" / "report.json", {{"filterConfig", Json::object()}});
  write_json(page_ / "page.json", {{"name", "p1"}});
  EXPECT_EQ(extract_query_from_visual(visual_path_, all_files()).filters.size(), 1u);

  // A page file that exists must parse, even when nothing is taken from it.
  write_file(page_ / "page.json", "{");
  EXPECT_THROW(extract_query_from_visual(visual_path_, all_files()), core::JSONDecodeError);
  EXPECT_THROW(extract_query_from_visual(tmp_ / "none" / "visual.json"), core::FileNotFoundError);

  // A refused type fails after its files were read.
  write_json(page_ / "page.json", {{"name", "p1"}});
  write_json(visual_path_, visual_doc("textbox"));
  ravok_test::expect_throw_msg<model::UnsupportedVisualError>(
      [&] { extract_query_from_visual(visual_path_, all_files()); },
      "Visual type 'textbox' does not support DAX query extraction");
}

TEST_F(QueryFiles, ReportLevelMeasuresOfSlicerFormatsAndTitlesAreDefined) {
  // "Shown" uses "Margin"; both exist only in the report.
  write_json(report_ / "definition" / "reportExtensions.json",
             {{"entities",
               Json::array({Json{{"name", "Sales"},
                                 {"measures",
                                  Json::array({Json{{"name", "Shown"},
                                                    {"expression", "[Margin] > 0"},
                                                    {"references",
                                                     {{"measures", Json::array({Json{{"schema", "extension"},
                                                                                     {"entity", "Sales"},
                                                                                     {"name", "Margin"}}})}}}},
                                               Json{{"name", "Margin"}, {"expression", "[Revenue] * 0.1"}}})}}})}});
  Json doc = visual_doc("advancedSlicerVisual", {{"Values", bucket({column("Calendar", "Month")})}});
  doc["visual"]["objects"] = colour_rule(extension_measure("Sales", "Shown"));
  doc["visual"]["visualContainerObjects"] = {
      {"title", Json::array({Json{{"properties", {{"text", {{"expr", extension_measure("Sales", "Shown")}}}}}}})}};
  write_json(visual_path_, doc);

  const auto result = extract_query_from_visual(visual_path_, all_files());
  const std::string definitions =
      "DEFINE\n"
      "    MEASURE 'Sales'[Margin] =\n"
      "        (/* USER DAX BEGIN */\n"
      "        [Revenue] * 0.1\n"
      "        /* USER DAX END */)\n"
      "\n"
      "    MEASURE 'Sales'[Shown] =\n"
      "        (/* USER DAX BEGIN */\n"
      "        [Margin] > 0\n"
      "        /* USER DAX END */)\n"
      "\n"
      "    VAR __DS0FilterTable = TREATAS({\"x\"}, 'Geo'[C])\n"
      "    VAR __DS0FilterTable2 = TREATAS({\"y\"}, 'Kind'[K])\n";
  EXPECT_EQ(result.dax, definitions +
                            "\n"
                            "    VAR __DS0Core =\n"
                            "        CALCULATETABLE(\n"
                            "            ADDCOLUMNS(\n"
                            "                KEEPFILTERS(\n"
                            "                    SUMMARIZE(\n"
                            "                        VALUES('Calendar'),\n"
                            "                        'Calendar'[Month],\n"
                            "                        'Calendar'[MonthNumber]\n"
                            "                    )\n"
                            "                ),\n"
                            "                \"Sales_Shown\", 'Sales'[Shown]\n"
                            "            ),\n"
                            "            KEEPFILTERS(__DS0FilterTable),\n"
                            "            KEEPFILTERS(__DS0FilterTable2)\n"
                            "        )\n"
                            "\n"
                            "    VAR __DS0PrimaryWindowed =\n"
                            "        TOPN(101, __DS0Core, 'Calendar'[MonthNumber], 1, 'Calendar'[Month], 1)\n"
                            "\n"
                            "EVALUATE __DS0PrimaryWindowed\n"
                            "ORDER BY 'Calendar'[MonthNumber], 'Calendar'[Month]");
  EXPECT_EQ(result.container_dax, definitions +
                                      "EVALUATE\n"
                                      "    SUMMARIZECOLUMNS(\n"
                                      "        __DS0FilterTable,\n"
                                      "        __DS0FilterTable2,\n"
                                      "        \"Sales_Shown\", IGNORE('Sales'[Shown])\n"
                                      "    )");
}

// ---- the corpus ----------------------------------------------------------------------------------

namespace {

// Every visual.json of a PBIR report folder of the corpus, in path order.
std::vector<fs::path> corpus_visual_files(const fs::path& corpus) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const fs::path& path = entry.path();
    // <report>/definition/pages/<page>/visuals/<visual>/visual.json
    if (path.filename() == "visual.json" && path.parent_path().parent_path().filename() == "visuals" &&
        path.parent_path().parent_path().parent_path().parent_path().filename() == "pages") {
      out.push_back(path);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool has_container_measure(const Json& node) {
  if (node.is_object()) {
    if (node.contains("Measure")) return true;
    return std::any_of(node.begin(), node.end(), [](const Json& v) { return has_container_measure(v); });
  }
  if (node.is_array()) return std::any_of(node.begin(), node.end(), [](const Json& v) { return has_container_measure(v); });
  return false;
}

}  // namespace

TEST(QueryExtractionCorpus, EveryVisualGivesAQueryOrARefusal) {
  RAVOK_REQUIRE_SHARED("corpus");
  std::size_t queries = 0;
  std::size_t refused = 0;
  std::size_t sorted_by_model = 0;
  std::size_t inactive_left_out = 0;
  std::size_t tables = 0;
  std::size_t scatters = 0;
  std::size_t containers = 0;
  std::map<fs::path, Json> schemas;  // one model load per report
  for (const fs::path& visual_path : corpus_visual_files(*ravok_test::shared_dir() / "corpus")) {
    const fs::path page = visual_path.parent_path().parent_path().parent_path();
    const fs::path definition = page.parent_path().parent_path();
    const fs::path report = definition.parent_path();
    if (!schemas.contains(report)) schemas[report] = model::_load_model_schema_for_query(report, quiet_sources());
    const model::LookupMap sort_map = model::get_sort_column_map(schemas[report]);
    SCOPED_TRACE(visual_path.string());
    const Json doc = core::read_json_file(visual_path);
    const model::QueryExtractor probe(doc);
    const VisualQueryFiles files{.report_extensions_path = definition / "reportExtensions.json",
                                 .report_json_path = definition / "report.json",
                                 .page_json_path = page / "page.json",
                                 .report_dir = report,
                                 .model_sources = quiet_sources()};
    if (model::QueryExtractor::UNSUPPORTED_VISUALS.contains(probe.visual_type)) {
      EXPECT_THROW(extract_query_from_visual(visual_path, files), model::UnsupportedVisualError);
      ++refused;
      continue;
    }
    const model::ExtractedQuery result = extract_query_from_visual(visual_path, files);
    ++queries;
    EXPECT_TRUE(result.dax.starts_with("DEFINE\n") || result.dax == "-- No columns found for slicer") << result.dax;
    EXPECT_EQ(result.container_dax.has_value(), has_container_measure(probe.visual_container_objects));
    if (result.container_dax) {
      ++containers;
      EXPECT_TRUE(result.container_dax->starts_with("EVALUATE\n") || result.container_dax->starts_with("DEFINE\n"))
          << *result.container_dax;
    }
    const bool chart_form = !model::QueryExtractor::ROLLUP_VISUALS.contains(probe.visual_type) &&
                            !model::QueryExtractor::SUMMARIZE_VISUALS.contains(probe.visual_type) &&
                            !model::QueryExtractor::SCATTER_VISUALS.contains(probe.visual_type);
    if (model::QueryExtractor::ROLLUP_VISUALS.contains(probe.visual_type)) {
      ++tables;
      EXPECT_TRUE(result.dax.ends_with("\nEVALUATE __DS0PrimaryWindowed\nORDER BY [IsGrandTotalRowTotal] DESC"))
          << result.dax;
    }
    if (model::QueryExtractor::SCATTER_VISUALS.contains(probe.visual_type)) {
      ++scatters;
      EXPECT_NE(result.dax.find("\nEVALUATE ROW(\"DS0IntersectionCount\", __DS0IntersectionCount)\n"),
                std::string::npos)
          << result.dax;
    }

    // Projections switched off are not in the query.
    std::set<std::string> inactive_refs;
    std::set<std::string> active_refs;
    for (const auto& [role, bucket] : probe.query_state.items()) {
      for (const Json& proj : bucket.value("projections", Json::array())) {
        const bool off = proj.value("active", true) == false;
        (off ? inactive_refs : active_refs).insert(proj.value("queryRef", ""));
      }
    }
    if (!inactive_refs.empty()) ++inactive_left_out;
    for (const model::FieldRef& field : result.fields) {
      const std::string query_ref = field.query_ref.value_or("");
      EXPECT_TRUE(active_refs.contains(query_ref) || !inactive_refs.contains(query_ref)) << query_ref;
    }

    // A column with a model sort-by column brings it into every part of a chart.
    for (const model::FieldRef& field : result.fields) {
      if (!chart_form) break;
      auto it = sort_map.find(field.entity + "." + field.property);
      if (field.field_type != "Column" || it == sort_map.end()) continue;
      const std::string sort_ref = model::FieldRef{.entity = field.entity,
                                                   .property = it->second.substr(field.entity.size() + 1),
                                                   .field_type = "Column"}
                                       .full_ref();
      ++sorted_by_model;
      const bool grouped = result.dax.find("            " + sort_ref + ",\n") != std::string::npos ||
                           result.dax.find("            " + sort_ref + "\n        )") != std::string::npos;
      EXPECT_TRUE(grouped) << result.dax;
      EXPECT_NE(result.dax.find(sort_ref + ", 1"), std::string::npos) << result.dax;
      if (probe.sort_definition.empty()) {
        const std::string last_line = result.dax.substr(result.dax.rfind('\n') + 1);
        EXPECT_NE(last_line.find(sort_ref), std::string::npos) << last_line;
      }
    }
  }
  EXPECT_GT(queries, 0u);
  EXPECT_GT(refused, 0u);
  EXPECT_GT(sorted_by_model, 0u);
  EXPECT_GT(tables, 0u);
  EXPECT_GT(scatters, 0u);
  RecordProperty("containers", static_cast<int>(containers));
  RecordProperty("queries", static_cast<int>(queries));
  RecordProperty("inactive", static_cast<int>(inactive_left_out));
}
