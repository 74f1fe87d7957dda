#include "ravok_object_model/bpa/safe_regex.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bpa_test_helpers.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace bpa = ravok_object_model::bpa;
namespace core = ravok_object_model::core;
using bpa_test::expect_throw_msg;

namespace {

constexpr const char* kLookaround = "Unsafe regex: lookarounds are not supported";
constexpr const char* kBackref = "Unsafe regex: backreferences are not supported";
constexpr const char* kNested = "Unsafe regex: nested quantifiers are not supported";

class SafeRegexTest : public testing::Test {
protected:
  void SetUp() override { bpa::detail::reset_regex_memo(); }
  void TearDown() override { bpa::detail::reset_regex_memo(); }
};

struct RefusedCase {
  std::string pattern;
  std::string message;
};

class RefusedPatterns : public SafeRegexTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPatterns, AreRefusedAndNotRemembered) {
  expect_throw_msg<core::ValueError>([&] { bpa::_compile_safe_regex(GetParam().pattern); },
                                     GetParam().message);
  EXPECT_FALSE(bpa::detail::regex_memo_holds(GetParam().pattern));
  // Failures are not memoised: the same text fails the same way again.
  expect_throw_msg<core::ValueError>([&] { bpa::_compile_safe_regex(GetParam().pattern); },
                                     GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPatterns,
    testing::Values(
        RefusedCase{"(?=a)b", kLookaround}, RefusedCase{"a(?<!b)", kLookaround},
        RefusedCase{R"(\(?=x)", kLookaround}, RefusedCase{"[(?=]", kLookaround},
        RefusedCase{"(?!a)", kLookaround}, RefusedCase{"(?<=a)b", kLookaround},
        RefusedCase{R"((?=a)(b)\1)", kLookaround},
        RefusedCase{R"((a)\1)", kBackref}, RefusedCase{R"([\1])", kBackref},
        RefusedCase{"(?P<x>a)(?P=x)", kBackref}, RefusedCase{R"((a+)+\1)", kBackref},
        RefusedCase{"(a+)+", kNested}, RefusedCase{"(a*)*", kNested},
        RefusedCase{R"((\d{2})+)", kNested}, RefusedCase{"(?:a+)+", kNested},
        RefusedCase{"(?-i:a+)+", kNested}, RefusedCase{"(?P<n>a*){2}", kNested},
        RefusedCase{"((a)+)+", kNested}, RefusedCase{"(?#c)+", kNested},
        RefusedCase{"(a+)?", kNested}, RefusedCase{"(a|b)*", kNested},
        RefusedCase{R"((a\|b)+)", kNested}, RefusedCase{"([+])+", kNested},
        RefusedCase{"(a+){x}", kNested},
        RefusedCase{"[", "Invalid regex: missing ]: ["},
        RefusedCase{"(a", "Invalid regex: missing ): (a"}));

class AcceptedPatterns : public SafeRegexTest, public testing::WithParamInterface<std::string> {};

TEST_P(AcceptedPatterns, PassTheChecks) {
  EXPECT_NO_THROW(bpa::_validate_regex_pattern(GetParam())) << GetParam();
  EXPECT_FALSE(bpa::_has_nested_quantifier(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedPatterns,
    testing::Values("^card", R"(\\1)", R"((a)\\\1)", "(ab)+", "(?:ab)*", "(?i:ab)+",
                    "(?P<n>ab){2,3}", R"((\+)+)", "(a+)", "((a)+)", R"(\(a+\)+)", R"((x\\+)+)",
                    "(a+){", R"(\w+\w+\w+x)", "[", "(a", "a)+", "(?\u00e9:ab)+", "(?P=)",
                    "(?P=)x)", "(?P=x", "}(a+){"));

TEST_F(SafeRegexTest, TheEngineErrorIsTheCause) {
  try {
    bpa::_compile_safe_regex("(a");
    FAIL() << "no failure";
  } catch (const core::ValueError& error) {
    ASSERT_TRUE(error.cause());
    EXPECT_EQ(core::exception_text(error.cause()), "missing ): (a");
  }
}

TEST_F(SafeRegexTest, SearchesAnywhereAndCaseSensitively) {
  auto pattern = bpa::_compile_safe_regex("Page");
  EXPECT_TRUE(bpa::regex_search(*pattern, "My Page 1"));
  EXPECT_FALSE(bpa::regex_search(*pattern, "my page 1"));
  auto anchored = bpa::_compile_safe_regex(R"(^Page \d+$)");
  EXPECT_TRUE(bpa::regex_search(*anchored, "Page 12"));
  EXPECT_FALSE(bpa::regex_search(*anchored, "Page 12a"));
  EXPECT_FALSE(bpa::regex_search(*anchored, "Page 12\nPage 13"));
  auto named = bpa::_compile_safe_regex("(?P<n>ab){2}(?i:c)");
  EXPECT_TRUE(bpa::regex_search(*named, "xababC"));
}

TEST_F(SafeRegexTest, MemoReturnsTheSamePatternAndEvictsTheLeastRecentlyUsed) {
  auto first = bpa::_compile_safe_regex("^card");
  EXPECT_EQ(bpa::_compile_safe_regex("^card"), first);
  for (std::size_t i = 1; i < bpa::kRegexMemoCapacity; ++i) {
    std::string pattern = "p";
    pattern += std::to_string(i);
    bpa::_compile_safe_regex(pattern);
  }
  EXPECT_EQ(bpa::detail::regex_memo_size(), bpa::kRegexMemoCapacity);
  // Looking "^card" up makes it the most recently used, so "p1" goes first.
  EXPECT_EQ(bpa::_compile_safe_regex("^card"), first);
  bpa::_compile_safe_regex("p-new");
  EXPECT_EQ(bpa::detail::regex_memo_size(), bpa::kRegexMemoCapacity);
  EXPECT_FALSE(bpa::detail::regex_memo_holds("p1"));
  EXPECT_TRUE(bpa::detail::regex_memo_holds("^card"));
  EXPECT_TRUE(bpa::detail::regex_memo_holds("p2"));
  bpa::_compile_safe_regex("p-newer");
  EXPECT_FALSE(bpa::detail::regex_memo_holds("p2"));
  // An evicted pattern compiles anew; one still held by a caller stays usable.
  auto again = bpa::_compile_safe_regex("p1");
  EXPECT_TRUE(bpa::regex_search(*again, "xp1x"));
}

}  // namespace

namespace {

// The memo is the only state evaluations share; callers on many threads
// must each get a working pattern and leave the memo within its bound.
TEST_F(SafeRegexTest, MemoIsSafeAcrossThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 300; ++i) {
        std::string pattern = "^x";
        pattern += std::to_string((i * 7 + t) % 400);
        std::string subject = "x";
        subject += std::to_string((i * 7 + t) % 400);
        if (!bpa::regex_search(*bpa::_compile_safe_regex(pattern), subject)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(bpa::detail::regex_memo_size(), bpa::kRegexMemoCapacity);
}

}  // namespace
