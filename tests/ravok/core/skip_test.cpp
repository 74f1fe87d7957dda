#include "ravok/core/skip.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok::core {
namespace {

namespace rom = ravok_object_model::core;
using Set = std::set<std::string>;
using Values = std::vector<std::string>;

class SkipTest : public ::testing::Test {
protected:
  void SetUp() override { reset_skips(); }
  void TearDown() override { reset_skips(); }
};

const std::string kValid = "Valid: enums, fields, qa, schema, schema-version, structure";

TEST_F(SkipTest, EveryAliasAndCanonicalName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"structure", "structure"},
      {"schema", "schema"},
      {"schema-version", "schema-version"},
      {"schema-versions", "schema-version"},
      {"schemaversion", "schema-version"},
      {"Schema-Versions", "schema-version"},
      {"fields", "fields"},
      {"field", "fields"},
      {" Field ", "fields"},
      {"enums", "enums"},
      {"semantic", "enums"},
      {"catalog", "enums"},
      {"CATALOG", "enums"},
      {"qa", "qa"},
  };
  for (const auto& [input, canonical] : cases) {
    EXPECT_EQ(canonical_category(input), canonical) << input;
    EXPECT_EQ(parse_skip_values(Values{input}), Set{canonical}) << input;
  }
  EXPECT_EQ(canonical_category(" Other "), "other");
}

TEST_F(SkipTest, ParsingSplitsTrimsAndCollapses) {
  EXPECT_EQ(parse_skip_values(Values{"fields,qa", "SCHEMA"}), (Set{"fields", "qa", "schema"}));
  EXPECT_EQ(parse_skip_values(Values{" Field , semantic"}), (Set{"fields", "enums"}));
  EXPECT_EQ(parse_skip_values(Values{"fields,,"}), Set{"fields"});
  EXPECT_EQ(parse_skip_values(Values{""}), Set{});
  EXPECT_EQ(parse_skip_values(Values{"field", "fields"}), Set{"fields"});
  EXPECT_EQ(parse_skip_values(std::nullopt), Set{});
  EXPECT_EQ(parse_skip_values(Values{}), Set{});
}

TEST_F(SkipTest, UnknownCategoriesNameThePieceAsTyped) {
  const std::vector<std::pair<Values, std::string>> cases = {
      {{"all"}, "Unknown --skip category 'all'. " + kValid},
      {{"Catalogs "}, "Unknown --skip category 'Catalogs'. " + kValid},
      {{"qa, Bogus ,alsobad"}, "Unknown --skip category 'Bogus'. " + kValid},
      {{"fields", "nope"}, "Unknown --skip category 'nope'. " + kValid},
  };
  for (const auto& [values, message] : cases) {
    try {
      parse_skip_values(values);
      ADD_FAILURE() << "accepted " << values.front();
    } catch (const rom::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST_F(SkipTest, ShouldSkipCanonicalisesTheQuestion) {
  set_skips({"enums"});
  EXPECT_TRUE(should_skip("enums"));
  EXPECT_TRUE(should_skip("semantic"));
  EXPECT_TRUE(should_skip(" Catalog"));
  EXPECT_FALSE(should_skip("fields"));
  EXPECT_FALSE(should_skip("unknown"));
}

TEST_F(SkipTest, RawdogUmbrellaSkipsEverything) {
  EXPECT_FALSE(is_rawdog());
  set_rawdog(true);
  EXPECT_TRUE(is_rawdog());
  for (std::string name : {"structure", "qa", "not-a-category", ""}) EXPECT_TRUE(should_skip(name)) << name;
}

TEST_F(SkipTest, ResetReturnsToTheStartState) {
  set_skips({"qa", "fields"});
  set_rawdog(true);
  reset_skips();
  EXPECT_FALSE(is_rawdog());
  for (std::string_view name : VALID_SKIP_CATEGORIES) EXPECT_FALSE(should_skip(name));
}

TEST_F(SkipTest, SetSkipsStoresACopyWithoutChecking) {
  Set names{"made-up"};
  set_skips(names);
  names.clear();
  EXPECT_TRUE(should_skip("made-up"));
}

}  // namespace
}  // namespace ravok::core
