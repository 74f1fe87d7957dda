#include "ravok_object_model/_visual/theme_cascade.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace cascade = ravok_object_model::_visual::theme_cascade;
namespace store = ravok_object_model::_visual::object_store;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::string text(const core::FormattingValue& value) { return core::formatting_value_json(value).dump(); }

std::shared_ptr<Visual> themed(const char* stored_vco, const char* type_layer, const char* wildcard_layer) {
  auto visual = Visual::create("v1", "card");
  visual->_data() = Json::parse(std::string(R"({"name":"v1","visual":{"visualType":"card","visualContainerObjects":)") +
                                stored_vco + "}}");
  store::populate_overrides(*visual);
  auto layer = [](const char* text) { return text == nullptr ? std::nullopt : std::optional<Json>(Json::parse(text)); };
  visual->_set_theme_layers(layer(wildcard_layer), layer(type_layer));
  return visual;
}

TEST(ThemeCascade, LayersAreConsultedStrongestFirst) {
  struct Case {
    const char* stored;
    const char* type_layer;
    const char* wildcard;
    const char* number;  // get_effective_number with default 12
    const char* source;
  };
  const Case cases[] = {
      {R"({"title":[{"properties":{"fontSize":{"expr":{"Literal":{"Value":"14L"}}}}}]})", R"({"title":[{"fontSize":20}]})",
       nullptr, "14", "visual"},
      {"{}", R"({"title":[{"fontSize":20}]})", R"({"title":[{"fontSize":30}]})", "20", "visualType"},
      {"{}", R"({"title":[{"show":true},{"fontSize":20}]})", R"({"title":[{"fontSize":30}]})", "30", "wildcard"},
      {"{}", R"({"title":[{"fontSize":null}]})", R"({"title":[{"fontSize":30}]})", "12", "visualType"},
      {"{}", R"({"title":{"fontSize":20}})", R"({"title":[]})", "12", "default"},
      {"{}", nullptr, "{}", "12", "default"},
  };
  for (const auto& c : cases) {
    auto visual = themed(c.stored, c.type_layer, c.wildcard);
    EXPECT_EQ(text(cascade::get_effective_number(*visual, "title", "fontSize", 12)), c.number) << c.type_layer;
    EXPECT_EQ(cascade::get_property_source(*visual, "title", "fontSize"), c.source) << c.type_layer;
  }
}

TEST(ThemeCascade, BooleansUseTruthinessAndStatesCountAsTheVisual) {
  auto visual = themed(R"({"title":[{"properties":{"show":{"expr":{"Literal":{"Value":"false"}}}}}]})",
                       R"({"title":[{"show":true,"word":"false"}]})", nullptr);
  EXPECT_FALSE(cascade::get_effective_bool(*visual, "title", "show", true));
  EXPECT_TRUE(cascade::get_effective_bool(*visual, "title", "word", false));
  EXPECT_TRUE(cascade::get_effective_bool(*visual, "title", "missing", true));
  EXPECT_EQ(text(cascade::get_effective_color(*visual, "title", "fontColor")), "null");

  visual->_visual_overrides() = {"title.fontSize@interaction:hover"};
  EXPECT_EQ(cascade::get_property_source(*visual, "title", "fontSize"), "visual");
  EXPECT_EQ(cascade::get_property_source(*visual, "title", "fontSiz"), "default");
}

TEST(ThemeCascade, ThemeValuesAreDecoded) {
  EXPECT_TRUE(std::holds_alternative<core::Color>(cascade::parse_theme_value(Json::parse(R"({"solid":{"color":"#112233"}})"))));
  EXPECT_EQ(text(cascade::parse_theme_value(Json::parse(R"({"solid":{}})"))), "null");
  EXPECT_TRUE(std::holds_alternative<core::DynamicText>(
      cascade::parse_theme_value(Json::parse(R"({"expr":{"Literal":{"Value":"'Sales'"}}})"))));
  EXPECT_EQ(text(cascade::parse_theme_value(Json::parse(R"({"a":1})"))), R"({"a":1})");
  EXPECT_EQ(text(cascade::parse_theme_value(Json(5))), "5");
}

}  // namespace
