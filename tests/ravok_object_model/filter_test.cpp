#include "ravok_object_model/filter.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/model/field_resolver.hpp"
#include "support/test_support.hpp"
#include "tests/ravok_object_model/schema_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Field;
using ravok_object_model::Filter;
using ravok_object_model::FilterFactoryOptions;
using ravok_object_model::FilterType;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;

/// Any change-tracked entity with a document: what a report, page or visual
/// offers its filters.
struct FakeOwner final : core::DirtyTracker {
  explicit FakeOwner(Json doc) : json(std::move(doc)) {}
  std::string class_name() const override { return "Page"; }
  Json* _json_document() override { return &json; }
  Json json;
};

fs::path fixture_dir() { return ravok_test::source_dir() / "tests/ravok_object_model/fixtures/filter_flattened"; }

Json column(const std::string& table, const std::string& property) {
  return Json{{"Column", {{"Expression", {{"SourceRef", {{"Entity", table}}}}}, {"Property", property}}}};
}

Json entry_with(Json extra) {
  Json entry{{"name", "F1"}, {"field", column("Sales", "Region")}};
  for (auto& [key, value] : extra.items()) entry[key] = value;
  return entry;
}

// The base fixture: built-in schemas in a temporary data folder, plus the
// flattened filter schema beside them.
class FilterTest : public ravok_test::SchemaFixture {
protected:
  FilterTest() {
    fs::create_directories(schemas_dir() / "flattened");
    fs::copy_file(fixture_dir() / "filter_config.json", schemas_dir() / "flattened" / "filter_config.json");
    reset_schema_caches();
  }
  ~FilterTest() override { reset_schema_caches(); }

  static void reset_schema_caches() {
    core::SchemaLoader::_reset_for_testing();
    core::EntitySchemaLoader::clear_cache();
  }

  /// A page owning `filters`, and a live filter over entry `index`.
  std::shared_ptr<Filter> attached(Json filters, std::size_t index = 0) {
    owner = std::make_shared<FakeOwner>(Json{{"name", "P"}, {"filterConfig", {{"filters", std::move(filters)}}}});
    return Filter::over_owner_entry(owner, tmp_ / "page.json", index);
  }
  Json& entry(std::size_t index = 0) { return owner->json["filterConfig"]["filters"][index]; }

  std::shared_ptr<FakeOwner> owner;
};

// ---- the entity ----------------------------------------------------------------------

TEST_F(FilterTest, ReadsTheShellWithDefaults) {
  auto filter = attached(Json::array({Json{{"field", column("S", "a")}}}));
  EXPECT_EQ(filter->name(), "");
  EXPECT_EQ(filter->str(), "");
  EXPECT_EQ(filter->filter_type(), FilterType::CATEGORICAL);
  EXPECT_FALSE(filter->is_hidden());
  EXPECT_FALSE(filter->is_locked());
  EXPECT_EQ(filter->display_name(), std::nullopt);
  EXPECT_EQ(filter->ordinal(), 0);
  EXPECT_EQ(filter->display_settings().dump(), R"({"displayName":null,"hidden":false,"locked":false,"ordinal":0})");
  EXPECT_EQ(&filter->shell(), &filter->shell());
  EXPECT_EQ(filter->repr(), "Filter('S.a', type='FilterType.CATEGORICAL')");
  expect_throw_msg<core::AttributeError>([&] { filter->getattr("foo"); }, "'Filter' has no attribute 'foo'");
  EXPECT_EQ(std::get<std::shared_ptr<core::AttributeHost>>(filter->getattr("shell")).get(),
            static_cast<core::AttributeHost*>(&filter->shell()));
  EXPECT_EQ(std::get<Json>(filter->getattr("field")), "S.a");
  EXPECT_EQ(std::get<Json>(filter->getattr("filter_type")), "Categorical");
  filter->set_attribute("is_hidden", Json(true));
  EXPECT_EQ(entry()["isHiddenInViewMode"], true);
  filter->set_attribute("display_name", Json("Shown"));
  EXPECT_EQ(std::get<Json>(filter->getattr("display_name")), "Shown");
  expect_throw_msg<core::NotImplementedError>([&] { filter->to_dict(); }, "Subclasses must implement to_dict()");
  EXPECT_EQ(Filter::create_detached(Json::object(), tmp_ / "x.json")->repr(),
            "Filter('unknown', type='FilterType.CATEGORICAL')");
}

TEST_F(FilterTest, TypeReadsFallBackToCategorical) {
  struct Case {
    Json type;
    FilterType expected;
  };
  for (const Case& c : std::vector<Case>{{"TopN", FilterType::TOP_N},
                                         {"Advanced", FilterType::ADVANCED},
                                         {"Basic", FilterType::CATEGORICAL},
                                         {"Slicer", FilterType::CATEGORICAL},
                                         {"", FilterType::CATEGORICAL},
                                         {3, FilterType::CATEGORICAL},
                                         {nullptr, FilterType::CATEGORICAL}}) {
    auto filter = attached(Json::array({Json{{"name", "F"}, {"type", c.type}}}));
    EXPECT_EQ(filter->filter_type(), c.expected) << c.type.dump();
  }
}

TEST_F(FilterTest, SettersWriteEveryTimeAndMarkTheOwner) {
  auto filter = attached(Json::array({entry_with(Json{{"displayName", "Region"}})}));
  filter->set_filter_type(FilterType::TOP_N);
  EXPECT_EQ(entry()["type"], "TopN");
  EXPECT_EQ(filter->dirty_fields(), (std::set<std::string>{"shell"}));
  EXPECT_EQ(owner->dirty_fields(), (std::set<std::string>{"child.shell"}));
  filter->set_filter_type(std::string("Advanced"));
  EXPECT_EQ(filter->filter_type(), FilterType::ADVANCED);
  expect_throw_msg<core::ValueError>([&] { filter->set_filter_type(std::string("Basic")); },
                                     "shell.type: Value 'Basic' not in ['Categorical', 'Range', 'Advanced', "
                                     "'Passthrough', 'TopN', 'Include', 'Exclude', 'RelativeDate', 'Tuple', "
                                     "'RelativeTime', 'VisualTopN']");

  filter->mark_clean();
  filter->hide();
  filter->mark_clean();
  filter->hide();
  EXPECT_TRUE(filter->is_hidden());
  EXPECT_TRUE(filter->is_dirty());
  filter->lock();
  filter->unlock();
  EXPECT_EQ(entry()["isLockedInViewMode"], false);

  filter->mark_clean();
  filter->set_display_name(std::string());
  EXPECT_FALSE(entry().contains("displayName"));
  EXPECT_EQ(filter->dirty_fields(), (std::set<std::string>{"displayName"}));
  filter->mark_clean();
  filter->set_display_name(std::nullopt);
  EXPECT_FALSE(filter->is_dirty());
  filter->set_display_name(std::string("Area"));
  EXPECT_EQ(filter->display_name(), "Area");

  filter->set_ordinal(Json(7));
  EXPECT_EQ(entry()["ordinal"], 7);
  EXPECT_TRUE(filter->dirty_fields().contains("ordinal"));
  expect_throw_msg<core::AttributeError>(
      [&] { filter->shell().set_attribute("nope", Json(1)); },
      "'shell' has no property 'nope'. Available: ['name', 'displayName', 'ordinal', 'type', 'howCreated', "
      "'isHiddenInViewMode', 'isLockedInViewMode', 'restatement']");
}

TEST_F(FilterTest, TwoWrappersShareTheEntryNotTheirDirtyState) {
  auto first = attached(Json::array({entry_with(Json::object()), Json{{"name", "F2"}}}));
  auto second = Filter::over_owner_entry(owner, tmp_ / "page.json", 0);
  first->hide();
  EXPECT_TRUE(second->is_hidden());
  EXPECT_TRUE(first->is_dirty());
  EXPECT_FALSE(second->is_dirty());
  // The locator follows the entry when another entry is inserted before it.
  owner->json["filterConfig"]["filters"].insert(owner->json["filterConfig"]["filters"].begin(), Json{{"name", "F0"}});
  EXPECT_EQ(first->name(), "F1");
  // A rename through the shell keeps the wrapper on its entry.
  first->shell().set_attribute("name", Json("Renamed"));
  EXPECT_EQ(first->name(), "Renamed");
  owner->json["filterConfig"]["filters"].erase(1);
  expect_throw_msg<core::RuntimeError>([&] { first->name(); }, "Filter 'Renamed' is no longer among its owner's filters");
  owner.reset();
}

TEST_F(FilterTest, OrdinalReadsTheIntegerForm) {
  struct Case {
    Json stored;
    std::int64_t expected;
  };
  for (const Case& c : std::vector<Case>{{2, 2}, {2.0, 2}, {2.7, 2}, {-2.7, -2}, {"3", 3}, {true, 1}}) {
    EXPECT_EQ(attached(Json::array({Json{{"ordinal", c.stored}}}))->ordinal(), c.expected) << c.stored.dump();
  }
  auto null_ordinal = attached(Json::array({Json{{"ordinal", nullptr}}}));
  expect_throw_msg<core::TypeError>(
      [&] { null_ordinal->ordinal(); },
      "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
  EXPECT_THROW(attached(Json::array({Json{{"ordinal", "x"}}}))->display_settings(), core::ValueError);
}

TEST_F(FilterTest, ValuesReadOnlyConditionsCarryingValues) {
  auto in_with = [](Json rows) {
    return Json{{"Version", 2},
                {"Where", Json::array({Json{{"Condition", {{"In", {{"Expressions", Json::array()}, {"Values", rows}}}}}}})}};
  };
  struct Case {
    Json query;
    Json expected;
  };
  const Json lit_a{{"Literal", {{"Value", "'A'"}}}};
  const std::vector<Case> cases = {
      {in_with(Json::array({Json::array({lit_a}), Json::array({Json{{"Literal", {{"Value", "'B''s'"}}}}})})),
       Json::array({"A", "B's"})},
      {in_with(Json::array({Json::array({Json{{"Literal", {{"Value", "1L"}}}}, Json{{"Literal", {{"Value", "'x'"}}}},
                                         Json{{"Column", Json::object()}}})})),
       Json::array({1, "x"})},
      {Json{{"Where", Json::array({Json{{"Condition", {{"Not", {{"Expression", in_with(Json::array())}}}}}}})}},
       Json::array()},
      {Json{{"Where", Json::array({Json{{"Condition", {{"Comparison", {{"ComparisonKind", 0}}}}}}})}}, Json::array()},
  };
  for (const Case& c : cases) {
    auto filter = attached(Json::array({Json{{"filter", c.query}}}));
    EXPECT_EQ(Json(filter->values()), c.expected) << c.query.dump();
  }
  auto bare = attached(Json::array({Json::object()}));
  EXPECT_TRUE(bare->values().empty());
  EXPECT_EQ(bare->where_clauses(), Json::array());
}

TEST(FilterLiterals, ParseUndoesTheWriter) {
  struct Case {
    Json raw;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"'It''s'", "It's"}, {"'", ""},         {"''", ""},          {"42L", 42},         {"-7L", -7},
      {"007L", 7},         {"--5L", "--5L"},  {"1.5L", "1.5L"},    {"L", "L"},          {"2.5D", 2.5},
      {"-1e3D", -1000.0},  {"xD", "xD"},      {"true", true},      {"false", false},    {"True", "True"},
      {"null", "null"},    {5, 5},            {nullptr, nullptr},  {"99999999999999999999L", "99999999999999999999L"},
      {"datetime'2024-01-31T00:00:00'", "datetime'2024-01-31T00:00:00'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Filter::_parse_literal_value(c.raw), c.expected) << c.raw.dump();

  struct Out {
    Json value;
    std::string text;
  };
  for (const Out& c : std::vector<Out>{{nullptr, "null"},
                                       {true, "true"},
                                       {false, "false"},
                                       {2021, "2021L"},
                                       {-3, "-3L"},
                                       {1000.0, "1000.0D"},
                                       {1e16, "1e+16D"},
                                       {1.5e-05, "1.5e-05D"},
                                       {"O'Brien", "'O''Brien'"},
                                       {"true", "'true'"},
                                       {"2024-01-31", "'2024-01-31'"},
                                       {"", "''"}}) {
    EXPECT_EQ(ravok_object_model::_format_filter_value(c.value), c.text) << c.value.dump();
    if (!c.value.is_null()) {
      EXPECT_EQ(Filter::_parse_literal_value(ravok_object_model::_format_filter_value(c.value)), c.value) << c.text;
    }
  }
}

TEST(FilterLiterals, NormalizeFieldKind) {
  using ravok_object_model::_normalize_field_kind;
  EXPECT_EQ(_normalize_field_kind(Json("Measure")), "Measure");
  EXPECT_EQ(_normalize_field_kind(Json("Hierarchy")), "Hierarchy");
  EXPECT_EQ(_normalize_field_kind(Json(1)), "Measure");
  EXPECT_EQ(_normalize_field_kind(Json(2.0)), "Hierarchy");
  EXPECT_EQ(_normalize_field_kind(Json(0), "Measure"), "Measure");
  EXPECT_EQ(_normalize_field_kind(std::nullopt), "Column");
  EXPECT_EQ(_normalize_field_kind(Json("measure")), "Column");
  EXPECT_EQ(_normalize_field_kind(Json("HierarchyLevel"), "X"), "X");
}

TEST_F(FilterTest, ClearEmptiesOnlyAnExistingWhere) {
  auto filter = attached(Json::array({entry_with(Json::object())}));
  filter->clear();
  EXPECT_FALSE(filter->is_dirty());
  entry()["filter"] = Json{{"Version", 2}, {"From", Json::array({1})}, {"Where", Json::array({2, 3})}};
  filter->clear();
  EXPECT_EQ(entry()["filter"].dump(), R"({"Version":2,"From":[1],"Where":[]})");
  EXPECT_EQ(owner->dirty_fields(), (std::set<std::string>{"child.filter.Where"}));
}

// ---- where clauses -------------------------------------------------------------------

TEST_F(FilterTest, SetValuesWritesOneInClauseOverAliasD) {
  auto filter = attached(Json::array({entry_with(Json{{"type", "Categorical"}})}));
  filter->set_values(std::vector<Json>{1, 2.5, "x", "O'Brien"});
  EXPECT_EQ(entry()["filter"].dump(),
            R"({"Version":2,"From":[{"Name":"d","Entity":"Sales","Type":0}],"Where":[{"Condition":{"In":{"Expressions":[{"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Region"}}],"Values":[[{"Literal":{"Value":"1L"}}],[{"Literal":{"Value":"2.5D"}}],[{"Literal":{"Value":"'x'"}}],[{"Literal":{"Value":"'O''Brien'"}}]]}}}]})");
  EXPECT_EQ(entry()["type"], "Categorical");
  EXPECT_EQ(filter->dirty_fields(), (std::set<std::string>{"filter.Where"}));
  EXPECT_EQ(owner->dirty_fields(), (std::set<std::string>{"child.filter.Where"}));
  EXPECT_EQ(Json(filter->values()), Json::array({1, 2.5, "x", "O'Brien"}));

  filter->set_where_clause("Is", std::vector<Json>{nullptr});
  EXPECT_EQ(entry()["filter"]["Where"][0]["Condition"]["Is"]["Values"].dump(), R"([[{"Literal":{"Value":"null"}}]])");
  filter->set_where_clause("NotIn", {});
  EXPECT_EQ(entry()["filter"]["Where"][0]["Condition"]["NotIn"]["Values"], Json::array());
}

TEST_F(FilterTest, SetWhereClauseKeepsTheQueryAroundIt) {
  Json query{{"Version", 1},
             {"From", Json::array({Json{{"Name", "d"}, {"Entity", "Old"}, {"Type", 0}},
                                   Json{{"Name", "subquery"}, {"Type", 2}}})},
             {"Where", Json::array({1, 2})},
             {"Extra", true}};
  auto filter = attached(Json::array({entry_with(Json{{"filter", query}})}));
  filter->set_values(std::vector<Json>{"A"});
  const Json& q = entry()["filter"];
  EXPECT_EQ(q["Version"], 1);
  EXPECT_EQ(q["From"].dump(), R"([{"Name":"d","Entity":"Sales","Type":0},{"Name":"subquery","Type":2}])");
  EXPECT_EQ(q["Where"].size(), 1U);
  EXPECT_EQ(q["Extra"], true);
}

TEST_F(FilterTest, SetWhereClauseReadsEveryFieldShape) {
  struct Case {
    Json field;
    Json from;
    std::string entity;
    std::string expression;
  };
  const Json level = Json::parse(R"({"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{
      "PropertyVariationSource":{"Expression":{"SourceRef":{"Entity":"Date"}},"Name":"Variation","Property":"Date"}},
      "Hierarchy":"Date Hierarchy"}},"Level":"Year"}})");
  const std::vector<Case> cases = {
      {Json::parse(R"({"Column":{"Expression":{"SourceRef":{"Source":"t"}},"Property":"P"}})"),
       Json::array({Json{{"Name", "t"}, {"Entity", "Sales"}}}), "Sales",
       R"({"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"P"}})"},
      {Json::parse(R"({"Column":{"Expression":{"SourceRef":{"Source":"t"}},"Property":"P"}})"), Json::array(), "",
       R"({"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"P"}})"},
      {Json::parse(R"({"Measure":{"Expression":{"SourceRef":{"Entity":"S","Schema":"extension"}},"Property":"M"}})"),
       nullptr, "S", R"({"Measure":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"M"}})"},
      {level, nullptr, "Date",
       R"({"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"PropertyVariationSource":{"Expression":{"SourceRef":{"Source":"d"}},"Name":"Variation","Property":"Date"}},"Hierarchy":"Date Hierarchy"}},"Level":"Year"}})"},
      {Json::parse(R"({"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"S"}},"Property":"A"}},"Function":0}})"),
       nullptr, "S",
       R"({"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"A"}},"Function":0}})"},
      {nullptr, nullptr, "", R"({"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":""}})"},
  };
  for (const Case& c : cases) {
    Json e{{"name", "F"}};
    if (!c.field.is_null()) e["field"] = c.field;
    if (!c.from.is_null()) e["filter"] = Json{{"From", c.from}};
    auto filter = attached(Json::array({e}));
    filter->set_values(std::vector<Json>{"v"});
    const Json& q = entry()["filter"];
    const Json* d = nullptr;
    for (const Json& item : q["From"]) {
      if (item["Name"] == "d") d = &item;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dump(), R"({"Name":"d","Entity":")" + c.entity + R"(","Type":0})") << c.expression;
    EXPECT_EQ(q["Where"][0]["Condition"]["In"]["Expressions"][0].dump(), c.expression);
    if (!c.field.is_null()) {
      EXPECT_EQ(entry()["field"], c.field);
    }
  }
}

TEST_F(FilterTest, MalformedEntriesFailWithNothingChanged) {
  for (const Json& bad : {Json{{"field", {{"Column", 1}}}}, Json{{"filter", Json::array()}},
                          Json{{"field", column("S", "a")}, {"filter", {{"From", Json::array({1})}}}}}) {
    auto filter = attached(Json::array({bad}));
    EXPECT_THROW(filter->set_values(std::vector<Json>{"v"}), core::TypeError) << bad.dump();
    EXPECT_EQ(entry(), bad);
    EXPECT_FALSE(filter->is_dirty());
  }
}

TEST_F(FilterTest, MatchByName) {
  auto filter = attached(Json::array({entry_with(Json{{"displayName", "Area"}})}));
  for (const char* name : {"F1", "Area", "Sales.Region", "Region"}) EXPECT_TRUE(Filter::match_by_name(*filter, name));
  for (const char* name : {"sales.region", "", "Sales"}) EXPECT_FALSE(Filter::match_by_name(*filter, name));
  auto unnamed = attached(Json::array({Json{{"type", "Advanced"}}}));
  EXPECT_TRUE(Filter::match_by_name(*unnamed, ""));
  EXPECT_FALSE(Filter::match_by_name(*unnamed, "x"));
}

// ---- factories -----------------------------------------------------------------------

// The random name, checked and replaced in place so the rest compares exactly.
std::string shown(const std::shared_ptr<Filter>& filter) {
  Json entry = filter->_json();
  const std::string name = entry.at("name").get<std::string>();
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{20}"))) << name;
  EXPECT_EQ(filter->_path(), core::get_app_paths().runtime_dir / (name + ".json"));
  EXPECT_EQ(filter->parent(), nullptr);
  entry["name"] = "N";
  return entry.dump();
}

const std::string kSalesRegion = R"({"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Region"}})";
const std::string kAliasRegion = R"({"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Region"}})";

TEST_F(FilterTest, BasicFactoryWritesTheCategoricalEntry) {
  auto filter = Filter::create_basic(Field("Sales", "Region"), std::vector<Json>{"East", "West"});
  EXPECT_EQ(shown(filter),
            R"({"name":"N","field":)" + kSalesRegion +
                R"(,"type":"Categorical","howCreated":"User","filter":{"Version":2,"From":[{"Name":"d","Entity":"Sales","Type":0}],"Where":[{"Condition":{"In":{"Expressions":[)" +
                kAliasRegion + R"(],"Values":[[{"Literal":{"Value":"'East'"}}],[{"Literal":{"Value":"'West'"}}]]}}}]}})");
  EXPECT_FALSE(filter->is_dirty());

  auto flagged = Filter::create_basic(Field("Sales", "Total", "extension"), {},
                                      {.hidden = true, .locked = true, .display_name = "T", .ordinal = -1});
  EXPECT_EQ(shown(flagged),
            R"({"name":"N","field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Total"}},"type":"Categorical","howCreated":"User","filter":{"Version":2,"From":[{"Name":"d","Entity":"Sales","Schema":"extension","Type":0}],"Where":[{"Condition":{"In":{"Expressions":[{"Measure":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Total"}}],"Values":[]}}}]},"isHiddenInViewMode":true,"isLockedInViewMode":true,"displayName":"T","ordinal":-1})");

  Field level("Date", "Year", std::nullopt, Json(2), std::string("H"));
  auto hierarchy = Filter::create_basic(level, std::vector<Json>{2021}, {.display_name = "", .ordinal = 0});
  EXPECT_EQ(hierarchy->_json()["filter"]["Where"][0]["Condition"]["In"]["Expressions"][0].dump(),
            R"({"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Source":"d"}},"Hierarchy":"H"}},"Level":"Year"}})");
  EXPECT_EQ(hierarchy->_json()["field"], level.to_dict());
  EXPECT_FALSE(hierarchy->_json().contains("displayName"));
  EXPECT_FALSE(hierarchy->_json().contains("ordinal"));

  EXPECT_NE(Filter::create_basic(Field("S", "a"), {})->name(), Filter::create_basic(Field("S", "a"), {})->name());
}

TEST_F(FilterTest, GenericFactoryDelegatesOnlyCategoricalValues) {
  const Field region("Sales", "Region");
  auto basic = Filter::create(region, {.filter_type = "Basic", .values = std::vector<Json>{"East"}});
  EXPECT_EQ(basic->_json()["type"], "Categorical");
  EXPECT_FALSE(basic->_json().contains("ordinal"));
  EXPECT_TRUE(basic->_json().contains("filter"));

  EXPECT_EQ(shown(Filter::create(region)),
            R"({"name":"N","field":)" + kSalesRegion + R"(,"type":"Advanced","howCreated":"User"})");
  EXPECT_EQ(shown(Filter::create(region, {.filter_type = "Categorical", .hidden = true, .display_name = "R"})),
            R"({"name":"N","field":)" + kSalesRegion +
                R"(,"type":"Categorical","howCreated":"User","isHiddenInViewMode":true,"displayName":"R"})");
  EXPECT_EQ(Filter::create(region, {.filter_type = "Foo", .values = std::vector<Json>{"x"}})->_json()["type"], "Foo");
}

TEST_F(FilterTest, AdvancedFactoryConditions) {
  const Field amount("Sales", "Amount", std::nullopt, Json(1));
  const std::string alias = R"({"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Amount"}})";
  struct Case {
    std::string op;
    std::optional<std::vector<Json>> values;
    std::string condition;
  };
  const std::vector<Case> cases = {
      {"In", std::vector<Json>{1, 2},
       R"({"In":{"Expressions":[)" + alias + R"(],"Values":[[{"Literal":{"Value":"1L"}}],[{"Literal":{"Value":"2L"}}]]}})"},
      {"NotIn", std::nullopt, R"({"Not":{"Expression":{"In":{"Expressions":[)" + alias + R"(],"Values":[]}}}})"},
      {"Is", std::nullopt,
       R"({"Comparison":{"ComparisonKind":0,"Left":)" + alias + R"(,"Right":{"Literal":{"Value":"0L"}}}})"},
      {"Is", std::vector<Json>{nullptr},
       R"({"Comparison":{"ComparisonKind":0,"Left":)" + alias + R"(,"Right":{"Literal":{"Value":"null"}}}})"},
      {"IsNot", std::vector<Json>{"x", "ignored"},
       R"({"Not":{"Expression":{"Comparison":{"ComparisonKind":0,"Left":)" + alias +
           R"(,"Right":{"Literal":{"Value":"'x'"}}}}}})"},
      {"GreaterThan", std::vector<Json>{100},
       R"({"Comparison":{"ComparisonKind":1,"Left":)" + alias + R"(,"Right":{"Literal":{"Value":"100L"}}}})"},
      {"GreaterThanOrEqual", std::vector<Json>{1.5},
       R"({"Comparison":{"ComparisonKind":2,"Left":)" + alias + R"(,"Right":{"Literal":{"Value":"1.5D"}}}})"},
      {"LessThan", std::vector<Json>{true},
       R"({"Comparison":{"ComparisonKind":3,"Left":)" + alias + R"(,"Right":{"Literal":{"Value":"true"}}}})"},
      {"LessThanOrEqual", std::vector<Json>{-1},
       R"({"Comparison":{"ComparisonKind":4,"Left":)" + alias + R"(,"Right":{"Literal":{"Value":"-1L"}}}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(Filter::create_advanced(amount, c.op, c.values)),
              R"({"name":"N","field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"type":"Advanced","howCreated":"User","filter":{"Version":2,"From":[{"Name":"d","Entity":"Sales","Type":0}],"Where":[{"Condition":)" +
                  c.condition + "}]}}")
        << c.op;
  }
  // An extension measure's From entry is still written without "Schema".
  EXPECT_EQ(Filter::create_advanced(Field("S", "m", "extension"), "In")->_json()["filter"]["From"].dump(),
            R"([{"Name":"d","Entity":"S","Type":0}])");
  expect_throw_msg<core::ValueError>(
      [&] { Filter::create_advanced(amount, "in"); },
      "Unknown operator 'in'. Valid: In, NotIn, GreaterThan, GreaterThanOrEqual, LessThan, LessThanOrEqual, Is, IsNot");
}

TEST_F(FilterTest, TopNFactoryRanksThroughASubquery) {
  auto same = Filter::create_topn(Field("Sales", "Product"), Json(5), Field("Sales", "Revenue"));
  EXPECT_EQ(shown(same),
            R"({"name":"N","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Product"}},"type":"TopN","howCreated":"User","filter":{"Version":2,"From":[{"Name":"subquery","Expression":{"Subquery":{"Query":{"Version":2,"From":[{"Name":"d","Entity":"Sales","Type":0}],"Select":[{"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Product"},"Name":"field"}],"OrderBy":[{"Direction":2,"Expression":{"Measure":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Revenue"}}}],"Top":5}}},"Type":2},{"Name":"d","Entity":"Sales","Type":0}],"Where":[{"Condition":{"In":{"Expressions":[{"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Product"}}],"Table":{"SourceRef":{"Source":"subquery"}}}}}]}})");

  auto other = Filter::create_topn(Field("Sales", "Product"), Json(3), Field("Rank", "Score", "extension", Json(0)),
                                   "Bottom");
  const Json& sub = other->_json()["filter"]["From"][0]["Expression"]["Subquery"]["Query"];
  EXPECT_EQ(sub["From"].dump(),
            R"([{"Name":"d","Entity":"Sales","Type":0},{"Name":"f","Entity":"Rank","Schema":"extension","Type":0}])");
  EXPECT_EQ(sub["OrderBy"].dump(),
            R"([{"Direction":1,"Expression":{"Measure":{"Expression":{"SourceRef":{"Source":"f"}},"Property":"Score"}}}])");

  // Same table in another schema ranks through "f" too.
  auto schema_differs = Filter::create_topn(Field("S", "p"), Json(1), Field("S", "m", "extension"));
  EXPECT_EQ(schema_differs->_json()["filter"]["From"][0]["Expression"]["Subquery"]["Query"]["From"].size(), 2U);

  for (const Json& n : {Json(0), Json(-2), Json(true), Json("5"), Json(2.0)}) {
    const std::string literal = n.is_boolean() ? "True" : n.is_string() ? "'5'" : n.is_number_float() ? "2.0" : n.dump();
    expect_throw_msg<core::ValueError>(
        [&] { Filter::create_topn(Field("S", "p"), n, Field("S", "m")); },
        "TopN count must be a positive integer, got " + literal);
  }
  expect_throw_msg<core::ValueError>(
      [&] { Filter::create_topn(Field("S", "p", std::nullopt, Json(1)), Json(5), Field("S", "m")); },
      "TopN filter field must be a column, got Measure: S.p");
}

TEST_F(FilterTest, RelativeDateFactoryPeriods) {
  const Field date("Date", "Date");
  const std::string col = R"({"Column":{"Expression":{"SourceRef":{"Source":"d"}},"Property":"Date"}})";
  EXPECT_EQ(shown(Filter::create_relative_date(date, "Last30Days")),
            R"({"name":"N","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Date"}},"Property":"Date"}},"type":"RelativeDate","howCreated":"User","filter":{"Version":2,"From":[{"Name":"d","Entity":"Date","Type":0}],"Where":[{"Condition":{"Between":{"Expression":)" +
                col +
                R"(,"LowerBound":{"DateAdd":{"Amount":-30,"TimeUnit":0,"Expression":{"Now":{}}}},"UpperBound":{"Now":{}}}}}]}})");
  EXPECT_EQ(Filter::create_relative_date(date, "LastYear")->_json()["filter"]["Where"][0]["Condition"].dump(),
            R"({"And":{"Left":{"Comparison":{"ComparisonKind":2,"Left":)" + col +
                R"(,"Right":{"DateAdd":{"Amount":-1,"TimeUnit":3,"Expression":{"Now":{}}}}}},"Right":{"Comparison":{"ComparisonKind":3,"Left":)" +
                col + R"(,"Right":{"Now":{}}}}}})");
  EXPECT_EQ(Filter::create_relative_date(date, "Last6Months")
                ->_json()["filter"]["Where"][0]["Condition"]["Between"]["LowerBound"]["DateAdd"]
                .dump(),
            R"({"Amount":-6,"TimeUnit":2,"Expression":{"Now":{}}})");
  expect_throw_msg<core::ValueError>(
      [&] { Filter::create_relative_date(date, "ThisYear"); },
      "ThisYear requires a DateSpan expression (year-boundary truncation) which is not yet implemented. Use "
      "LastYear or a day/month period.");
  expect_throw_msg<core::ValueError>(
      [&] { Filter::create_relative_date(date, "Last2Days"); },
      "Unknown period 'Last2Days'. Valid: Last12Months, Last14Days, Last30Days, Last3Months, Last6Months, Last7Days, "
      "LastYear");
}

TEST_F(FilterTest, FactoriesRefuseARelativeRuntimeOverride) {
  env_.set("RAVOK_CONFIG", "relative/config");
  EXPECT_THROW(Filter::create_basic(Field("S", "a"), {}), core::AppPathError);
}

TEST_F(FilterTest, AdoptionMovesTheEntryIntoTheOwner) {
  auto filter = Filter::create_basic(Field("S", "a"), std::vector<Json>{"x"});
  auto page = std::make_shared<FakeOwner>(Json{{"name", "P"}});
  filter->_adopt(page, tmp_ / "page.json");
  ASSERT_EQ(page->json["filterConfig"]["filters"].size(), 1U);
  filter->hide();
  EXPECT_EQ(page->json["filterConfig"]["filters"][0]["isHiddenInViewMode"], true);
  EXPECT_EQ(page->dirty_fields(), (std::set<std::string>{"child.shell"}));
  EXPECT_EQ(filter->_path(), tmp_ / "page.json");

  auto bad_owner = std::make_shared<FakeOwner>(Json{{"filterConfig", {{"filters", 1}}}});
  auto other = Filter::create_basic(Field("S", "a"), {});
  EXPECT_THROW(other->_adopt(bad_owner, tmp_ / "page.json"), core::TypeError);
  EXPECT_EQ(bad_owner->json, (Json{{"filterConfig", {{"filters", 1}}}}));
}

// ---- the model check ------------------------------------------------------------------

class FilterModelTest : public FilterTest {
protected:
  FilterModelTest() {
    report = tmp_ / "Sales.Report";
    ravok_test::write_file(report / "definition.pbir",
                           R"({"version": "4.0", "datasetReference": {"byPath": {"path": "../Sales.SemanticModel"}}})");
    ravok_test::write_file(report / "definition" / "reportExtensions.json",
                           R"({"entities": [{"name": "Sales", "measures": [{"name": "Margin", "expression": "1"}]}]})");
    const fs::path tables = tmp_ / "Sales.SemanticModel" / "definition" / "tables";
    ravok_test::write_file(tables / "Sales.tmdl",
                           "table Sales\n\tmeasure Revenue = SUM(Sales[Amount])\n"
                           "\tcolumn Amount\n\t\tdataType: decimal\n\tcolumn Region\n\t\tdataType: string\n");
    ravok_test::write_file(tables / "Sales LY.tmdl", "table 'Sales LY'\n\tcolumn Amount\n\t\tdataType: decimal\n");
    ravok_test::write_file(tables / "Sale Items.tmdl", "table 'Sale Items'\n\tcolumn Qty\n\t\tdataType: int64\n");
  }

  fs::path report;
};

TEST_F(FilterModelTest, ReturnsTheModelsKind) {
  using ravok_object_model::_validate_field_against_model;
  EXPECT_EQ(_validate_field_against_model(Field("Sales", "Amount"), report), "Column");
  EXPECT_EQ(_validate_field_against_model(Field("Sales", "Revenue"), report, tmp_.path()), "Measure");
  EXPECT_EQ(_validate_field_against_model(Field("Sales", "Margin"), report), "Measure");
}

TEST_F(FilterModelTest, MissingFieldsRaiseWithSuggestions) {
  using ravok_object_model::_validate_field_against_model;
  try {
    _validate_field_against_model(Field("Sale", "Revenue"), report);
    ADD_FAILURE() << "expected FieldValidationError";
  } catch (const ravok_object_model::FieldValidationError& e) {
    EXPECT_EQ(e.message, "Field 'Sale.Revenue' not found in model");
    EXPECT_EQ(e.code, std::nullopt);
    EXPECT_EQ(e.suggestions, (std::vector<std::string>{"Sale Items", "Sales LY", "Sales"}));
    EXPECT_STREQ(e.what(), "Field 'Sale.Revenue' not found in model. Did you mean: Sale Items, Sales LY, Sales?");
  }
  try {
    _validate_field_against_model(Field("Sales", "Qty"), report);
    ADD_FAILURE() << "expected FieldValidationError";
  } catch (const ravok_object_model::FieldValidationError& e) {
    EXPECT_EQ(e.message, "Field 'Sales.Qty' not found in model");
    EXPECT_EQ(std::string(e.what()).rfind(e.message, 0), 0U);
  }
  fs::create_directories(tmp_ / "other" / "Other.Report" / "definition");
  expect_throw_msg<ravok_object_model::model::ModelLoadError>(
      [&] { _validate_field_against_model(Field("Sales", "Amount"), tmp_ / "other" / "Other.Report"); },
      "Cannot validate field 'Sales.Amount': the report has no connected semantic model");
}

TEST_F(FilterModelTest, FactoriesCheckBeforeBuilding) {
  const FilterFactoryOptions checked{.report_dir = report};
  EXPECT_EQ(Filter::create_basic(Field("Sales", "Region"), std::vector<Json>{"East"}, checked)->_json()["type"],
            "Categorical");
  EXPECT_THROW(Filter::create_basic(Field("Sales", "Nope"), {}, checked), ravok_object_model::FieldValidationError);
  EXPECT_THROW(Filter::create_advanced(Field("Sales", "Nope"), "bogus", std::nullopt, checked),
               ravok_object_model::FieldValidationError);
  EXPECT_THROW(Filter::create_relative_date(Field("Sales", "Nope"), "bogus", checked),
               ravok_object_model::FieldValidationError);
  // The generic factory never consults the model.
  EXPECT_NO_THROW(Filter::create(Field("Sales", "Nope")));

  // The model's kinds replace the given ones for Top N.
  expect_throw_msg<core::ValueError>(
      [&] { Filter::create_topn(Field("Sales", "Revenue"), Json(3), Field("Sales", "Amount"), "Top", checked); },
      "TopN filter field must be a column, got Measure: Sales.Revenue");
  auto topn = Filter::create_topn(Field("Sales", "Region", std::nullopt, Json(1)), Json(3), Field("Sales", "Amount"),
                                  "Top", checked);
  const Json& sub = topn->_json()["filter"]["From"][0]["Expression"]["Subquery"]["Query"];
  EXPECT_EQ(sub["OrderBy"][0]["Expression"].begin().key(), "Column");
  EXPECT_EQ(sub["Select"][0].begin().key(), "Column");
  EXPECT_THROW(Filter::create_topn(Field("Sales", "Region"), Json(3), Field("Sales", "Nope"), "Top", checked),
               ravok_object_model::FieldValidationError);
}

// ---- saving ------------------------------------------------------------------------------

class FilterSaveTest : public FilterTest {
protected:
  FilterSaveTest() {
    Json object{{"type", "object"}};
    Json string{{"type", "string"}};
    write_report_schema("page", ravok_test::bundled("page"),
                        ravok_test::object_schema(ravok_test::report_schema_url("page", ravok_test::bundled("page")),
                                                  Json{{"name", string}, {"displayName", string}, {"filterConfig", object}},
                                                  {"name", "displayName"}));
    page_file = tmp_ / "Sales.Report" / "definition" / "pages" / "P" / "page.json";
  }

  void write_page(const Json& doc) { ravok_test::write_file(page_file, core::dumps_json(doc)); }
  Json read_page() const { return core::read_json_file(page_file); }

  fs::path page_file;
};

TEST_F(FilterSaveTest, AnAttachedFilterSavesItsOwnersDocument) {
  const Json doc{{"name", "P"},
                 {"displayName", "Page"},
                 {"filterConfig", {{"filters", Json::array({entry_with(Json::object()), Json{{"name", "F2"}}})}}}};
  write_page(doc);
  owner = std::make_shared<FakeOwner>(doc);
  auto filter = Filter::over_owner_entry(owner, page_file, 0);
  filter->hide();
  filter->save();
  Json expected = doc;
  expected["filterConfig"]["filters"][0]["isHiddenInViewMode"] = true;
  EXPECT_EQ(read_page(), expected);
  EXPECT_FALSE(filter->is_dirty());
  EXPECT_TRUE(owner->is_dirty());
}

TEST_F(FilterSaveTest, ADetachedFilterReplacesItsNamesakeOrIsAppended) {
  write_page(Json{{"name", "P"}, {"displayName", "Page"}});
  auto first = Filter::create_detached(Json{{"name", "A"}}, page_file);
  first->save({.validation_mode = std::string("lenient")});
  EXPECT_EQ(read_page().dump(), R"({"name":"P","displayName":"Page","filterConfig":{"filters":[{"name":"A"}]}})");

  write_page(Json{{"name", "P"}, {"displayName", "Page"},
                  {"filterConfig", {{"filters", Json::array({Json{{"name", "A"}}, Json{{"name", "B"}, {"x", 1}}})}}}});
  Filter::create_detached(Json{{"name", "B"}, {"type", "TopN"}}, page_file)->save();
  auto c = Filter::create_detached(Json{{"name", "C"}}, page_file);
  c->save();
  EXPECT_EQ(read_page()["filterConfig"]["filters"].dump(), R"([{"name":"A"},{"name":"B","type":"TopN"},{"name":"C"}])");
  // The saved filter now lives in the document it read, and saves from it.
  c->set_ordinal(Json(4));
  c->save();
  EXPECT_EQ(read_page()["filterConfig"]["filters"][2].dump(), R"({"name":"C","ordinal":4})");
  EXPECT_EQ(c->_parent_json()->at("filterConfig").at("filters").size(), 3U);
}

TEST_F(FilterSaveTest, ModesAndTheDeprecatedSwitch) {
  write_page(Json{{"name", "P"}});  // lacks the required displayName
  const std::string before = ravok_test::read_file(page_file);
  auto filter = Filter::create_detached(Json{{"name", "A"}}, page_file);
  filter->mark_dirty("ordinal");
  try {
    filter->save();
    ADD_FAILURE() << "a strict save with a new error must fail";
  } catch (const ravok_object_model::SchemaValidationError& e) {
    EXPECT_EQ(e.schema_type, "page");
    EXPECT_EQ(e.errors, std::vector<std::string>{"Page schema validation failed:\n(root): 'displayName' is a required property"});
  }
  EXPECT_EQ(ravok_test::read_file(page_file), before);
  EXPECT_TRUE(filter->is_dirty());

  expect_throw_msg<core::ValueError>([&] { filter->save({.validation_mode = std::string("Strict")}); },
                                     "Invalid validation_mode: 'Strict'. Must be one of: strict, lenient, disabled");
  EXPECT_EQ(ravok_test::read_file(page_file), before);

  {
    core::ScopedWarningCapture capture;
    filter->save({.validation_mode = std::string("lenient")});
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_EQ(capture.messages()[0], "Page schema validation failed:\n(root): 'displayName' is a required property");
  }
  EXPECT_FALSE(filter->is_dirty());
  {
    core::ScopedWarningCapture capture;
    filter->set_ordinal(Json(1));
    filter->save({.validation_mode = std::string("strict"), .validate = false});
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"validate parameter is deprecated, use validation_mode instead"});
  }
  EXPECT_EQ(read_page()["filterConfig"]["filters"][0]["ordinal"], 1);
  core::ScopedWarningCapture capture;
  EXPECT_THROW(filter->save({.validate = true}), ravok_object_model::SchemaValidationError);
}

TEST_F(FilterSaveTest, PreservedAdditionalPropertiesOnlyWarn) {
  write_page(Json{{"name", "P"}, {"displayName", "Page"}, {"bogus", 1}});
  auto filter = Filter::create_detached(Json{{"name", "A"}}, page_file);
  core::ScopedWarningCapture capture;
  filter->save();
  ASSERT_EQ(capture.messages().size(), 1U);
  EXPECT_TRUE(capture.messages()[0].starts_with("Page save preserved pre-existing schema validation diagnostics:"))
      << capture.messages()[0];
  EXPECT_EQ(read_page()["filterConfig"]["filters"].size(), 1U);
}

TEST_F(FilterSaveTest, OtherFileNamesAreNotValidatedAndPathsStayInsideTheReport) {
  const fs::path mobile = page_file.parent_path() / "mobile.json";
  ravok_test::write_file(mobile, R"({"bogus": 1})");
  Filter::create_detached(Json{{"name", "A"}}, mobile)->save();
  EXPECT_EQ(core::read_json_file(mobile).dump(), R"({"bogus":1,"filterConfig":{"filters":[{"name":"A"}]}})");

  const fs::path escaping = tmp_ / "Sales.Report" / ".." / "Other" / "page.json";
  ravok_test::write_file(escaping, R"({"name": "P", "displayName": "x"})");
  const fs::path root = core::resolve_path(tmp_ / "Sales.Report");
  expect_throw_msg<core::ValueError>(
      [&] { Filter::create_detached(Json{{"name", "A"}}, escaping)->save({.validation_mode = std::string("disabled")}); },
      "filter path must stay inside " + root.string() + ": " + escaping.string());

  // A factory's filter that nobody adopted has no parent file to read.
  auto orphan = Filter::create_basic(Field("S", "a"), {});
  EXPECT_THROW(orphan->save({.validation_mode = std::string("disabled")}), core::OSError);
}

// ---- the corpus ---------------------------------------------------------------------------

std::vector<fs::path> corpus_filter_files() {
  std::vector<fs::path> files;
  auto shared = ravok_test::shared_dir();
  if (!shared) return files;
  for (const auto& item : fs::recursive_directory_iterator(*shared / "corpus")) {
    const std::string name = item.path().filename().string();
    if (!item.is_regular_file() || (name != "report.json" && name != "page.json" && name != "visual.json")) continue;
    const std::string text = ravok_test::read_file(item.path());
    if (text.find("\"filterConfig\"") != std::string::npos) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(FilterTest, ReadsEveryCorpusFilter) {
  RAVOK_REQUIRE_SHARED("corpus");
  std::size_t filters_read = 0;
  for (const fs::path& file : corpus_filter_files()) {
    auto page = std::make_shared<FakeOwner>(core::read_json_file(file));
    const Json* filters = page->json.contains("filterConfig") ? &page->json["filterConfig"]["filters"] : nullptr;
    if (filters == nullptr || !filters->is_array()) continue;
    for (std::size_t i = 0; i < filters->size(); ++i) {
      auto filter = Filter::over_owner_entry(page, file, i);
      SCOPED_TRACE(file.string() + " #" + std::to_string(i));
      EXPECT_FALSE(filter->name().empty());
      filter->filter_type();
      filter->values();
      filter->display_settings();
      const Json& field = filter->_json()["field"];
      if (field.contains("Aggregation")) {
        EXPECT_THROW(filter->field(), ravok_object_model::InvalidFieldReferenceError);
      } else {
        ASSERT_TRUE(filter->field().has_value());
        EXPECT_EQ(Field::from_dict(filter->field()->to_dict()), *filter->field());
        EXPECT_TRUE(filter->repr().starts_with("Filter('" + filter->field()->full_name() + "'"));
      }
      ++filters_read;
    }
  }
  EXPECT_GT(filters_read, 0U);
}

TEST_F(FilterTest, ACorpusFilterEditedAndSavedChangesOnlyItsEntry) {
  RAVOK_REQUIRE_SHARED("corpus");
  for (const fs::path& source : corpus_filter_files()) {
    if (source.filename() != "page.json") continue;
    const Json original = core::read_json_file(source);
    const Json& filters = original["filterConfig"]["filters"];
    if (!filters.is_array() || filters.empty()) continue;
    const fs::path copy = tmp_ / "Copy.Report" / "definition" / "pages" / "P" / "page.json";
    ravok_test::write_file(copy, ravok_test::read_file(source));
    auto page = std::make_shared<FakeOwner>(core::read_json_file(copy));
    auto filter = Filter::over_owner_entry(page, copy, filters.size() - 1);
    filter->lock();
    filter->set_values(std::vector<Json>{"A", 1});
    filter->save({.validation_mode = std::string("disabled")});
    Json expected = original;
    Json& edited = expected["filterConfig"]["filters"][filters.size() - 1];
    edited["isLockedInViewMode"] = true;
    edited["filter"] = page->json["filterConfig"]["filters"][filters.size() - 1]["filter"];
    EXPECT_EQ(core::read_json_file(copy), expected) << source;
    return;
  }
  GTEST_SKIP() << "no corpus page holds filters";
}

}  // namespace
