#include "ravok_object_model/core/color/dax_colors.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/models.hpp"

namespace core = ravok_object_model::core;
using core::DaxColorPair;
using core::DaxColorRef;

namespace {

struct Measure {
  std::string table;
  std::string name;
  std::string expression;
};

}  // namespace

TEST(DaxColors, LiteralsHexFirstThenNames) {
  const std::string dax = R"(IF([x] > 0, "Good", "#FF0000") & "#ff00ff80" & "bad")";
  EXPECT_EQ(core::extract_colors_from_dax(dax),
            (std::vector<DaxColorPair>{{"#FF0000", std::nullopt}, {"#ff00ff80", std::nullopt},
                                       {std::nullopt, "good"}, {std::nullopt, "bad"}}));
  for (const char* none : {R"('#FF0000')", R"("#F00")", R"("goodness")", R"(" #FF0000")", R"("#FF0000F")",
                           R"("minColor")", ""}) {
    EXPECT_TRUE(core::extract_colors_from_dax(none).empty()) << none;
  }
}

TEST(DaxColors, ReferencesWithSnippets) {
  const std::vector<Measure> measures = {
      {"Sales", "Colour", R"(IF([Total] > 0, "#FF0000", "Good"))"},
      {"Sales", "Empty", ""},
      {"Sales", "Thrice", R"(SWITCH(1, 1, "#00FF00", 2, "#00FF00", "#00FF00"))"},
  };
  const auto refs = core::extract_dax_color_refs(measures, true);
  ASSERT_EQ(refs.size(), 5u);
  EXPECT_EQ(refs[0], (DaxColorRef{"Sales", "Colour", "#FF0000", std::nullopt, true,
                                  R"(IF([Total] > 0, "#FF0000", "Good"))"}));
  EXPECT_EQ(refs[1].named, "good");
  EXPECT_EQ(refs[1].display_value(), "good");
  EXPECT_EQ(refs[0].display_value(), "#FF0000");
  EXPECT_EQ(refs[2].expression_snippet, refs[4].expression_snippet);
  EXPECT_EQ(refs[2].measure_name, "Thrice");
  EXPECT_EQ((DaxColorRef{.measure_table = "T", .measure_name = "M"}.display_value()), "");
  EXPECT_TRUE(core::extract_dax_color_refs(std::vector<Measure>{}).empty());
}

TEST(DaxColors, SnippetWindow) {
  // The colour starts 10 characters in; the text is 100 characters long.
  std::string dax = R"(aaaaaaaaa"#ABCDEF")";
  dax.append(82, 'b');
  ASSERT_EQ(dax.size(), 100u);
  auto refs = core::extract_dax_color_refs(std::vector<Measure>{{"T", "M", dax}});
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].expression_snippet, R"(aaaaaaaaa"#ABCDEF"bbbbbbbbbbbbbbbbbbbbbbbbbbbbb...)");

  // Line feeds become spaces; white space at the window's edge goes before "..." is added.
  dax = "xxxxx                              \"#ABCDEF\"\nend";
  refs = core::extract_dax_color_refs(std::vector<Measure>{{"T", "M", dax}});
  EXPECT_EQ(refs[0].expression_snippet, R"(..."#ABCDEF" end)");

  // A name whose letters occur earlier outside quotes takes that place; the
  // window counts characters, not bytes.
  dax = "bad_ÄÖÜ = 1 \"BAD\"";
  refs = core::extract_dax_color_refs(std::vector<Measure>{{"T", "M", dax}});
  EXPECT_EQ(refs[0].named, "bad");
  EXPECT_EQ(refs[0].expression_snippet, dax);
}

TEST(DaxColors, ExtensionMeasureRecords) {
  const std::vector<ravok_object_model::models::ExtensionMeasureInfo> measures = {
      {.table = "Report", .name = "Colour", .expression = R"("#118DFF")"}};
  const auto refs = core::extract_dax_color_refs(measures, true);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].measure_table, "Report");
  EXPECT_TRUE(refs[0].is_extension);
}

TEST(DaxColors, ReplaceQuotedHex) {
  const std::string dax = R"(IF(x, "#ff0000", "#FF000080") & #FF0000 & "#FF0000")";
  auto [text, count] = core::_replace_hex_in_dax(dax, "#FF0000", "#00FF00");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(text, R"(IF(x, "#00FF00", "#FF000080") & #FF0000 & "#00FF00")");
  EXPECT_EQ(core::_replace_hex_in_dax(dax, "#F00", "#000"), std::make_pair(dax, std::size_t{0}));
  EXPECT_EQ(core::_replace_hex_in_dax(R"("a.b" "a|b")", "a|b", R"(\1$)"),
            std::make_pair(std::string(R"("a.b" "\1$")"), std::size_t{1}));
}
