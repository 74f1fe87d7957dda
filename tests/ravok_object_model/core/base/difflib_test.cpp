#include "ravok_object_model/core/base/difflib.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;
using core::MatchBlock;

namespace {

struct RatioCase {
  std::string a;
  std::string b;
  double ratio;
  std::vector<MatchBlock> blocks;
};

}  // namespace

TEST(SequenceMatcher, RatiosAndBlocks) {
  const std::vector<RatioCase> cases = {
      {"abcd", "bcde", 0.75, {{1, 0, 3}, {4, 4, 0}}},
      {"lineChart", "linechart", 0.8888888888888888, {{0, 0, 4}, {5, 5, 4}, {9, 9, 0}}},
      {"", "", 1.0, {{0, 0, 0}}},
      {"a", "", 0.0, {{1, 0, 0}}},
      {"tableEx", "tabel", 0.6666666666666666, {{0, 0, 3}, {3, 4, 1}, {7, 5, 0}}},
      {"qwertyuiop", "poiuytrewq", 0.1, {{0, 9, 1}, {10, 10, 0}}},
      {"privet", "privetik", 0.8571428571428571, {{0, 0, 6}, {6, 8, 0}}},
      // Positions count characters, not bytes.
      {"h\xC3\xA9llo", "hello", 0.8, {{0, 0, 1}, {2, 2, 3}, {5, 5, 0}}},
      {"\xF0\x9F\x98\x80" "ab", "ab\xF0\x9F\x98\x80", 0.6666666666666666, {{1, 0, 2}, {3, 3, 0}}},
  };
  for (const auto& c : cases) {
    core::SequenceMatcher m(c.a, c.b);
    EXPECT_DOUBLE_EQ(m.ratio(), c.ratio) << c.a << " / " << c.b;
    EXPECT_EQ(m.get_matching_blocks(), c.blocks) << c.a << " / " << c.b;
    EXPECT_GE(m.quick_ratio(), m.ratio());
    EXPECT_GE(m.real_quick_ratio(), m.quick_ratio());
  }
}

TEST(SequenceMatcher, LongestMatchPrefersEarliestInFirstThenSecond) {
  EXPECT_EQ(core::SequenceMatcher(" abcd", "abcd abcd").find_longest_match(), (MatchBlock{0, 4, 5}));
  EXPECT_EQ(core::SequenceMatcher("ab", "abab").find_longest_match(), (MatchBlock{0, 0, 2}));
  EXPECT_EQ(core::SequenceMatcher("xyz", "abc").find_longest_match(), (MatchBlock{0, 0, 0}));
}

TEST(SequenceMatcher, PopularCharactersOfLongSecondTextOnlyWiden) {
  const std::string b = std::string(200, 'x') + "abc" + "xx";
  // "abc" seeds the block, the popular x widens it on both sides.
  core::SequenceMatcher seeded("xabcx", b);
  EXPECT_EQ(seeded.find_longest_match(), (MatchBlock{0, 199, 5}));
  EXPECT_DOUBLE_EQ(seeded.ratio(), 0.047619047619047616);
  // Nothing seeds; the empty block at the start is widened over equal x.
  EXPECT_EQ(core::SequenceMatcher("xxxxx", b).find_longest_match(), (MatchBlock{0, 0, 5}));

  const std::string a = std::string(10, 'x') + "abc";
  std::string repeated;
  for (int i = 0; i < 60; ++i) repeated += "abcxxx";
  EXPECT_DOUBLE_EQ(core::SequenceMatcher(a, repeated).ratio(), 0.0);
  EXPECT_DOUBLE_EQ(core::SequenceMatcher(a, repeated, false).ratio(), 0.032171581769437);
}

TEST(GetCloseMatches, BestFirstThenLaterNameFirst) {
  EXPECT_EQ(core::get_close_matches("appel", {"ape", "apple", "peach", "puppy"}),
            (std::vector<std::string>{"apple", "ape"}));
  EXPECT_EQ(core::get_close_matches("wheel", {"while", "wheel", "whale", "wheat"}, 2),
            (std::vector<std::string>{"wheel", "while"}));
  EXPECT_EQ(core::get_close_matches("ab", {"ba", "ab2", "ab1"}, 3, 0.5),
            (std::vector<std::string>{"ab2", "ab1", "ba"}));
  EXPECT_TRUE(core::get_close_matches("zzz", {"abc"}).empty());
}

TEST(GetCloseMatches, RefusesBadArguments) {
  try {
    core::get_close_matches("a", {"a"}, 0);
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "n must be > 0: 0");
  }
  try {
    core::get_close_matches("a", {"a"}, 3, 1.5);
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "cutoff must be in [0.0, 1.0]: 1.5");
  }
}
