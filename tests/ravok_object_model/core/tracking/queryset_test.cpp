#include "ravok_object_model/core/tracking/queryset.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;
using core::BaseQuerySet;
using core::Criteria;
using core::LookupValue;
using core::QueryItems;

// An item whose attributes are the members of a JSON object; "boom" fails
// when read, "style" (when given) is an object of its own.
class Item final : public DirtyTracker {
public:
  explicit Item(Json attrs) : attrs(std::move(attrs)) {}
  std::string class_name() const override { return "Item"; }
  std::string name() const override { return core::get_or_null(attrs, "name").is_string() ? attrs["name"].get<std::string>() : ""; }
  Json attrs;
  std::shared_ptr<Item> style;
  Json data = nullptr;

  Json* _data_document() override { return data.is_null() ? nullptr : &data; }

protected:
  std::optional<AttributeValue> _dynamic_attribute(std::string_view n) override {
    if (n == "boom") throw core::RuntimeError("property failed");
    if (n == "style" && style) return std::shared_ptr<AttributeHost>(style);
    if (const Json* v = core::find(attrs, n)) return *v;
    return std::nullopt;
  }
  bool _has_settable_dynamic_attribute(std::string_view n) override { return core::find(attrs, n) != nullptr; }
  void _set_dynamic_attribute(std::string_view n, const Json& v) override { attrs[std::string(n)] = v; }
};

std::shared_ptr<Item> item(Json attrs) { return std::make_shared<Item>(std::move(attrs)); }

// A query set of another kind, built on the same base.
class ItemQuerySet : public core::QuerySetOf<ItemQuerySet> {
public:
  using QuerySetOf::QuerySetOf;
  std::string_view type_name() const override { return "ItemQuerySet"; }
};

ItemQuerySet set_of(const std::vector<std::shared_ptr<Item>>& items) {
  return ItemQuerySet(QueryItems(items.begin(), items.end()));
}

LookupValue host_value(const std::shared_ptr<AttributeHost>& host) { return LookupValue(host); }

std::vector<std::string> names(const QueryItems& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i->name());
  return out;
}

// ---- lookups ---------------------------------------------------------------------------

TEST(Lookups, ParseKeys) {
  struct Case {
    const char* key;
    const char* path;
    const char* lookup;
  } cases[] = {
      {"x__lt", "x", "lt"},
      {"visual_type", "visual_type", "exact"},
      {"title__fontSize__gt", "title__fontSize", "gt"},
      {"title__fontSize", "title__fontSize", "exact"},
      {"lt", "lt", "exact"},
      {"a__b__in", "a__b", "in"},
      {"x__exact", "x", "exact"},
      {"x__foo", "x__foo", "exact"},
      {"name__icontains", "name", "icontains"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::_parse_lookup(c.key), (std::pair<std::string, std::string>{c.path, c.lookup})) << c.key;
  }
}

TEST(Lookups, TableOrder) {
  std::vector<std::string> order;
  for (const auto& l : core::LOOKUPS) order.emplace_back(l.name);
  EXPECT_EQ(order, (std::vector<std::string>{"exact", "lt", "gt", "lte", "gte", "in", "contains", "icontains",
                                             "startswith", "endswith"}));
}

enum class Outcome { True, False, Mismatch, MissingText };

TEST(Lookups, Comparisons) {
  auto host = std::shared_ptr<AttributeHost>(item(Json::object()));
  struct Case {
    const char* lookup;
    LookupValue actual;
    Json expected;
    Outcome outcome;
  } cases[] = {
      {"exact", Json(1), 1.0, Outcome::True},
      {"exact", Json("1"), 1, Outcome::False},
      {"exact", Json::array({1, 2}), Json::array({1, 2.0}), Outcome::True},
      {"exact", Json(nullptr), nullptr, Outcome::True},
      {"exact", host, nullptr, Outcome::False},
      {"lt", Json(3), 5, Outcome::True},
      {"lt", Json(5), 5, Outcome::False},
      {"lte", Json(5), 5.0, Outcome::True},
      {"gt", Json("b"), "a", Outcome::True},
      {"gt", Json("B"), "a", Outcome::False},
      {"gte", Json::array({1, 2}), Json::array({1}), Outcome::True},
      {"lt", Json::array({1, 2}), Json::array({1, 3}), Outcome::True},
      {"lt", Json(nullptr), 5, Outcome::Mismatch},
      {"lt", Json("a"), 5, Outcome::Mismatch},
      {"gt", host, 5, Outcome::Mismatch},
      {"in", Json("card"), Json::array({"card", "table"}), Outcome::True},
      {"in", Json("car"), "card", Outcome::True},
      {"in", Json("k"), Json{{"k", 1}}, Outcome::True},
      {"in", Json(1), "card", Outcome::Mismatch},
      {"in", Json("x"), 5, Outcome::Mismatch},
      {"in", Json::array({1}), Json{{"k", 1}}, Outcome::Mismatch},
      {"contains", Json("Sales"), "Sal", Outcome::True},
      {"contains", Json::array({"a", "b"}), "a", Outcome::True},
      {"contains", Json{{"a", 1}}, "a", Outcome::True},
      {"contains", Json(nullptr), "a", Outcome::False},
      {"contains", Json(""), "a", Outcome::False},
      {"contains", Json::array(), "a", Outcome::False},
      {"contains", Json(5), "a", Outcome::Mismatch},
      {"contains", Json("Sales"), 5, Outcome::Mismatch},
      {"icontains", Json("Sales"), "sAL", Outcome::True},
      {"icontains", Json("STRASSE"), "straße", Outcome::False},
      {"icontains", Json(0), "a", Outcome::False},
      {"icontains", Json(5), "a", Outcome::MissingText},
      {"icontains", Json("Sales"), 5, Outcome::MissingText},
      {"startswith", Json("Sales"), "Sa", Outcome::True},
      {"startswith", Json(""), "Sa", Outcome::False},
      {"startswith", Json(nullptr), "Sa", Outcome::False},
      {"startswith", Json(5), "A", Outcome::MissingText},
      {"startswith", Json("Sales"), 5, Outcome::Mismatch},
      {"endswith", Json("Sales"), "les", Outcome::True},
      {"endswith", host, "x", Outcome::MissingText},
  };
  for (const auto& c : cases) {
    auto compare = core::find_lookup(c.lookup);
    ASSERT_NE(compare, nullptr);
    const std::string label = std::string(c.lookup) + " " + c.expected.dump();
    switch (c.outcome) {
      case Outcome::True: EXPECT_TRUE(compare(c.actual, c.expected)) << label; break;
      case Outcome::False: EXPECT_FALSE(compare(c.actual, c.expected)) << label; break;
      case Outcome::Mismatch: EXPECT_THROW(compare(c.actual, c.expected), core::TypeError) << label; break;
      case Outcome::MissingText:
        EXPECT_THROW(compare(c.actual, c.expected), core::AttributeError) << label;
        break;
    }
  }
}

TEST(Lookups, ResolvePaths) {
  auto styled = item(Json{{"a", nullptr}, {"map", {{"k", nullptr}, {"deep", {{"x", 1}}}}}});
  styled->style = item(Json{{"color", "red"}});
  styled->data = Json{{"visual", {{"visualType", "card"}}}};
  auto resolve = [&](std::string_view path) { return core::resolve_lookup_value(host_value(styled), path); };
  EXPECT_EQ(resolve("a"), LookupValue(Json(nullptr)));
  EXPECT_EQ(resolve("a__b"), LookupValue(core::NOT_FOUND));
  EXPECT_EQ(resolve("missing"), LookupValue(core::NOT_FOUND));
  EXPECT_EQ(resolve("visual__visualType"), LookupValue(Json("card")));
  EXPECT_EQ(resolve("map__k"), LookupValue(Json(nullptr)));
  EXPECT_EQ(resolve("map__deep__x"), LookupValue(Json(1)));
  EXPECT_EQ(resolve("map__nope"), LookupValue(core::NOT_FOUND));
  EXPECT_EQ(resolve("style__color"), LookupValue(Json("red")));
  EXPECT_EQ(resolve("boom"), LookupValue(core::NOT_FOUND));
  EXPECT_EQ(core::resolve_lookup_value(LookupValue(Json(nullptr)), "x"), LookupValue(core::NOT_FOUND));
  EXPECT_EQ(core::resolve_lookup_value(host_value(nullptr), "x"), LookupValue(core::NOT_FOUND));

  auto visual = sample_report()->page("P1")->visuals().front();
  visual->write_property("title", "text", "Revenue");
  EXPECT_EQ(core::resolve_lookup_value(host_value(visual), "title__text"), LookupValue(Json("Revenue")));
  EXPECT_EQ(core::resolve_lookup_value(host_value(visual), "x"), LookupValue(Json(10)));
}

TEST(Lookups, CriteriaText) {
  EXPECT_EQ(core::criteria_text({}), "{}");
  EXPECT_EQ(core::criteria_text({{"name", "MainCard"}, {"width__gt", 200.0}, {"on", true}, {"t__in", Json{"a", nullptr}}}),
            "{'name': 'MainCard', 'width__gt': 200.0, 'on': True, 't__in': ['a', None]}");
}

// ---- base set ----------------------------------------------------------------------------

class BaseSet : public ::testing::Test {
protected:
  std::shared_ptr<Item> one = item(Json{{"name", "one"}, {"a", 1}, {"b", 2}, {"width", 100}});
  std::shared_ptr<Item> two = item(Json{{"name", "two"}, {"a", 1}, {"b", 3}, {"width", nullptr}});
  std::shared_ptr<Item> three = item(Json{{"name", "three"}, {"a", 2}, {"b", 2}});
  ItemQuerySet all = set_of({one, two, three});

  std::vector<std::string> run(const std::vector<Criteria>& filters, const std::vector<Criteria>& excludes) {
    ItemQuerySet s(std::make_shared<const QueryItems>(QueryItems{one, two, three}), filters, excludes);
    return names(s.list());
  }
};

TEST_F(BaseSet, FilterAndExcludeCombinations) {
  using V = std::vector<std::string>;
  struct Case {
    std::vector<Criteria> filters, excludes;
    V expected;
  } cases[] = {
      {{}, {}, V{"one", "two", "three"}},
      {{Criteria{}}, {}, V{"one", "two", "three"}},
      {{}, {Criteria{}}, V{}},
      {{{{"a", 1}}, {{"b", 2}}}, {}, V{"one"}},
      {{{{"a", 1}, {"b", 2}}}, {}, V{"one"}},
      {{}, {{{"a", 1}}, {{"b", 2}}}, V{}},
      {{}, {{{"a", 1}, {"b", 2}}}, V{"two", "three"}},
      {{{{"foo", 1}}}, {}, V{}},
      {{}, {{{"foo", 1}}}, V{"one", "two", "three"}},
      {{{{"width__lt", 500}}}, {}, V{"one"}},
      {{{{"name__in", Json{"one", "three"}}}}, {}, V{"one", "three"}},
      {{{{"b__gte", 3}}, {{"name__startswith", "t"}}}, {}, V{"two"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.filters, c.excludes), c.expected);
}

TEST_F(BaseSet, DerivedSetsAreIndependent) {
  auto ones = all.filter({{"a", 1}});
  auto twos = all.filter({{"a", 2}});
  EXPECT_EQ(names(ones.list()), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(names(twos.list()), (std::vector<std::string>{"three"}));
  EXPECT_EQ(all.count(), 3U);
  EXPECT_TRUE(all.filters().empty());
}

TEST_F(BaseSet, MissingTextOperationPropagates) {
  auto numbered = item(Json{{"name", 5}});
  auto s = set_of({one, numbered});
  EXPECT_THROW(s.filter({{"name__startswith", "A"}}).list(), core::AttributeError);
  // Exclusions are tested for every item, also those the filters dropped.
  auto excluding = s.filter({{"a", 99}}).exclude({{"name__startswith", "A"}});
  EXPECT_THROW(excluding.list(), core::AttributeError);
  EXPECT_FALSE(excluding.is_materialised());
}

TEST_F(BaseSet, CacheIsASnapshot) {
  auto ones = all.filter({{"a", 1}});
  EXPECT_EQ(ones.count(), 2U);
  two->attrs["a"] = 7;
  EXPECT_EQ(ones.count(), 2U);
  EXPECT_EQ(ones.size(), 2U);
  EXPECT_EQ(ones.first(), one);
  EXPECT_TRUE(ones.exists());
  EXPECT_EQ(ones.all().count(), 1U);
  one->attrs["a"] = 7;
  EXPECT_FALSE(ones.exists());
  EXPECT_FALSE(static_cast<bool>(ones));
  EXPECT_EQ(ones.first(), nullptr);
  EXPECT_EQ(ones.last(), two);
}

TEST_F(BaseSet, LoaderIsAskedAtEveryEvaluation) {
  int calls = 0;
  ItemQuerySet loaded(core::ItemLoader([&] {
    ++calls;
    return QueryItems{one, two};
  }));
  EXPECT_EQ(loaded.first(), one);
  EXPECT_EQ(loaded.count(), 2U);
  EXPECT_EQ(loaded.count(), 2U);
  EXPECT_TRUE(loaded.exists());
  EXPECT_EQ(calls, 3);
}

TEST_F(BaseSet, GetReportsNoneOrSeveral) {
  auto single = set_of({one});
  EXPECT_EQ(single.get(), one);
  try {
    all.filter({{"a", 1}}).get();
    FAIL();
  } catch (const core::MultipleObjectsReturned& e) {
    EXPECT_STREQ(e.what(), "Multiple objects (2) found matching {}");
  }
  try {
    all.get({{"name", "MainCard"}});
    FAIL();
  } catch (const core::ObjectDoesNotExist& e) {
    EXPECT_STREQ(e.what(), "No object found matching {'name': 'MainCard'}");
  }
  EXPECT_EQ(all.get({{"name", "two"}}), two);
  EXPECT_FALSE(all.is_materialised());
}

TEST_F(BaseSet, SequenceBehaviour) {
  EXPECT_EQ(all[-1], three);
  EXPECT_EQ(all[0], one);
  EXPECT_THROW(all[3], core::IndexError);
  EXPECT_THROW(all[-4], core::IndexError);
  EXPECT_EQ(names(all.slice(0, 2)), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(names(all.slice(-2, std::nullopt)), (std::vector<std::string>{"two", "three"}));
  EXPECT_TRUE(all.slice(5, 9).empty());
  std::vector<std::string> iterated;
  for (const auto& i : all) iterated.push_back(i->name());
  EXPECT_EQ(iterated.size(), 3U);
  EXPECT_EQ(all.repr(), "<ItemQuerySet [3 items]>");
  EXPECT_EQ(core::VisualQuerySet(QueryItems{}).repr(), "<VisualQuerySet [0 items]>");
  EXPECT_EQ(core::VisualQuerySet(QueryItems{}).last(), nullptr);
}

TEST_F(BaseSet, UpdateThroughAttributesAndPaths) {
  one->style = item(Json{{"color", "red"}});
  two->style = item(Json{{"color", "red"}});
  auto s = set_of({one, two});
  EXPECT_EQ(s.update({{"a", 5}, {"style__color", "blue"}}), 2);
  EXPECT_EQ(one->attrs["a"], 5);
  EXPECT_EQ(two->style->attrs["color"], "blue");
  EXPECT_EQ(s.update({}), 2);
}

TEST_F(BaseSet, UpdateRefusesUnknownKeysBeforeSettingAnything) {
  try {
    all.update({{"a", 9}, {"style__color", "blue"}, {"colour", 1}});
    FAIL();
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "Cannot update Item: unknown attributes 'style__color', 'colour'");
  }
  EXPECT_EQ(one->attrs["a"], 1);
}

TEST(EntityUpdate, ItemsWithTheirOwnUpdate) {
  auto report = sample_report();
  auto visuals = report->page("P1")->query_visuals();
  EXPECT_EQ(visuals.update({{"width", 200}, {"title__fontSize", 14}}), 2);
  for (const auto& v : visuals) {
    auto visual = std::static_pointer_cast<TestVisual>(v);
    EXPECT_EQ(visual->data()["position"]["width"], 200);
    EXPECT_EQ(visual->property("title", "fontSize"), 14);
  }
  EXPECT_THROW(visuals.update({{"titleFontSize", 1}}), core::ValueError);

  auto page = report->page("P1");
  page->json()["filterConfig"] = Json{{"filters", Json::array({Json{{"name", "f1"}}, Json{{"name", "f2"}}})}};
  auto filters = page->query_filters();
  EXPECT_EQ(filters.update({{"is_hidden", true}}), 2);
  EXPECT_EQ(page->json()["filterConfig"]["filters"][1]["isHiddenInViewMode"], true);
  EXPECT_EQ(page->dirty_fields().count("child.is_hidden"), 1U);
}

// ---- entity sets ------------------------------------------------------------------------

TEST(EntitySets, VisualDeletionChecksEveryTargetFirst) {
  auto report = sample_report();
  auto page = report->page("P1");
  auto group = page->add_visual(TestVisual::create("G", "group"));
  page->visuals()[0]->data()["parentGroupName"] = "G";
  auto everything = page->query_visuals();
  try {
    everything.filter({{"name__in", Json{"G", "V2"}}}).delete_();
    FAIL();
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot delete visual 'G' while it has child visuals; ungroup or move the children first");
  }
  EXPECT_EQ(page->visuals().size(), 3U);

  auto v2 = page->query_visuals().filter({{"name", "V2"}});
  EXPECT_EQ(v2.delete_(), 1);
  EXPECT_EQ(page->visuals().size(), 2U);
  // The cached snapshot still lists V2; deleting again fails before anything.
  EXPECT_EQ(v2.count(), 1U);
  EXPECT_EQ(v2.all().count(), 1U);
  EXPECT_THROW(v2.delete_(), ravok_object_model::VisualNotFoundError);
  EXPECT_EQ(page->query_visuals().count(), 2U);

  EXPECT_EQ(page->query_visuals().filter({{"name", "none"}}).delete_(), 0);
}

TEST(EntitySets, DeletingEveryPageIsRefusedUpFront) {
  auto report = sample_report();
  try {
    report->query_pages().delete_();
    FAIL();
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot delete the final page 'Details' from report 'Sales'; Power BI reports must contain at "
                 "least one page");
  }
  EXPECT_EQ(report->pages().size(), 2U);
  EXPECT_EQ(report->query_pages().filter({{"name", "P1"}}).delete_(), 1);
  EXPECT_EQ(report->pages().size(), 1U);
}

TEST(EntitySets, FilterRemovalCountsRealRemovals) {
  auto report = sample_report();
  auto page = report->page("P1");
  page->json()["filterConfig"] =
      Json{{"filters", Json::array({Json{{"name", "f1"}, {"type", "Categorical"}}, Json{{"name", "f2"}, {"type", "TopN"}},
                                    Json{{"name", "f3"}, {"type", "Categorical"}}})}};
  auto categorical = page->query_filters().filter({{"type", "Categorical"}});
  EXPECT_EQ(categorical.remove(), 2);
  EXPECT_EQ(categorical.remove(), 0);
  EXPECT_EQ(categorical.delete_(), 0);
  EXPECT_EQ(page->json()["filterConfig"]["filters"].size(), 1U);

  auto narrowed = page->query_filters().filter({{"name", "nothing"}});
  EXPECT_EQ(narrowed.clear(), 1);
  EXPECT_FALSE(page->json().contains("filterConfig"));
  EXPECT_EQ(core::FilterQuerySet(QueryItems{}).clear(), 0);
  EXPECT_EQ(core::FilterQuerySet(QueryItems{}).remove(), 0);
}

TEST(EntitySets, BookmarkDeletionCountsRealRemovals) {
  auto report = sample_report();
  report->add_bookmark(TestBookmark::create("B1", "First"));
  report->add_bookmark(TestBookmark::create("B2", "B1"));
  report->add_bookmark(TestBookmark::create("B3", "Other"));
  auto same = report->query_bookmarks().exclude({{"name", "B3"}});
  // Removing "B1" also removes B2 (its display name); the call for B2 then
  // finds nothing and is not counted.
  EXPECT_EQ(same.delete_(), 1);
  EXPECT_EQ(report->bookmarks().size(), 1U);
  EXPECT_EQ(same.delete_(), 0);
}

TEST(EntitySets, ConditionalFormatOnMatchingVisuals) {
  auto report = sample_report();
  auto page = report->page("P1");
  page->add_visual(TestVisual::create("V4", "card"));
  auto cards = page->query_visuals().exclude({{"visual_type", "clusteredBarChart"}});
  EXPECT_EQ(cards.apply_conditional_format("fontColor", "Sales.Margin"), 2);
  EXPECT_EQ(std::static_pointer_cast<TestVisual>(page->visuals()[0])->formats,
            (std::vector<std::string>{"fontColor:Sales.Margin@dataPoint"}));
  EXPECT_THROW(cards.apply_conditional_format("fontColor", "Margin"), ravok_object_model::InvalidFieldReferenceError);
  EXPECT_EQ(page->query_visuals().filter({{"name", "none"}}).apply_conditional_format("fontColor", "Margin"), 0);
  core::ConditionalFormatOptions options;
  options.container = "labels";
  EXPECT_EQ(page->query_visuals().filter({{"name", "V4"}}).apply_conditional_format("color", "T.M", options), 1);
  EXPECT_EQ(std::static_pointer_cast<TestVisual>(page->visuals()[2])->formats.back(), "color:T.M@labels");
}

TEST(EntitySets, DeletionsAreUndoable) {
  auto report = sample_report();
  report->track_history([&] {
    auto page = report->page("P1");
    EXPECT_EQ(page->query_visuals().delete_(), 2);
    EXPECT_EQ(report->hm().undo_count(), 2U);
    report->undo(2);
    EXPECT_EQ(page->query_visuals().count(), 2U);
  });
}

}  // namespace
