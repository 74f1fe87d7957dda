// The theme cascade and the formatting stores as the visual's members show
// them.

#include <gtest/gtest.h>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::string text(const core::FormattingValue& value) { return core::formatting_value_json(value).dump(); }

TEST(VisualCascade, EachLayerAnswersInTurn) {
  struct Case {
    std::string label;
    std::optional<Json> wildcard, type_layer, own;
    bool effective;
    std::string source;
  };
  const Json wild_false = Json::parse(R"({"title":[{"show":false},{"show":true}]})");
  const Json type_true = Json::parse(R"({"title":[{"show":true}]})");
  const Json type_null = Json::parse(R"({"title":[{"show":null}]})");
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, true, "default"},
      {"wildcard", wild_false, std::nullopt, std::nullopt, false, "wildcard"},
      {"type layer", wild_false, type_true, std::nullopt, true, "visualType"},
      {"null in type layer", wild_false, type_null, std::nullopt, true, "visualType"},
      {"own value", wild_false, type_true, Json(false), false, "visual"},
  };
  for (const auto& c : cases) {
    auto visual = Visual::create("v1", "card");
    visual->_set_theme_layers(c.wildcard, c.type_layer);
    if (c.own) visual->_set_property("title", "show", *c.own);
    EXPECT_EQ(visual->_get_effective_bool("title", "show", true), c.effective) << c.label;
    EXPECT_EQ(visual->get_property_source("title", "show"), c.source) << c.label;
  }
  auto visual = Visual::create("v1", "card");
  visual->_set_theme_layers(Json::parse(R"({"labels":[{"color":"#112233"}]})"), std::nullopt);
  visual->_set_property("labels", "fontSize", Json(12));
  EXPECT_EQ(text(visual->_get_effective_number("labels", "fontSize", Json(9.5))), "12");
  EXPECT_EQ(text(visual->_get_effective_color("labels", "color")), R"("#112233")");
  EXPECT_EQ(text(Visual::_parse_theme_value(Json::parse(R"({"solid":{"color":"#ABCDEF"}})"))),
            text(core::Color::from_hex("#ABCDEF")));
}

TEST(VisualStores, ReadOrderAndStateEntries) {
  auto visual = Visual::create("v1", "card");
  visual->_data()["visual"]["visualContainerObjects"]["title"] =
      Json::parse(R"([{"properties":{"fontSize":{"expr":{"Literal":{"Value":"10D"}}}}},
                      {"properties":{"fontSize":{"expr":{"Literal":{"Value":"14D"}}}}}])");
  visual->_data()["visual"]["objects"]["labels"] = Json::parse(R"([
      {"properties":{"fontSize":{"expr":{"Literal":{"Value":"8D"}}}},"selector":{"metadata":"T.C"}},
      {"properties":{"color":{"expr":{"Literal":{"Value":"'x'"}}}},"selector":{"id":"interaction:hover"}}])");
  EXPECT_EQ(text(visual->_get_visual_property("title", "fontSize")), "14");
  EXPECT_EQ(text(visual->_get_visual_property("labels", "fontSize")), "8");
  EXPECT_EQ(text(visual->_get_visual_property("labels", "color")), "null");
  EXPECT_EQ(text(visual->_get_state_property("labels", "color", "interaction:hover")), R"("x")");
}

TEST(VisualStores, ColoursAndOwners) {
  for (std::string name : {"fill", "titleColor", "strokeColor"}) EXPECT_TRUE(Visual::is_color_property(name)) << name;
  for (std::string name : {"", "color2", "fontSize"}) EXPECT_FALSE(Visual::is_color_property(name)) << name;
  auto visual = Visual::create("v1", "card");
  EXPECT_TRUE(visual->is_color_property_for_object("labels", "color"));
  EXPECT_FALSE(visual->is_color_property_for_object("labels", "fontSize"));
  EXPECT_EQ(visual->_resolve_objects_location("title", "fontSize"), "visualContainerObjects");
  EXPECT_EQ(visual->_resolve_objects_location("someObject", "fontSize"), "objects");
}

TEST(VisualStores, WritesSerialiseByKind) {
  struct Case {
    std::string property;
    Json value;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"fontColor", Json("#12AB34"), R"({"solid":{"color":{"expr":{"Literal":{"Value":"'#12AB34'"}}}}})"},
      {"fontColor", Json("red"), R"({"expr":{"Literal":{"Value":"'red'"}}})"},
      {"custom", Json::parse(R"({"kept":[1]})"), R"({"kept":[1]})"},
  };
  for (const auto& c : cases) {
    auto visual = Visual::create("v1", "card");
    visual->_set_property("someObject", c.property, c.value);
    EXPECT_EQ(visual->_data()["visual"]["objects"]["someObject"][0]["properties"][c.property].dump(), c.stored)
        << c.property;
  }
}

// A value that cannot be serialised is refused before the stores change:
// other plain copies, state entries and the override index stay as they were.
TEST(VisualStores, ARefusedValueChangesNothing) {
  using Write = std::function<void(Visual&)>;
  const std::vector<std::pair<std::string, Write>> writes = {
      {"plain", [](Visual& v) { v._set_property("labels", "fontColor", Json("#F00")); }},
      {"plain into another store", [](Visual& v) { v._set_property("title", "fontColor", Json("#F00")); }},
      {"state", [](Visual& v) { v._set_state_property("labels", "fontColor", Json("#F00"), "interaction:hover"); }},
      {"selector",
       [](Visual& v) { v._set_object_property("labels", "fontColor", Json("#FFF"), Json::parse(R"({"metadata":"T.C"})")); }},
      {"path", [](Visual& v) { v.set_property("labels.color", Json("#F00")); }},
  };
  for (const auto& [label, write] : writes) {
    auto visual = Visual::create("v1", "card");
    visual->_data()["visual"]["objects"]["labels"] = Json::parse(R"([
        {"properties":{"fontColor":{"solid":{"color":{"expr":{"Literal":{"Value":"'#000000'"}}}}}}},
        {"properties":{"fontColor":{"solid":{"color":{"expr":{"Literal":{"Value":"'#111111'"}}}}}}}])");
    visual->_data()["visual"]["visualContainerObjects"]["title"] =
        Json::parse(R"([{"properties":{"fontColor":{"solid":{"color":{"expr":{"Literal":{"Value":"'#222222'"}}}}}}}])");
    visual->_visual_overrides() = {"labels.fontColor", "title.fontColor"};
    ravok_test::visuals::Tree tree(visual);
    const std::string before = core::dumps_json(visual->_data());
    tree.report->track([&] {
      try {
        write(*visual);
        ADD_FAILURE() << label << ": no error";
      } catch (const core::ValueError& error) {
        EXPECT_NE(std::string(error.what()).find("Invalid hex color: #F"), std::string::npos) << error.what();
      }
      EXPECT_EQ(tree.report->manager->undo_count(), 0U) << label;
    });
    EXPECT_EQ(core::dumps_json(visual->_data()), before) << label;
    EXPECT_EQ(visual->_visual_overrides(), (std::set<std::string>{"labels.fontColor", "title.fontColor"})) << label;
    EXPECT_FALSE(visual->is_dirty()) << label;
  }
}

TEST(VisualStores, EntryOperations) {
  auto visual = Visual::create("v1", "card");
  ravok_test::visuals::Tree tree(visual);
  EXPECT_EQ(visual->get_max_selector_id("dataPoint"), 0);
  EXPECT_EQ(visual->get_object_entries("dataPoint"), Json::array());
  for (std::string id : {"1", "3", "default"}) {
    visual->add_object_entry("dataPoint", Json{{"properties", {{"n", id}}}, {"selector", {{"id", id}}}});
  }
  EXPECT_EQ(visual->get_max_selector_id("dataPoint"), 3);
  EXPECT_EQ(visual->get_object_entries("dataPoint").size(), 3U);

  tree.report->track([&] {
    EXPECT_EQ(visual->remove_entries_by_predicate("dataPoint", [](const Json&) { return false; }), 0);
    EXPECT_EQ(tree.report->manager->undo_count(), 0U);
    EXPECT_TRUE(visual->remove_object_entries("dataPoint"));
    EXPECT_EQ(visual->get_object_entries("dataPoint").dump(), R"([{"properties":{"n":"1"},"selector":{"id":"1"}}])");
    EXPECT_FALSE(visual->remove_object_entries("dataPoint"));
    EXPECT_EQ(visual->remove_entries_by_predicate("dataPoint", [](const Json&) { return true; }), 1);
    EXPECT_FALSE(visual->_data()["visual"]["objects"].contains("dataPoint"));
    EXPECT_EQ(tree.report->manager->undo_count(), 2U);
    ASSERT_TRUE(tree.report->manager->undo_one());
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(visual->get_object_entries("dataPoint").size(), 3U);
  });
}

}  // namespace
