#include "ravok_object_model/core/components/schema_component.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "component_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using core::Color;
using core::DirectSchemaDrivenComponent;
using core::EntitySchemaDrivenComponent;
using core::FormattingValue;
using core::MeasureExpression;
using core::NestedSchemaDrivenComponent;
using core::ObjectType;
using core::SchemaDrivenComponent;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;
using ravok_test::components::FakeEntity;
using ravok_test::components::FakeReport;
using ravok_test::components::FakeThemeProxy;
using ravok_test::components::FakeVisual;

namespace {

fs::path fixture_dir() {
  return ravok_test::source_dir() / "tests" / "ravok_object_model" / "core" / "components" / "fixtures" / "flattened";
}

/// The JSON form and the kind of a formatting value, for comparisons.
Json shown(const FormattingValue& value) {
  return Json{{"typed", !std::holds_alternative<Json>(value)}, {"json", core::formatting_value_json(value)}};
}
Json plain(const Json& value) { return shown(value); }
Json hex_color(const std::string& hex) { return shown(Color::from_hex(hex)); }

Json literal(const std::string& text) { return Json{{"expr", {{"Literal", {{"Value", text}}}}}}; }
Json solid(const std::string& text) { return Json{{"solid", {{"color", literal(text)}}}}; }

const std::string kFillNames =
    "['show', 'transparency', 'weight', 'fillColor', 'style', 'label', 'mode', 'stops']";

// A packaged data folder holding the fixture schemas, and a report with one
// page holding one visual of type "shape".
class Components : public ::testing::Test {
protected:
  void SetUp() override {
    ravok_test::use_flattened_fixtures(tmp_, env_, fixture_dir());
    reset();
    report = std::make_shared<FakeReport>();
    page = std::make_shared<FakeEntity>("Page", ObjectType::Page, "P1", Json::object(), report);
    visual = std::make_shared<FakeVisual>("shape", page);
  }
  void TearDown() override { reset(); }
  static void reset() {
    core::SchemaLoader::_reset_for_testing();
    core::EntitySchemaLoader::clear_cache();
  }

  std::shared_ptr<SchemaDrivenComponent> fill() { return SchemaDrivenComponent::create(visual, "fill"); }

  /// The undo log of the report, as (target, field, old, new) records.
  Json history() const {
    Json out = Json::array();
    if (!report->manager) return out;
    for (const auto& entry : report->manager->history()) {
      const auto& change = std::get<core::history::Change>(*entry);
      out.push_back({change.target_path, change.field.value_or(""), change.old_value, change.new_value});
    }
    return out;
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
  std::shared_ptr<FakeReport> report;
  std::shared_ptr<FakeEntity> page;
  std::shared_ptr<FakeVisual> visual;
};

// ---- shared pieces -------------------------------------------------------------------

TEST(ComponentValues, ColourCoercionOnlyTurnsHexTextOfObjectProperties) {
  struct Case {
    Json schema;
    Json value;
    Json expected;
  };
  const Json object_type = {{"type", "object"}};
  const std::vector<Case> cases = {
      {object_type, "#ff00AA", hex_color("#ff00AA")},
      {object_type, "#FF0000AA", plain("#FF0000AA")},
      {object_type, "FF0000", plain("FF0000")},
      {object_type, " #FF0000", plain(" #FF0000")},
      {object_type, Json{{"solid", 1}}, plain(Json{{"solid", 1}})},
      {{{"type", "string"}}, "#FF0000", plain("#FF0000")},
      {Json::object(), "#FF0000", plain("#FF0000")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(core::_coerce_color(c.value, c.schema)), c.expected) << c.value << " " << c.schema;
  }
  const FormattingValue colour = Color::from_measure("T", "M");
  EXPECT_EQ(shown(core::_coerce_color(colour, object_type)), shown(colour));
}

TEST(ComponentValues, EntityNodesWrapAndUnwrap) {
  struct Case {
    FormattingValue written;
    Json node;
    Json read_back;
  };
  const std::vector<Case> cases = {
      {Json(50), literal("50D"), 50},
      {Json(12.5), literal("12.5D"), 12.5},
      {Json(14.0), literal("14.0D"), 14.0},
      {Json(true), literal("true"), true},
      {Json(false), literal("false"), false},
      {Json("Segoe UI"), literal("'Segoe UI'"), "Segoe UI"},
      {Json("'Segoe UI'"), literal("'Segoe UI'"), "Segoe UI"},
      {Json("#aaBB00"), solid("'#aaBB00'"), "#aaBB00"},
      {Color::from_hex("#123456"), solid("'#123456'"), "#123456"},
      {Json{{"a", 1}}, Json{{"a", 1}}, Json{{"a", 1}}},
      {Json::array({1}), Json::array({1}), Json::array({1})},
      {Json(nullptr), Json(nullptr), Json(nullptr)},
  };
  for (const auto& c : cases) {
    const Json node = core::_serialize_entity_value(c.written);
    EXPECT_EQ(node, c.node) << core::formatting_value_json(c.written);
    EXPECT_EQ(core::_deserialize_entity_value(node), c.read_back) << node;
    EXPECT_TRUE(core::json_equal(core::_deserialize_entity_value(node), c.read_back));
  }
  // A whole real keeps being a real after the round trip.
  EXPECT_TRUE(core::_deserialize_entity_value(literal("14.0D")).is_number_float());
  EXPECT_TRUE(core::_deserialize_entity_value(literal("50D")).is_number_integer());
}

TEST(ComponentValues, UnwrapLeavesOtherNodesAsStored) {
  const Json theme_colour = {{"solid", {{"color", {{"expr", {{"ThemeDataColor", {{"ColorId", 2}, {"Percent", 0}}}}}}}}}};
  const Json measure = MeasureExpression{"Sales", "Colour"}.to_json();
  for (const Json& stored : {theme_colour, measure, Json("bare"), Json(3), Json{{"expr", "odd"}},
                             literal("''"), literal("'")}) {
    const Json expected = stored == literal("''") ? Json("") : stored == literal("'") ? Json("'") : stored;
    EXPECT_EQ(core::_deserialize_entity_value(stored), expected) << stored;
  }
}

TEST(ComponentValues, UndefinedPropertyHintListsTheFirstTenInSchemaOrder) {
  Json ten = Json::object();
  for (const char* name : {"j", "i", "h", "g", "f", "e", "d", "c", "b", "a"}) ten[name] = Json::object();
  Json eleven = ten;
  eleven["k"] = Json::object();
  EXPECT_STREQ(core::undefined_property_error("c", "x", ten).what(),
               "'c' has no property 'x'. Available: ['j', 'i', 'h', 'g', 'f', 'e', 'd', 'c', 'b', 'a']");
  EXPECT_STREQ(core::undefined_property_error("c", "x", eleven).what(),
               "'c' has no property 'x'. Available: ['j', 'i', 'h', 'g', 'f', 'e', 'd', 'c', 'b', 'a']...");
  EXPECT_STREQ(core::undefined_property_error("c", "x", Json::object()).what(),
               "'c' has no property 'x'. Available: []");
}

// ---- visual component ----------------------------------------------------------------

TEST_F(Components, VisualReadsFollowTheTypeOfTheProperty) {
  struct Case {
    std::string prop;
    Json own;    // null: unset
    Json theme;  // null: unset
    Json expected;
  };
  const std::vector<Case> cases = {
      {"show", nullptr, nullptr, plain(false)},
      {"show", nullptr, true, plain(true)},
      {"show", false, true, plain(false)},
      {"transparency", nullptr, nullptr, plain(0)},
      {"transparency", nullptr, 30, plain(30)},
      {"weight", nullptr, nullptr, plain(1)},
      {"style", nullptr, nullptr, plain("solid")},
      {"style", "dashed", "solid", plain("dashed")},
      {"label", nullptr, nullptr, plain("")},
      {"mode", nullptr, nullptr, plain("")},
      {"fillColor", nullptr, nullptr, plain(nullptr)},
      {"fillColor", nullptr, solid("'#010203'"), plain(solid("'#010203'"))},
      {"stops", nullptr, nullptr, plain(nullptr)},
      {"stops", nullptr, Json::array({1}), plain(Json::array({1}))},
      {"stops", Json::array({2}), Json::array({1}), plain(Json::array({2}))},
  };
  for (const auto& c : cases) {
    visual->own.clear();
    visual->theme.clear();
    if (!c.own.is_null()) visual->own["fill." + c.prop] = c.own;
    if (!c.theme.is_null()) visual->theme["fill." + c.prop] = c.theme;
    EXPECT_EQ(shown(fill()->get_attribute(c.prop)), c.expected) << c.prop << " own " << c.own << " theme " << c.theme;
  }
  visual->own["fill.fillColor"] = Color::from_hex("#ABCDEF");
  EXPECT_EQ(shown(fill()->get_attribute("fillColor")), hex_color("#ABCDEF"));
}

TEST_F(Components, VisualUnknownNamesAreRefusedBeforeTheOwnerIsAsked) {
  auto component = fill();
  expect_throw_msg<core::AttributeError>([&] { component->get_attribute("nope"); },
                                         "'fill' has no property 'nope'. Available: " + kFillNames);
  expect_throw_msg<core::AttributeError>([&] { component->set_attribute("nope", Json(1)); },
                                         "'fill' has no property 'nope'. Available: " + kFillNames);
  expect_throw_msg<core::AttributeError>(
      [&] { SchemaDrivenComponent::create(visual, "eleven")->get_attribute("z"); },
      "'eleven' has no property 'z'. Available: ['k', 'j', 'i', 'h', 'g', 'f', 'e', 'd', 'c', 'b']...");
  // An unknown container gives an empty map, not an error at construction.
  auto missing = SchemaDrivenComponent::create(visual, "nothing");
  expect_throw_msg<core::AttributeError>([&] { missing->get_attribute("show"); },
                                         "'nothing' has no property 'show'. Available: []");
  EXPECT_TRUE(visual->records.empty());
  EXPECT_TRUE(visual->stores.empty());
}

TEST_F(Components, VisualWritesThatFailValidationChangeNothing) {
  struct Case {
    std::string prop;
    Json value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"transparency", 150, "fill.transparency: Value 150 exceeds maximum 100"},
      {"transparency", -1, "fill.transparency: Value -1 below minimum 0"},
      {"transparency", "x", "fill.transparency: Expected number, got str"},
      {"weight", 1.5, "fill.weight: Expected integer, got float"},
      {"show", 1, "fill.show: Expected boolean, got int"},
      {"style", "dotted", "fill.style: Value 'dotted' not in ['solid', 'dashed']"},
      {"label", 5, "fill.label: Expected string, got int"},
  };
  auto component = fill();
  for (const auto& c : cases) {
    expect_throw_msg<core::ValueError>([&] { component->set_attribute(c.prop, c.value); }, c.message);
  }
  EXPECT_TRUE(visual->records.empty());
  EXPECT_TRUE(visual->stores.empty());
  EXPECT_FALSE(visual->is_dirty());
}

TEST_F(Components, VisualWriteCoercesRecordsThenStores) {
  struct Case {
    std::string prop;
    Json written;
    Json stored;
  };
  const std::vector<Case> cases = {
      {"fillColor", "#ff00AA", hex_color("#ff00AA")},
      {"fillColor", "#FF0000AA", plain("#FF0000AA")},
      {"label", "#FF0000", plain("#FF0000")},
      {"mode", "#FF0000", plain("#FF0000")},
      {"transparency", 40, plain(40)},
      {"stops", Json::array({1, 2}), plain(Json::array({1, 2}))},
  };
  for (const auto& c : cases) {
    visual->records.clear();
    visual->stores.clear();
    fill()->set_attribute(c.prop, c.written);
    ASSERT_EQ(visual->records.size(), 1U) << c.prop;
    EXPECT_EQ(visual->records[0].field, "fill." + c.prop);
    EXPECT_EQ(shown(visual->records[0].new_value), c.stored) << c.prop;
    ASSERT_EQ(visual->stores.size(), 1U);
    EXPECT_EQ(visual->stores[0].key, "fill." + c.prop);
    EXPECT_EQ(shown(visual->stores[0].value), c.stored);
  }
}

TEST_F(Components, VisualWriteRecordsTheOwnValueAsOldEvenWhenUnchanged) {
  visual->theme["fill.transparency"] = Json(70);
  auto component = fill();
  component->set_attribute("transparency", Json(20));
  component->set_attribute("transparency", Json(20));
  ASSERT_EQ(visual->records.size(), 2U);
  EXPECT_EQ(shown(visual->records[0].old_value), plain(nullptr));  // never the theme value
  EXPECT_EQ(shown(visual->records[1].old_value), plain(20));
  EXPECT_EQ(visual->stores.size(), 2U);
}

TEST_F(Components, VisualWriteMarksTheOwnerDirtyAndRecordsOneUndoStep) {
  report->track([&] { fill()->set_attribute("transparency", Json(40)); });
  // The manager is gone after tracking; look again inside a new session.
  Json log;
  report->track([&] {
    fill()->set_attribute("fillColor", Json("#112233"));
    log = history();
  });
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0], Json::array({"pages[P1].visuals[V1]", "fill.fillColor", nullptr, solid("'#112233'")}));
  EXPECT_TRUE(visual->is_dirty());
  EXPECT_EQ(visual->dirty_fields(), (std::set<std::string>{"fill"}));
  EXPECT_EQ(page->dirty_fields(), (std::set<std::string>{"child.fill"}));
}

TEST_F(Components, VisualListingsAndExports) {
  visual->theme["fill.show"] = Json(true);
  visual->own["fill.fillColor"] = Color::from_hex("#010203");
  visual->own["fill.transparency"] = Json(5);
  auto component = fill();
  EXPECT_EQ(component->attribute_names(), (std::vector<std::string>{"fillColor", "label", "mode", "show", "stops",
                                                                     "style", "transparency", "weight"}));
  EXPECT_EQ(component->to_dict(), (Json{{"transparency", 5}, {"fillColor", solid("'#010203'")}}));
  EXPECT_EQ(component->describe()["transparency"],
            (Json{{"type", "number"}, {"min", 0}, {"max", 100}, {"description", "Transparency."}}));
  EXPECT_EQ(component->describe()["mode"], (Json{{"type", "unknown"}, {"description", "No type."}}));
  EXPECT_EQ(component->display_text(), "<fill component for shape>");
  EXPECT_EQ(component->container(), "fill");
  EXPECT_EQ(SchemaDrivenComponent::create(visual, "ten")->attribute_names(),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
}

TEST_F(Components, VisualOwnFieldsAreSetThroughUnderscoreNames) {
  auto component = fill();
  component->set_attribute("_schema", Json{{"only", {{"type", "boolean"}}}});
  EXPECT_EQ(component->attribute_names(), (std::vector<std::string>{"only"}));
  component->set_attribute("_schema", Json(nullptr));
  EXPECT_EQ(component->attribute_names().size(), 8U);
  component->set_attribute("_container", Json("ten"));
  EXPECT_EQ(component->container(), "ten");
  component->set_attribute("_schema", Json(nullptr));
  EXPECT_EQ(component->attribute_names().size(), 10U);
  expect_throw_msg<core::AttributeError>([&] { component->set_attribute("_other", Json(1)); },
                                         "'SchemaDrivenComponent' object has no attribute '_other'");
  expect_throw_msg<core::TypeError>([&] { component->set_attribute("_container", Json(3)); },
                                    "'_container' must be a str, not int");
  expect_throw_msg<core::TypeError>(
      [&] { component->set_attribute("_visual", Json(3)); },
      "'_visual' of 'SchemaDrivenComponent' holds its owner and takes no formatting value (got int)");
  EXPECT_TRUE(visual->records.empty());
}

TEST_F(Components, VisualComponentOutlivingItsOwnerFailsClearly) {
  auto component = fill();
  EXPECT_EQ(shown(component->get_attribute("transparency")), plain(0));
  visual.reset();
  expect_throw_msg<core::RuntimeError>([&] { component->get_attribute("transparency"); },
                                       "The owner of the 'fill' component no longer exists");
  // A theme layer's proxy lives as long as the component made over it.
  auto proxy = std::make_shared<FakeThemeProxy>("shape");
  std::weak_ptr<FakeThemeProxy> watch = proxy;
  auto themed = SchemaDrivenComponent::keeping(std::move(proxy), "fill");
  themed->set_attribute("transparency", Json(10));
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(shown(themed->get_attribute("transparency")), plain(10));
  themed.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(Components, VisualComponentAsAttributeHost) {
  visual->own["fill.fillColor"] = Color::from_hex("#010203");
  std::shared_ptr<core::AttributeHost> host = fill();
  EXPECT_EQ(host->class_name(), "SchemaDrivenComponent");
  auto colour = host->get_attribute("fillColor");
  ASSERT_TRUE(colour.has_value());
  EXPECT_EQ(std::get<Json>(*colour), solid("'#010203'"));
  EXPECT_FALSE(host->get_attribute("nope").has_value());
  EXPECT_FALSE(host->has_settable_attribute("nope"));
  EXPECT_FALSE(host->has_settable_attribute("_schema"));
  EXPECT_TRUE(host->has_settable_attribute("show"));
  host->set_attribute("show", Json(true));
  EXPECT_EQ(shown(visual->own.at("fill.show")), plain(true));
}

// ---- state-bound component -----------------------------------------------------------

TEST_F(Components, StateBindsByFriendlyNameOrIdentifier) {
  auto component = fill();
  EXPECT_EQ(component->state("hover")->state_id(), "interaction:hover");
  EXPECT_EQ(component->state("interaction:hover")->state_id(), "interaction:hover");
  EXPECT_EQ(component->state("selected")->state_id(), "selection:selected");
  EXPECT_NE(component->state("press"), component->state("press"));
  expect_throw_msg<core::ValueError>(
      [&] { component->state("Hover"); },
      "Unknown state: Hover. Valid: ['default', 'hover', 'press', 'selected', 'disabled', 'loading']");
  EXPECT_EQ(component->state("hover")->display_text(), "<fill[interaction:hover] for shape>");
}

TEST_F(Components, StateReadsFallBackToTheDefaultStateThenThePlainValue) {
  struct Case {
    std::string state;
    std::string prop;
    std::map<std::string, Json> states;  // state id -> value
    Json own;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"hover", "transparency", {{"default", 10}}, nullptr, plain(10)},
      {"hover", "transparency", {{"default", 10}, {"interaction:hover", 20}}, nullptr, plain(20)},
      {"default", "transparency", {{"default", 10}, {"interaction:hover", 20}}, nullptr, plain(10)},
      {"hover", "transparency", {}, 33, plain(33)},
      {"hover", "transparency", {}, nullptr, plain(0)},
      {"hover", "show", {}, true, plain(true)},
      {"hover", "style", {}, nullptr, plain("solid")},
      {"hover", "fillColor", {}, nullptr, plain(nullptr)},
      {"hover", "mode", {}, nullptr, plain("")},
      // Untyped-list properties never reach the plain value or the theme.
      {"hover", "stops", {}, Json::array({1}), plain(nullptr)},
      {"hover", "stops", {{"default", Json::array({2})}}, Json::array({1}), plain(Json::array({2}))},
  };
  for (const auto& c : cases) {
    visual->own.clear();
    visual->states.clear();
    for (const auto& [state, value] : c.states) visual->states["fill." + c.prop + "@" + state] = value;
    if (!c.own.is_null()) visual->own["fill." + c.prop] = c.own;
    EXPECT_EQ(shown(fill()->state(c.state)->get_attribute(c.prop)), c.expected) << c.state << " " << c.prop;
  }
}

TEST_F(Components, StateWritesGoToTheBoundStateOnly) {
  visual->states["fill.transparency@default"] = Json(10);
  auto hover = fill()->state("hover");
  hover->set_attribute("transparency", Json(25));
  hover->set_attribute("fillColor", Json("#0A0B0C"));
  ASSERT_EQ(visual->records.size(), 2U);
  EXPECT_EQ(visual->records[0].field, "fill.transparency@interaction:hover");
  EXPECT_EQ(shown(visual->records[0].old_value), plain(nullptr));  // not the default state's 10
  EXPECT_EQ(visual->records[1].field, "fill.fillColor@interaction:hover");
  EXPECT_EQ(shown(visual->records[1].new_value), hex_color("#0A0B0C"));
  EXPECT_EQ(shown(visual->states.at("fill.fillColor@interaction:hover")), hex_color("#0A0B0C"));
  EXPECT_TRUE(visual->own.empty());
  EXPECT_EQ(visual->dirty_fields(), (std::set<std::string>{"objects"}));
  // A null the validator lets through is handed on, which removes the value.
  hover->set_attribute("fillColor", Json(nullptr));
  EXPECT_EQ(visual->states.count("fill.fillColor@interaction:hover"), 0U);

  expect_throw_msg<core::ValueError>([&] { hover->set_attribute("transparency", Json(101)); },
                                     "fill.transparency: Value 101 exceeds maximum 100");
  EXPECT_EQ(visual->records.size(), 3U);
  EXPECT_EQ(hover->to_dict(), (Json{{"transparency", 25}}));
  EXPECT_EQ(fill()->state("default")->to_dict(), (Json{{"transparency", 10}}));
}

TEST_F(Components, StateOnAnOwnerWithoutStateOperations) {
  auto proxy = std::make_shared<FakeThemeProxy>("shape");
  auto hover = SchemaDrivenComponent::keeping(proxy, "fill")->state("hover");
  const std::string message = "'_ThemeSchemaProxy' object has no attribute '_get_state_property'";
  expect_throw_msg<core::AttributeError>([&] { hover->get_attribute("show"); }, message);
  expect_throw_msg<core::AttributeError>([&] { hover->set_attribute("show", Json(true)); }, message);
  expect_throw_msg<core::AttributeError>([&] { hover->to_dict(); }, message);
  EXPECT_TRUE(proxy->stores.empty());
  EXPECT_EQ(hover->attribute_names().size(), 8U);
  EXPECT_EQ(hover->display_text(), "<fill[interaction:hover] for shape>");
  expect_throw_msg<core::AttributeError>([&] { hover->set_attribute("_visual_x", Json(1)); },
                                         "'StatefulSchemaDrivenComponent' object has no attribute '_visual_x'");
  hover->set_attribute("_state_id", Json("loading"));
  EXPECT_EQ(hover->state_id(), "loading");
}

// ---- page and report component ---------------------------------------------------------

TEST_F(Components, PageReadsDefaultsWithoutTouchingTheJson) {
  page->json = Json{{"name", "P1"}};
  auto background = EntitySchemaDrivenComponent::create(page, "background", "page");
  EXPECT_EQ(shown(background->get_attribute("transparency")), plain(0));
  EXPECT_EQ(shown(background->get_attribute("fontFamily")), plain(""));
  EXPECT_EQ(shown(background->get_attribute("color")), plain(nullptr));
  EXPECT_EQ(background->to_dict(), Json::object());
  EXPECT_EQ(page->json, (Json{{"name", "P1"}}));
  EXPECT_FALSE(page->is_dirty());
  EXPECT_EQ(background->display_text(), "<background component for page>");
}

TEST_F(Components, PageWritesWrapValuesAndReadThemBack) {
  struct Case {
    std::string prop;
    FormattingValue written;
    Json node;
    Json read_back;
  };
  const std::vector<Case> cases = {
      {"transparency", Json(50), literal("50D"), plain(50)},
      {"transparency", Json(14.0), literal("14.0D"), plain(14.0)},
      {"show", Json(true), literal("true"), plain(true)},
      {"fontFamily", Json("Segoe UI"), literal("'Segoe UI'"), plain("Segoe UI")},
      {"fontFamily", Json("#FF0000"), solid("'#FF0000'"), plain("#FF0000")},
      {"color", Json("#aaBB00"), solid("'#aaBB00'"), plain("#aaBB00")},
      {"color", Color::from_hex("#123456"), solid("'#123456'"), plain("#123456")},
      {"color", MeasureExpression{"Sales", "Colour"}, MeasureExpression{"Sales", "Colour"}.to_json(),
       plain(MeasureExpression{"Sales", "Colour"}.to_json())},
      {"image", Json{{"kind", "x"}}, Json{{"kind", "x"}}, plain(Json{{"kind", "x"}})},
  };
  auto background = EntitySchemaDrivenComponent::create(page, "background", "page");
  for (const auto& c : cases) {
    background->set_attribute(c.prop, c.written);
    EXPECT_EQ(page->json["objects"]["background"][0]["properties"][c.prop], c.node) << c.prop;
    EXPECT_EQ(shown(background->get_attribute(c.prop)), c.read_back) << c.prop;
  }
  EXPECT_EQ(page->json["objects"]["background"].size(), 1U);
  EXPECT_EQ(background->to_dict()["show"], literal("true"));
}

TEST_F(Components, PageWritesCreateOnlyTheMissingStructure) {
  struct Case {
    Json before;
    Json after;
  };
  const Json node = literal("5D");
  const std::vector<Case> cases = {
      {Json::object(), Json{{"objects", {{"background", Json::array({{{"properties", {{"transparency", node}}}}})}}}}},
      {Json{{"objects", {{"background", Json::array()}}}},
       Json{{"objects", {{"background", Json::array({{{"properties", {{"transparency", node}}}}})}}}}},
      {Json{{"objects", {{"background", Json::array({{{"selector", {{"id", "x"}}}}})}}}},
       Json{{"objects", {{"background", Json::array({{{"selector", {{"id", "x"}}}, {"properties", {{"transparency", node}}}}})}}}}},
      {Json{{"objects", {{"background", Json::array({{{"properties", {{"show", literal("true")}}}},
                                                      {{"properties", {{"transparency", literal("9D")}}}}})}}}},
       Json{{"objects", {{"background", Json::array({{{"properties", {{"show", literal("true")}, {"transparency", node}}}},
                                                      {{"properties", {{"transparency", literal("9D")}}}}})}}}}},
  };
  for (const auto& c : cases) {
    page->json = c.before;
    EntitySchemaDrivenComponent::create(page, "background", "page")->set_attribute("transparency", Json(5));
    EXPECT_EQ(page->json, c.after) << c.before;
  }
}

TEST_F(Components, PageStoredValuesReadAsStoredOrAsTheDefault) {
  const Json theme_colour = {{"solid", {{"color", {{"expr", {{"ThemeDataColor", {{"ColorId", 2}, {"Percent", 0}}}}}}}}}};
  page->json = Json{{"objects", {{"background", Json::array({{{"properties",
                                                               {{"color", theme_colour},
                                                                {"fontFamily", "bare"},
                                                                {"transparency", nullptr}}}}})}}}};
  auto background = EntitySchemaDrivenComponent::create(page, "background", "page");
  EXPECT_EQ(shown(background->get_attribute("color")), plain(theme_colour));
  EXPECT_EQ(shown(background->get_attribute("fontFamily")), plain("bare"));
  EXPECT_EQ(shown(background->get_attribute("transparency")), plain(0));
  // A later entry never leaks into reads.
  page->json["objects"]["background"].push_back({{"properties", {{"show", literal("true")}}}});
  EXPECT_EQ(shown(background->get_attribute("show")), plain(false));
}

TEST_F(Components, PageWriteRecordsOneUndoStepAndMarksTheContainerDirty) {
  page->json = Json{{"objects", {{"background", Json::array({{{"properties", {{"transparency", literal("9D")}}}}})}}}};
  Json log;
  report->track([&] {
    EntitySchemaDrivenComponent::create(page, "background", "page")->set_attribute("transparency", Json(20));
    log = history();
  });
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0], Json::array({"pages[P1]", "background.transparency", literal("9D"), literal("20D")}));
  EXPECT_EQ(page->dirty_fields(), (std::set<std::string>{"background"}));
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"child.background"}));
}

TEST_F(Components, PageRefusedWritesLeaveTheJsonAndTheEntityAlone) {
  auto background = EntitySchemaDrivenComponent::create(page, "background", "page");
  expect_throw_msg<core::ValueError>([&] { background->set_attribute("transparency", Json(200)); },
                                     "background.transparency: Value 200 exceeds maximum 100");
  expect_throw_msg<core::AttributeError>(
      [&] { background->set_attribute("nope", Json(1)); },
      "'background' has no property 'nope'. Available: ['color', 'transparency', 'fontFamily', 'show', 'image']");
  // A level of the wrong kind is read as absent and refused on writing.
  page->json = Json{{"objects", Json::array({1})}};
  EXPECT_EQ(shown(background->get_attribute("transparency")), plain(0));
  Json log;
  report->track([&] {
    expect_throw_msg<core::TypeError>([&] { background->set_attribute("transparency", Json(5)); },
                                      "Cannot write into 'objects': it holds a list, not a map");
    log = history();
  });
  EXPECT_EQ(log, Json::array());
  EXPECT_EQ(page->json, (Json{{"objects", Json::array({1})}}));
  EXPECT_FALSE(page->is_dirty());
}

TEST_F(Components, ReportSettingsHoldPlainValues) {
  report->json = Json{{"settings", {{"accent", "#00FF00"}}}};
  auto settings = EntitySchemaDrivenComponent::create(report, "settings", "report");
  EXPECT_FALSE(settings->_wraps_expressions());
  EXPECT_EQ(shown(settings->get_attribute("accent")), plain("#00FF00"));
  settings->set_attribute("useStylableVisualContainerHeader", Json(true));
  settings->set_attribute("accent", Json("#FF0000"));
  EXPECT_EQ(report->json, (Json{{"settings", {{"accent", "#FF0000"}, {"useStylableVisualContainerHeader", true}}}}));
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"settings"}));

  auto section = EntitySchemaDrivenComponent::create(report, "section", "report");
  EXPECT_TRUE(section->_wraps_expressions());
  section->set_attribute("verticalAlignment", Json("Top"));
  EXPECT_EQ(report->json["objects"]["section"][0]["properties"]["verticalAlignment"], literal("'Top'"));
  EXPECT_EQ(shown(section->get_attribute("verticalAlignment")), plain("Top"));
}

// ---- direct and nested components --------------------------------------------------------

TEST_F(Components, DirectComponentReadsAndWritesTheEntityMap) {
  auto filter = std::make_shared<FakeEntity>("Filter", ObjectType::Unknown, "F1",
                                             Json{{"name", "F1"}, {"displayName", nullptr}}, page);
  auto shell = DirectSchemaDrivenComponent::create(filter, "shell", "filter_config");
  struct Case {
    std::string prop;
    Json expected;
  };
  for (const Case& c : std::vector<Case>{{"displayName", ""}, {"isHiddenInViewMode", false}, {"order", 0},
                                         {"extra", nullptr}}) {
    EXPECT_EQ(shown(shell->get_attribute(c.prop)), plain(c.expected)) << c.prop;
  }
  EXPECT_EQ(shell->to_dict(), (Json{{"displayName", nullptr}}));
  Json log;
  report->track([&] {
    shell->set_attribute("displayName", Json("#FFFFFF"));
    shell->set_attribute("isHiddenInViewMode", Json(true));
    log = history();
  });
  EXPECT_EQ(log, Json::array());
  EXPECT_EQ(filter->json, (Json{{"name", "F1"}, {"displayName", "#FFFFFF"}, {"isHiddenInViewMode", true}}));
  EXPECT_EQ(shown(shell->get_attribute("displayName")), plain("#FFFFFF"));
  EXPECT_EQ(filter->dirty_fields(), (std::set<std::string>{"shell"}));
  EXPECT_EQ(page->dirty_fields(), (std::set<std::string>{"child.shell"}));
  EXPECT_EQ(shell->to_dict(), (Json{{"displayName", "#FFFFFF"}, {"isHiddenInViewMode", true}}));
  EXPECT_EQ(shell->display_text(), "<shell component for filter_config>");
}

TEST_F(Components, DirectComponentRefusals) {
  auto theme = std::make_shared<FakeEntity>("Theme", ObjectType::Theme, "t", Json{{"name", "t"}});
  auto colors = DirectSchemaDrivenComponent::create(theme, "colors", "theme");
  expect_throw_msg<core::ValueError>([&] { colors->set_attribute("background", Json(3)); },
                                     "colors.background: Expected string, got int");
  expect_throw_msg<core::AttributeError>(
      [&] { colors->set_attribute("nope", Json(3)); },
      "'colors' has no property 'nope'. Available: ['dataColors', 'background', 'foreground']");
  EXPECT_EQ(theme->json, (Json{{"name", "t"}}));
  EXPECT_FALSE(theme->is_dirty());
  auto missing = DirectSchemaDrivenComponent::create(theme, "colors", "no_such_schema");
  expect_throw_msg<core::AttributeError>([&] { missing->get_attribute("background"); },
                                         "'colors' has no property 'background'. Available: []");
  colors->set_attribute("dataColors", Json::array({"#111111"}));
  EXPECT_EQ(theme->json["dataColors"], Json::array({"#111111"}));
}

TEST_F(Components, NestedComponentCreatesItsMapOnlyOnWrite) {
  auto bookmark = std::make_shared<FakeEntity>("Bookmark", ObjectType::Bookmark, "B1", Json{{"name", "B1"}}, report);
  auto opts = NestedSchemaDrivenComponent::create(bookmark, "options", "bookmark_config", "options");
  EXPECT_EQ(shown(opts->get_attribute("suppressData")), plain(false));
  EXPECT_EQ(opts->to_dict(), Json::object());
  EXPECT_EQ(bookmark->json, (Json{{"name", "B1"}}));
  opts->set_attribute("suppressData", Json(true));
  EXPECT_EQ(bookmark->json, (Json{{"name", "B1"}, {"options", {{"suppressData", true}}}}));
  EXPECT_EQ(bookmark->dirty_fields(), (std::set<std::string>{"options"}));
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"child.options"}));
  bookmark->json["options"]["unlisted"] = 1;
  EXPECT_EQ(opts->to_dict(), (Json{{"suppressData", true}, {"unlisted", 1}}));
  EXPECT_EQ(opts->display_text(), "<options component for bookmark_config>");

  // A member that is no map reads as absent and is never overwritten.
  bookmark->mark_clean();
  bookmark->json["options"] = Json::array({1});
  EXPECT_EQ(shown(opts->get_attribute("suppressData")), plain(false));
  expect_throw_msg<core::TypeError>([&] { opts->set_attribute("suppressData", Json(true)); },
                                    "Cannot write into 'options': it holds a list, not a map");
  EXPECT_EQ(bookmark->json["options"], Json::array({1}));
  EXPECT_FALSE(bookmark->is_dirty());
}

TEST_F(Components, EntityComponentOutlivingItsEntityFailsClearly) {
  auto bookmark = std::make_shared<FakeEntity>("Bookmark", ObjectType::Bookmark, "B1", Json::object());
  auto opts = NestedSchemaDrivenComponent::create(bookmark, "options", "bookmark_config", "options");
  opts->set_attribute("_json_key", Json("other"));
  opts->set_attribute("suppressData", Json(true));
  EXPECT_EQ(bookmark->json, (Json{{"other", {{"suppressData", true}}}}));
  bookmark.reset();
  expect_throw_msg<core::RuntimeError>([&] { opts->get_attribute("suppressData"); },
                                       "The owner of the 'options' component no longer exists");

  // An entity without a JSON document of its own cannot back a component.
  struct NoDocument final : core::DirtyTracker {
    std::string class_name() const override { return "Filter"; }
  };
  auto filter = std::make_shared<NoDocument>();
  expect_throw_msg<core::RuntimeError>(
      [&] { DirectSchemaDrivenComponent::create(filter, "shell", "filter_config")->get_attribute("order"); },
      "'Filter' holds no JSON document for the 'shell' component");
}

}  // namespace
