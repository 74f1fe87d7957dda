#include "ravok_object_model/_visual/conditional_format_entries.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace cf = ravok_object_model::_visual::conditional_formatting;
using cf::ConditionalFormatEntry;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::shared_ptr<Visual> visual_of(const std::string& type, const std::string& visual_json) {
  auto visual = Visual::create("v1", type);
  visual->_data() = Json::parse(visual_json);
  return visual;
}

const std::string kFill =
    R"({"solid":{"color":{"expr":{"FillRule":{"Input":{"Measure":{"Expression":{"SourceRef":{"Entity":"S"}},"Property":"M"}},"FillRule":{"linearGradient2":{}}}}}}})";
const std::string kMeasure = R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"S"}},"Property":"C"}}})";
const std::string kShow = R"({"expr":{"Literal":{"Value":"true"}}})";

TEST(ConditionalFormatEntries, CanonicalText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"b":[1.5,1e-05,1e16,0.1],"a":{"z":"é😀\u0001\"","y":null}})",
       R"({"a": {"y": null, "z": "\u00e9\ud83d\ude00\u0001\""}, "b": [1.5, 1e-05, 1e+16, 0.1]})"},
      {R"({"k":{"c":3,"B":2,"a":[{"y":1,"x":"\t"}]}})", R"({"k": {"B": 2, "a": [{"x": "\t", "y": 1}], "c": 3}})"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(cf::canonical_json_text(Json::parse(given)), expected);
}

TEST(ConditionalFormatEntries, ListsObjectValuedPropertiesOfConditionalEntries) {
  auto visual = visual_of("tableEx", R"({"visual":{"visualType":"tableEx",
    "objects":{"values":[
       {"selector":{"data":[{"dataViewWildcard":{"matchingOption":1}}]},"properties":{"backColor":)" + kFill +
                                         R"(,"show":)" + kShow + R"(,"n":3,"s":"x"}},
       {"properties":{"show":)" + kShow + R"(}},
       {"properties":{"fontColor":)" + kMeasure + R"(}},
       "junk"],
     "title":[{"properties":{"fontColor":)" + kMeasure + R"(}}],
     "bad":{"x":1}},
    "visualContainerObjects":{"title":[{"properties":{"fontColor":)" + kMeasure + R"(}}]}}})");
  const auto text = [](const std::string& raw) { return cf::canonical_json_text(Json::parse(raw)); };
  const std::vector<ConditionalFormatEntry> expected = {
      {"title", "fontColor", text(kMeasure)},  // unscoped measure counts only in the container store
      {"values", "backColor", text(kFill)},
      {"values", "show", text(kShow)},
  };
  const auto listed = visual->iter_conditional_formats();
  EXPECT_EQ(listed, expected);
  ASSERT_FALSE(listed.empty());
  Json copy = listed[0].value();
  copy["expr"] = 1;  // the caller's copy only
  EXPECT_EQ(visual->iter_conditional_formats()[0].value(), Json::parse(kMeasure));

  EXPECT_TRUE(visual_of("tableEx", R"({"name":"v1"})")->iter_conditional_formats().empty());
  EXPECT_THROW((void)visual_of("tableEx", R"({"visual":3})")->iter_conditional_formats(),
               ravok_object_model::core::TypeError);
}

TEST(ConditionalFormatEntries, CorpusPivotIconSet) {
  const auto shared = ravok_test::shared_dir();
  if (!shared) GTEST_SKIP() << "the shared corpus is absent";
  const auto folder = *shared / "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report/definition/pages/"
                                "ReportSection6687c48ea8a9b7740002/visuals/4ebf2d5595cb5ae43396";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "the workshop report is absent from the corpus";
  auto visual = Visual::load(folder, {.apply_theme = false});
  std::ifstream in(ravok_test::source_dir() / "tests/ravok_object_model/_visual/fixtures/entries/pivot_icon_canonical.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<ConditionalFormatEntry> expected = {{"values", "icon", text.str()}};
  EXPECT_EQ(visual->iter_conditional_formats(), expected);
}

TEST(ConditionalFormatEntries, EntryShapeAndStoreName) {
  EXPECT_EQ(cf::_entry(Json::object(), Json::object()).dump(), R"({"properties":{}})");
  EXPECT_EQ(cf::_entry(Json{{"a", 1}}, std::nullopt).dump(), R"({"properties":{"a":1}})");
  EXPECT_EQ(cf::_entry(Json{{"a", 1}}, Json{{"id", "x"}}).dump(), R"({"properties":{"a":1},"selector":{"id":"x"}})");

  auto visual = visual_of("tableEx", R"({"visual":{"visualContainerObjects":{},"objects":{}}})");
  Json& vis = visual->_data()["visual"];
  EXPECT_EQ(cf::_store_name(*visual, vis["visualContainerObjects"]), "visualContainerObjects");
  EXPECT_EQ(cf::_store_name(*visual, vis["objects"]), "objects");
  const Json same_contents = Json::object();
  EXPECT_EQ(cf::_store_name(*visual, same_contents), "objects");
}

TEST(ConditionalFormatEntries, FindsTheEntryByExactThenHighlightEquivalentSelector) {
  Json entries = Json::parse(R"([
    {"properties":{"a":1},"selector":{"metadata":"S.M","highlightMatching":1}},
    {"properties":{},"selector":{"metadata":"S.N"}},
    {"properties":{"fill":1},"selector":{"metadata":"S.N","highlightMatching":2}},
    {"properties":{"a":2}},
    {"properties":{"a":3},"selector":{}}])");
  struct Case {
    std::string label;
    std::optional<Json> selector;
    std::optional<std::string> target;
    int expected;  // index, -1 for none
  };
  const std::vector<Case> cases = {
      {"exact wins without the target", Json::parse(R"({"metadata":"S.N"})"), "fill", 1},
      {"highlight equivalent with target", Json::parse(R"({"metadata":"S.M"})"), "a", 0},
      {"highlight equivalent needs target", Json::parse(R"({"metadata":"S.M"})"), std::nullopt, -1},
      {"highlight equivalent needs the property", Json::parse(R"({"metadata":"S.M"})"), "fill", -1},
      {"other highlight value", Json::parse(R"({"metadata":"S.N","highlightMatching":1})"), "fill", 2},
      {"absent selector", std::nullopt, std::nullopt, 3},
      {"empty selector", Json::object(), std::nullopt, 4},
  };
  for (const auto& c : cases) {
    Json* found = cf::find_object_entry_by_selector(entries, c.selector, c.target);
    if (c.expected < 0) {
      EXPECT_EQ(found, nullptr) << c.label;
    } else {
      EXPECT_EQ(found, &entries[static_cast<std::size_t>(c.expected)]) << c.label;
    }
  }
  Json bad = Json::array({1});
  EXPECT_THROW(cf::find_object_entry_by_selector(bad, std::nullopt), ravok_object_model::core::TypeError);
}

TEST(ConditionalFormatEntries, ReplacesOnlyTheFirstMatchingProperty) {
  Json entries = Json::parse(R"([
    {"properties":{"p":1},"selector":{"id":1}},
    {"properties":{"p":2},"selector":{"id":1.0}},
    {"properties":{"p":3},"selector":{}},
    {"properties":{"p":4}}])");
  EXPECT_TRUE(cf::_replace_matching_property(entries, Json{{"id", 1.0}}, "p", Json{{"v", 9}}));
  EXPECT_TRUE(cf::_replace_matching_property(entries, std::nullopt, "p", Json{{"v", 8}}));
  EXPECT_FALSE(cf::_replace_matching_property(entries, Json{{"id", 2}}, "p", Json{{"v", 7}}));
  EXPECT_FALSE(cf::_replace_matching_property(entries, Json{{"id", 1}}, "q", Json{{"v", 7}}));
  EXPECT_EQ(entries.dump(),
            R"([{"properties":{"p":{"v":9}},"selector":{"id":1}},{"properties":{"p":2},"selector":{"id":1.0}},)"
            R"({"properties":{"p":3},"selector":{}},{"properties":{"p":{"v":8}}}])");
}

}  // namespace
