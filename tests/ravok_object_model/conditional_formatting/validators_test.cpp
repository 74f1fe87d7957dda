#include "ravok_object_model/conditional_formatting/validators.hpp"

#include <gtest/gtest.h>

#include <set>

#include "cf_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/color/color_expression.hpp"
#include "ravok_object_model/core/json/json_io.hpp"

namespace {

using ravok_object_model::Json;
namespace val = ravok_object_model::conditional_formatting::validators;
using val::ValidationResult;

const ValidationResult kValid{true, std::nullopt};

ValidationResult invalid(const std::string& message) { return {false, message}; }

class Validators : public ravok_test::CfDataTest {
protected:
  void SetUp() override {
    CfDataTest::SetUp();
    write_table("colors", R"({
      "theme_colors": [{"name": "minColor"}, {"name": "midColor"}, {"name": "maxColor"},
                       {"name": "good"}, {"name": "bad"}, {"name": "neutral"}],
      "hex_pattern": "#[0-9A-Fa-f]{6}"
    })");
    write_table("icons", R"({
      "icon_sets": {
        "3_arrows": {"icons": [{"name": "arrow_up", "value": "ColoredArrowUp"},
                               {"name": "arrow_down", "value": "ColoredArrowDown"}]},
        "3_flags": {"icons": [{"name": "flag_green", "value": "FlagHigh"}]}
      },
      "all_icons": ["check"]
    })");
    write_table("data_bars", R"({"container": "columnFormatting"})");
  }
  void reset() override {
    CfDataTest::reset();
    val::_reset_for_testing();
    ravok_object_model::core::_reset_theme_color_caches();
  }
  void write_table(const std::string& name, const std::string& content) {
    ravok_test::write_file(data_path("schemas/conditional_formatting/" + name + ".json"), content);
  }
  void write_theme_schema(const std::string& version, const std::string& properties) {
    ravok_test::write_file(data_path("schemas/theme/reportThemeSchema-" + version + ".json"),
                           R"({"properties": )" + properties + "}");
  }
};

TEST_F(Validators, Colours) {
  write_theme_schema("2.99", R"({"tableAccent": {"$ref": "#/definitions/color"}, "name": {"type": "string"}})");
  write_theme_schema("2.100", R"({"other": {"$ref": "#/definitions/color"}})");
  const std::string message_tail = "'. Use hex (#RRGGBB) or theme color (minColor, midColor, maxColor, good, bad, ...)";
  EXPECT_EQ(ravok_object_model::conditional_formatting::validate_color("minColor"), kValid);
  EXPECT_EQ(val::validate_color("MinColor"), invalid("Invalid color 'MinColor" + message_tail));
  // Read from the last theme schema by plain character order (2.99 after 2.100).
  EXPECT_EQ(val::validate_color("tableAccent"), kValid);
  EXPECT_EQ(val::validate_color("other"), invalid("Invalid color 'other" + message_tail));
  EXPECT_EQ(val::validate_color("name"), invalid("Invalid color 'name" + message_tail));
  EXPECT_EQ(val::validate_color("#A1b2C3"), kValid);
  // Matched from the first character only; this pattern has no end anchor.
  EXPECT_EQ(val::validate_color("#A1B2C3zz"), kValid);
  EXPECT_EQ(val::validate_color(" #A1B2C3"), invalid("Invalid color ' #A1B2C3" + message_tail));
  EXPECT_EQ(val::validate_color("#ABC"), invalid("Invalid color '#ABC" + message_tail));
}

TEST_F(Validators, UnreadableThemeSchemaFailsOnlyWhenConsulted) {
  ravok_test::write_file(data_path("schemas/theme/reportThemeSchema-2.152.json"), "{not json");
  EXPECT_EQ(val::validate_color("minColor"), kValid);
  EXPECT_THROW(val::validate_color("#FFFFFF"), ravok_object_model::core::JSONDecodeError);
  // Not remembered: a mended file is read on the next call.
  ravok_test::write_file(data_path("schemas/theme/reportThemeSchema-2.152.json"),
                         R"({"properties": {"tableAccent": {"$ref": "#/definitions/color"}}})");
  EXPECT_EQ(val::validate_color("tableAccent"), kValid);
}

TEST_F(Validators, ColourMessageListsFewerSamples) {
  write_table("colors", R"({"theme_colors": [{"name": "a"}], "hex_pattern": "^#[0-9A-F]{6}$"})");
  EXPECT_EQ(val::validate_color("b"), invalid("Invalid color 'b'. Use hex (#RRGGBB) or theme color (a, ...)"));
  val::_reset_for_testing();
  write_table("colors", R"({"theme_colors": [], "hex_pattern": "^#[0-9A-F]{6}$"})");
  EXPECT_EQ(val::validate_color("b"), invalid("Invalid color 'b'. Use hex (#RRGGBB) or theme color (...)"));
}

TEST_F(Validators, BrokenColourTables) {
  write_table("colors", R"({"theme_colors": [{"name": "a"}]})");
  EXPECT_EQ(val::validate_color("a"), kValid);  // the pattern is read only when no name matches
  ravok_test::expect_throw_msg<ravok_object_model::core::KeyError>([] { val::validate_color("#FFFFFF"); },
                                                                  "'hex_pattern'");
  val::_reset_for_testing();
  std::filesystem::remove(data_path("schemas/conditional_formatting/colors.json"));
  const auto path = val::schema_dir() / "colors.json";
  ravok_test::expect_throw_msg<ravok_object_model::core::FileNotFoundError>(
      [] { val::validate_color("#FFFFFF"); }, "Schema not found: colors at " + path.string());
  // A failed load is not remembered.
  write_table("colors", R"({"theme_colors": [], "hex_pattern": "^#"})");
  EXPECT_EQ(val::validate_color("#1"), kValid);
}

TEST_F(Validators, TablesAreCached) {
  auto first = val::get_color_schema();
  write_table("colors", R"({"theme_colors": [{"name": "changed"}], "hex_pattern": ""})");
  EXPECT_EQ(val::get_color_schema(), first);
  EXPECT_EQ(val::get_theme_colors(), (std::vector<std::string>{"minColor", "midColor", "maxColor", "good", "bad",
                                                                "neutral"}));
  EXPECT_EQ(val::get_data_bar_schema()->at("container"), "columnFormatting");
}

TEST_F(Validators, Icons) {
  EXPECT_EQ(val::validate_icon("arrow_up", "3_arrows"), kValid);
  EXPECT_EQ(val::validate_icon("ColoredArrowDown", "3_arrows"), kValid);
  EXPECT_EQ(val::validate_icon("FlagHigh", "3_arrows"),
            invalid("Icon 'FlagHigh' not in set '3_arrows'. Valid: ['arrow_up', 'arrow_down']"));
  EXPECT_EQ(val::validate_icon("arrow_up", "nope"),
            invalid("Unknown icon set 'nope'. Valid: ['3_arrows', '3_flags']"));
  for (const std::optional<std::string>& no_set : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EXPECT_EQ(val::validate_icon("FlagHigh", no_set), kValid);
    EXPECT_EQ(val::validate_icon("flag_green", no_set), kValid);
    EXPECT_EQ(val::validate_icon("check", no_set), kValid);
    EXPECT_EQ(val::validate_icon("nope", no_set),
              invalid("Unknown icon 'nope'. List the icon sets with get_icon_sets() and the icons of one set "
                      "with get_icons_in_set(icon_set)."));
  }
  EXPECT_EQ(val::get_icon_sets(), (std::vector<std::string>{"3_arrows", "3_flags"}));
  EXPECT_EQ(val::get_icons_in_set("3_flags").size(), 1U);
  EXPECT_EQ(&val::get_icons_in_set("3_flags"), &val::get_icon_schema()->at("icon_sets").at("3_flags").at("icons"));
  ravok_test::expect_throw_msg<ravok_object_model::core::ValueError>([] { val::get_icons_in_set("nope"); },
                                                                    "Unknown icon set: nope");
}

TEST_F(Validators, IconsWithoutAllIcons) {
  write_table("icons", R"({"icon_sets": {"s": {"icons": [{"name": "n", "value": "V"}]}}})");
  EXPECT_EQ(val::validate_icon("V"), kValid);
  EXPECT_FALSE(val::validate_icon("check").first);
}

TEST_F(Validators, Targets) {
  ravok_test::write_file(data_path("schemas/flattened/textbox.json"), R"({"name": "textbox", "properties": {
    "values": {"items": {"properties": {"expr": {"type": "object"}, "fontSize": {"type": "number"}}}}}})");
  std::string eleven = R"({"name": "wide", "properties": {)";
  for (int i = 0; i < 11; ++i) {
    eleven += (i ? ", " : "") + std::string("\"c") + std::to_string(i) + R"(": {"items": {"properties": {}}})";
  }
  ravok_test::write_file(data_path("schemas/flattened/wide.json"), eleven + "}}");
  EXPECT_EQ(val::validate_on("tableEx", "values"), kValid);
  EXPECT_EQ(val::validate_on("tableEx", "values", "fontSize"), kValid);
  EXPECT_EQ(val::validate_on("tableEx", "nope"),
            invalid("Container 'nope' not found for visual type 'tableEx'. Valid containers: ['values', "
                    "'columnHeaders']"));
  EXPECT_EQ(val::validate_on("unknownVisual", "values"),
            invalid("Container 'values' not found for visual type 'unknownVisual'. Valid containers: []"));
  EXPECT_EQ(val::validate_on("wide", "x"),
            invalid("Container 'x' not found for visual type 'wide'. Valid containers: ['c0', 'c1', 'c2', 'c3', "
                    "'c4', 'c5', 'c6', 'c7', 'c8', 'c9']..."));
  EXPECT_EQ(val::validate_on("tableEx", "values", ""),
            invalid("Property '' not found in 'values' for 'tableEx'. Valid properties: ['fontSize', 'fontFamily', "
                    "'alignment', 'fontColor', 'webURL']"));
  EXPECT_EQ(val::validate_on("textbox", "values", "expr"),
            invalid("Property 'expr' in 'textbox.values' is a semantic field slot, not conditional formatting"));
}

using ShippedTables = ravok_test::ShippedCfData;

TEST_F(ShippedTables, ColoursIconsAndDataBars) {
  const auto colors = val::get_theme_colors();
  ASSERT_GE(colors.size(), 3U);
  EXPECT_EQ(std::vector<std::string>(colors.begin(), colors.begin() + 3),
            (std::vector<std::string>{"minColor", "midColor", "maxColor"}));
  EXPECT_TRUE(val::validate_color("#118DFF").first);
  EXPECT_TRUE(val::validate_color("#abc").first);
  EXPECT_TRUE(val::validate_color("#118DFF80").first);
  EXPECT_FALSE(val::validate_color("#118DFFX").first);  // the pattern is anchored at the end
  EXPECT_FALSE(val::validate_color("#11").first);

  std::set<std::string> symbols;
  for (const auto& set : val::get_icon_sets()) {
    for (const Json& icon : val::get_icons_in_set(set)) symbols.insert(icon.at("value").get<std::string>());
  }
  EXPECT_EQ(symbols.size(), 64U);
  for (const char* friendly : {"circle_green", "check", "x", "bar_three_quarter", "TrafficHigh"}) {
    EXPECT_TRUE(val::validate_icon(friendly).first) << friendly;
  }
  const auto bars = val::get_data_bar_schema();
  EXPECT_EQ(bars->at("settings").at("positiveColor").at("default"), "#118DFF");
}

}  // namespace
