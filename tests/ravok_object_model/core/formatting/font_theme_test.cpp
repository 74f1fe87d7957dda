#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/font.hpp"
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
  friend bool operator==(const Leaf&, const Leaf&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Leaf& l) {
    return os << l.path << " " << l.kind << " " << l.value;
  }
};

std::vector<Leaf> leaves(const std::vector<FontLocation>& locations) {
  std::vector<Leaf> out;
  for (const auto& l : locations) {
    EXPECT_EQ(l.scope, "theme");
    EXPECT_EQ(l.object_name, l.property_path);
    EXPECT_EQ(l.property_name, "-");
    EXPECT_EQ(l.entry_index, 0);
    EXPECT_FALSE(l.page_name || l.visual_name || l.visual_type);
    out.push_back({l.property_path, l.value, l.kind});
  }
  return out;
}

}  // namespace

TEST(ThemeFonts, ListsEveryLeafInWalkOrder) {
  std::vector<Leaf> expected{
      {"textClasses.callout.fontSize", "45", "size"},
      {"textClasses.callout.fontFace", "DIN", "family"},
      {"textClasses.title.fontSize", "14.0", "size"},
      {"textClasses.title.fontFace", "Segoe UI Semibold", "family"},
      {"textClasses.header.fontSize", "12", "size"},
      {"textClasses.header.fontFace", "Segoe UI", "family"},
      {"textClasses.label.fontSize", "10.5", "size"},
      {"textClasses.label.fontFace", "segoe ui", "family"},
      {"visualStyles.*.*.title[0].fontFamily", "Segoe UI", "family"},
      {"visualStyles.*.*.title[0].fontSize", "12.0", "size"},
      {"visualStyles.*.*.title[0].bold", "bold", "weight"},
      {"visualStyles.*.*.labels[0].labelFontFamily", "DIN", "family"},
      {"visualStyles.*.*.labels[0].fontWeight", "600", "weight"},
      {"visualStyles.*.*.labels[0].underline", "underline", "style"},
      {"visualStyles.tableEx.*.columnHeaders[0].fontFamily", "Segoe UI Semibold", "family"},
  };
  EXPECT_EQ(leaves(core::extract_theme_fonts(fixture("theme.json"))), expected);
}

TEST(ThemeFonts, WalkPassesStoredValuesAndSkipsNames) {
  Json theme = {{"name", {{"fontFace", "X"}}},
                {"a", {{"$schema", {{"fontFace", "Y"}}}, {"fontFace", "A, B"}, {"fontSize", 12.0}}},
                {"b", {{"fontFace", 5}, {"fontSize", "12"}, {"textSize", true}, {"italic", {{"fontFace", "Inner"}}}}},
                {"c", {{"fontWeight", {{"fontFace", "Never"}}}}}};
  std::vector<std::pair<std::string, Json>> seen;
  core::walk_theme_fonts(theme, [&](const std::string& path, const Json& value, const core::FontSetter&,
                                    const std::string& kind) { seen.push_back({path + ":" + kind, value}); });
  std::vector<std::pair<std::string, Json>> expected{
      {"a.fontFace:family", "A, B"}, {"a.fontSize:size", 12.0}, {"b.italic.fontFace:family", "Inner"}};
  EXPECT_EQ(seen, expected);
}

TEST(ThemeFonts, ArrayRootAndNonObjects) {
  Json array_root = Json::array({{{"fontFace", "A"}}});
  std::vector<std::string> paths;
  core::walk_theme_fonts(array_root, [&](const std::string& path, const Json&, const core::FontSetter&,
                                         const std::string&) { paths.push_back(path); });
  EXPECT_EQ(paths, std::vector<std::string>{"[0].fontFace"});
  for (Json value : {Json(nullptr), Json("x"), array_root}) {
    Json before = value;
    EXPECT_TRUE(core::extract_theme_fonts(value).empty());
    EXPECT_TRUE(core::replace_font_family_in_theme(value, "A", "B").empty());
    EXPECT_EQ(value, before);
  }
}

TEST(ThemeFonts, SetterReplacesOnlyItsMember) {
  Json theme = {{"textClasses", {{"title", {{"fontSize", 14}, {"fontFace", "A"}}}}}};
  core::walk_theme_fonts(theme, [&](const std::string&, const Json&, const core::FontSetter& setter,
                                    const std::string& kind) {
    if (kind == "size") setter(Json(16));
  });
  EXPECT_EQ(theme.dump(), R"({"textClasses":{"title":{"fontSize":16,"fontFace":"A"}}})");
}

TEST(ThemeFonts, SetterStaysUsableAfterTheDocumentGrows) {
  Json theme = {{"textClasses", {{"title", {{"fontFace", "A"}}}}}};
  core::FontSetter kept;
  core::walk_theme_fonts(theme, [&](const std::string&, const Json&, const core::FontSetter& setter,
                                    const std::string&) { kept = setter; });
  for (int i = 0; i < 100; ++i) theme["textClasses"][std::string("c").append(std::to_string(i))] = i;
  kept(Json("B"));
  EXPECT_EQ(theme["textClasses"]["title"]["fontFace"], "B");
  theme.erase("textClasses");
  EXPECT_THROW(kept(Json("C")), core::KeyError);
}

TEST(ThemeFonts, ReplaceMatchesPrimaryFamilyCaseFolded) {
  Json theme = fixture("theme.json");
  auto dry = core::replace_font_family_in_theme(theme, "segoe ui", "Aptos", {.dry_run = true});
  EXPECT_EQ(theme, fixture("theme.json"));
  auto matched = core::replace_font_family_in_theme(theme, "segoe ui", "Aptos");
  EXPECT_EQ(matched, dry);
  std::vector<Leaf> expected{
      {"textClasses.header.fontFace", "Segoe UI", "family"},
      {"textClasses.label.fontFace", "segoe ui", "family"},
      {"visualStyles.*.*.title[0].fontFamily", "Segoe UI", "family"},
  };
  EXPECT_EQ(leaves(matched), expected);
  EXPECT_EQ(theme["textClasses"]["header"]["fontFace"], "Aptos");
  EXPECT_EQ(theme["textClasses"]["label"]["fontFace"], "Aptos");
  EXPECT_EQ(theme["visualStyles"]["*"]["*"]["title"][0]["fontFamily"], "Aptos");
  EXPECT_EQ(theme["textClasses"]["title"]["fontFace"], "Segoe UI Semibold");
  // Sizes, weights, styles and names stay as they were.
  Json expected_doc = fixture("theme.json");
  expected_doc["textClasses"]["header"]["fontFace"] = "Aptos";
  expected_doc["textClasses"]["label"]["fontFace"] = "Aptos";
  expected_doc["visualStyles"]["*"]["*"]["title"][0]["fontFamily"] = "Aptos";
  EXPECT_EQ(theme, expected_doc);
}

TEST(ThemeFonts, FullCaseFolding) {
  Json theme = {{"textClasses", {{"a", {{"fontFace", "STRASSE Sans"}}}, {"b", {{"fontFace", "straße sans"}}}}}};
  auto matched = core::replace_font_family_in_theme(theme, "Strasse SANS", "X");
  EXPECT_EQ(matched.size(), 2u);
  EXPECT_EQ(matched[1].value, "straße sans");
}

TEST(ThemeFonts, OldFamilyIsTakenWhole) {
  Json theme = {{"textClasses", {{"a", {{"fontFace", "'Segoe UI', sans-serif"}}}}}};
  for (const char* old_family : {"'Segoe UI'", "Segoe UI ", "Segoe UI, sans-serif"}) {
    EXPECT_TRUE(core::replace_font_family_in_theme(theme, old_family, "X").empty()) << old_family;
  }
  auto self = core::replace_font_family_in_theme(theme, "segoe ui", "SEGOE UI");
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].value, "Segoe UI");
  EXPECT_EQ(theme["textClasses"]["a"]["fontFace"], "SEGOE UI");
}

// Real theme files, when the shared corpus is present: a dry run predicts the
// real run, and a replacement changes family leaves only.
TEST(ThemeFonts, CorpusThemesReplaceFamiliesOnly) {
  RAVOK_REQUIRE_SHARED("corpus");
  int themes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    Json theme;
    try {
      theme = Json::parse(ravok_test::read_file(entry.path()));
    } catch (const std::exception&) {
      continue;
    }
    if (!theme.is_object() || (!theme.contains("textClasses") && !theme.contains("visualStyles"))) continue;
    auto before = core::extract_theme_fonts(theme);
    auto family = std::find_if(before.begin(), before.end(), [](const FontLocation& l) { return l.kind == "family"; });
    if (family == before.end()) continue;
    ++themes;
    Json original = theme;
    auto dry = core::replace_font_family_in_theme(theme, family->value, "Ravok Test Font", {.dry_run = true});
    EXPECT_EQ(theme, original) << entry.path();
    auto real = core::replace_font_family_in_theme(theme, family->value, "Ravok Test Font");
    EXPECT_EQ(real, dry) << entry.path();
    auto after = core::extract_theme_fonts(theme);
    ASSERT_EQ(after.size(), before.size()) << entry.path();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].property_path, before[i].property_path);
      if (after[i].value != before[i].value) {
        ++changed;
        EXPECT_EQ(after[i].kind, "family");
        EXPECT_EQ(after[i].value, "Ravok Test Font");
      }
    }
    EXPECT_EQ(changed, real.size()) << entry.path();
  }
  if (themes == 0) GTEST_SKIP() << "no theme files in the corpus";
}
