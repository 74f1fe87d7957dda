#include "ravok_object_model/_visual/styling.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace styling = ravok_object_model::_visual::styling;
namespace store = ravok_object_model::_visual::object_store;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::shared_ptr<Visual> visual_of(const std::string& type, const std::string& visual_json) {
  Json data = Json::parse(visual_json);
  auto visual = Visual::create(data.value("name", "v1"), type);
  visual->_data() = std::move(data);
  store::populate_overrides(*visual);
  return visual;
}

std::shared_ptr<Visual> with_vco(const std::string& type, const std::string& vco) {
  return visual_of(type, R"({"name":"v1","visual":{"visualType":")" + type + R"(","visualContainerObjects":)" + vco +
                             "}}");
}

class Styling : public ::testing::Test {
protected:
  void SetUp() override {
    ravok_test::use_flattened_fixtures(
        tmp_, env_, ravok_test::source_dir() / "tests" / "ravok_object_model" / "_visual" / "fixtures" / "flattened");
    core::SchemaLoader::_reset_for_testing();
  }
  void TearDown() override { core::SchemaLoader::_reset_for_testing(); }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

// ---- format painter --------------------------------------------------------------------

TEST_F(Styling, CopyKeepsTheTargetTitleTextAndAddsOverrides) {
  auto source = with_vco("card", R"({"title":[{"properties":{"text":"S","show":true}}],
    "border":[{"properties":{"show":true,"width":2}}],"background":[]})");
  auto target = with_vco("card", R"({"title":[{"properties":{"text":"T"}}],"subTitle":[{"properties":{"x":1}}]})");
  EXPECT_EQ(styling::copy_formatting_from(*target, *source),
            (std::vector<std::string>{"border", "title"}));
  const Json& vco = target->_data()["visual"]["visualContainerObjects"];
  EXPECT_EQ(vco["title"].dump(), R"([{"properties":{"show":true,"text":"T"}}])");
  EXPECT_EQ(vco["subTitle"].dump(), R"([{"properties":{"x":1}}])");
  EXPECT_TRUE(target->_visual_overrides().count("border.width"));
  EXPECT_TRUE(target->_visual_overrides().count("title.text"));  // there before
  EXPECT_TRUE(target->dirty_fields().count("visualContainerObjects"));
  // the copy shares nothing with the source
  source->_data()["visual"]["visualContainerObjects"]["border"][0]["properties"]["width"] = 9;
  EXPECT_EQ(vco["border"][0]["properties"]["width"], Json(2));
}

TEST_F(Styling, TitleFilteringTable) {
  struct Case {
    const char* source_title;
    const char* target_vco;
    const char* expected_title;  // null: title not copied
  };
  const Case cases[] = {
      {R"([{"properties":{"text":"S"}}])", R"({"title":[{"properties":{"text":"T"}}]})", nullptr},
      {R"([{"properties":{"text":"S"}},{"properties":{"show":true}}])", R"({"title":[{"properties":{"text":"T"}}]})",
       R"([{"properties":{"show":true,"text":"T"}}])"},
      {R"([{"properties":{"text":"S","show":true}}])", R"({})", R"([{"properties":{"show":true}}])"},
      {R"([{"selector":{"id":"1"}}])", R"({"title":[{"properties":{"text":"T"}}]})", R"([{"selector":{"id":"1"}}])"},
  };
  for (const auto& c : cases) {
    auto source = with_vco("card", std::string(R"({"title":)") + c.source_title + "}");
    auto target = with_vco("card", c.target_vco);
    const Json before = target->_data()["visual"]["visualContainerObjects"];
    auto copied = styling::copy_formatting_from(*target, *source);
    const Json& vco = target->_data()["visual"]["visualContainerObjects"];
    if (c.expected_title == nullptr) {
      EXPECT_TRUE(copied.empty()) << c.source_title;
      EXPECT_EQ(vco, before) << c.source_title;
    } else {
      EXPECT_EQ(copied, std::vector<std::string>{"title"});
      EXPECT_EQ(vco["title"].dump(), c.expected_title) << c.source_title;
    }
  }
}

TEST_F(Styling, NothingToCopyLeavesTheTargetUntouched) {
  auto target = visual_of("card", R"({"name":"v1","visual":{"visualType":"card"}})");
  auto empty_source = with_vco("card", "{}");
  EXPECT_TRUE(styling::copy_formatting_from(*target, *empty_source).empty());
  auto source = with_vco("card", R"({"border":[{"properties":{"show":true}}]})");
  EXPECT_TRUE(styling::copy_formatting_from(*target, *source, std::vector<std::string>{}).empty());
  EXPECT_TRUE(styling::copy_formatting_from(*target, *source, std::nullopt, std::vector<std::string>{"border"}).empty());
  EXPECT_EQ(target->_data().dump(), R"({"name":"v1","visual":{"visualType":"card"}})");
  EXPECT_FALSE(target->is_dirty());
}

TEST_F(Styling, IncompatibleContainersAreSkippedWithOneWarning) {
  core::ScopedWarningCapture warnings;
  auto source = with_vco("card", R"({"border":[{"properties":{"show":true}}]})");
  auto target = visual_of("nosuchtype", R"({"name":"v1","visual":{"visualType":"nosuchtype"}})");
  EXPECT_TRUE(styling::copy_formatting_from(*target, *source).empty());
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{"Skipped incompatible containers for nosuchtype: {'border'}"});
  EXPECT_FALSE(target->is_dirty());
}

// ---- presets ---------------------------------------------------------------------------

TEST_F(Styling, PresetsApplyWhatTheTypeOffersAndLogTheRest) {
  std::vector<std::string> records;
  auto previous = styling::set_styling_log_sink([&](const std::string& line) { records.push_back(line); });
  auto visual = visual_of("card", R"({"name":"v1","visual":{"visualType":"card"}})");
  EXPECT_EQ(styling::apply_style_preset(*visual, "minimal"),
            (std::vector<std::string>{"title.show", "background.show", "border.show"}));
  EXPECT_EQ(records,
            std::vector<std::string>{"Preset 'minimal' skipped 1 properties for visual type 'card': ['dropShadow.show']"});
  EXPECT_TRUE(visual->_visual_overrides().count("border.show"));
  styling::set_styling_log_sink(previous);

  const std::string before = visual->_data().dump();
  ravok_test::expect_throw_msg<core::KeyError>(
      [&] { styling::apply_style_preset(*visual, "loud"); },
      "Unknown preset 'loud'. Available: bold, clean, emphasis, minimal, presentation");
  EXPECT_EQ(visual->_data().dump(), before);
}

// ---- colours ---------------------------------------------------------------------------

constexpr const char* kColours = R"({"name":"0123456789ab","visual":{"visualType":"card",
  "objects":{"dataPoint":[{"properties":{"fill":{"solid":{"color":{"expr":{"Literal":{"Value":"'#118DFF'"}}}}}}},
                          {"properties":{"fill":{"solid":{"color":{"expr":{"Literal":{"Value":"'#000000'"}}}}}}}]},
  "visualContainerObjects":{"dataPoint":[{"properties":{"fill":{"expr":{"Literal":{"Value":"'#222222'"}}}}}],
                            "title":[{"properties":{"fontColor":{"solid":{"color":{"expr":{"ThemeDataColor":{"ColorId":1,"Percent":0}}}}}}}]}}})";

TEST_F(Styling, ColoursAreListedObjectsFirstWithTheirScopes) {
  auto visual = visual_of("card", kColours);
  auto colours = styling::list_colors(*visual);
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(colours[0].scope, "objects");
  EXPECT_EQ(colours[0].property_str(), "dataPoint.fill");
  EXPECT_EQ(colours[0].location_str(), "01234567/objects");
  EXPECT_EQ(colours[1].entry_index, 1);
  EXPECT_EQ(colours[2].scope, "vcObjects");
  EXPECT_EQ(colours[3].expression.hex, std::nullopt);
  EXPECT_TRUE(styling::list_colors(*visual_of("card", R"({"name":"v1"})")).empty());
}

TEST_F(Styling, ReplacementTable) {
  const Json new_expr = Json::parse(R"({"Literal":{"Value":"'#FFFFFF'"}})");
  struct Case {
    const char* location;
    std::optional<std::string> old_hex;
    std::int64_t index;
    bool replaced;
    const char* changed;  // JSON pointer of the expr that changes
  };
  const Case cases[] = {
      {"dataPoint.fill", std::nullopt, 0, true, "/visual/objects/dataPoint/0/properties/fill/solid/color/expr"},
      {"dataPoint.fill", "", 1, true, "/visual/objects/dataPoint/1/properties/fill/solid/color/expr"},
      {"dataPoint.fill", "#118DFF", 0, true, "/visual/objects/dataPoint/0/properties/fill/solid/color/expr"},
      {"dataPoint.fill", "#222222", 0, true, "/visual/visualContainerObjects/dataPoint/0/properties/fill/expr"},
      {"dataPoint.fill", "#118dff", 0, false, nullptr},
      {"dataPoint.fill", std::nullopt, 2, false, nullptr},
      {"title.fontColor", "#118DFF", 0, false, nullptr},
      {"title.fontColor", std::nullopt, 0, true,
       "/visual/visualContainerObjects/title/0/properties/fontColor/solid/color/expr"},
      {"dataPoint.fill.stop", std::nullopt, 0, false, nullptr},
      {"dataPoint", std::nullopt, 0, false, nullptr},
      {"nosuch.fill", std::nullopt, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    auto visual = visual_of("card", kColours);
    Json expected = visual->_data();
    if (c.changed != nullptr) expected[Json::json_pointer(c.changed)] = new_expr;
    EXPECT_EQ(styling::replace_color(*visual, c.location, c.old_hex, new_expr, c.index), c.replaced) << c.location;
    EXPECT_EQ(visual->_data(), expected) << c.location;
    EXPECT_EQ(visual->dirty_fields().count("color." + std::string(c.location)), c.replaced ? 1u : 0u);
  }
  auto visual = visual_of("card", kColours);
  EXPECT_FALSE(styling::replace_color(*visual, "dataPoint.fill", std::nullopt, std::nullopt));
}

}  // namespace
