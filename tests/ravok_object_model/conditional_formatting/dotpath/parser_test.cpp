#include "ravok_object_model/conditional_formatting/dotpath/parser.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::conditional_formatting::dotpath::CfPathSpec;
using ravok_object_model::conditional_formatting::dotpath::parse_cf_tail;

struct TailCase {
  std::string path;
  std::string prefix;
  bool has_spec;
  std::optional<std::string> kind;
  std::vector<std::string> leaf;
  std::string raw_tail;
};

TEST(ParseCfTail, SplitsPathsAtTheFirstWholeCfSegment) {
  const std::vector<TailCase> cases = {
      {"dataPoint.fill", "dataPoint.fill", false, std::nullopt, {}, ""},
      {"dataPoint.fill.cf", "dataPoint.fill", true, std::nullopt, {}, ".cf"},
      {"dataPoint.fill.cf.", "dataPoint.fill", true, std::nullopt, {}, ".cf."},
      {"dataPoint.fill.cf.gradient", "dataPoint.fill", true, "gradient", {}, ".cf.gradient"},
      {"dataPoint.fill.cf.gradient.min.color", "dataPoint.fill", true, "gradient", {"min", "color"},
       ".cf.gradient.min.color"},
      {"x.fill.cf.rules.case[1].color", "x.fill", true, "rules", {"case[1]", "color"}, ".cf.rules.case[1].color"},
      {"x.cfMode", "x.cfMode", false, std::nullopt, {}, ""},
      {"x.cfMode.cf.rules", "x.cfMode", true, "rules", {}, ".cf.rules"},
      {".cf", "", true, std::nullopt, {}, ".cf"},
      {"cf.gradient", "cf.gradient", false, std::nullopt, {}, ""},
      {"a.cf.gradient.cf", "a", true, "gradient", {"cf"}, ".cf.gradient.cf"},
      {"a.cf.measure..x.", "a", true, "measure", {"", "x", ""}, ".cf.measure..x."},
  };
  for (const auto& c : cases) {
    auto [prefix, spec] = parse_cf_tail(c.path);
    EXPECT_EQ(prefix, c.prefix) << c.path;
    ASSERT_EQ(spec.has_value(), c.has_spec) << c.path;
    if (!spec) continue;
    EXPECT_EQ(spec->kind, c.kind) << c.path;
    EXPECT_EQ(spec->leaf, c.leaf) << c.path;
    EXPECT_EQ(spec->raw_tail, c.raw_tail) << c.path;
    EXPECT_EQ(spec->is_terminal(), !c.kind.has_value()) << c.path;
    EXPECT_EQ(spec->is_kind_only(), c.kind.has_value() && c.leaf.empty()) << c.path;
  }
}

TEST(ParseCfTail, RefusesAnUnknownKindNamingTheSortedKinds) {
  ravok_test::expect_throw_msg<ravok_object_model::core::ValueError>(
      [] { parse_cf_tail("dataPoint.fill.cf.colour"); },
      "Unknown CF kind 'colour' in path tail '.cf.colour'. Expected one of: ['dataBars', 'gradient', 'icons', "
      "'measure', 'rules']");
}

TEST(CfPathSpec, CaseIndexTakesTheFirstWellFormedCaseSegment) {
  const std::vector<std::pair<std::vector<std::string>, std::optional<long long>>> cases = {
      {{"case[1]", "color"}, 1},   {{"min", "case[2]"}, 2},   {{"case[1]", "case[2]"}, 1},
      {{"case[01]"}, 1},           {{"else", "color"}, {}},   {{"case[-1]", "case[x]", "case[]"}, {}},
      {{"Case[1]", "case[1]x"}, {}}, {{"case[000000000000000000000000007]"}, 7},
  };
  for (const auto& [leaf, expected] : cases) {
    CfPathSpec spec{"rules", leaf, ".cf.rules"};
    EXPECT_EQ(spec.case_index(), expected);
  }
}

TEST(CfPathSpec, ToJsonListsKindLeafAndTail) {
  auto spec = parse_cf_tail("a.b.cf.gradient.min.color").second.value();
  EXPECT_EQ(spec.to_json().dump(), R"({"kind":"gradient","leaf":["min","color"],"raw_tail":".cf.gradient.min.color"})");
  auto bare = parse_cf_tail("a.b.cf").second.value();
  EXPECT_EQ(bare.to_json().dump(), R"({"kind":null,"leaf":[],"raw_tail":".cf"})");
}

}  // namespace
