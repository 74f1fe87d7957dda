// Rewriting field objects in place: fields, tables, filter aliases and the
// reference texts of projections.
#include "ravok_object_model/model/field_replacement.hpp"

#include <gtest/gtest.h>

#include "field_objects.hpp"

namespace model = ravok_object_model::model;
using ravok_object_model::Json;

namespace {

using field_objects::aliased;
using field_objects::column;
using field_objects::measure;

/// A filter entry whose condition cites `field_count` columns through s.
Json aliased_filter(int field_count = 1) {
  Json where = Json::array();
  for (int i = 0; i < field_count; ++i) where.push_back({{"Condition", {{"In", {{"Expressions", {aliased("Column", "s", "Amount")}}}}}}});
  return {{"name", "f1"},
          {"field", column("Sales", "Amount")},
          {"filter", {{"Version", 2}, {"From", {{{"Name", "s"}, {"Entity", "Sales"}, {"Type", 0}}}}, {"Where", where}}}};
}

const Json& condition_field(const Json& filter, std::size_t i = 0) {
  return filter.at("filter").at("Where").at(i).at("Condition").at("In").at("Expressions").at(0);
}

}  // namespace

TEST(ProjectionReference, LastOccurrenceCaseInsensitiveKeepsWrapper) {
  struct Case {
    Json value;
    std::string old_field;
    bool qualified;
    Json expected;
  };
  const Case cases[] = {
      {"Min(Sales.Order Date)", "Order Date", true, "Min(Sales.Ship Date)"},
      {"Min(SALES.ORDER DATE)", "Order Date", true, "Min(Sales.Ship Date)"},
      {"Sales.Order Date + Sales.Order Date", "Order Date", true, "Sales.Order Date + Sales.Ship Date"},
      {"Order Date", "Order Date", false, "Ship Date"},
      {"Other", "Order Date", true, "Other"},
      {nullptr, "Order Date", true, nullptr},
      {5, "Order Date", true, 5},
      // Folding "ß" gives "ss": the span found in the folded text maps back to
      // the original characters, so the text after the name stays whole.
      {"Sum(Sales.Straße) x", "Strasse", true, "Sum(Sales.Ship Date) x"},
      {"Sum(Größe.Straße) x", "STRASSE", false, "Sum(Größe.Ship Date) x"},
      {"Sum(SALES.STRASSE)", "Straße", true, "Sum(Sales.Ship Date)"},
      {"Größe.Straße", "Other", true, "Größe.Straße"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model::rewrite_projection_reference(c.value, "Sales", c.old_field, "Sales", "Ship Date", c.qualified),
              c.expected)
        << c.value.dump();
  }
}

TEST(FieldReplacement, FieldObjectsOfEveryKind) {
  Json ext = measure("Sales", "Total");
  model::replace_field_in_dict(ext, "Finance", "Margin", true);
  EXPECT_EQ(ext, (Json{{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "Finance"}, {"Schema", "extension"}}}}},
                                    {"Property", "Margin"}}}}));
  model::replace_field_in_dict(ext, "Finance", "Margin", false);
  EXPECT_EQ(ext, measure("Finance", "Margin"));

  Json col = column("Sales", "Amount");
  model::replace_field_in_dict(col, "Orders", "Qty", true);
  EXPECT_EQ(col, column("Orders", "Qty"));

  Json no_source{{"Column", {{"Expression", Json::object()}, {"Property", "A"}}}};
  model::replace_field_in_dict(no_source, "Orders", "B");
  EXPECT_EQ(no_source, (Json{{"Column", {{"Expression", Json::object()}, {"Property", "B"}}}}));

  Json agg{{"Aggregation", {{"Expression", {{"Column", column("Sales", "Amount").at("Column")}}}, {"Function", 3}}}};
  model::replace_field_in_dict(agg, "Orders", "Qty");
  EXPECT_EQ(agg, (Json{{"Aggregation", {{"Expression", {{"Column", column("Orders", "Qty").at("Column")}}}, {"Function", 3}}}}));

  const Json variation{{"PropertyVariationSource",
                        {{"Expression", {{"SourceRef", {{"Entity", "Date"}}}}}, {"Name", "Variation"}}}};
  Json level{{"HierarchyLevel",
              {{"Expression", {{"Hierarchy", {{"Expression", variation}, {"Hierarchy", "Date Hierarchy"}}}}},
               {"Level", "Year"}}}};
  Json expected = level;
  expected["HierarchyLevel"]["Expression"]["Hierarchy"]["Expression"]["PropertyVariationSource"]["Expression"]
          ["SourceRef"]["Entity"] = "Calendar";
  model::replace_field_in_dict(level, "Calendar", "Month");
  EXPECT_EQ(level, expected);
  Json aliased_level{{"Hierarchy", {{"Expression", {{"SourceRef", {{"Source", "d"}}}}}, {"Hierarchy", "H"}}}};
  const Json before = aliased_level;
  model::replace_field_in_dict(aliased_level, "Calendar", "Month");
  EXPECT_EQ(aliased_level, before);
}

TEST(FieldReplacement, ExpressionWalk) {
  Json expr{{"fill", {{"solid", {{"color", {{"expr", measure("sales", "Colour")}}}}}}},
            {"list", {measure("Sales", "Colour"), Json::array({measure("Sales", "Colour")}), "x"}},
            {"aliased", aliased("Measure", "s", "Colour")}};
  EXPECT_TRUE(model::replace_in_expression(expr, "Sales", "colour", "Finance", "Hue"));
  EXPECT_EQ(expr["fill"]["solid"]["color"]["expr"], measure("Finance", "Hue"));
  EXPECT_EQ(expr["list"][0], measure("Finance", "Hue"));
  EXPECT_EQ(expr["list"][1][0], measure("Sales", "Colour"));  // arrays in arrays are not entered
  EXPECT_EQ(expr["aliased"], aliased("Measure", "s", "Colour"));

  Json top = Json::array({measure("Sales", "Colour")});
  EXPECT_FALSE(model::replace_in_expression(top, "Sales", "Colour", "A", "B"));
  EXPECT_EQ(top[0], measure("Sales", "Colour"));
  Json same = measure("Sales", "Colour");
  EXPECT_TRUE(model::replace_in_expression(same, "Sales", "Colour", "Sales", "Colour"));
}

TEST(FieldReplacement, FilterAliasesArePreserved) {
  Json moved = aliased_filter();
  EXPECT_TRUE(model::replace_field_in_filter_item(moved, "Sales", "Amount", "Products", "Price"));
  EXPECT_EQ(moved["field"], column("Products", "Price"));
  EXPECT_EQ(moved["filter"]["From"], (Json{{{"Name", "s"}, {"Entity", "Sales"}, {"Type", 0}},
                                            {{"Name", "s_replacement"}, {"Entity", "Products"}}}));
  EXPECT_EQ(condition_field(moved), aliased("Column", "s_replacement", "Price"));

  for (const char* table : {"Sales", "SALES"}) {
    Json same_table = aliased_filter();
    EXPECT_TRUE(model::replace_field_in_filter_item(same_table, "Sales", "Amount", table, "Revenue"));
    EXPECT_EQ(same_table["filter"]["From"].size(), 1u);
    EXPECT_EQ(condition_field(same_table), aliased("Column", "s", "Revenue"));
  }

  Json two = aliased_filter(2);
  two["filter"]["From"].push_back({{"Name", "s_replacement"}, {"Entity", "Other"}});
  EXPECT_TRUE(model::replace_field_in_filter_item(two, "Sales", "Amount", "Products", "Price"));
  EXPECT_EQ(condition_field(two, 0), aliased("Column", "s_replacement_2", "Price"));
  EXPECT_EQ(condition_field(two, 1), aliased("Column", "s_replacement_3", "Price"));
  EXPECT_EQ(two["filter"]["From"].size(), 4u);

  Json measure_filter{{"filter", {{"From", {{{"Name", "m"}, {"Entity", "Sales"}}}},
                                  {"Where", {{{"Condition", aliased("Measure", "m", "Total")}}}}}}};
  measure_filter["filter"]["Where"][0]["Condition"]["Measure"]["Expression"]["SourceRef"]["Schema"] = "extension";
  EXPECT_TRUE(model::replace_field_in_filter_item(measure_filter, "Sales", "Total", "Finance", "Net"));
  EXPECT_EQ(measure_filter["filter"]["Where"][0]["Condition"], aliased("Measure", "m_replacement", "Net"));

  Json subquery{{"filter",
                 {{"From", {{{"Name", "s"}, {"Entity", "Sales"}}}},
                  {"Where", {{{"Condition", {{"Sub", {{"From", {{{"Name", "s"}, {"Entity", "Orders"}}}},
                                                      {"Left", aliased("Column", "s", "Amount")}}}}}}}}}}};
  EXPECT_FALSE(model::replace_field_in_filter_item(subquery, "Sales", "Amount", "Products", "Price"));
  EXPECT_TRUE(model::replace_field_in_filter_item(subquery, "Orders", "Amount", "Products", "Price"));
  EXPECT_EQ(subquery["filter"]["Where"][0]["Condition"]["Sub"]["From"].size(), 2u);
  EXPECT_EQ(subquery["filter"]["From"].size(), 1u);

  Json untouched = aliased_filter();
  const Json before = untouched;
  EXPECT_FALSE(model::replace_field_in_filter_item(untouched, "Sales", "Other", "Products", "Price"));
  EXPECT_EQ(untouched, before);
  Json not_object = "x";
  EXPECT_FALSE(model::replace_field_in_filter_item(not_object, "Sales", "Amount", "A", "B"));
}

TEST(TableReplacement, FieldsExpressionsAndFilters) {
  Json m = measure("Sales", "Total");
  m["Measure"]["Expression"]["SourceRef"]["Schema"] = "extension";
  EXPECT_TRUE(model::replace_table_in_dict(m, "Finance"));
  EXPECT_EQ(m["Measure"]["Expression"]["SourceRef"], (Json{{"Entity", "Finance"}, {"Schema", "extension"}}));
  EXPECT_EQ(m["Measure"]["Property"], "Total");
  Json alias_form = aliased("Column", "s", "Amount");
  EXPECT_FALSE(model::replace_table_in_dict(alias_form, "Finance"));

  Json expr{{"a", column("sales", "A")}, {"b", column("Orders", "B")}};
  EXPECT_TRUE(model::replace_table_in_expression(expr, "Sales", "Revenue"));
  EXPECT_EQ(expr["a"], column("Revenue", "A"));
  EXPECT_EQ(expr["b"], column("Orders", "B"));

  Json filter = aliased_filter();
  filter["filter"]["From"][0]["Entity"] = "sales";
  filter["filter"]["Where"][0]["Condition"]["Sub"] = {{"From", {{{"Name", "t"}, {"Entity", "Sales"}}}}};
  EXPECT_TRUE(model::replace_table_in_filter_item(filter, "Sales", "Revenue"));
  EXPECT_EQ(filter["field"], column("Revenue", "Amount"));
  EXPECT_EQ(filter["filter"]["From"][0], (Json{{"Name", "s"}, {"Entity", "Revenue"}, {"Type", 0}}));
  EXPECT_EQ(condition_field(filter), aliased("Column", "s", "Amount"));
  EXPECT_EQ(filter["filter"]["Where"][0]["Condition"]["Sub"]["From"][0]["Entity"], "Sales");

  Json other = aliased_filter();
  EXPECT_FALSE(model::replace_table_in_filter_item(other, "Orders", "Revenue"));
}
