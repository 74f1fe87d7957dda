#include "ravok_object_model/core/base/wildcard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ravok_object_model::core::has_wildcard;
using ravok_object_model::core::platform_filename_options;
using ravok_object_model::core::wildcard_match;
using ravok_object_model::core::WildcardOptions;

struct Case {
  std::string pattern;
  std::string text;
  bool exact;   // no folding
  bool folded;  // case folded, "/" read as "\"
};

TEST(WildcardMatch, TableOfPatterns) {
  const std::vector<Case> cases = {
      {"*", "", true, true},
      {"*.Visual", "R.Report/P.Page/v1.Visual", true, true},  // "*" crosses "/"
      {"R.Report/*", "R.Report/P.Page/v1.Visual", true, true},
      {"*.visual", "R.Report/P.Page/v1.Visual", false, true},
      {"r.report/p.page", "R.Report/P.Page", false, true},
      {"R.Report\\P.Page", "R.Report/P.Page", false, true},  // separators alike when folded
      {"?.Page", "P.Page", true, true},
      {"?.Page", "PP.Page", false, false},
      {"?", "é", true, true},  // one code point, two bytes
      {"[abc]x", "bx", true, true},
      {"[a-c]x", "dx", false, false},
      {"[!a-c]x", "dx", true, true},
      {"[!a-c]x", "ax", false, false},
      {"[]]", "]", true, true},    // "]" first is a member
      {"[!]]", "a", true, true},
      {"[a-]", "-", true, true},   // trailing "-" is a member
      {"[z-a]", "m", false, false},  // reversed range holds nothing
      {"[!z-a]", "m", true, true},
      {"[abc", "[abc", true, true},  // unclosed "[" is itself
      {"a[bc", "abc", false, false},
      {"\\*", "\\x", true, true},  // no escape character
      {"a*b*c", "axxbyyc", true, true},
      {"a*b*c", "axxbyy", false, false},
      {"**x", "abx", true, true},
      {"[É]", "é", false, true},  // full Unicode lower-casing of the set
      {"S*.Page", "sales.page", false, true},
  };
  const WildcardOptions folded{.fold_case = true, .slash_as_backslash = true};
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.exact) << c.pattern << " vs " << c.text;
    EXPECT_EQ(wildcard_match(c.pattern, c.text, folded), c.folded) << c.pattern << " vs " << c.text << " folded";
  }
}

TEST(WildcardMatch, BacktrackingOverManyStarsStaysCorrect) {
  std::string text(200, 'a');
  EXPECT_FALSE(wildcard_match("*a*a*a*a*a*b", text));
  EXPECT_TRUE(wildcard_match("*a*a*a*a*a*", text));
}

TEST(WildcardMatch, HasWildcardAndPlatformOptions) {
  EXPECT_TRUE(has_wildcard("a*"));
  EXPECT_TRUE(has_wildcard("a?"));
  EXPECT_TRUE(has_wildcard("a[b"));
  EXPECT_FALSE(has_wildcard("a]b!"));
  EXPECT_FALSE(wildcard_match("*.report", "Sales.Report", platform_filename_options(false)));
  EXPECT_TRUE(wildcard_match("*.report", "Sales.Report", platform_filename_options(true)));
}

}  // namespace
