#include "ravok_object_model/_visual/measure_formats.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ravok_object_model/conditional_formatting/cf_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace cfv = ravok_object_model::_visual::conditional_formatting;
using cfv::ColorRule;
using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;

// A bar chart with eleven containers, eleven dataPoint properties and a title.
const char* const kBarSchema = R"({"name": "barChart", "properties": {
  "dataPoint": {"type": "array", "items": {"type": "object", "properties": {
    "fill": {"type": "object"}, "p01": {}, "p02": {}, "p03": {}, "p04": {}, "p05": {}, "p06": {}, "p07": {},
    "p08": {}, "p09": {}, "p10": {}}}},
  "title": {"type": "array", "items": {"type": "object", "properties": {"fontColor": {"type": "object"}}}},
  "labels": {"type": "array", "items": {"type": "object", "properties": {"color": {}}}},
  "c04": {}, "c05": {}, "c06": {}, "c07": {}, "c08": {}, "c09": {}, "c10": {}, "c11": {}}})";

class MeasureFormats : public ravok_test::CfDataTest {
protected:
  void SetUp() override {
    CfDataTest::SetUp();
    ravok_test::write_file(data_path("schemas/flattened/barChart.json"), kBarSchema);
  }

  static std::shared_ptr<Visual> visual_of(const std::string& type, const std::string& visual_json) {
    auto visual = Visual::create("v1", type);
    visual->_data() = Json::parse(visual_json);
    return visual;
  }

  /// Runs `step`, which must fail with `message`, and checks that the visual
  /// is byte-identical and clean afterwards.
  template <class Error>
  static void expect_refusal(Visual& visual, const std::function<void()>& step, const std::string& message) {
    const std::string before = core::dumps_json(visual._data());
    expect_throw_msg<Error>(step, message);
    EXPECT_EQ(core::dumps_json(visual._data()), before) << message;
    EXPECT_FALSE(visual.is_dirty()) << message;
  }
};

std::string measure(const std::string& entity, const std::string& prop, const std::string& schema = "extension") {
  std::string source = R"({"Entity":")" + entity + "\"";
  if (!schema.empty()) source += R"(,"Schema":")" + schema + "\"";
  return R"({"expr":{"Measure":{"Expression":{"SourceRef":)" + source + R"(}},"Property":")" + prop + "\"}}}";
}
std::string color(const std::string& value) { return R"({"solid":{"color":)" + value + "}}"; }

TEST_F(MeasureFormats, TargetChecksListTenNamesThenEllipsis) {
  auto bar = visual_of("barChart", R"({"name":"v1"})");
  auto none = visual_of("nosuch", R"({"name":"v1"})");
  auto table = visual_of("tableEx", R"({"name":"v1"})");
  using core::ValueError;
  expect_refusal<ValueError>(*none, [&] { none->add_conditional_format("dataPoint", "fill", "S", "M"); },
                             "Invalid object 'dataPoint' for visual type 'nosuch'. Valid objects: ");
  expect_refusal<ValueError>(
      *bar, [&] { bar->add_conditional_format("nope", "fill", "S", "M"); },
      "Invalid object 'nope' for visual type 'barChart'. Valid objects: dataPoint, title, labels, c04, c05, c06, c07, "
      "c08, c09, c10...");
  expect_refusal<ValueError>(
      *bar, [&] { bar->set_conditional_format(Field("S", "M"), "nope"); },
      "Invalid property 'nope' in 'dataPoint' for 'barChart'. Valid properties: fill, p01, p02, p03, p04, p05, p06, "
      "p07, p08, p09...");
  expect_refusal<ValueError>(
      *table, [&] { table->add_conditional_format("values", "nope", "S", "M"); },
      "Invalid property 'nope' in 'values' for 'tableEx'. Valid properties: fontSize, fontFamily, alignment, "
      "fontColor, webURL");
  expect_refusal<ValueError>(*bar, [&] { bar->set_rules_format({}, "fill", "nope"); },
                             "Invalid container 'nope' for 'barChart'. Valid: dataPoint, title, labels, c04, c05, c06, "
                             "c07, c08, c09, c10...");
  expect_refusal<ValueError>(*table, [&] { table->set_gradient_format(Field("S", "M"), {.target = "nope", .container = "values"}); },
                             "Invalid property 'nope' in 'values' for 'tableEx'. Valid: fontSize, fontFamily, alignment, "
                             "fontColor, webURL");
}

TEST_F(MeasureFormats, AddConditionalFormatReplacesOrAppends) {
  auto bar = visual_of("barChart", R"({"name":"v1"})");
  const Json sel = Json::parse(R"({"metadata":"S.X"})");
  bar->add_conditional_format("dataPoint", "fill", "S", "M", sel);
  bar->add_conditional_format("dataPoint", "fill", "S", "N", sel);  // same target and selector: replaced
  bar->add_conditional_format("dataPoint", "p01", "S", "M", sel, "", false);  // another property: appended
  EXPECT_EQ(bar->_data()["visual"]["objects"]["dataPoint"].dump(),
            R"([{"properties":{}},{"properties":{"fill":)" + color(measure("S", "N")) +
                R"(},"selector":{"metadata":"S.X"}},{"properties":{"p01":)" + measure("S", "M", "") +
                R"(},"selector":{"metadata":"S.X"}}])");
  EXPECT_TRUE(bar->is_dirty());

  // A container-level object: no selector, the entry alone in visualContainerObjects.
  auto titled = visual_of("barChart", R"({"name":"v1"})");
  titled->add_conditional_format("title", "fontColor", "S", "M");
  EXPECT_EQ(titled->_data()["visual"].dump(),
            R"({"visualContainerObjects":{"title":[{"properties":{"fontColor":)" + color(measure("S", "M")) +
                "}}]}}");
}

TEST_F(MeasureFormats, SetConditionalFormatMergesUnderTheResolvedSelector) {
  auto table = visual_of("tableEx", R"({"name":"v1","visual":{"visualType":"tableEx","query":{"queryState":{
    "Values":{"projections":[{"queryRef":"Sales.Amount"},{"queryRef":"Sales.Margin"}]}}}}})");
  // Two candidates: the field must be named; an unbound field is refused. Nothing changes.
  const std::string before = core::dumps_json(table->_data());
  const std::vector<std::function<void()>> refusals = {
      [&] { table->set_conditional_format(Field("S", "M"), "fontColor", "values"); },
      [&] { table->set_conditional_format(Field("S", "M"), "fontColor", "values", std::nullopt, "Sales.Nope"); },
      [&] { table->validate_conditional_format_target("values", "Nope", "fontColor"); },
  };
  for (const auto& refusal : refusals) EXPECT_THROW(refusal(), core::ValueError);
  EXPECT_EQ(core::dumps_json(table->_data()), before);
  EXPECT_FALSE(table->is_dirty());
  table->validate_conditional_format_target("values", "Sales.Amount", "fontColor");
  EXPECT_FALSE(table->is_dirty());

  table->set_conditional_format(Field("S", "M", "extension"), "fontColor", "values", std::nullopt, "Sales.Margin");
  const Json written = table->_data()["visual"]["objects"]["values"];
  ASSERT_EQ(written.size(), 2U);
  EXPECT_EQ(written[0].dump(), R"({"properties":{}})");
  EXPECT_EQ(written[1]["selector"]["metadata"], "Sales.Margin");
  EXPECT_EQ(written[1]["properties"]["fontColor"].dump(), color(measure("S", "M")));
  // A second property under the same selector merges into that entry.
  table->set_conditional_format(Field("S", "N", ""), "fontSize", "values", std::nullopt, "Sales.Margin");
  EXPECT_EQ(table->_data()["visual"]["objects"]["values"].size(), 2U);
  EXPECT_EQ(table->_data()["visual"]["objects"]["values"][1]["properties"]["fontSize"].dump(), measure("S", "N", ""));

  // One bound value field: the metadata is inferred.
  auto single = visual_of("tableEx", R"({"name":"v1","visual":{"visualType":"tableEx","query":{"queryState":{
    "values":{"projections":[{"queryRef":"Sales.Amount"}]}}}}})");
  single->set_conditional_format(Field("S", "M"), "fontColor", "values", std::nullopt, "");
  EXPECT_EQ(single->_data()["visual"]["objects"]["values"][1]["selector"]["metadata"], "Sales.Amount");

  // An explicit selector never looks at the bindings.
  auto bare = visual_of("tableEx", R"({"name":"v1"})");
  bare->set_conditional_format(Field("S", "M"), "fontColor", "values", Json::parse(R"({"metadata":"X.Y"})"), "Un.bound");
  EXPECT_EQ(bare->_data()["visual"]["objects"]["values"][1]["selector"].dump(), R"({"metadata":"X.Y"})");
}

TEST_F(MeasureFormats, EntryWritesByKindOfSelector) {
  auto bar = visual_of("barChart", R"({"name":"v1","visual":{"visualType":"barChart","objects":{"dataPoint":[
    {"properties":{"a":1},"selector":{"metadata":"S.X","highlightMatching":1}},{"properties":{"b":2}}]}}})");
  const Json value = Json::parse(measure("S", "M"));
  cfv::set_measure_conditional_format_entry(*bar, "dataPoint", "fill", value, Json::object());
  cfv::set_measure_conditional_format_entry(*bar, "dataPoint", "a", value, Json::parse(R"({"metadata":"S.X"})"));
  cfv::set_measure_conditional_format_entry(*bar, "labels", "color", value, Json::parse(R"({"id":"1"})"));
  const Json& objects = bar->_data()["visual"]["objects"];
  EXPECT_EQ(objects["dataPoint"].dump(), R"([{"properties":{"a":)" + measure("S", "M") +
                                             R"(},"selector":{"metadata":"S.X"}},{"properties":{"b":2,"fill":)" +
                                             measure("S", "M") + "}}]");
  EXPECT_EQ(objects["labels"].dump(),
            R"([{"properties":{}},{"properties":{"color":)" + measure("S", "M") + R"(},"selector":{"id":"1"}}])");
  EXPECT_TRUE(bar->is_dirty());
}

TEST_F(MeasureFormats, GradientForms) {
  struct Case {
    std::string label;
    cfv::GradientOptions options;
    std::string fill_rule;
  };
  const std::string strategy = R"("nullColoringStrategy":{"strategy":{"Literal":{"Value":"'asZero'"}}})";
  auto stop = [](const std::string& c) { return R"({"color":{"Literal":{"Value":"')" + c + R"('"}}})"; };
  const std::vector<Case> cases = {
      {"defaults, mid value ignored", {.mid_value = Json(50)},
       R"({"linearGradient2":{"min":)" + stop("minColor") + R"(,"max":)" + stop("maxColor") + "," + strategy + "}}"},
      {"integer mid", {.min_color = "bad", .max_color = "#FFFFFF", .mid_color = "", .mid_value = Json(50)},
       R"({"linearGradient3":{"min":)" + stop("bad") +
           R"(,"mid":{"color":{"Literal":{"Value":"''"}},"value":{"Literal":{"Value":"50D"}}},"max":)" +
           stop("#FFFFFF") + "," + strategy + "}}"},
      {"float mid", {.mid_color = "m", .mid_value = Json(50.0)},
       R"({"linearGradient3":{"min":)" + stop("minColor") +
           R"(,"mid":{"color":{"Literal":{"Value":"'m'"}},"value":{"Literal":{"Value":"50.0D"}}},"max":)" +
           stop("maxColor") + "," + strategy + "}}"},
      {"tiny mid", {.mid_color = "m", .mid_value = Json(0.00001)},
       R"({"linearGradient3":{"min":)" + stop("minColor") +
           R"(,"mid":{"color":{"Literal":{"Value":"'m'"}},"value":{"Literal":{"Value":"1e-05D"}}},"max":)" +
           stop("maxColor") + "," + strategy + "}}"},
  };
  for (auto c : cases) {
    c.options.selector = Json::object();
    auto bar = visual_of("barChart", R"({"name":"v1"})");
    bar->set_gradient_format(Field("S", "M", ""), c.options);
    bar->set_gradient_format(Field("S", "M", ""), c.options);  // appended, not replaced
    const Json& items = bar->_data()["visual"]["objects"]["dataPoint"];
    ASSERT_EQ(items.size(), 2U) << c.label;
    EXPECT_EQ(items[0], items[1]) << c.label;
    EXPECT_EQ(items[0].dump(), R"({"properties":{"fill":{"solid":{"color":{"expr":{"FillRule":{"Input":)" +
                                   Json::parse(measure("S", "M", ""))["expr"].dump() + R"(,"FillRule":)" +
                                   c.fill_rule + "}}}}}}}")
        << c.label;
  }
}

TEST_F(MeasureFormats, RulesFormat) {
  auto bar = visual_of("barChart", R"({"name":"v1"})");
  const Field f("S", "M", "extension");
  const Json sel = Json::parse(R"({"metadata":"S.M"})");
  bar->set_rules_format({{f, "is_null", Json(5), "red"},
                         {f, ">", Json(nullptr), "Bob's"},
                         {f, ">=", Json("abc"), "c"},
                         {f, "<>", Json(10), "d"},
                         {f, "<", Json(2.5), "e"}},
                        "fill", "dataPoint", sel);
  const std::string left = Json::parse(measure("S", "M"))["expr"].dump();
  auto rule = [&](int kind, const std::string& right, const std::string& colour) {
    Json out = Json::object();
    Json comparison = Json::object();
    comparison["ComparisonKind"] = kind;
    comparison["Left"] = Json::parse(left);
    comparison["Right"] = Json{{"Literal", Json{{"Value", right}}}};
    out["Condition"] = Json{{"Comparison", comparison}};
    out["Value"] = Json{{"Literal", Json{{"Value", colour}}}};
    return out.dump();
  };
  EXPECT_EQ(bar->_data()["visual"]["objects"]["dataPoint"].dump(),
            R"([{"properties":{}},{"properties":{"fill":{"solid":{"color":{"expr":{"Conditional":{"Cases":[)" +
                rule(0, "null", "'red'") + "," + rule(0, "null", "'Bob''s'") + "," + rule(2, "'abc'", "'c'") + "," +
                rule(5, "10D", "'d'") + "," + rule(3, "2.5D", "'e'") + R"(]}}}}}},"selector":{"metadata":"S.M"}}])");

  auto table = visual_of("tableEx", R"({"name":"v1"})");
  expect_refusal<core::ValueError>(
      *table, [&] { table->set_rules_format({{f, "=", Json(1), "a"}, {f, "~", Json(1), "b"}}, "fontColor", "values"); },
      "Unknown operator '~'. Valid: ['=', '==', '>', '>=', '<', '<=', '!=', '<>', 'is_null']");
  const std::vector<ColorRule> mixed = {{Field("T", "B"), "=", Json(1), "a"}, {Field("S", "M"), "=", Json(1), "b"}};
  expect_refusal<core::ValueError>(
      *table, [&] { table->set_rules_format(mixed, "fontColor", "values"); },
      "Rules chain mixes driving fields (S.M, T.B) on column-scoped container 'values': the selector can only scope "
      "to one column. Apply separate rules per field or pass an explicit selector.");
  table->set_rules_format(mixed, "fontColor", "values", sel);
  EXPECT_EQ(table->_data()["visual"]["objects"]["values"].size(), 2U);
}

}  // namespace
