#include "ravok_object_model/_visual/field_binding.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "ravok_object_model/visual.hpp"
#include "store_fakes.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace fb = ravok_object_model::_visual::field_binding;
using ravok_object_model::Json;
using ravok_object_model::SemanticModel;
using ravok_object_model::ValidationCode;
using ravok_object_model::ValidationResult;
using ravok_object_model::Visual;
using ravok_object_model::model::FieldInfo;
using Code = ValidationCode;

const fs::path kWorkshop = "corpus/RuiRomano__workshops-pbinextstep2025/src";

fs::path workshop() { return *ravok_test::shared_dir() / kWorkshop; }

fs::path visual_file(const std::string& page, const std::string& visual) {
  return workshop() / "Sales.Report/definition/pages" / page / "visuals" / visual / "visual.json";
}

/// A visual read from `path` on a page of a report that offers `model`.
struct Bound {
  std::shared_ptr<Visual> visual;
  std::unique_ptr<ravok_test::visuals::Tree> tree;

  Bound(const Json& data, std::shared_ptr<SemanticModel> model) {
    visual = Visual::create(data.value("name", "v1"), data["visual"].value("visualType", ""));
    visual->_data() = data;
    tree = std::make_unique<ravok_test::visuals::Tree>(visual);
    tree->page->model = std::move(model);
  }
  const Json& qs() const { return visual->_data()["visual"]["query"]["queryState"]; }
};

std::string describe(const ValidationResult& r) {
  return std::string(r.valid ? "valid " : "invalid ") + std::string(ravok_object_model::name(r.code)) + ": " +
         r.message;
}

// ---- without a model --------------------------------------------------------------------------

TEST(FieldBinding, WithoutAModel) {
  auto visual = Visual::create("v1", "pivotTable");
  ravok_test::visuals::Tree tree(visual);
  struct Case {
    fb::FieldInput field;
    std::string role;
    fb::BindFieldOptions options;
    std::string outcome;
    std::string projection;  // the last projection of the role, when valid
  };
  const std::vector<Case> cases{
      {std::string("Sales.Revenue"), "rows", {}, "valid VALID: Bound Sales.Revenue to Rows",
       R"~({"queryRef":"Sales.Revenue","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}},"nativeQueryRef":"Revenue"})~"},
      {std::string("Sales.Net.Price"), "Rows", {}, "valid VALID: Bound Sales.Net.Price to Rows",
       R"~({"queryRef":"Sales.Net.Price","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Net.Price"}},"nativeQueryRef":"Net.Price"})~"},
      {std::string("Sales.Revenue"), "Values", {.aggregation = "Min", .field_type = "Column"},
       "valid VALID: Bound Sales.Revenue to Values",
       R"~({"queryRef":"Min(Sales.Revenue)","field":{"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}},"Function":3}},"nativeQueryRef":"Min of Revenue"})~"},
      {std::string("Sales.Total"), "Values", {.aggregation = "Sum", .field_type = "Measure"},
       "valid VALID: Bound Sales.Total to Values",
       R"~({"queryRef":"Sales.Total","field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Total"}},"nativeQueryRef":"Total"})~"},
      {std::string("_Measures.Margin"), "Values", {.require_model = true}, "valid VALID: Bound _Measures.Margin to Values",
       R"~({"queryRef":"_Measures.Margin","field":{"Measure":{"Expression":{"SourceRef":{"Schema":"extension","Entity":"_Measures"}},"Property":"Margin"}},"nativeQueryRef":"Margin"})~"},
      {ravok_object_model::Field("Sales", "Total", std::nullopt, Json(1)), "Values", {},
       "valid VALID: Bound Sales.Total to Values",
       R"~({"queryRef":"Sales.Total","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Total"}},"nativeQueryRef":"Total"})~"},
      {std::string("AnyRole.X"), "Whatever", {.validate = false}, "valid VALID: Bound AnyRole.X to Whatever", ""},
      {std::string("Sales"), "Rows", {}, "invalid INVALID_FORMAT: Invalid field format 'Sales'. Use 'Table.Field' format.", ""},
      {Json(3), "Rows", {}, "invalid INVALID_FORMAT: Invalid field type: int. Use str, Field, or FieldInfo.", ""},
      {Json::object(), "Rows", {}, "invalid INVALID_FORMAT: Invalid field type: dict. Use str, Field, or FieldInfo.", ""},
      {std::string("_Measures.Margin"), "Values", {.field_type = "Column"},
       "invalid FIELD_TYPE_MISMATCH: '_Measures.Margin' is a report extension measure, not a Column", ""},
      {std::string("Sales.Revenue"), "Values", {.require_model = true},
       "invalid MODEL_NOT_LOADED: Cannot verify 'Sales.Revenue': the semantic model is unavailable, so a field that "
       "does not exist would bind and then fail to render",
       ""},
      {std::string("Sales.Revenue"), "Legend", {},
       "invalid ROLE_NOT_SUPPORTED: Role 'Legend' not valid for pivotTable. Available: Rows, Columns, Values", ""},
      {std::string("Sales.Revenue"), "Values", {.aggregation = "Average"},
       "invalid INVALID_FORMAT: Unknown aggregation 'Average'. Valid aggregations: Sum, Avg, Count, Min, Max, "
       "CountNonNull, Median, StdDev, Var",
       ""},
      {std::string("Sales.Revenue"), "Values", {.aggregation = "sum"},
       "invalid INVALID_FORMAT: Unknown aggregation 'sum'. Valid aggregations: Sum, Avg, Count, Min, Max, "
       "CountNonNull, Median, StdDev, Var",
       ""},
      {std::string("Date.Calendar.Hierarchy"), "Rows", {.validate_model = false},
       "invalid MODEL_NOT_LOADED: Cannot resolve hierarchy 'Date.Calendar.Hierarchy' without a loaded semantic model.",
       ""},
      {ravok_object_model::Field("Date", "Calendar", std::nullopt, Json("2")), "Rows", {},
       "invalid FIELD_NOT_FOUND: Hierarchy 'Date.Calendar' has no levels to bind. Ensure the semantic model is loaded "
       "so its levels are known.",
       ""},
      {ravok_object_model::Field("Store", "City", std::nullopt, std::nullopt, "Geography"), "rows",
       {.validate_model = false}, "valid VALID: Bound hierarchy Store.Geography.City to Rows",
       R"~({"field":{"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Store"}},"Hierarchy":"Geography"}},"Level":"City"}},"queryRef":"Store.Geography.City","nativeQueryRef":"Geography City"})~"},
      {fb::FieldLike{.entity = "Store", .property = "City", .hierarchy = "Geography"}, "Values", {},
       "invalid ROLE_TYPE_MISMATCH: Role 'Values' requires ['Measure'], but 'Geography' is a Hierarchy", ""},
  };
  for (const Case& c : cases) {
    const std::string before = visual->_data().dump();
    const std::size_t history_before = 0;
    tree.report->track([&] {
      ValidationResult result = fb::bind_field(*visual, c.field, c.role, c.options);
      EXPECT_EQ(describe(result), c.outcome);
      if (!result.valid) {
        EXPECT_EQ(visual->_data().dump(), before) << c.outcome;
        EXPECT_EQ(tree.report->manager->history().size(), history_before) << c.outcome;
      } else if (!c.projection.empty()) {
        const std::string role = result.message.substr(result.message.rfind(' ') + 1);
        EXPECT_EQ(visual->_data()["visual"]["query"]["queryState"][role]["projections"].back().dump(), c.projection);
      }
    });
  }
  ValidationResult measure = fb::bind_field(*visual, std::string("_Measures.Margin"), "Values");
  ASSERT_TRUE(measure.field_info);
  EXPECT_EQ(*measure.field_info,
            (FieldInfo{.name = "Margin", .table = "_Measures", .field_type = "Measure", .is_extension = true}));
}

// ---- with the corpus model --------------------------------------------------------------------

class CorpusBinding : public ::testing::Test {
protected:
  void SetUp() override {
    RAVOK_REQUIRE_SHARED(kWorkshop);
    model_ = SemanticModel::from_tmdl(workshop() / "Sales.SemanticModel");
    ASSERT_TRUE(model_->is_loaded()) << model_->load_error().value_or("");
  }
  Json bar_chart() const {
    return ravok_object_model::core::read_json_file(
        visual_file("ReportSection89a9619c7025093ade1c", "32b08d7f32cb5f9816cc"));
  }
  std::shared_ptr<SemanticModel> model_;
};

TEST_F(CorpusBinding, EachRoleOfABarChartWithAndWithoutTheModel) {
  struct Case {
    std::string field, role;
    bool with_model;
    std::string outcome;
  };
  const std::string measure_to_column = "invalid ROLE_TYPE_MISMATCH: Role 'Category' requires ['Column'], but 'Sales Amount' is a Measure";
  const std::vector<Case> cases{
      {"Product.Color", "category", true, "valid VALID: Bound Product.Color to Category"},
      {"Product.Color", "Series", true, "valid VALID: Bound Product.Color to Series"},
      {"Product.Color", "Rows", true, "valid VALID: Bound Product.Color to Rows"},
      {"Product.Color", "Tooltips", true, "valid VALID: Bound Product.Color to Tooltips"},
      {"Product.Color", "Y", true, "invalid ROLE_TYPE_MISMATCH: Role 'Y' requires ['Measure'], but 'Color' is a Column"},
      {"Sales.Sales Amount", "Y", true, "valid VALID: Bound Sales.Sales Amount to Y"},
      {"Sales.Sales Amount", "Tooltips", true, "valid VALID: Bound Sales.Sales Amount to Tooltips"},
      {"Sales.Sales Amount", "Category", true, measure_to_column},
      {"Sales.Sales Amount", "Series", true,
       "invalid ROLE_TYPE_MISMATCH: Role 'Series' requires ['Column'], but 'Sales Amount' is a Measure"},
      {"Sales.Nope", "Y", true, "invalid FIELD_NOT_FOUND: Field 'Nope' not found in table 'Sales'"},
      {"Nope.X", "Y", true, "invalid TABLE_NOT_FOUND: Table 'Nope' not found in model"},
      {"Calendar.Year-Month-Day", "Category", true,
       "invalid FIELD_TYPE_MISMATCH: 'Calendar.Year-Month-Day' is a hierarchy. Append the '.Hierarchy' suffix to bind "
       "the whole hierarchy, or 'Calendar.Year-Month-Day.<Level>.Hierarchy' to bind a single level."},
      {"Calendar.Year-Month-Day.Hierarchy", "Category", true,
       "valid VALID: Bound hierarchy Calendar.Year-Month-Day to Category"},
      {"Calendar.Year-Month-Day.Month.Hierarchy", "Series", true,
       "valid VALID: Bound hierarchy Calendar.Year-Month-Day.Month to Series"},
      {"Calendar.Year-Month-Day.Hierarchy", "Y", true,
       "invalid ROLE_TYPE_MISMATCH: Role 'Y' requires ['Measure'], but 'Year-Month-Day' is a Hierarchy"},
      {"Product.Color", "Legend", true,
       "invalid ROLE_NOT_SUPPORTED: Role 'Legend' not valid for barChart. Available: Category, Y, Series, Rows, Tooltips"},
      // Without a model nothing checks the field itself: it binds unverified as a column.
      {"Product.Color", "Category", false, "valid VALID: Bound Product.Color to Category"},
      {"Sales.Sales Amount", "Category", false, "valid VALID: Bound Sales.Sales Amount to Category"},
      {"Sales.Nope", "Y", false, "valid VALID: Bound Sales.Nope to Y"},
      {"Product.Color", "Legend", false,
       "invalid ROLE_NOT_SUPPORTED: Role 'Legend' not valid for barChart. Available: Category, Y, Series, Rows, Tooltips"},
      {"Calendar.Year-Month-Day.Hierarchy", "Category", false,
       "invalid MODEL_NOT_LOADED: Cannot resolve hierarchy 'Calendar.Year-Month-Day.Hierarchy' without a loaded "
       "semantic model."},
  };
  for (const Case& c : cases) {
    Bound bound(bar_chart(), c.with_model ? model_ : nullptr);
    const std::string before = bound.visual->_data().dump();
    ValidationResult result = fb::bind_field(*bound.visual, c.field, c.role);
    EXPECT_EQ(describe(result), c.outcome) << c.field << " -> " << c.role;
    if (!result.valid) {
      EXPECT_EQ(bound.visual->_data().dump(), before) << c.outcome;
    }
  }
}

TEST_F(CorpusBinding, WrittenProjections) {
  Bound bound(bar_chart(), model_);
  ASSERT_TRUE(fb::bind_field(*bound.visual, std::string("Sales.Sales Amount"), "Y").valid);
  EXPECT_EQ(bound.qs()["Y"]["projections"].back().dump(),
            R"~({"queryRef":"Sales.Sales Amount","field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Sales Amount"}},"nativeQueryRef":"Sales Amount"})~");

  ASSERT_TRUE(fb::bind_field(*bound.visual, std::string("Calendar.Year-Month-Day.Hierarchy"), "Category").valid);
  const Json& category = bound.qs()["Category"]["projections"];
  ASSERT_EQ(category.size(), 5u);
  EXPECT_EQ(category[2].dump(),
            R"~({"field":{"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Calendar"}},"Hierarchy":"Year-Month-Day"}},"Level":"Year"}},"queryRef":"Calendar.Year-Month-Day.Year","nativeQueryRef":"Year-Month-Day Year"})~");
  EXPECT_EQ(category[4]["queryRef"], "Calendar.Year-Month-Day.Day");
  // A second binding of the whole hierarchy, or of one of its levels, adds nothing.
  EXPECT_TRUE(fb::bind_field(*bound.visual, std::string("Calendar.Year-Month-Day.Hierarchy"), "Category").valid);
  EXPECT_TRUE(fb::bind_field(*bound.visual, std::string("Calendar.Year-Month-Day.Month.Hierarchy"), "Category").valid);
  EXPECT_EQ(bound.qs()["Category"]["projections"].size(), 5u);

  ValidationResult result = fb::bind_field(*bound.visual, std::string("Product.Color"), "Tooltips");
  ASSERT_TRUE(result.field_info);
  EXPECT_EQ(result.field_info->field_type, "Column");
  EXPECT_EQ(bound.qs()["Tooltips"]["projections"].back()["queryRef"], "Product.Color");
}

TEST_F(CorpusBinding, MinProjectionMatchesDesktop) {
  const Json card = ravok_object_model::core::read_json_file(
      visual_file("ReportSection89a9619c7025093ade1c", "3641d5ce63678e76a370"));
  const Json& desktop = card["visual"]["query"]["queryState"]["Values"]["projections"][0];
  Json data = card;
  data["visual"]["query"]["queryState"]["Values"]["projections"] = Json::array();
  Bound bound(data, model_);
  ValidationResult result = fb::bind_field(*bound.visual, std::string("About.Value"), "Values", {.aggregation = "Min"});
  ASSERT_TRUE(result.valid) << result.message;
  const Json& written = bound.qs()["Values"]["projections"][0];
  EXPECT_EQ(written["field"].dump(), desktop["field"].dump());
  EXPECT_EQ(written["queryRef"], desktop["queryRef"]);
  EXPECT_EQ(written["nativeQueryRef"], "Min of Value");
}

TEST_F(CorpusBinding, RelationshipChecks) {
  ravok_test::TempDir tmp;
  const fs::path copy = tmp.path() / "Sales.SemanticModel";
  fs::copy(workshop() / "Sales.SemanticModel", copy, fs::copy_options::recursive);
  // Calendar joins Sales only through its inactive relationship; Customer not at all.
  ravok_test::write_file(copy / "definition" / "relationships.tmdl",
                         "relationship r1\n\tisActive: false\n\tfromColumn: Sales.'Delivery Date'\n\ttoColumn: "
                         "Calendar.Date\n\nrelationship r2\n\tfromColumn: Sales.ProductKey\n\ttoColumn: "
                         "Product.ProductKey\n");
  auto model = SemanticModel::from_tmdl(copy);
  ASSERT_TRUE(model->is_loaded());
  Json with_measure = bar_chart();
  with_measure["visual"]["query"]["queryState"].erase("Series");
  Json columns_only = with_measure;
  columns_only["visual"]["query"]["queryState"].erase("Y");
  struct Case {
    Json data;
    std::string field;
    fb::BindFieldOptions options;
    std::string outcome;
    std::string fix;
  };
  const std::vector<Case> cases{
      {columns_only, "Calendar.Year", {},
       "invalid INACTIVE_RELATIONSHIP: No active relationship between 'Calendar' and 'Product' (inactive path "
       "exists). Power BI will fail unless DAX uses USERELATIONSHIP.",
       "Activate the relationship between Calendar and Product"},
      {with_measure, "Calendar.Year", {}, "valid VALID: Bound Calendar.Year to Tooltips", ""},
      {with_measure, "Store.Country", {},
       "invalid NO_RELATIONSHIP_PATH: No relationship path between 'Store' and 'Product'. Power BI will show a "
       "relationship error.",
       "Add relationship between Store and Product"},
      {bar_chart(), "Calendar.Year", {},
       "invalid NO_RELATIONSHIP_PATH: No relationship path between 'Calendar' and 'Customer'. Power BI will show a "
       "relationship error.",
       "Add relationship between Calendar and Customer"},
      {bar_chart(), "Calendar.Year", {.validate_model = false}, "valid VALID: Bound Calendar.Year to Tooltips", ""},
      {bar_chart(), "Store.Country", {.validate_relationships = false}, "valid VALID: Bound Store.Country to Tooltips", ""},
      {columns_only, "Product.Color", {}, "valid VALID: Bound Product.Color to Tooltips", ""},
      {columns_only, "Sales.Sales Qty", {}, "valid VALID: Bound Sales.Sales Qty to Tooltips", ""},
  };
  for (const Case& c : cases) {
    Bound bound(c.data, model);
    ValidationResult result = fb::bind_field(*bound.visual, c.field, "Tooltips", c.options);
    EXPECT_EQ(describe(result), c.outcome);
    if (!c.fix.empty()) {
      EXPECT_EQ(result.suggested_fix, c.fix);
      EXPECT_EQ(result.suggestions.back(), "Use validate_relationships=False to skip this check");
    }
  }
}

TEST_F(CorpusBinding, Suitability) {
  Bound bound(bar_chart(), model_);
  Visual& v = *bound.visual;
  using Answer = std::pair<bool, std::string>;
  EXPECT_EQ(fb::can_bind(v, std::string("Sales.Sales Amount"), "y"), (Answer{true, "OK"}));
  EXPECT_EQ(fb::can_bind(v, std::string("Sales.Sales Amount"), "Category"),
            (Answer{false, "Role 'Category' accepts ['Column'], not 'Measure'"}));
  EXPECT_EQ(fb::can_bind(v, std::string("_Measures.Margin"), "Category"),
            (Answer{false, "Role 'Category' accepts ['Column'], not 'Measure'"}));
  EXPECT_EQ(fb::can_bind(v, std::string("Product.Color")),
            (Answer{false, "Role 'Values' not found for barChart. Available: Category, Y, Series, Rows, Tooltips"}));
  // Category and Series take one field each and hold one already.
  EXPECT_EQ(fb::can_bind(v, std::string("Product.Color"), "series"),
            (Answer{false, "Role 'series' already has a field bound (multiple=False)"}));
  EXPECT_EQ(fb::get_valid_roles_for(v, std::string("Product.Color")), (std::vector<std::string>{"Rows", "Tooltips"}));
  EXPECT_EQ(fb::get_valid_roles_for(v, FieldInfo{.name = "H", .table = "T", .field_type = "Hierarchy"}),
            (std::vector<std::string>{"Rows", "Tooltips"}));
  EXPECT_EQ(fb::get_valid_roles_for(v, std::string("Sales.Sales Amount")), (std::vector<std::string>{"Y", "Tooltips"}));
  EXPECT_EQ(fb::infer_field_type(v, std::string("Sales.Sales Amount")), "Measure");
  EXPECT_EQ(fb::infer_field_type(v, std::string("Calendar.Year-Month-Day.Hierarchy")), "Hierarchy");
  EXPECT_EQ(fb::infer_field_type(v, std::string("Nope.X")), "Column");
  EXPECT_EQ(fb::infer_field_type(v, fb::FieldLike{.entity = "S", .property = "M", .schema = "extension"}), "Measure");
  EXPECT_EQ(fb::infer_field_type(v, fb::FieldLike{.entity = "S", .property = "M", .kind = 1}), "Measure");
  EXPECT_EQ(fb::infer_field_type(v, fb::FieldLike{.entity = "S", .property = "M", .kind = 2}), "Column");
  EXPECT_EQ(fb::infer_field_type(
                v, fb::FieldLike{.entity = "S", .property = "M", .schema = "extension", .field_type = Json()}),
            "Column");
  const std::vector<Json> required = fb::get_required_roles(v);
  ASSERT_EQ(required.size(), 2u);
  EXPECT_EQ(required[0].dump(), R"({"name":"Category","types":["Column"],"multiple":false,"is_bound":true})");
  EXPECT_EQ(required[1].dump(), R"({"name":"Y","types":["Measure"],"multiple":true,"is_bound":true})");
}

TEST(FieldSuitability, CardinalityAndUnknownTypes) {
  auto gauge = Visual::create("v1", "gauge");
  ravok_test::visuals::Tree tree(gauge);
  using Answer = std::pair<bool, std::string>;
  EXPECT_EQ(fb::can_bind(*gauge, std::string("_Measures.Margin"), "targetvalue"), (Answer{true, "OK"}));
  EXPECT_TRUE(fb::bind_field(*gauge, std::string("S.Goal"), "TargetValue", {.field_type = "Measure"}).valid);
  EXPECT_EQ(fb::can_bind(*gauge, std::string("_Measures.Margin"), "targetvalue"),
            (Answer{false, "Role 'targetvalue' already has a field bound (multiple=False)"}));
  EXPECT_EQ(fb::can_bind(*gauge, std::string("S.Column"), "TargetValue"),
            (Answer{false, "Role 'TargetValue' accepts ['Measure'], not 'Column'"}));
  EXPECT_EQ(fb::get_valid_roles_for(*gauge, std::string("_Measures.Margin")),
            (std::vector<std::string>{"Y", "MinValue", "MaxValue", "Tooltips"}));
  EXPECT_EQ(fb::get_required_roles(*gauge)[0].dump(),
            R"({"name":"Y","types":["Measure"],"multiple":false,"is_bound":false})");

  auto custom = Visual::create("v2", "myCustomVisual1234");
  EXPECT_EQ(fb::can_bind(*custom, std::string("A.B"), "Anything"),
            (Answer{true, "Unknown visual type 'myCustomVisual1234'"}));
  EXPECT_TRUE(fb::get_valid_roles_for(*custom, std::string("A.B")).empty());
  EXPECT_TRUE(fb::get_required_roles(*custom).empty());
  auto text = Visual::create("v3", "textbox");
  EXPECT_EQ(fb::can_bind(*text, std::string("A.B")), (Answer{false, "Visual 'textbox' does not accept data roles"}));

  EXPECT_TRUE(fb::_is_whole_hierarchy_kind(Json(" 2 ")));
  EXPECT_TRUE(fb::_is_whole_hierarchy_kind(Json(2.5)));
  EXPECT_TRUE(fb::_is_whole_hierarchy_kind(Json("Hierarchy")));
  EXPECT_FALSE(fb::_is_whole_hierarchy_kind(Json("hierarchy")));
  EXPECT_FALSE(fb::_is_whole_hierarchy_kind(Json("2.0")));
  EXPECT_FALSE(fb::_is_whole_hierarchy_kind(Json::array()));
  EXPECT_FALSE(fb::_is_whole_hierarchy_kind(Json()));
}

}  // namespace
