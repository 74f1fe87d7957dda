#include "ravok_object_model/_page/query.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/_page/card_catalog.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

namespace query = ravok_object_model::_page::query;
using ravok_object_model::Json;
using ravok_object_model::Visual;

Json column(const std::string& table, const std::string& property) {
  return Json{{"Column", {{"Expression", {{"SourceRef", {{"Entity", table}}}}}, {"Property", property}}}};
}

/// Visuals of the fixture catalog's card type, titled and bound as asked.
class PageQuery : public ::testing::Test {
protected:
  void SetUp() override { ravok_test::use_card_catalog(tmp_, env_); }
  void TearDown() override { ravok_test::reset_card_catalog(); }

  static std::shared_ptr<Visual> visual(const std::string& name, const std::string& type,
                                        const std::optional<std::string>& title, std::vector<Json> fields = {}) {
    auto v = Visual::create(name, type);
    if (title) {
      Json literal{{"expr", {{"Literal", {{"Value", "'" + *title + "'"}}}}}};
      v->_data()["visual"]["visualContainerObjects"] = Json{{"title", Json::array({{{"properties", {{"text", literal}}}}})}};
    }
    if (!fields.empty()) {
      Json projections = Json::array();
      for (Json& f : fields) projections.push_back(Json{{"field", std::move(f)}});
      v->_data()["visual"]["query"] = Json{{"queryState", {{"Values", {{"projections", projections}}}}}};
    }
    return v;
  }

  static std::vector<std::string> names(const std::vector<std::shared_ptr<Visual>>& visuals) {
    std::vector<std::string> out;
    for (const auto& v : visuals) out.push_back(v->name());
    return out;
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

TEST_F(PageQuery, TitleFilterIgnoresCaseAndSkipsUntitledVisuals) {
  const std::vector<std::shared_ptr<Visual>> visuals{
      visual("total", "card", "Total Sales"), visual("region", "card", "SALES BY REGION"),
      visual("untitled", "card", std::nullopt), visual("empty", "card", ""), visual("cost", "card", "Cost")};
  EXPECT_EQ(query::readable_title(*visuals[0]), "Total Sales");
  EXPECT_EQ(query::readable_title(*visuals[2]), std::nullopt);
  EXPECT_EQ(names(query::find_visuals(visuals, {.title_contains = "sales"})),
            (std::vector<std::string>{"total", "region"}));
  // Full Unicode lower-casing: the capital sharp s and Greek capitals.
  const std::vector<std::shared_ptr<Visual>> unicode{visual("greek", "card", "\xCE\x9F\xCE\xA3\xCE\x9B"),
                                                     visual("german", "card", "GRO\xE1\xBA\x9E")};
  EXPECT_EQ(names(query::find_visuals(unicode, {.title_contains = "\xCE\xBF\xCF\x83"})),
            (std::vector<std::string>{"greek"}));
  EXPECT_EQ(names(query::find_visuals(unicode, {.title_contains = "gro\xC3\x9F"})),
            (std::vector<std::string>{"german"}));
}

TEST_F(PageQuery, TypeAndFieldFiltersAreExact) {
  const std::vector<std::shared_ptr<Visual>> visuals{
      visual("card1", "card", "Revenue", {column("Sales", "Revenue")}),
      visual("table1", "tableEx", "Revenue table", {column("Sales", "Revenue Net")}),
      visual("table2", "tableEx", "Lower", {column("sales", "revenue")}),
      visual("card2", "card", "Other", {column("Geo", "City"), column("Sales", "Revenue")})};
  struct Case {
    const char* label;
    query::FindVisualsOptions options;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no filter", {}, {"card1", "table1", "table2", "card2"}},
      {"empty filters", {.visual_type = "", .title_contains = "", .has_field = ""}, {"card1", "table1", "table2", "card2"}},
      {"type", {.visual_type = "card"}, {"card1", "card2"}},
      {"type is case-sensitive", {.visual_type = "Card"}, {}},
      {"field", {.has_field = "Sales.Revenue"}, {"card1", "card2"}},
      {"all three", {.visual_type = "card", .title_contains = "rev", .has_field = "Sales.Revenue"}, {"card1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(names(query::find_visuals(visuals, c.options)), c.expected);
  }
  // The same object twice is listed twice.
  EXPECT_EQ(names(query::find_visuals({visuals[0], visuals[0]}, {.visual_type = "card"})),
            (std::vector<std::string>{"card1", "card1"}));
}

}  // namespace
