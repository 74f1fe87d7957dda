#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_json;

Json lit(const std::string& value) { return Json{{"expr", {{"Literal", {{"Value", value}}}}}}; }
Json solid(const std::string& hex) { return Json{{"solid", {{"color", lit("'" + hex + "'")}}}}; }
Json card(Json properties) { return Json::array({Json{{"properties", std::move(properties)}}}); }

std::vector<std::string> rows_text(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) {
    out.push_back(row["scope"].get<std::string>() + " | " + row["location"].get<std::string>() + " | " +
                  row["from"].get<std::string>() + " -> " + row["to"].get<std::string>());
  }
  return out;
}

// Regional Detail (objects, map visual "abcdef123456"), Sales Overview (card
// "v1", table "v2"), Tooltip Page; report objects and a registered theme.
class ReportFormattingTest : public ReportTest {
protected:
  std::shared_ptr<Report> load() {
    ravok_test::write_report(report_dir(), ravok_test::sample_report_spec());
    write_json(report_dir() / "StaticResources" / "RegisteredResources" / "Custom.json",
               Json{{"name", "Custom"},
                    {"dataColors", Json::array({"#262a76", "#111111"})},
                    {"foreground", "#262A76"},
                    {"textClasses", {{"title", {{"fontFace", "Candara"}, {"fontSize", 12}}}}},
                    {"visualStyles", {{"*", {{"*", {{"labels", Json::array({Json{{"fontFamily", "'Candara', serif"}}})}}}}}}}});
    auto report = Report::load_from_dir(report_dir());
    report->_json()["themeCollection"] = Json{{"customTheme", {{"name", "Custom"}, {"type", "RegisteredResources"}}}};
    report->_json()["objects"] =
        Json{{"outspacePane", card({{"backgroundColor", solid("#262A76")}, {"fontFamily", lit("'Segoe UI'")}})}};
    auto regional = report->get_page("Regional Detail");
    regional->_json()["objects"] = Json{{"background", card({{"color", solid("#262a76")}})}};
    Json& map = regional->visuals().front()->_data()["visual"];
    map["objects"] = Json{{"dataPoint", card({{"fill", solid("#262A76")}})},
                          {"labels", card({{"fontFamily", lit("'candara'")}, {"fontSize", lit("12D")}, {"bold", lit("true")}})}};
    Json& v1 = report->get_page("Sales Overview")->get_visual("v1")->_data()["visual"];
    v1["visualContainerObjects"]["background"] = card({{"color", solid("#abc")}});
    return report;
  }

  static std::vector<std::string> sources(const std::vector<core::ColorLocation>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      out.push_back(row.scope + ":" + row.page_name.value_or("-") + ":" + row.visual_name.value_or("-") + ":" +
                    row.property_path);
    }
    return out;
  }

  static bool anything_dirty(Report& report) {
    if (report.is_dirty() || (report.theme() && report.theme()->is_dirty())) return true;
    for (const auto& page : report.pages()) {
      if (page->is_dirty()) return true;
      for (const auto& visual : page->visuals()) {
        if (visual->is_dirty()) return true;
      }
    }
    return false;
  }
};

TEST_F(ReportFormattingTest, TargetsRefuseWildcardsAndNameEveryCandidate) {
  auto report = load();
  expect_throw_msg<core::ValueError>([&] { report->_color_target_pages("Sales*", "v?"); },
                                     "Wildcard page paths are not supported here; target a specific page/visual, "
                                     "omit the suffix for report-wide, or use 'ravok set' for glob edits");
  expect_throw_msg<core::ValueError>([&] { report->_color_target_pages(std::nullopt, "v?"); },
                                     "Wildcard visual paths are not supported here; target a specific page/visual, "
                                     "omit the suffix for report-wide, or use 'ravok set' for glob edits");
  expect_throw_msg<VisualNotFoundError>(
      [&] { report->_color_target_pages(std::nullopt, "nope"); },
      "Visual 'nope' not found on page 'Regional Detail, Sales Overview, Tooltip Page'. Available visuals: "
      "abcdef123456, v1, v2");
  expect_throw_msg<VisualNotFoundError>([&] { report->_color_target_pages("Tooltip Page", "nope"); },
                                        "Visual 'nope' not found on page 'Tooltip Page'");
  EXPECT_THROW(report->_color_target_pages("Missing", std::nullopt), PageNotFoundError);

  const auto all = report->_color_target_pages(std::string(), std::string());
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[1].visuals.size(), 2U);
  const auto one = report->_color_target_pages(std::nullopt, "v2.Visual");
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(one[0].visuals.front()->name(), "v2");
}

TEST_F(ReportFormattingTest, ColourListingOrderScopesAndFilters) {
  auto report = load();
  EXPECT_EQ(sources(report->list_colors()),
            (std::vector<std::string>{"theme:-:-:dataColors[0]", "theme:-:-:dataColors[1]", "theme:-:-:foreground",
                                      "report:-:-:outspacePane.backgroundColor",
                                      "page:Regional Detail:-:background.color",
                                      "objects:Regional Detail:abcdef123456:dataPoint.fill",
                                      "vcObjects:Sales Overview:v1:background.color"}));
  EXPECT_EQ(report->list_colors({.include_theme = false}).size(), 4U);
  EXPECT_EQ(sources(report->list_colors({.scope = "container"})),
            (std::vector<std::string>{"vcObjects:Sales Overview:v1:background.color"}));
  EXPECT_EQ(sources(report->list_colors({.scope = "page", .page = "Regional Detail"})),
            (std::vector<std::string>{"page:Regional Detail:-:background.color"}));
  EXPECT_TRUE(report->list_colors({.scope = "theme", .visual = "v*"}).empty());
  EXPECT_TRUE(report->list_colors({.scope = "bogus"}).empty());
  EXPECT_THROW(report->list_colors({.scope = "page", .visual = "nope"}), VisualNotFoundError);

  EXPECT_EQ(report->list_colors({.hex_filter = "#262A76"}).size(), 5U);
  EXPECT_EQ(report->list_colors({.hex_filter = "#abc"}).size(), 1U);
  EXPECT_TRUE(report->list_colors({.hex_filter = "#AABBCC"}).empty());
  EXPECT_TRUE(report->list_colors({.hex_filter = "262A76"}).empty());
  EXPECT_EQ(report->list_colors({.color_type = "hex"}).size(), report->list_colors({.color_type = "literal"}).size());
  EXPECT_EQ(report->list_colors({.color_type = "Hex"}).size(), 7U);
  EXPECT_TRUE(report->list_colors({.color_type = "measure"}).empty());
  EXPECT_FALSE(anything_dirty(*report));
}

TEST_F(ReportFormattingTest, ColourReplacementRowsDirtyMarksAndDryRun) {
  auto report = load();
  const auto dry = report->replace_color("262A76", " #010203 ", {.dry_run = true});
  EXPECT_FALSE(anything_dirty(*report));
  EXPECT_EQ(rows_text(dry), (std::vector<std::string>{
                                "report | report / outspacePane.backgroundColor | #262A76 -> #010203",
                                "page | Regional Detail / background.color | #262a76 -> #010203",
                                "objects | Regional Detail / abcdef123456 / dataPoint.fill | #262A76 -> #010203",
                                "theme | theme dataColors[0] | #262a76 -> #010203",
                                "theme | theme foreground | #262A76 -> #010203"}));
  const auto real = report->replace_color("262A76", " #010203 ");
  EXPECT_EQ(real, dry);
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"objects", "child.objects", "child.child.objects", "child.colors"}));
  auto regional = report->get_page("Regional Detail");
  EXPECT_EQ(regional->dirty_fields(), (std::set<std::string>{"objects", "child.objects"}));
  EXPECT_EQ(regional->visuals().front()->dirty_fields(), (std::set<std::string>{"objects"}));
  EXPECT_FALSE(report->get_page("Sales Overview")->is_dirty());
  EXPECT_EQ(report->_json()["objects"]["outspacePane"][0]["properties"]["backgroundColor"], solid("#010203"));
  EXPECT_EQ((*report->theme()->_json())["dataColors"], Json::array({"#010203", "#111111"}));
  EXPECT_TRUE(report->list_colors({.hex_filter = "#262A76"}).empty());
}

TEST_F(ReportFormattingTest, ColourReplacementReach) {
  auto report = load();
  EXPECT_TRUE(report->replace_color("#abc", "#AABBCC").size() == 0U);  // equal once normalised
  EXPECT_TRUE(report->replace_color("#AABBCC", "#aabbcc", {.page = "Missing"}).empty());
  expect_throw_msg<core::ValueError>([&] { report->replace_color("#12345", "#000000"); },
                                     "Invalid hex color '#12345'; expected #RGB, #RRGGBB or #RRGGBBAA");
  EXPECT_TRUE(report->replace_color("#262A76", "#000000", {.scope = "theme", .page = "Missing"}).empty());
  EXPECT_TRUE(report->replace_color("#262A76", "#000000", {.scope = "page"}).empty());

  EXPECT_EQ(rows_text(report->replace_color("#262A76", "#000000", {.visual = "abcdef123456"})),
            (std::vector<std::string>{"objects | Regional Detail / abcdef123456 / dataPoint.fill | #262A76 -> #000000"}));
  EXPECT_FALSE(report->get_page("Regional Detail")->dirty_fields().contains("objects"));
  EXPECT_EQ(rows_text(report->replace_color("#262A76", "#000000", {.page = "f6e5d4c3b2"})),
            (std::vector<std::string>{"page | Regional Detail / background.color | #262a76 -> #000000"}));
  EXPECT_EQ(rows_text(report->replace_color("#262A76", "#000000", {.scope = "report"})),
            (std::vector<std::string>{"report | report / outspacePane.backgroundColor | #262A76 -> #000000"}));
  EXPECT_FALSE(report->theme()->is_dirty());

  // A theme colour name and an eight-digit form match no hex literal.
  EXPECT_TRUE(report->replace_color("good", "#000000").empty());
  EXPECT_TRUE(report->replace_color("#AABBCCFF", "#000000").empty());
  EXPECT_EQ(report->replace_color("#aabbcc", "#000000", {.visual = "v1"}).size(), 1U);
}

TEST_F(ReportFormattingTest, FontListingAndReplacement) {
  auto report = load();
  std::vector<std::string> listed;
  for (const auto& font : report->list_fonts()) listed.push_back(font.scope + ":" + font.kind + ":" + font.value);
  EXPECT_EQ(listed, (std::vector<std::string>{"theme:family:Candara", "theme:size:12",
                                              "theme:family:Candara", "report:family:Segoe UI",
                                              "objects:family:candara", "objects:size:12", "objects:weight:bold"}));
  EXPECT_EQ(report->list_fonts({.include_theme = false}).size(), 4U);
  EXPECT_TRUE(report->list_fonts({.scope = "theme", .page = "Missing"}).empty());
  EXPECT_THROW(report->list_fonts({.scope = "page", .visual = "nope"}), VisualNotFoundError);
  EXPECT_TRUE(report->replace_font("Candara", "CANDARA", {.page = "Missing"}).empty());
  EXPECT_EQ(report->replace_font("candara", "Georgia", {.scope = "visual", .dry_run = true}),
            report->replace_font("candara", "Georgia", {.scope = "container", .dry_run = true}));
  EXPECT_EQ(report->replace_font("candara", "Georgia", {.scope = "visual", .dry_run = true}).size(), 1U);

  auto second = load();
  const auto dry = second->replace_font("CANDARA", "Bob's Font", {.dry_run = true});
  EXPECT_FALSE(anything_dirty(*second));
  EXPECT_EQ(rows_text(dry),
            (std::vector<std::string>{
                "objects | Regional Detail / abcdef123456 / labels.fontFamily | candara -> Bob's Font",
                "theme | theme textClasses.title.fontFace | Candara -> Bob's Font",
                "theme | theme visualStyles.*.*.labels[0].fontFamily | Candara -> Bob's Font"}));
  EXPECT_EQ(second->replace_font("CANDARA", "Bob's Font"), dry);
  EXPECT_EQ(second->get_page("Regional Detail")->visuals().front()->_data()["visual"]["objects"]["labels"][0]
                ["properties"]["fontFamily"],
            lit("'Bob''s Font'"));
  EXPECT_EQ(second->theme()->dirty_fields(), (std::set<std::string>{"textClasses", "visualStyles"}));
  EXPECT_EQ((*second->theme()->_json())["visualStyles"]["*"]["*"]["labels"][0]["fontFamily"], "Bob's Font");
}

TEST_F(ReportFormattingTest, ClearingOverrides) {
  auto report = load();
  expect_throw_msg<core::ValueError>([&] { report->clear_overrides({"size", "colour", "Bold"}, {.page = "Missing"}); },
                                     "Unknown clear categories: ['colour', 'Bold']. Valid: ['family', 'size', "
                                     "'weight', 'style', 'display-units', 'decimals', 'format']");
  EXPECT_THROW(report->clear_overrides({}, {.page = "Missing"}), PageNotFoundError);
  EXPECT_TRUE(report->clear_overrides({}).empty());

  const auto dry = report->clear_overrides({"size", "family"}, {.page = "Regional Detail", .dry_run = true});
  EXPECT_FALSE(anything_dirty(*report));
  const auto done = report->clear_overrides({"size", "family"}, {.page = "Regional Detail"});
  EXPECT_EQ(done, dry);
  ASSERT_EQ(done.size(), 2U);
  EXPECT_EQ(done[0], (Json{{"location", "labels.fontFamily"}, {"from", "candara"}, {"to", "default"},
                           {"scope", "objects"}, {"page_name", "Regional Detail"}, {"visual_name", "abcdef123456"}}));
  EXPECT_EQ(done[1]["from"], "12");
  EXPECT_EQ(report->_json()["objects"]["outspacePane"][0]["properties"]["fontFamily"], lit("'Segoe UI'"));
  EXPECT_FALSE(report->dirty_fields().contains("objects"));
  auto map = report->get_page("Regional Detail")->visuals().front();
  EXPECT_EQ(map->_data()["visual"]["objects"]["labels"][0]["properties"], (Json{{"bold", lit("true")}}));
  EXPECT_EQ(map->dirty_fields(), (std::set<std::string>{"objects"}));

  const auto everywhere = report->clear_overrides({"family", "weight"});
  ASSERT_EQ(everywhere.size(), 2U);
  EXPECT_EQ(everywhere[0]["scope"], "report");
  EXPECT_EQ(everywhere[0]["page_name"], nullptr);
  EXPECT_EQ((*report->theme()->_json())["textClasses"]["title"]["fontFace"], "Candara");
}

TEST_F(ReportFormattingTest, DaxColoursOfTheExtensionMeasures) {
  auto report = load();
  EXPECT_TRUE(report->list_dax_colors().empty());
  write_json(definition() / "reportExtensions.json",
             Json{{"name", "extension"},
                  {"entities", Json::array({Json{{"name", "Sales"},
                                                 {"measures", Json::array({Json{{"name", "Colour"},
                                                                                {"expression", "IF([x] > 0, \"#00FF00\", \"bad\")"}},
                                                                           Json{{"name", "Plain"}, {"expression", "1"}}})}}})}});
  const auto refs = report->list_dax_colors();
  ASSERT_EQ(refs.size(), 2U);
  EXPECT_EQ(refs[0].measure_table, "Sales");
  EXPECT_EQ(refs[0].hex, "#00FF00");
  EXPECT_EQ(refs[1].named, "bad");
  EXPECT_TRUE(refs[1].is_extension);
}

}  // namespace
}  // namespace ravok_object_model
