// Filter tables: collection, the three condition forms, targets through
// aliases and hierarchy levels, escaping and the refusal of automatic date
// hierarchies.
#include <gtest/gtest.h>

#include "query_objects.hpp"
#include "ravok_object_model/model/query_extractor.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
using model::LookupMap;
using model::QueryExtractor;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;
using namespace query_objects;
using field_objects::aliased;

namespace {

using Tables = std::pair<std::string, std::vector<std::string>>;

Tables tables(const std::vector<Json>& filters, const LookupMap& levels = {}) {
  return QueryExtractor(Json::object(), {.hierarchy_level_column_map = levels})._generate_filter_tables(filters);
}

/// The text of the tables written for one filter entry.
std::string text_of(const Json& entry, const LookupMap& levels = {}) { return tables({entry}, levels).first; }

Json comparison(const Json& left, const Json& right, std::optional<int> kind) {
  Json condition = {{"Left", left}, {"Right", right}};
  if (kind) condition["ComparisonKind"] = *kind;
  return {{"Comparison", condition}};
}

Json negated(const Json& condition) { return {{"Not", {{"Expression", condition}}}}; }

}  // namespace

TEST(FilterTables, WorkedExampleOfElevenLines) {
  const std::vector<Json> filters = {
      filter_entry("g", "Geography", {in_condition(aliased("Column", "g", "Region"), {"'East'", "'West'"})}),
      filter_entry("p", "Product", {negated(in_condition(aliased("Column", "p", "Category"), {"'Bikes'"}))}),
      filter_entry("s", "Sales", {comparison(aliased("Column", "s", "Quantity"), literal("10L"), 2)}),
  };
  const auto [text, names] = tables(filters);
  EXPECT_EQ(text, lines({
                      "    VAR __DS0FilterTable = TREATAS({\"East\", \"West\"}, 'Geography'[Region])",
                      "    VAR __DS0FilterTable2 =",
                      "        FILTER(",
                      "            KEEPFILTERS(VALUES('Product'[Category])),",
                      "            NOT('Product'[Category] IN {\"Bikes\"})",
                      "        )",
                      "    VAR __DS0FilterTable3 =",
                      "        FILTER(",
                      "            KEEPFILTERS(VALUES('Sales'[Quantity])),",
                      "            'Sales'[Quantity] >= 10L",
                      "        )",
                  }));
  EXPECT_EQ(names, (std::vector<std::string>{"__DS0FilterTable", "__DS0FilterTable2", "__DS0FilterTable3"}));

  // Report, page and visual entries are collected in that order, and numbering runs across them.
  Json doc = visual_doc("card");
  doc["filterConfig"] = {{"filters", Json::array({filters[2], Json{{"name", "no payload"}}})}};
  QueryExtractor extractor(doc, {.report_filters = Json::array({filters[0]}), .page_filters = Json::array({filters[1]})});
  const auto collected = extractor._collect_filters();
  EXPECT_EQ(collected, filters);
  EXPECT_EQ(extractor._generate_filter_tables(collected).first, text);
}

TEST(FilterTables, EscapingOfNamesAndTexts) {
  EXPECT_EQ(text_of(filter_entry("c", "Customer", {in_condition(aliased("Column", "c", "Name"),
                                                                {"'O''Brien'", "'Say \"hi\"'", "''", "'open"})})),
            "    VAR __DS0FilterTable = TREATAS({\"O'Brien\", \"Say \"\"hi\"\"\", \"\", 'open}, 'Customer'[Name])");
  EXPECT_EQ(text_of(filter_entry("s", "Sales'24", {comparison(aliased("Column", "s", "Size [cm]"), literal("2L"), 1)})),
            lines({"    VAR __DS0FilterTable =", "        FILTER(", "            KEEPFILTERS(VALUES('Sales''24'[Size [cm]]])),",
                   "            'Sales''24'[Size [cm]]] > 2L", "        )"}));
}

TEST(FilterTables, InReadsTheFirstExpressionAndTheFirstValueOfEachRow) {
  Json in = {{"In",
              {{"Expressions", Json::array({aliased("Column", "g", "Region"), aliased("Column", "g", "Year")})},
               {"Values", Json::array({Json::array({literal("'East'"), literal("2024L")}),
                                       Json::array({Json{{"Column", Json::object()}}, literal("2025L")}),
                                       Json::array({literal("'West'"), literal("2025L")}), Json::array()})}}}};
  EXPECT_EQ(text_of(filter_entry("g", "Geography", {in})),
            "    VAR __DS0FilterTable = TREATAS({\"East\", \"West\"}, 'Geography'[Region])");

  // The table is the first "From" entry's, whatever alias the column names.
  Json entry = filter_entry("g", "Geography", {in_condition(aliased("Column", "p", "Name"), {"'x'"})});
  entry["filter"]["From"].push_back({{"Name", "p"}, {"Entity", "Product"}});
  EXPECT_EQ(text_of(entry), "    VAR __DS0FilterTable = TREATAS({\"x\"}, 'Geography'[Name])");
}

TEST(FilterTables, ClausesThatWriteNothingTakeNoNumber) {
  Json no_literal_rows = in_condition(aliased("Column", "g", "R"), {});
  no_literal_rows["In"]["Values"] = Json::array({Json::array({Json{{"Column", Json::object()}}})});
  Json subquery_in = {{"In", {{"Expressions", Json::array({aliased("Column", "g", "R")})},
                              {"Table", {{"SourceRef", {{"Source", "sub"}}}}}}}};
  const std::vector<Json> silent = {
      in_condition(aliased("Column", "g", "R"), {}),
      no_literal_rows,
      subquery_in,
      negated({{"Comparison", Json::object()}}),
      comparison(aliased("Column", "g", "R"), {{"DateSpan", Json::object()}}, 0),
      comparison(aliased("Column", "nowhere", "R"), literal("1L"), 0),
      comparison(hierarchy_level("G", "H", "L"), literal("1L"), 0),
      {{"And", {{"Left", in_condition(aliased("Column", "g", "R"), {"'a'"})}, {"Right", Json::object()}}}},
      {{"Between", Json::object()}},
  };
  EXPECT_EQ(tables({filter_entry("g", "G", silent)}), Tables{});
  EXPECT_EQ(tables({Json{{"filter", {{"From", Json::array()}}}}}), Tables{});

  std::vector<Json> mixed = silent;
  mixed.push_back(in_condition(aliased("Column", "g", "R"), {"'a'"}));
  EXPECT_EQ(tables({filter_entry("g", "G", mixed)}).second, (std::vector<std::string>{"__DS0FilterTable"}));
}

TEST(FilterTables, ComparisonOperatorsAndMeasures) {
  const struct {
    std::optional<int> kind;
    const char* op;
  } cases[] = {{std::nullopt, "="}, {0, "="}, {1, ">"}, {2, ">="}, {3, "<"}, {4, "<="}, {5, "<>"}, {9, "="}};
  for (const auto& c : cases) {
    const auto text = text_of(filter_entry("s", "S", {comparison(aliased("Column", "s", "Q"), literal("1L"), c.kind)}));
    EXPECT_NE(text.find("            'S'[Q] " + std::string(c.op) + " 1L\n"), std::string::npos) << text;
  }
  EXPECT_EQ(text_of(filter_entry("x", "Other", {comparison(measure("Sales", "Total"), literal("100L"), 1)})),
            lines({"    VAR __DS0FilterTable =", "        FILTER(", "            ALL('Sales'),",
                   "            'Sales'[Total] > 100L", "        )"}));
  // A measure named through an alias is looked up in "From" as a column is.
  EXPECT_EQ(text_of(filter_entry("s", "Sales", {comparison(aliased("Measure", "s", "Total"), literal("true"), 0)})),
            lines({"    VAR __DS0FilterTable =", "        FILTER(", "            ALL('Sales'),",
                   "            'Sales'[Total] = true", "        )"}));
}

TEST(FilterTables, HierarchyLevelsResolveUnderTheAliasedTable) {
  const Json entry =
      filter_entry("d", "Calendar", {in_condition(hierarchy_level("d", "Date Hierarchy", "Year", std::nullopt, "Source"),
                                                  {"2024L"})});
  EXPECT_EQ(text_of(entry), "    VAR __DS0FilterTable = TREATAS({2024L}, 'Calendar'[Year])");
  EXPECT_EQ(text_of(entry, {{"calendar.date hierarchy.year", "Year Number"}}),
            "    VAR __DS0FilterTable = TREATAS({2024L}, 'Calendar'[Year Number])");
}

TEST(FilterTables, AutomaticDateHierarchyIsRefusedBeforeAnyText) {
  const Json auto_level = hierarchy_level("s", "Date Hierarchy", "Year", "OrderDate", "Source");
  const Json inner_and = {{"And",
                           {{"Left", in_condition(aliased("Column", "s", "Region"), {"'East'"})},
                            {"Right", in_condition(auto_level, {"2024L"})}}}};
  const std::vector<Json> filters = {
      filter_entry("g", "Geography", {in_condition(aliased("Column", "g", "Region"), {"'East'"})}),
      filter_entry("s", "Sales", {inner_and}),
  };
  const std::string message =
      "'Sales'[OrderDate] uses an automatic date hierarchy ('Date Hierarchy.Year'), which has no queryable column; "
      "mark the model's date table instead";
  expect_throw_msg<model::UnresolvableFieldError>([&] { tables(filters); }, message);

  // The extraction stops at its filter check, before any query form runs.
  Json doc = visual_doc("tableEx");
  doc["filterConfig"] = {{"filters", Json::array({filters[1]})}};
  expect_throw_msg<model::UnresolvableFieldError>([&] { QueryExtractor(doc).extract(); }, message);
}
