#include "ravok_object_model/_visual/selectors.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::core::ValueError;
namespace sel = ravok_object_model::_visual::selectors;

Json scope(const std::string& entity, const std::string& column, const std::string& literal) {
  return Json::parse(R"({"data":[{"scopeId":{"Comparison":{"ComparisonKind":0,"Left":{"Column":{"Expression":{"SourceRef":{"Entity":")" +
                     entity + R"("}},"Property":")" + column + R"("}},"Right":{"Literal":{"Value":")" + literal +
                     R"("}}}}}]})");
}

struct PathCase {
  std::string path;
  std::string object_name;
  std::string property_name;
  std::optional<Json> selector;
  std::optional<std::string> state_id;
  std::optional<std::string> cf_kind;  // "-" for a bare tail
};

TEST(ParseSelectorPath, ReadsEveryForm) {
  const std::vector<PathCase> cases = {
      {"title.fontSize", "", "title.fontSize", {}, {}, {}},
      {"lineStyles.field(Invoices.Revenue Net).strokeWidth", "lineStyles", "strokeWidth",
       sel::metadata_selector("Invoices.Revenue Net"), {}, {}},
      {"x.field( A.B ).y", "x", "y", sel::metadata_selector(" A.B "), {}, {}},
      {"x.id( 3 ).y", "x", "y", Json::parse(R"({"id":"3"})"), {}, {}},
      {"dataPoint.series(Cities.City=Antwerp Relay).fill", "dataPoint", "fill", scope("Cities", "City", "'Antwerp Relay'"),
       {}, {}},
      {"dataPoint.series(Sales.Region.Name=A=B).fill", "dataPoint", "fill", scope("Sales.Region", "Name", "'A=B'"), {}, {}},
      {"dataPoint.series(T.C=).fill", "dataPoint", "fill", scope("T", "C", "''"), {}, {}},
      {"dataPoint.series(T.C=Bob's).fill", "dataPoint", "fill", scope("T", "C", "'Bob''s'"), {}, {}},
      {"labels.hover.fontSize", "labels", "fontSize", {}, "interaction:hover", {}},
      {"x.press.default.y", "x.press", "y", {}, "default", {}},
      {".hover.fontSize", "", ".hover.fontSize", {}, {}, {}},
      {"dataPoint.fill.cf.gradient.min.color", "dataPoint", "fill", {}, {}, "gradient"},
      {"dataPoint.cf", "dataPoint", "", {}, {}, "-"},
      {"dataPoint.field(Sales.Amount).fill.cf.gradient", "dataPoint", "fill", sel::metadata_selector("Sales.Amount"),
       {}, "gradient"},
      {"title.field(x)", "", "title.field(x)", {}, {}, {}},
      {"dataPoint.id().fill", "", "dataPoint.id().fill", {}, {}, {}},
      {"a.field(x).b.field(y).c", "a", "c", sel::metadata_selector("x).b.field(y"), {}, {}},
      {"a.id(1).field(b).c", "a.id(1)", "c", sel::metadata_selector("b"), {}, {}},
  };
  for (const auto& c : cases) {
    auto parsed = sel::parse_selector_path(c.path);
    EXPECT_EQ(parsed.object_name, c.object_name) << c.path;
    EXPECT_EQ(parsed.property_name, c.property_name) << c.path;
    EXPECT_EQ(parsed.selector, c.selector) << c.path;
    EXPECT_EQ(parsed.state_id, c.state_id) << c.path;
    if (!c.cf_kind) {
      EXPECT_FALSE(parsed.cf_path.has_value()) << c.path;
    } else {
      ASSERT_TRUE(parsed.cf_path.has_value()) << c.path;
      EXPECT_EQ(parsed.cf_path->kind.value_or("-"), *c.cf_kind) << c.path;
    }
  }
}

TEST(ParseSelectorPath, RefusesMalformedAndCombinedForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dataPoint.series(City=Antwerp).fill",
       "series() field must be Table.Column format, got: 'City'. Example: series(Cities.City=Antwerp Relay)"},
      {"dataPoint.series(Antwerp).fill",
       "series() requires Table.Column=Value format, got: series(Antwerp). Example: series(Cities.City=Antwerp Relay)"},
      {"labels.hover.fill.cf.gradient",
       "Combined `.cf` and interaction state ('hover') is not supported \u2014 CF uses `dataViewWildcard` selectors "
       "and state uses `id` selectors; they are mutually exclusive in PBIR."},
      {"dataPoint.field(Sales.Amount).hover.fill",
       "Combined field() selector and interaction state ('hover') is not yet supported in the dot-path form. Apply "
       "them in two separate calls or open a feature request."},
      {"x.field(a).selected",
       "Combined field() selector and interaction state ('selected') is not yet supported in the dot-path form. "
       "Apply them in two separate calls or open a feature request."},
      {"x.series(T.C=v).press.default.y",
       "Combined series() selector and interaction state ('default') is not yet supported in the dot-path form. "
       "Apply them in two separate calls or open a feature request."},
      {"x.fill.cf.nope", "Unknown CF kind 'nope' in path tail '.cf.nope'. Expected one of: ['dataBars', 'gradient', "
                         "'icons', 'measure', 'rules']"},
  };
  for (const auto& [path, message] : cases) {
    ravok_test::expect_throw_msg<ValueError>([&] { sel::parse_selector_path(path); }, message);
  }
}

TEST(SelectorBuilders, WriteTheStoredForms) {
  EXPECT_EQ(sel::dataview_wildcard_selector().dump(), R"({"data":[{"dataViewWildcard":{"matchingOption":1}}]})");
  EXPECT_EQ(sel::id_selector(Json(12)).dump(), R"({"id":"12"})");
  EXPECT_EQ(sel::id_selector(Json("x")).dump(), R"({"id":"x"})");
  EXPECT_EQ(sel::range_binding_selector("Sales.Amount").dump(),
            R"({"data":[{"dataViewWildcard":{"matchingOption":0}}],"metadata":"Sales.Amount","highlightMatching":1})");
  EXPECT_EQ(sel::scope_id_selector("T", "C", "2020"), scope("T", "C", "'2020'"));
}

}  // namespace
