#include <gtest/gtest.h>

#include "ravok_object_model/core/formatting/font.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using core::FontLocation;
using ravok_object_model::Json;

namespace {

Json fixture(const char* name) {
  return Json::parse(ravok_test::read_file(ravok_test::source_dir() / "tests/fixtures/fonts" / name));
}

struct Leaf {
  std::string path, value, kind;
  std::int64_t index = 0;
  friend bool operator==(const Leaf&, const Leaf&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Leaf& l) {
    return os << l.path << " " << l.kind << " " << l.value << " #" << l.index;
  }
};

std::vector<Leaf> leaves(const std::vector<FontLocation>& locations) {
  std::vector<Leaf> out;
  for (const auto& l : locations) out.push_back({l.property_path, l.value, l.kind, l.entry_index});
  return out;
}

Json lit(Json v) { return Json{{"expr", {{"Literal", {{"Value", std::move(v)}}}}}}; }

}  // namespace

TEST(ObjectFonts, ListsVisualObjects) {
  Json visual = fixture("visual.json");
  auto objects = core::extract_fonts_from_objects(visual["visual"]["objects"], "objects", "Page1", "V1", "chart");
  std::vector<Leaf> expected{
      {"legend.fontFamily", "Segoe UI", "family", 0},
      {"legend.fontSize", "9", "size", 0},
      {"categoryAxis.labelFontFamily", "Candara", "family", 0},
      {"categoryAxis.titleBold", "bold", "weight", 0},
  };
  EXPECT_EQ(leaves(objects), expected);
  const FontLocation& first = objects.front();
  EXPECT_EQ(first.scope, "objects");
  EXPECT_EQ(first.object_name, "legend");
  EXPECT_EQ(first.property_name, "fontFamily");
  EXPECT_EQ(first.page_name, "Page1");
  EXPECT_EQ(first.visual_name, "V1");
  EXPECT_EQ(first.visual_type, "chart");

  auto container = core::extract_fonts_from_objects(visual["visual"]["visualContainerObjects"], "vcObjects",
                                                    std::nullopt, std::nullopt, std::nullopt);
  std::vector<Leaf> expected_vc{
      {"title.fontFamily", "segoe ui", "family", 0},
      {"title.fontSize", "14", "size", 0},
      {"title.bold", "bold", "weight", 0},
  };
  EXPECT_EQ(leaves(container), expected_vc);
  EXPECT_FALSE(container.front().page_name);
}

TEST(ObjectFonts, ListsTextBoxRuns) {
  Json textbox = fixture("textbox.json");
  auto fonts = core::extract_fonts_from_objects(textbox["visual"]["objects"], "objects", {}, {}, {});
  std::vector<Leaf> expected{
      {"general.paragraphs[0].textRuns[0].textStyle.fontFamily", "Segoe UI", "family", 0},
      {"general.paragraphs[0].textRuns[0].textStyle.fontSize", "28", "size", 0},
      {"general.paragraphs[0].textRuns[0].textStyle.fontWeight", "bold", "weight", 0},
      {"general.paragraphs[1].textRuns[0].textStyle.fontFamily", "Segoe UI", "family", 0},
      {"general.paragraphs[1].textRuns[0].textStyle.fontSize", "12", "size", 0},
      {"general.paragraphs[1].textRuns[1].textStyle.fontFamily", "Georgia", "family", 0},
      {"general.paragraphs[1].textRuns[1].textStyle.fontSize", "10", "size", 0},
      {"general.paragraphs[1].textRuns[1].textStyle.italic", "italic", "style", 0},
  };
  EXPECT_EQ(leaves(fonts), expected);
  EXPECT_EQ(fonts[6].property_name, "fontSize");
}

TEST(ObjectFonts, LeafFormsAndParents) {
  Json objects = Json::parse(R"({
    "title": [{"properties": {"fontFamily": {"expr": {"Literal": {"Value": "'A'"}}}, "fontSize": 12,
                              "italic": {"expr": {"Literal": {"Value": true}}}}}],
    "x": [{"properties": {"runs": [{"fontFamily": "B", "fontSize": "9pt"}]}}]})");
  std::vector<std::string> forms;
  core::_walk_object_fonts(objects, [&](const core::FontLeaf& leaf) {
    forms.push_back(leaf.kind + ":" + leaf.form);
    EXPECT_EQ(core::find(*leaf.parent, leaf.key), core::resolve_pointer(objects, leaf.parent_pointer / leaf.key));
  });
  EXPECT_EQ(forms, (std::vector<std::string>{"family:literal", "size:numeric", "style:flag", "family:plain",
                                             "size:plain"}));
}

TEST(ObjectFonts, SkipsWhatIsNotAFormattingEntry) {
  for (Json objects : {Json(nullptr), Json("x"), Json::array({Json::object()}), Json{{"title", Json::object()}}}) {
    EXPECT_TRUE(core::extract_fonts_from_objects(objects, "s", {}, {}, {}).empty());
    Json before = objects;
    EXPECT_TRUE(core::replace_font_family_in_objects(objects, "A", "B", {.scope = "s"}).empty());
    EXPECT_EQ(objects, before);
  }
  Json objects = Json::parse(R"({"title": [5, {"properties": {"fontFamily": "A"}},
    {"properties": [{"fontFamily": "A"}]}, {"selector": {"fontFamily": "A"}}]})");
  auto fonts = core::extract_fonts_from_objects(objects, "s", {}, {}, {});
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].entry_index, 1);
}

TEST(ObjectFonts, FontKeysAreNeverLookedInto) {
  Json objects = Json::parse(R"({"t": [{"properties": {
    "fontFamily": {"expr": {"Measure": {"fontFamily": "Inner"}}},
    "italic": {"fontFamily": "Inner2"},
    "bold": false,
    "underline": {"expr": {"Literal": {"Value": "'true'"}}}}}]})");
  auto fonts = core::extract_fonts_from_objects(objects, "s", {}, {}, {});
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].property_name, "underline");
  EXPECT_EQ(fonts[0].kind, "style");
  EXPECT_EQ(fonts[0].value, "underline");
}

TEST(ObjectFonts, ReplaceInLiteralAndPlainForms) {
  Json visual = fixture("visual.json");
  Json& objects = visual["visual"]["objects"];
  Json legend_selector_before = visual["visual"]["objects"]["categoryAxis"][1]["selector"];
  auto matched = core::replace_font_family_in_objects(objects, "SEGOE UI", "O'Brien Sans",
                                                      {.scope = "objects", .page_name = "P", .visual_name = "V"});
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0].value, "Segoe UI");
  EXPECT_EQ(matched[0].page_name, "P");
  EXPECT_FALSE(matched[0].visual_type);
  EXPECT_EQ(objects["legend"][0]["properties"]["fontFamily"].dump(),
            R"({"expr":{"Literal":{"Value":"'O''Brien Sans'"}}})");
  EXPECT_EQ(objects["categoryAxis"][1]["selector"], legend_selector_before);
  // Sizes and flags are untouched; the new family reads back.
  EXPECT_EQ(objects["legend"][0]["properties"]["fontSize"], lit("9D"));
  auto listed = core::extract_fonts_from_objects(objects, "objects", {}, {}, {});
  EXPECT_EQ(listed[0].value, "O'Brien Sans");

  Json textbox = fixture("textbox.json");
  Json& general = textbox["visual"]["objects"];
  auto runs = core::replace_font_family_in_objects(general, "segoe ui", "Aptos", {.scope = "objects"});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].property_path, "general.paragraphs[1].textRuns[0].textStyle.fontFamily");
  EXPECT_EQ(general.at(core::JsonPointer("/general/0/properties/paragraphs/1/textRuns/0/textStyle/fontFamily")),
            "Aptos");
  EXPECT_EQ(general.at(core::JsonPointer("/general/0/properties/paragraphs/1/textRuns/1/textStyle/fontFamily")),
            "Georgia, serif");
}

TEST(ObjectFonts, DryRunAndNoMatchWriteNothing) {
  Json objects = fixture("textbox.json")["visual"]["objects"];
  Json before = objects;
  auto dry = core::replace_font_family_in_objects(objects, "Segoe UI", "X", {.scope = "s", .dry_run = true});
  EXPECT_EQ(objects, before);
  EXPECT_EQ(dry.size(), 2u);
  EXPECT_TRUE(core::replace_font_family_in_objects(objects, "'Segoe UI'", "X", {.scope = "s"}).empty());
  EXPECT_TRUE(core::replace_font_family_in_objects(objects, "Segoe UI, helvetica", "X", {.scope = "s"}).empty());
  EXPECT_EQ(objects, before);
  auto real = core::replace_font_family_in_objects(objects, "Segoe UI", "X", {.scope = "s"});
  EXPECT_EQ(real, dry);
}

TEST(ObjectFonts, ReplacingAFamilyByItselfRewritesIt) {
  Json objects = Json::parse(R"({"title": [{"properties": {
    "fontFamily": {"expr": {"Literal": {"Value": "'''Segoe UI'', helvetica'"}}}}}]})");
  auto matched = core::replace_font_family_in_objects(objects, "Segoe UI", "segoe ui", {.scope = "s"});
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(objects["title"][0]["properties"]["fontFamily"], lit("'segoe ui'"));
}

TEST(ObjectFonts, CorpusVisualsReplaceFamiliesOnly) {
  RAVOK_REQUIRE_SHARED("corpus");
  int visuals = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
    if (!entry.is_regular_file() || entry.path().filename() != "visual.json") continue;
    Json doc;
    try {
      doc = Json::parse(ravok_test::read_file(entry.path()));
    } catch (const std::exception&) {
      continue;
    }
    for (const char* store : {"objects", "visualContainerObjects"}) {
      Json* objects = const_cast<Json*>(core::find_path(doc, {"visual", store}));
      if (!objects) continue;
      auto before = core::extract_fonts_from_objects(*objects, store, {}, {}, {});
      auto family =
          std::find_if(before.begin(), before.end(), [](const FontLocation& l) { return l.kind == "family"; });
      if (family == before.end()) continue;
      ++visuals;
      Json original = *objects;
      auto dry = core::replace_font_family_in_objects(*objects, family->value, "Ravok Test Font",
                                                      {.scope = store, .dry_run = true});
      EXPECT_EQ(*objects, original);
      auto real = core::replace_font_family_in_objects(*objects, family->value, "Ravok Test Font", {.scope = store});
      EXPECT_EQ(real, dry);
      auto after = core::extract_fonts_from_objects(*objects, store, {}, {}, {});
      ASSERT_EQ(after.size(), before.size()) << entry.path();
      for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].property_path, before[i].property_path);
        if (after[i].value != before[i].value) {
          EXPECT_EQ(after[i].value, "Ravok Test Font") << entry.path();
        }
      }
    }
  }
  if (visuals == 0) GTEST_SKIP() << "no visual fonts in the corpus";
}
