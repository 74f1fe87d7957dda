#include "ravok_object_model/conditional_formatting/dotpath/resolver.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../cf_fixture.hpp"
#include "ravok_object_model/_visual/properties.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/conditional_formatting/dotpath/projection.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace dp = ravok_object_model::conditional_formatting::dotpath;
using ravok_object_model::Json;
using ravok_object_model::Visual;

// ---- hand-made entries ---------------------------------------------------------------------

Json lit(const std::string& text) { return Json{{"Literal", Json{{"Value", text}}}}; }

Json measure(const std::string& entity, const std::string& property) {
  return Json{{"Measure", Json{{"Expression", Json{{"SourceRef", Json{{"Entity", entity}}}}}, {"Property", property}}}};
}

Json column(const std::string& entity, const std::string& property) {
  return Json{{"Column", Json{{"Expression", Json{{"SourceRef", Json{{"Entity", entity}}}}}, {"Property", property}}}};
}

Json solid(Json expr) { return Json{{"solid", Json{{"color", Json{{"expr", std::move(expr)}}}}}}; }

Json stop(const std::string& color, const std::optional<std::string>& value) {
  Json s = Json{{"color", lit("'" + color + "'")}};
  if (value) s["value"] = lit(*value);
  return s;
}

Json gradient(bool three, const std::optional<std::string>& mid_value = "50D", Json input = measure("Sales", "Margin")) {
  Json g = Json{{"min", stop("#FF0000", "0D")}};
  if (three) g["mid"] = stop("#FFFF00", mid_value);
  g["max"] = stop("#00FF00", "100D");
  Json rule = Json{{"Input", std::move(input)},
                   {"FillRule", Json{{three ? "linearGradient3" : "linearGradient2", g}}}};
  if (!three) rule["FillRule"]["linearGradient2"]["nullColoringStrategy"] =
      Json{{"strategy", lit("'specificColor'")}, {"color", lit("'#CCCCCC'")}};
  return solid(Json{{"FillRule", rule}});
}

Json rules(Json left, const std::optional<std::string>& else_color = "#000000") {
  Json cases = Json::array();
  const std::vector<std::pair<int, std::string>> specs{{1, "#111111"}, {2, "#222222"}, {3, "#333333"}};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    cases.push_back(Json{{"Condition", Json{{"Comparison", Json{{"ComparisonKind", specs[i].first}, {"Left", left},
                                                                {"Right", lit(std::to_string(i * 50) + "D")}}}}},
                         {"Value", lit("'" + specs[i].second + "'")}});
  }
  Json conditional = Json{{"Cases", cases}};
  if (else_color) conditional["Else"] = lit("'" + *else_color + "'");
  return solid(Json{{"Conditional", conditional}});
}

const Json kWildcard = Json::parse(R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}]})");

Json entry(const std::string& prop, Json value, const std::optional<Json>& selector = kWildcard) {
  Json e = Json{{"properties", Json{{prop, std::move(value)}}}};
  if (selector) e["selector"] = *selector;
  return e;
}

std::shared_ptr<Visual> visual_with(const std::string& store, const std::string& container, Json entries,
                                    const std::string& type = "barChart") {
  auto visual = Visual::create("v1", type);
  visual->_data()["visual"][store][container] = std::move(entries);
  return visual;
}

dp::CfPathSpec spec(const std::string& tail) { return *dp::parse_cf_tail("dataPoint.fill" + tail).second; }

std::string dump(const Visual& visual) { return core::dumps_json(visual._data()); }

template <class Error, class Fn>
void expect_error(Fn&& fn, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "no error; expected: " << message;
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

class CfDotpath : public ravok_test::ShippedCfData {};

// ---- projection ----------------------------------------------------------------------------

TEST_F(CfDotpath, ProjectsEachKind) {
  auto two = visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(false))}));
  auto p2 = dp::get_cf_projection(*two, "dataPoint", "fill");
  ASSERT_TRUE(p2);
  EXPECT_EQ(core::dumps_json(p2->to_json()),
            core::dumps_json(Json::parse(R"({"kind": "gradient-2", "container": "dataPoint", "prop": "fill",
      "source": "visual", "gradient_type": "linearGradient2",
      "stops": [{"position": "min", "color": "#FF0000", "value": 0.0},
                {"position": "max", "color": "#00FF00", "value": 100.0}],
      "null_strategy": "specificColor", "null_color": "#CCCCCC",
      "measure": {"entity": "Sales", "property": "Margin", "is_extension": false}})")));
  EXPECT_TRUE(p2->raw_expression);

  auto three = visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(true, std::nullopt))}));
  auto p3 = dp::get_cf_projection(*three, "dataPoint", "fill");
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->kind, "gradient-3");
  ASSERT_EQ(p3->gradient_stops.size(), 3U);
  EXPECT_EQ(p3->gradient_stops[1], Json::parse(R"({"position": "mid", "color": "#FFFF00", "value": 0.0})"));

  auto by_rules = visual_with("objects", "dataPoint", Json::array({entry("fill", rules(measure("Sales", "Amount")))}));
  auto pr = dp::get_cf_projection(*by_rules, "dataPoint", "fill");
  ASSERT_TRUE(pr);
  EXPECT_EQ(pr->kind, "rules");
  EXPECT_EQ(Json(pr->cases), Json::parse(R"([{"op": "gt", "value": 0.0, "color": "#111111"},
      {"op": "gte", "value": 50.0, "color": "#222222"}, {"op": "lt", "value": 100.0, "color": "#333333"}])"));
  EXPECT_EQ(pr->else_color, "#000000");
  EXPECT_EQ(pr->measure_property, "Amount");

  auto by_column = visual_with("objects", "dataPoint",
                               Json::array({entry("fill", rules(column("Sales", "Amount"), std::nullopt))}));
  auto pc = dp::get_cf_projection(*by_column, "dataPoint", "fill");
  ASSERT_TRUE(pc);
  EXPECT_FALSE(pc->measure_entity);
  EXPECT_FALSE(pc->to_json().contains("measure"));
  EXPECT_FALSE(pc->to_json().contains("else_color"));

  auto bars = visual_with("objects", "values",
                          Json::array({entry("dataBars", Json{{"positiveColor", solid(lit("'#00FF00'"))}})}),
                          "tableEx");
  auto pb = dp::get_cf_projection(*bars, "values", "dataBars");
  if (pb) {
    EXPECT_EQ(pb->kind, "dataBars");
    EXPECT_TRUE(pb->to_json().contains("data_bars"));
    EXPECT_FALSE(pb->raw_expression);
  }

  auto unknown = visual_with("objects", "dataPoint",
                             Json::array({entry("fill", gradient(false, "50D", column("Sales", "Amount")))}));
  auto pu = dp::get_cf_projection(*unknown, "dataPoint", "fill");
  ASSERT_TRUE(pu);
  EXPECT_EQ(pu->kind, "unknown");
  EXPECT_FALSE(pu->to_json().contains("raw_expression"));
}

TEST_F(CfDotpath, ProjectionSearchOrderAndSelectors) {
  auto visual = visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(false))}));
  visual->_data()["visual"]["visualContainerObjects"]["dataPoint"] =
      Json::array({entry("fill", solid(measure("Sales", "Colour")), std::nullopt)});
  EXPECT_EQ(dp::get_cf_projection(*visual, "dataPoint", "fill")->kind, "measure");
  EXPECT_FALSE(dp::get_cf_projection(*visual, "dataPoint", ""));
  EXPECT_FALSE(dp::get_cf_projection(*visual, "other", "fill"));

  const Json second_selector = Json::parse(R"({"metadata": "Sales.Amount", "data": [1]})");
  auto two = visual_with("objects", "dataPoint",
                         Json::array({entry("fill", gradient(false)), entry("fill", gradient(true), second_selector)}));
  EXPECT_EQ(dp::get_cf_projection(*two, "dataPoint", "fill")->kind, "gradient-2");
  EXPECT_EQ(dp::get_cf_projection(*two, "dataPoint", "fill", second_selector)->kind, "gradient-3");
  EXPECT_EQ(dp::get_cf_projection(*two, "dataPoint", "fill", Json{{"metadata", "Sales.Amount"}})->kind, "gradient-3");
  EXPECT_FALSE(dp::get_cf_projection(*two, "dataPoint", "fill", Json::object()));

  // A measure without a selector counts only in visualContainerObjects.
  auto scoped_only = visual_with("objects", "dataPoint",
                                 Json::array({entry("fill", solid(measure("Sales", "Colour")), std::nullopt)}));
  EXPECT_FALSE(dp::get_cf_projection(*scoped_only, "dataPoint", "fill"));
}

// ---- reads -----------------------------------------------------------------------------------

struct ReadCase {
  std::string tail;
  Json expected;  // null: absent
};

Json read_json(const dp::CfReadResult& result) {
  if (std::holds_alternative<std::monostate>(result)) return nullptr;
  if (const auto* projection = std::get_if<dp::CfProjection>(&result)) return projection->to_json();
  return std::get<Json>(result);
}

TEST_F(CfDotpath, ReadsLeavesByKind) {
  auto two = visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(false))}));
  const std::vector<ReadCase> gradient_cases = {
      {".cf.gradient.min.color", "#FF0000"}, {".cf.gradient.max.value", 100.0},
      {".cf.gradient.mid.color", nullptr},   {".cf.gradient.null.strategy", "specificColor"},
      {".cf.gradient.null.color", "#CCCCCC"}, {".cf.gradient.measure", "Sales.Margin"},
  };
  for (const auto& c : gradient_cases) {
    EXPECT_EQ(read_json(dp::resolve_cf_read(*two, "dataPoint", "fill", std::nullopt, spec(c.tail))), c.expected)
        << c.tail;
  }
  EXPECT_EQ(read_json(dp::resolve_cf_read(*two, "dataPoint", "fill", std::nullopt, spec(".cf.gradient")))["kind"],
            "gradient-2");

  auto by_rules = visual_with("objects", "dataPoint", Json::array({entry("fill", rules(measure("Sales", "Amount")))}));
  const std::vector<ReadCase> rules_cases = {
      {".cf.rules.case[2].op", "lt"},       {".cf.rules.case[1].value", 50.0}, {".cf.rules.case[0].color", "#111111"},
      {".cf.rules.else", "#000000"},        {".cf.rules.else.color", "#000000"},
      {".cf.rules.measure", "Sales.Amount"},
  };
  for (const auto& c : rules_cases) {
    EXPECT_EQ(read_json(dp::resolve_cf_read(*by_rules, "dataPoint", "fill", std::nullopt, spec(c.tail))), c.expected)
        << c.tail;
  }
  auto by_column = visual_with("objects", "dataPoint", Json::array({entry("fill", rules(column("Sales", "Amount")))}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      dp::resolve_cf_read(*by_column, "dataPoint", "fill", std::nullopt, spec(".cf.rules.measure"))));

  auto by_measure = visual_with("visualContainerObjects", "title",
                                Json::array({entry("fontColor", solid(measure("Sales", "Colour")), std::nullopt)}));
  EXPECT_EQ(read_json(dp::resolve_cf_read(*by_measure, "title", "fontColor", std::nullopt, spec(".cf.measure"))),
            "Sales.Colour");

  auto empty = Visual::create("v1", "barChart");
  for (const char* tail : {".cf", ".cf.gradient", ".cf.measure", ".cf.rules.case[0].color"}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        dp::resolve_cf_read(*empty, "dataPoint", "fill", std::nullopt, spec(tail))))
        << tail;
  }
}

TEST_F(CfDotpath, ReadRefusalsCarryExactMessages) {
  auto three = visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(true))}));
  auto by_rules = visual_with("objects", "dataPoint", Json::array({entry("fill", rules(measure("Sales", "Amount")))}));
  auto by_measure = visual_with("objects", "dataPoint",
                                Json::array({entry("fill", solid(measure("Sales", "Colour")))}));
  struct Refusal {
    std::shared_ptr<Visual> visual;
    std::string tail;
    bool mismatch;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {three, ".cf.rules", true,
       "dataPoint.fill has CF kind 'gradient-3', not 'rules'. Use `ravok get \"...dataPoint.fill.cf\"` to see the "
       "actual kind."},
      {three, ".cf.measure.table", true,
       "dataPoint.fill has CF kind 'gradient-3', not 'measure'. No leaf 'table' is readable on this kind."},
      {by_rules, ".cf.icons", true,
       "dataPoint.fill has CF kind 'rules', not 'icons'. Use `ravok get \"...dataPoint.fill.cf\"` to see the "
       "actual kind."},
      {three, ".cf.gradient.min", false, "Unknown gradient leaf: min"},
      {three, ".cf.gradient.Min.color", false, "Unknown gradient leaf: Min.color"},
      {by_rules, ".cf.rules.case[3].color", false, "Case index 3 out of range (0-2)"},
      {by_rules, ".cf.rules.case[1]", false, "Unknown rules case leaf: "},
      {by_rules, ".cf.rules.else.value", false, "Unknown rules leaf: else.value"},
      {by_measure, ".cf.measure.table", false,
       "measure kind has no sub-leaves; got 'table'. Use `.cf.measure` directly."},
  };
  for (const auto& r : refusals) {
    const std::string before = dump(*r.visual);
    auto call = [&] { dp::resolve_cf_read(*r.visual, "dataPoint", "fill", std::nullopt, spec(r.tail)); };
    if (r.mismatch) {
      expect_error<dp::CfKindMismatchError>(call, r.message);
    } else {
      expect_error<core::ValueError>(call, r.message);
    }
    EXPECT_EQ(dump(*r.visual), before);
  }
  dp::CfProjection bars{.kind = "dataBars", .container = "values", .prop = "dataBars"};
  expect_error<core::ValueError>([&] { dp::_read_leaf(bars, spec(".cf.dataBars.x")); },
                                 "Read not supported for kind 'dataBars'");
}

TEST(CfDotpathHelpers, FlagsTailsAndKinds) {
  EXPECT_EQ(dp::_kind_cli_flag("dataBars"), "data-bars");
  EXPECT_EQ(dp::_kind_cli_flag("other"), "other");
  EXPECT_EQ(dp::_tail_after_case({"case[2]", "color"}), (std::vector<std::string>{"color"}));
  EXPECT_EQ(dp::_tail_after_case({"else", "color"}), (std::vector<std::string>{"else", "color"}));
  dp::CfProjection p{.kind = "gradient-3", .container = "c", .prop = "p"};
  EXPECT_TRUE(dp::_projection_matches_kind(p, "gradient"));
  p.kind = "unknown";
  EXPECT_FALSE(dp::_projection_matches_kind(p, "unknown"));
}

// ---- removal ---------------------------------------------------------------------------------

TEST_F(CfDotpath, RemovalWipesBothStoresAndRefusesLeavesAndNothing) {
  auto visual = visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(false))}));
  visual->_data()["visual"]["visualContainerObjects"]["dataPoint"] =
      Json::array({entry("fill", solid(measure("Sales", "Colour")), std::nullopt)});
  ravok_test::visuals::Tree tree(visual);
  const std::string before = dump(*visual);
  expect_error<core::ValueError>(
      [&] { dp::remove_cf(*visual, "other", "fill", std::nullopt, spec(".cf.gradient.min.color")); },
      "Leaf cannot be unset individually. Use `.cf --remove` to wipe the CF entry, or `ravok visuals cf --<kind>` "
      "to rebuild.");
  expect_error<dp::CfNotFoundError>(
      [&] { dp::remove_cf(*visual, "dataPoint", "other", std::nullopt, spec(".cf")); },
      "No conditional formatting on dataPoint.other \u2014 nothing to remove.");
  EXPECT_EQ(dump(*visual), before);
  EXPECT_FALSE(visual->is_dirty());

  tree.report->track([&] {
    EXPECT_TRUE(dp::remove_cf(*visual, "dataPoint", "fill", std::nullopt, spec(".cf.rules")));
    EXPECT_FALSE(dp::get_cf_projection(*visual, "dataPoint", "fill"));
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(dump(*visual), before);
  });
}

// ---- scalar writes and rebinding ---------------------------------------------------------------

Json at(const Visual& visual, const std::string& pointer) {
  return visual._data().at(Json::json_pointer(pointer));
}

const std::string kFillExpr = "/visual/objects/dataPoint/0/properties/fill/solid/color/expr";

struct WriteCase {
  std::string label;
  std::function<std::shared_ptr<Visual>()> make;
  std::string tail;
  Json value;
  std::string pointer;  // under kFillExpr
  Json expected;
};

TEST_F(CfDotpath, LeafWritesUndoAndRedoExactly) {
  auto two = [] { return visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(false))})); };
  auto three = [] { return visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(true))})); };
  auto by_rules = [] {
    return visual_with("objects", "dataPoint", Json::array({entry("fill", rules(measure("Sales", "Amount")))}));
  };
  auto by_measure = [] {
    return visual_with("objects", "dataPoint", Json::array({entry("fill", solid(measure("Sales", "Colour")))}));
  };
  const std::string g2 = "/FillRule/FillRule/linearGradient2";
  const std::string g3 = "/FillRule/FillRule/linearGradient3";
  const std::vector<WriteCase> cases = {
      {"stop colour", two, ".cf.gradient.max.color", "#0000FF", g2 + "/max/color/Literal/Value", "'#0000FF'"},
      {"mid colour", three, ".cf.gradient.mid.color", "#0000FF", g3 + "/mid/color/Literal/Value", "'#0000FF'"},
      {"stop value", two, ".cf.gradient.max.value", 12, g2 + "/max/value/Literal/Value", "12.0D"},
      {"stop value text", three, ".cf.gradient.mid.value", " 7.5 ", g3 + "/mid/value/Literal/Value", "7.5D"},
      {"null colour", two, ".cf.gradient.null.color", "#ABCDEF",
       g2 + "/nullColoringStrategy/color/Literal/Value", "'#ABCDEF'"},
      {"null strategy", two, ".cf.gradient.null.strategy", "asZero",
       g2 + "/nullColoringStrategy/strategy/Literal/Value", "'asZero'"},
      {"gradient measure", two, ".cf.gradient.measure", "Fin.Net Margin", "/FillRule/Input/Measure/Property",
       "Net Margin"},
      {"case colour", by_rules, ".cf.rules.case[1].color", "#ABCDEF", "/Conditional/Cases/1/Value/Literal/Value",
       "'#ABCDEF'"},
      {"case threshold", by_rules, ".cf.rules.case[0].value", 5,
       "/Conditional/Cases/0/Condition/Comparison/Right/Literal/Value", "5.0D"},
      {"case operator", by_rules, ".cf.rules.case[0].op", ">=",
       "/Conditional/Cases/0/Condition/Comparison/ComparisonKind", 2},
      {"else colour", by_rules, ".cf.rules.else", "#FFFFFF", "/Conditional/Else/Literal/Value", "'#FFFFFF'"},
      {"measure", by_measure, ".cf.measure", "My.Table.Colour+ext", "/Measure/Expression/SourceRef",
       Json::parse(R"({"Entity": "My.Table", "Schema": "extension"})")},
  };
  for (const auto& c : cases) {
    auto visual = c.make();
    ravok_test::visuals::Tree tree(visual);
    const std::string before = dump(*visual);
    tree.report->track([&] {
      dp::apply_cf_scalar(*visual, "dataPoint", "fill", std::nullopt, spec(c.tail), c.value);
      EXPECT_EQ(at(*visual, kFillExpr + c.pointer), c.expected) << c.label;
      EXPECT_TRUE(visual->is_dirty()) << c.label;
      const std::string after = dump(*visual);
      ASSERT_EQ(tree.report->manager->undo_count(), 1U) << c.label;
      ASSERT_TRUE(tree.report->manager->undo_one()) << c.label;
      EXPECT_EQ(dump(*visual), before) << c.label;
      ASSERT_TRUE(tree.report->manager->redo_one()) << c.label;
      EXPECT_EQ(dump(*visual), after) << c.label;
    });
  }
}

TEST_F(CfDotpath, OperatorWriteKeepsARightSideThatIsNoNumber) {
  Json expr = rules(measure("Sales", "Amount"));
  Json& right = expr["solid"]["color"]["expr"]["Conditional"]["Cases"][0]["Condition"]["Comparison"]["Right"];
  right = Json::parse(R"({"Literal": {"Value": "'RangePercent'"}})");
  const Json kept = right;
  auto visual = visual_with("objects", "dataPoint", Json::array({entry("fill", expr)}));
  dp::apply_cf_scalar(*visual, "dataPoint", "fill", std::nullopt, spec(".cf.rules.case[0].op"), "lt");
  EXPECT_EQ(at(*visual, kFillExpr + "/Conditional/Cases/0/Condition/Comparison/Right"), kept);
  EXPECT_EQ(at(*visual, kFillExpr + "/Conditional/Cases/0/Condition/Comparison/ComparisonKind"), 3);
}

TEST_F(CfDotpath, WriteRefusalsChangeNothing) {
  auto two = visual_with("objects", "dataPoint", Json::array({entry("fill", gradient(false))}));
  auto by_rules = visual_with("objects", "dataPoint", Json::array({entry("fill", rules(measure("Sales", "Amount")))}));
  auto empty = Visual::create("v1", "barChart");
  struct Refusal {
    std::shared_ptr<Visual> visual;
    std::string tail;
    Json value;
    std::string type;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {empty, ".cf", "x", "ValueError",
       "Writes require a leaf path; use `.cf.<kind>.<leaf>` for scalar edits or `--remove` to wipe the CF entry."},
      {empty, ".cf.gradient", "x", "ValueError",
       "Writes require a leaf path; use `.cf.<kind>.<leaf>` for scalar edits or `--remove` to wipe the CF entry."},
      {empty, ".cf.dataBars.axis", "x", "CfNotFoundError",
       "No conditional formatting on dataPoint.fill. Create one with `ravok visuals cf --data-bars ...` first."},
      {by_rules, ".cf.gradient.min.color", "#000000", "CfKindMismatchError",
       "dataPoint.fill has CF kind 'rules', not 'gradient'. Use `ravok set \"...dataPoint.fill.cf\" --remove` and "
       "then `ravok visuals cf --gradient ...` to change kinds."},
      {two, ".cf.measure", "A.B", "CfKindMismatchError",
       "dataPoint.fill has CF kind 'gradient-2', not 'measure'. Use `ravok set \"...dataPoint.fill.cf\" --remove` "
       "and then `ravok visuals cf --measure ...` to change kinds."},
      {two, ".cf.gradient.max.value", "abc", "ValueError", "could not convert string to float: 'abc'"},
      {two, ".cf.gradient.max.value", "inf", "ValueError", "Value must be a finite number, got 'inf'"},
      {two, ".cf.gradient.null.strategy", "specificColor", "ValueError",
       "Cannot set strategy=specificColor without also setting `.cf.gradient.null.color`. Set the color instead."},
      {two, ".cf.gradient.null.size", "1", "ValueError", "Unknown null leaf: size"},
      {two, ".cf.gradient.min", "1", "ValueError", "Unknown gradient leaf: min"},
      {two, ".cf.gradient.measure", "NoDot+ext", "ValueError",
       "Measure ref 'NoDot' must be in 'Table.Measure' format (add '+ext' suffix for extension measures)."},
      {two, ".cf.gradient.measure", "Sales.", "ValueError",
       "Measure ref 'Sales.' must be in 'Table.Measure' format (add '+ext' suffix for extension measures)."},
      {by_rules, ".cf.rules.case[7].color", "#000000", "ValueError", "Case index 7 out of range (0-2)"},
      {by_rules, ".cf.rules.case[0]", "#000000", "ValueError", "Unknown rules case leaf: "},
      {by_rules, ".cf.rules.other", "#000000", "ValueError", "Unknown rules leaf: other"},
      {by_rules, ".cf.rules.measure", "A.B", "CfKindMismatchError",
       "dataPoint.fill has CF kind 'rules'; rebinding the measure on this kind is not supported."},
  };
  for (const auto& r : refusals) {
    ravok_test::visuals::Tree tree(r.visual);
    const std::string before = dump(*r.visual);
    tree.report->track([&] {
      try {
        dp::apply_cf_scalar(*r.visual, "dataPoint", "fill", std::nullopt, spec(r.tail), r.value);
        ADD_FAILURE() << "no error for " << r.tail;
      } catch (const core::Exception& error) {
        EXPECT_EQ(std::string(error.type_name()), r.type) << r.tail;
        EXPECT_EQ(std::string(error.what()), r.message) << r.tail;
      }
      EXPECT_EQ(tree.report->manager->undo_count(), 0U) << r.tail;
    });
    EXPECT_EQ(dump(*r.visual), before) << r.tail;
    EXPECT_FALSE(r.visual->is_dirty()) << r.tail;
  }
}

TEST_F(CfDotpath, VisualPropertyPathsReachTheResolver) {
  auto visual = visual_with("objects", "dataPoint", Json::array({entry("fill", rules(measure("Sales", "Amount")))}));
  ravok_test::visuals::Tree tree(visual);
  auto read = ravok_object_model::_visual::properties::read_property(*visual, "dataPoint.fill.cf");
  ASSERT_TRUE(std::holds_alternative<dp::CfProjection>(read));
  EXPECT_EQ(std::get<dp::CfProjection>(read).kind, "rules");
  EXPECT_EQ(std::get<Json>(visual->get_property("dataPoint.fill.cf.rules.case[0].op")), "gt");
  EXPECT_EQ(std::get<Json>(visual->get_property("dataPoint.fill.cf"))["kind"], "rules");
  EXPECT_EQ(std::get<Json>(visual->get_property("dataPoint.other.cf")), Json(nullptr));

  const std::string before = dump(*visual);
  tree.report->track([&] {
    visual->set_property("dataPoint.fill.cf.rules.case[0].op", Json("lte"));
    EXPECT_EQ(std::get<Json>(visual->get_property("dataPoint.fill.cf.rules.case[0].op")), "lte");
    visual->set_property("dataPoint.fill.cf", Json(nullptr));
    EXPECT_EQ(std::get<Json>(visual->get_property("dataPoint.fill.cf")), Json(nullptr));
    ASSERT_TRUE(tree.report->manager->undo_one());
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(dump(*visual), before);
  });
}

TEST_F(CfDotpath, DesktopIconSetOnTheCorpusPivotTable) {
  RAVOK_REQUIRE_SHARED("corpus/RuiRomano__workshops-pbinextstep2025");
  const auto file = *ravok_test::shared_dir() /
                    "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report/definition/pages/"
                    "ReportSection6687c48ea8a9b7740002/visuals/4ebf2d5595cb5ae43396/visual.json";
  auto visual = Visual::create("v1", "pivotTable");
  visual->_data() = Json::parse(ravok_test::read_file(file));
  auto spec_of = [](const std::string& tail) { return *dp::parse_cf_tail("values.icon" + tail).second; };

  auto projection = dp::get_cf_projection(*visual, "values", "icon");
  ASSERT_TRUE(projection);
  EXPECT_EQ(projection->kind, "rules");
  EXPECT_EQ(core::dumps_json(Json(projection->cases)),
            core::dumps_json(Json::parse(R"([{"op": "gte", "value": 0.0, "color": "CircleHigh"},
      {"op": "eq", "value": 0.0, "color": "SignMedium"}, {"op": "lt", "value": 0.0, "color": "SignLow"}])")))
      << core::dumps_json(projection->to_json());
  expect_error<dp::CfKindMismatchError>(
      [&] { dp::resolve_cf_read(*visual, "values", "icon", std::nullopt, spec_of(".cf.icons")); },
      "values.icon has CF kind 'rules', not 'icons'. Use `ravok get \"...values.icon.cf\"` to see the actual kind.");

  ravok_test::visuals::Tree tree(visual);
  const std::string before = dump(*visual);
  tree.report->track([&] {
    const Json right_before = at(*visual, "/visual/objects/values/0/properties/icon/value/expr/Conditional/Cases/0");
    dp::apply_cf_scalar(*visual, "values", "icon", std::nullopt, spec_of(".cf.rules.case[0].op"), "gt");
    Json expected = right_before;
    expected["Condition"]["Comparison"]["ComparisonKind"] = 1;
    EXPECT_EQ(at(*visual, "/visual/objects/values/0/properties/icon/value/expr/Conditional/Cases/0"), expected);
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(dump(*visual), before);

    EXPECT_TRUE(dp::remove_cf(*visual, "values", "icon", std::nullopt, spec_of(".cf")));
    EXPECT_FALSE(dp::get_cf_projection(*visual, "values", "icon"));
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(dump(*visual), before);
  });
}

TEST(CfDotpathHelpers, MeasureRefsSplitAtTheLastDot) {
  EXPECT_EQ(dp::_parse_measure_ref("Sales.Net Margin"), (dp::MeasureRef{"Sales", "Net Margin", false}));
  EXPECT_EQ(dp::_parse_measure_ref("a.b.c+ext"), (dp::MeasureRef{"a.b", "c", true}));
}

}  // namespace
