// Listing, search, suggestions, resolution and binding of SemanticModel.
#include <gtest/gtest.h>

#include "ravok_object_model/semantic_model.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::FieldInfo;
using ravok_object_model::Json;
using ravok_object_model::SemanticModel;
using ravok_object_model::Table;
using ravok_object_model::ValidationCode;
using ravok_object_model::ValidationResult;
using Names = std::vector<std::string>;

namespace {

class LookupTest : public ::testing::Test {
protected:
  LookupTest() {
    env_.set("HOME", tmp_.path().string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
  }

  Table& add_table(const std::string& name) { return model_._table_map().put(name, Table(name)); }

  void add_extension(const std::string& table, const std::string& name) {
    FieldInfo record{.name = name, .table = table, .field_type = "Measure", .is_extension = true};
    model_._extension_fields_for_resolution().put(record.qualified_name(), record);
  }

  /// Sales (column Region, measure Revenue), Date (hierarchy Calendar of
  /// Year and Month), loaded.
  void sales_and_date() {
    Table& sales = add_table("Sales");
    sales.add_column("Region", "string");
    sales.add_measure("Revenue", "#,##0", false, {.expression = "SUM ( Sales[Amount] )"});
    Table& date = add_table("Date");
    date.add_hierarchy("Calendar", Names{"Year", "Month"});
    model_._set_loaded();
  }

  static Names qualified(const std::vector<FieldInfo>& fields) {
    Names out;
    for (const auto& field : fields) out.push_back(field.qualified_name());
    return out;
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
  SemanticModel model_;
};

}  // namespace

TEST_F(LookupTest, ListFieldsAndGetField) {
  Table& sales = add_table("Sales");
  sales.add_column("Amount");
  sales.add_column("Date");
  sales.add_measure("Total");
  add_table("Product").add_column("Name");
  add_extension("Sales", "Margin");
  add_extension("Ghost", "Spooky");

  EXPECT_EQ(qualified(model_.list_fields()),
            (Names{"Sales.Amount", "Sales.Date", "Sales.Total", "Product.Name", "Sales.Margin", "Ghost.Spooky"}));
  EXPECT_EQ(qualified(model_.list_fields("Sales", "Measure")), (Names{"Sales.Total", "Sales.Margin"}));
  EXPECT_EQ(qualified(model_.list_fields("Sales", "Column")), (Names{"Sales.Amount", "Sales.Date"}));
  EXPECT_TRUE(model_.list_fields("Ghost").empty());
  EXPECT_TRUE(model_.list_fields("sales").empty());
  EXPECT_EQ(model_.list_fields("").size(), 6U);

  EXPECT_TRUE(model_.get_field("Sales", "Margin")->is_extension);
  EXPECT_FALSE(model_.get_field("Sales", "amount"));
  EXPECT_FALSE(model_.get_field("Nope", "Amount"));
}

TEST_F(LookupTest, SearchScores) {
  add_table("Sales").add_measure("Total");
  const struct {
    const char* query;
    bool found;
  } cases[] = {{"total", true}, {"sales.total", true}, {"tot", true},  {"sales.to", true},
               {"ota", true},   {"es.to", true},       {"zzz", false}};
  for (const auto& c : cases) EXPECT_EQ(model_.search(c.query).size(), c.found ? 1U : 0U) << c.query;
}

TEST_F(LookupTest, SearchOrderingThresholdAndLimit) {
  Table& t = add_table("T");
  t.add_column("Revenue");
  t.add_column("quantity");
  t.add_column("abczzz");
  t.add_column("Amount");
  t.add_measure("Amount");
  add_table("A").add_column("b");

  EXPECT_EQ(qualified(model_.search("revnue")), (Names{"T.Revenue"}));  // fuzzy 55
  EXPECT_TRUE(model_.search("qty").empty());                            // ratio 54.5
  EXPECT_TRUE(model_.search("abcx").empty());                           // exactly 0.6
  // Empty query: everything scores 90, qualified names in code-point order,
  // the measure Amount folded into the column of the same name.
  EXPECT_EQ(qualified(model_.search("")), (Names{"A.b", "T.Amount", "T.Revenue", "T.abczzz", "T.quantity"}));
  EXPECT_EQ(model_.search("amount").front().field_type, "Column");
  EXPECT_EQ(model_.search("", 1).size(), 1U);
  EXPECT_EQ(model_.search("", 0).size(), 1U);
  EXPECT_TRUE(SemanticModel().search("x").empty());
}

TEST(FindSimilar, Cases) {
  EXPECT_EQ(SemanticModel::_find_similar("rev", {"Revenue", "Prev Year", "Cost"}), (Names{"Revenue", "Prev Year"}));
  EXPECT_EQ(SemanticModel::_find_similar("Revnue", {"Region", "Revenue"}), (Names{"Revenue"}));
  EXPECT_EQ(SemanticModel::_find_similar("sales", {"Sales YTD", "Sales"}), (Names{"Sales"}));
  EXPECT_TRUE(SemanticModel::_find_similar("x", {}).empty());
  EXPECT_EQ(SemanticModel::_find_similar("", {"b", "B", "a"}, 2), (Names{"B", "a"}));
}

TEST(NormalizeExpression, Cases) {
  EXPECT_EQ(SemanticModel::_normalize_expression("  SUM( Sales[Amount] )\n"), "sum( sales[amount] )");
  EXPECT_EQ(SemanticModel::_normalize_expression("SUM(\t\u00a0X )"), "sum( x )");
  EXPECT_FALSE(SemanticModel::_normalize_expression("   "));
  EXPECT_FALSE(SemanticModel::_normalize_expression(""));
  EXPECT_FALSE(SemanticModel::_normalize_expression(std::nullopt));
}

TEST_F(LookupTest, RenameCandidates) {
  sales_and_date();
  auto candidates = model_._rename_candidates_for_missing_field("Sales", "Revnue");
  ASSERT_EQ(candidates.size(), 2U);
  EXPECT_EQ(candidates[0].dump(),
            R"({"field_ref":"Sales.Revenue","field_type":"Measure","confidence":1.0,"reasons":["same_table","similar_name"]})");
  EXPECT_EQ(candidates[1].dump(),
            R"({"field_ref":"Sales.Region","field_type":"Column","confidence":0.6,"reasons":["same_table"]})");

  auto by_dax =
      model_._rename_candidates_for_missing_field("Sales", "Zq", "Measure", "sum  (\n sales[amount] )");
  ASSERT_EQ(by_dax.size(), 1U);
  EXPECT_EQ(by_dax[0]["reasons"], Json({"equivalent_dax", "type_match", "same_table"}));
  EXPECT_TRUE(model_._rename_candidates_for_missing_field("Nope", "Revnue").empty());
}

TEST_F(LookupTest, RenameCandidatesRankByUncappedScore) {
  Table& t = add_table("T");
  t.add_measure("Revenu");                                                  // 92 + 15 + 10 = 117
  t.add_measure("Revenue Total", std::nullopt, false, {.expression = "1"});  // 70 + 70 + 15 + 10 = 165
  t.add_measure("Qqqqqq");                                                  // 0 + 15 + 10: dropped
  auto candidates = model_._rename_candidates_for_missing_field("T", "Revenue", "Measure", "1");
  ASSERT_EQ(candidates.size(), 2U);
  EXPECT_EQ(candidates[0]["field_ref"], "T.Revenue Total");
  EXPECT_EQ(candidates[1]["field_ref"], "T.Revenu");
  EXPECT_EQ(candidates[0]["confidence"], 1.0);
  EXPECT_EQ(candidates[1]["confidence"], 1.0);
}

TEST_F(LookupTest, ModelStates) {
  const struct {
    std::function<void(SemanticModel&)> setup;
    ValidationCode code;
    std::string message;
  } cases[] = {
      {[](SemanticModel& m) { m._set_load_failed("boom"); }, ValidationCode::MODEL_LOAD_FAILED,
       "Failed to load semantic model: boom"},
      {[](SemanticModel& m) { m._set_load_failed(""); }, ValidationCode::MODEL_LOAD_FAILED,
       "Failed to load semantic model: Unknown error"},
      {[](SemanticModel& m) { m._set_no_model("x"); }, ValidationCode::MODEL_NOT_LOADED,
       "Semantic model not loaded: Report has no connected semantic model"},
      {[](SemanticModel&) {}, ValidationCode::MODEL_NOT_LOADED, "Semantic model not loaded: Model has not been loaded"},
  };
  for (const auto& c : cases) {
    SemanticModel model;
    c.setup(model);
    auto result = model.resolve_field("Sales.Revenue");
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
  }
  auto permissive = SemanticModel::permissive()->resolve_field("Revenue");
  EXPECT_EQ(permissive.message, "Permissive mode: accepted without validation");
  EXPECT_EQ(permissive.field_info->table, "__Unknown__");
  EXPECT_EQ(permissive.field_info->field_type, "Measure");
  auto dotted = SemanticModel::permissive()->resolve_field("Date.Calendar.Hierarchy");
  EXPECT_EQ(dotted.field_info->table, "Date");
  EXPECT_EQ(dotted.field_info->name, "Calendar.Hierarchy");
}

TEST_F(LookupTest, ResolutionCases) {
  sales_and_date();
  add_table("Sales.EU").add_hierarchy("Geo", Names{"Country"});
  Table& t = add_table("T");
  t.add_hierarchy("Geo", Names{"Region"});
  t.add_hierarchy("Geo.Detail", Names{"City"});
  add_extension("Sales", "Margin %");
  add_extension("Orphan", "Extra");
  model_._table_map().find("Sales")->add_column("Hierarchy");

  const struct {
    const char* ref;
    ValidationCode code;
    std::string message;
    Names suggestions;
    std::string resolved;  // table.name[.level] of the field
  } cases[] = {
      {"Sales.Revenue", ValidationCode::VALID, "Valid", {}, "Sales.Revenue"},
      {"sales.Revenue", ValidationCode::TABLE_NOT_FOUND, "Table 'sales' not found in model", {"Sales.Revenue"}, ""},
      {"Sales.Revnue", ValidationCode::FIELD_NOT_FOUND, "Field 'Revnue' not found in table 'Sales'",
       {"Sales.Revenue"}, ""},
      {"Sales.Revenue.Total", ValidationCode::FIELD_NOT_FOUND, "Field 'Revenue.Total' not found in table 'Sales'",
       {"Sales.Revenue"}, ""},
      {"Sales.Margin %", ValidationCode::VALID, "Extension measure", {}, "Sales.Margin %"},
      {"Orphan.Extra", ValidationCode::VALID, "Extension measure", {}, "Orphan.Extra"},
      {"Revenue", ValidationCode::VALID, "Resolved to Sales.Revenue", {}, "Sales.Revenue"},
      {"Nothing", ValidationCode::INVALID_FORMAT, "Field 'Nothing' not found. Use format 'Table.Field'.", {}, ""},
      {".Hierarchy", ValidationCode::TABLE_NOT_FOUND, "Table '' not found in model",
       {"Date.Hierarchy", "Sales.Hierarchy", "Sales.EU.Hierarchy"}, ""},
      {"Sales.Hierarchy", ValidationCode::TABLE_NOT_FOUND,
       "Table not found for hierarchy reference 'Sales.Hierarchy'", {"Sales.Sales.Hierarchy"}, ""},
      {"Date.Calendar.Hierarchy", ValidationCode::VALID, "Hierarchy 'Date.Calendar'", {}, "Date.Calendar"},
      {"date.calendar.month.Hierarchy", ValidationCode::VALID, "Hierarchy level 'Date.Calendar.Month'", {},
       "Date.Calendar.Month"},
      {"Date.Calendar.Week.Hierarchy", ValidationCode::FIELD_NOT_FOUND,
       "Level 'Week' not found in hierarchy 'Date.Calendar'",
       {"Date.Calendar.Year.Hierarchy", "Date.Calendar.Month.Hierarchy"}, ""},
      {"Date.Calender.Year.Hierarchy", ValidationCode::FIELD_NOT_FOUND,
       "Hierarchy 'Calender.Year' not found in table 'Date'", {"Date.Calendar.Hierarchy"}, ""},
      {"Dte.Calendar.Hierarchy", ValidationCode::TABLE_NOT_FOUND,
       "Table not found for hierarchy reference 'Dte.Calendar.Hierarchy'", {"Date.Calendar.Hierarchy"}, ""},
      {"Sales.EU.Geo.Hierarchy", ValidationCode::VALID, "Hierarchy 'Sales.EU.Geo'", {}, "Sales.EU.Geo"},
      {"sales.eu.Geo.Hierarchy", ValidationCode::VALID, "Hierarchy 'Sales.EU.Geo'", {}, "Sales.EU.Geo"},
      {"T.Geo.Detail.City.Hierarchy", ValidationCode::VALID, "Hierarchy level 'T.Geo.Detail.City'", {},
       "T.Geo.Detail.City"},
      {"T.Geo.Detail.Hierarchy", ValidationCode::VALID, "Hierarchy 'T.Geo.Detail'", {}, "T.Geo.Detail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    ValidationResult result = model_.resolve_field(c.ref);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.suggestions, c.suggestions);
    if (!c.resolved.empty()) {
      ASSERT_TRUE(result.field_info);
      EXPECT_EQ(result.field_info->qualified_name() + (result.field_info->level ? "." + *result.field_info->level : ""),
                c.resolved);
    }
  }
  auto level = model_.resolve_field("date.calendar.month.Hierarchy");
  EXPECT_EQ(level.field_info->levels, (Names{"Year", "Month"}));
  EXPECT_EQ(model_.resolve_field("Sales.Revnue").rename_candidates.size(), 2U);
  EXPECT_TRUE(model_.resolve_field("Sales.Revenue", "Column").valid);
}

TEST_F(LookupTest, BareNameWithSeveralMatchesIsAmbiguous) {
  add_table("A").add_column("Revenue");
  add_table("B").add_measure("Revenue");
  model_._set_loaded();
  auto result = model_.resolve_field("Revenue");
  EXPECT_EQ(result.code, ValidationCode::AMBIGUOUS_MATCH);
  EXPECT_EQ(result.message, "Ambiguous field 'Revenue'. Multiple matches found.");
  EXPECT_EQ(result.suggestions, (Names{"A.Revenue", "B.Revenue"}));
}

TEST_F(LookupTest, BindingAgainstDataRoles) {
  sales_and_date();
  const struct {
    const char* visual;
    const char* role;
    const char* ref;
    ValidationCode code;
    std::string message;
  } cases[] = {
      {"lineChart", "Y", "Sales.Revenue", ValidationCode::VALID, "Valid"},
      {"lineChart", "Y", "Sales.Region", ValidationCode::ROLE_TYPE_MISMATCH,
       "Role 'Y' requires ['Measure'], but 'Region' is a Column"},
      {"lineChart", "y", "Sales.Region", ValidationCode::ROLE_TYPE_MISMATCH,
       "Role 'y' requires ['Measure'], but 'Region' is a Column"},
      {"lineChart", "Category", "Date.Calendar.Year.Hierarchy", ValidationCode::VALID, "Hierarchy level 'Date.Calendar.Year'"},
      {"lineChart", "Y", "Date.Calendar.Year.Hierarchy", ValidationCode::ROLE_TYPE_MISMATCH,
       "Role 'Y' requires ['Measure'], but 'Calendar' is a Hierarchy"},
      {"lineChart", "Nope", "Sales.Revenue", ValidationCode::ROLE_NOT_SUPPORTED,
       "Role 'Nope' not valid for lineChart. Available: Category, Y, Y2, Rows, Tooltips"},
      {"textbox", "Values", "Sales.Revenue", ValidationCode::ROLE_NOT_SUPPORTED,
       "Visual 'textbox' does not accept data roles"},
      {"myCustomVisual123", "Anything", "Sales.Revenue", ValidationCode::VALID, "Valid"},
      {"lineChart", "Y", "Sales.Revnue", ValidationCode::FIELD_NOT_FOUND, "Field 'Revnue' not found in table 'Sales'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.visual) + " " + c.role + " " + c.ref);
    auto result = model_.validate_binding(c.visual, c.role, c.ref);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
  }
  auto unsupported = model_.validate_binding("lineChart", "Nope", "Sales.Revenue");
  EXPECT_EQ(unsupported.suggestions, (Names{"Category", "Y", "Y2", "Rows", "Tooltips"}));
  EXPECT_EQ(unsupported.suggested_fix, "Category");
  EXPECT_EQ(SemanticModel().validate_binding("lineChart", "Y", "Sales.Revenue").code, ValidationCode::MODEL_NOT_LOADED);
}
