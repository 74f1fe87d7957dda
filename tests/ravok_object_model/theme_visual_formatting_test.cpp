#include "ravok_object_model/theme_visual_formatting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using core::Color;
using core::DynamicText;
using core::FormattingValue;
using core::LiteralExpression;
using core::ObjectType;
using ravok_object_model::Json;
using ravok_object_model::ThemeRawContainer;
using ravok_object_model::ThemeVisualFormatting;
using ravok_test::expect_throw_msg;

namespace {

using Layer = ThemeVisualFormatting;

/// The JSON form and the kind of a formatting value, for comparisons.
Json shown(const FormattingValue& value) {
  return Json{{"typed", !std::holds_alternative<Json>(value)}, {"json", core::formatting_value_json(value)}};
}
Json plain(const Json& value) { return shown(value); }
Json bare_color(const std::string& hex) { return shown(Color{LiteralExpression{hex}}); }

Json literal(const std::string& text) { return Json{{"expr", {{"Literal", {{"Value", text}}}}}}; }
Json solid(const std::string& hex) { return Json{{"solid", {{"color", hex}}}}; }

std::shared_ptr<Json> doc_of(Json json) { return std::make_shared<Json>(std::move(json)); }

/// A theme document whose layer for `type` holds `layer`.
std::shared_ptr<Json> theme_with(const std::string& type, Json layer) {
  return doc_of(Json{{"name", "t"}, {"visualStyles", {{type, {{"*", std::move(layer)}}}}}});
}

// A report that keeps an undo log and a theme beneath it that captures its
// document on the first change.
class FakeReport final : public core::DirtyTracker {
public:
  std::string class_name() const override { return "Report"; }
  ObjectType kind() const override { return ObjectType::Report; }
  core::history::HistoryManager* _own_history_manager() override { return manager.get(); }
  std::shared_ptr<core::DirtyTracker> _theme_entity() override { return theme.lock(); }
  /// Runs `body` with history kept and keeps the log it leaves.
  void track(const std::function<void()>& body) {
    core::history::HistoryManager::track(manager, *this, 50, [&] {
      body();
      log = manager->history();
    });
  }

  std::shared_ptr<core::history::HistoryManager> manager;
  std::vector<core::history::HistoryEntryPtr> log;
  std::weak_ptr<core::DirtyTracker> theme;
};

class FakeTheme final : public core::DirtyTracker {
public:
  FakeTheme(std::shared_ptr<Json> document, std::weak_ptr<core::DirtyTracker> report)
      : DirtyTracker(std::move(report)), doc(std::move(document)) {}
  std::string class_name() const override { return "Theme"; }
  ObjectType kind() const override { return ObjectType::Theme; }
  Json* _json_document() override { return doc.get(); }
  std::optional<Json> _capture_original_state() override {
    ++captures;
    return *doc;
  }
  const std::optional<Json>& original() const { return _original_state(); }

  std::shared_ptr<Json> doc;
  int captures = 0;
};

class Tracked : public ::testing::Test {
protected:
  void attach(std::shared_ptr<Json> document) {
    report = std::make_shared<FakeReport>();
    theme = std::make_shared<FakeTheme>(std::move(document), report);
    report->theme = theme;
  }
  std::shared_ptr<Layer> layer(const std::string& type) { return Layer::create(theme->doc, type, theme); }

  /// The undo log as (field, old, new) rows.
  Json history() const {
    Json out = Json::array();
    for (const auto& entry : report->log) {
      const auto& change = std::get<core::history::Change>(*entry);
      out.push_back({change.field.value_or(""), change.old_value, change.new_value});
    }
    return out;
  }

  std::shared_ptr<FakeReport> report;
  std::shared_ptr<FakeTheme> theme;
};

}  // namespace

// ---- layer and entries -------------------------------------------------------------

TEST(ThemeLayerStorage, ThemeWithoutVisualStylesReadsNothingAndOneWriteBuildsEveryLevel) {
  auto doc = doc_of(Json{{"name", "t"}});
  Layer layer(doc, "card");
  EXPECT_EQ(layer._find_entry("title"), nullptr);
  EXPECT_EQ(layer._get_layer(), Json::object());
  EXPECT_TRUE(layer._list_set_properties("title").empty());
  EXPECT_EQ(shown(layer._get_visual_property("title", "show")), plain(nullptr));
  EXPECT_EQ(*doc, (Json{{"name", "t"}}));

  Json* entry = layer._find_entry("title", std::nullopt, true);
  ASSERT_NE(entry, nullptr);
  (*entry)["show"] = true;
  EXPECT_EQ(*doc, (Json{{"name", "t"}, {"visualStyles", {{"card", {{"*", {{"title", {{{"show", true}}}}}}}}}}}));
}

TEST(ThemeLayerStorage, OlderArrayLayerIsReadFoldedAndStoredFoldedOnTheFirstWrite) {
  const Json array_layer = Json::array({Json{{"title", {{{"show", false}}}}, {"note", "dropped"}},
                                        Json{{"title", {{{"show", true}}}}, {"background", {{{"transparency", 5}}}}},
                                        Json("not an element")});
  auto doc = theme_with("*", array_layer);
  const Json before = *doc;
  Layer layer(doc, "*");
  EXPECT_EQ(shown(layer._get_visual_property("title", "show")), plain(true));
  EXPECT_EQ(layer._get_layer(),
            (Json{{"title", {{{"show", true}}}}, {"background", {{{"transparency", 5}}}}}));
  EXPECT_EQ(layer._list_set_properties("title"), std::vector<std::string>{"show"});
  EXPECT_EQ(*doc, before);

  layer._ensure_visualstyles_layer();
  EXPECT_EQ((*doc)["visualStyles"]["*"]["*"],
            (Json{{"title", {{{"show", true}}}}, {"background", {{{"transparency", 5}}}}}));
}

TEST(ThemeLayerStorage, MalformedLevelsReadAsAbsentAndAreReplacedOnCreate) {
  struct Case {
    const char* label;
    Json document;
    Json expected_after_create;
  };
  const Json entry = Json::array({Json::object()});
  const std::vector<Case> cases = {
      {"styles not an object", {{"visualStyles", 3}}, {{"visualStyles", {{"card", {{"*", {{"title", entry}}}}}}}}},
      {"type not an object", {{"visualStyles", {{"card", "x"}}}}, {{"visualStyles", {{"card", {{"*", {{"title", entry}}}}}}}}},
      {"layer null", {{"visualStyles", {{"card", {{"*", nullptr}}}}}}, {{"visualStyles", {{"card", {{"*", {{"title", entry}}}}}}}}},
      {"layer a text", {{"visualStyles", {{"card", {{"*", "x"}, {"hover", 1}}}}}},
       {{"visualStyles", {{"card", {{"*", {{"title", entry}}}, {"hover", 1}}}}}}},
      {"container an object", {{"visualStyles", {{"card", {{"*", {{"title", {{"show", true}}}}}}}}}},
       {{"visualStyles", {{"card", {{"*", {{"title", entry}}}}}}}}},
      {"container a text", {{"visualStyles", {{"card", {{"*", {{"title", "x"}, {"labels", 1}}}}}}}},
       {{"visualStyles", {{"card", {{"*", {{"title", entry}, {"labels", 1}}}}}}}}},
  };
  for (const auto& c : cases) {
    auto doc = doc_of(c.document);
    Layer layer(doc, "card");
    EXPECT_EQ(layer._find_entry("title"), nullptr) << c.label;
    EXPECT_EQ(*doc, c.document) << c.label;
    EXPECT_NE(layer._find_entry("title", std::nullopt, true), nullptr) << c.label;
    EXPECT_EQ(*doc, c.expected_after_create) << c.label;
  }
  auto not_a_map = doc_of(Json::array());
  expect_throw_msg<core::TypeError>([&] { Layer(not_a_map, "card")._ensure_visualstyles_layer(); },
                                    "A theme document must be a dict, not list");
}

TEST(ThemeLayerStorage, EntriesAreFoundByStateAndCreatedInTheirPlace) {
  const Json entries = Json::array({Json{{"$id", "hover"}, {"show", 1}}, Json{{"show", 2}}, Json{{"show", 3}},
                                    Json{{"$id", nullptr}, {"show", 4}}, Json("skip"), Json{{"$id", "press"}, {"show", 5}}});
  auto doc = theme_with("card", {{"title", entries}});
  Layer layer(doc, "card");
  EXPECT_EQ((*layer._find_entry("title"))["show"], 2);  // the first of two flat entries
  EXPECT_EQ((*layer._find_entry("title", "hover"))["show"], 1);
  EXPECT_EQ((*layer._find_entry("title", "press"))["show"], 5);
  EXPECT_EQ(layer._find_entry("title", "selected"), nullptr);
  EXPECT_EQ(layer._find_entry("title", ""), nullptr);

  auto fresh = theme_with("card", {{"title", Json::array({Json{{"$id", "hover"}, {"show", 1}}})}});
  Layer other(fresh, "card");
  (*other._find_entry("title", std::nullopt, true))["show"] = 0;
  (*other._find_entry("title", "press", true))["show"] = 9;
  EXPECT_EQ((*fresh)["visualStyles"]["card"]["*"]["title"],
            Json::array({Json{{"show", 0}}, Json{{"$id", "hover"}, {"show", 1}}, Json{{"$id", "press"}, {"show", 9}}}));
}

TEST(ThemeLayerStorage, LegacyEntriesFlattenIntoThemeForm) {
  Json entry = {{"show", true},
                {"properties",
                 {{"show", literal("false")},
                  {"fontColor", {{"solid", {{"color", literal("'#A1B2C3'")}}}}},
                  {"fontSize", literal("12D")},
                  {"text", literal("'O''Brien'")},
                  {"missing", {{"solid", Json::object()}}},
                  {"nothing", nullptr}}}};
  Layer::_migrate_legacy_entry(entry);
  EXPECT_EQ(entry, (Json{{"show", true},
                         {"fontColor", solid("#A1B2C3")},
                         {"fontSize", 12},
                         {"text", "O'Brien"},
                         {"missing", nullptr},
                         {"nothing", nullptr}}));
  Json odd = {{"show", 1}, {"properties", "x"}};
  Layer::_migrate_legacy_entry(odd);
  EXPECT_EQ(odd, (Json{{"show", 1}}));
}

TEST(ThemeLayerStorage, PruningDropsEmptyEntriesAndThenTheContainerButNoLevelAbove) {
  auto doc = theme_with("card", {{"title", Json::array({Json{{"$id", "hover"}}, Json::object(), Json(3),
                                                        Json{{"$id", "press"}, {"show", true}}})},
                                 {"labels", Json::array({Json{{"$id", "hover"}}, Json::object()})},
                                 {"other", "not a list"}});
  Layer layer(doc, "card");
  layer._prune_container("title");
  layer._prune_container("labels");
  layer._prune_container("other");
  layer._prune_container("absent");
  EXPECT_EQ((*doc)["visualStyles"]["card"]["*"],
            (Json{{"title", Json::array({Json{{"$id", "press"}, {"show", true}}})}, {"other", "not a list"}}));

  auto single = theme_with("card", {{"title", Json::array({Json::object()})}});
  Layer(single, "card")._prune_container("title");
  EXPECT_EQ((*single)["visualStyles"], (Json{{"card", {{"*", Json::object()}}}}));
}

TEST(ThemeLayerStorage, SetPropertiesAreListedFirstSeenFirst) {
  auto doc = theme_with("card", {{"title", Json::array({Json{{"show", true}, {"fontSize", 10}},
                                                        Json{{"$id", "hover"}, {"fontSize", 12}, {"fontColor", solid("#000000")}},
                                                        Json{{"properties", {{"show", 1}, {"legacy", 2}}}, {"last", 3}}})}});
  EXPECT_EQ(Layer(doc, "card")._list_set_properties("title"),
            (std::vector<std::string>{"show", "fontSize", "fontColor", "last", "legacy"}));
}

// ---- value forms -----------------------------------------------------------------

TEST(ThemeValueForms, SerialisingGivesThemeForm) {
  struct Case {
    FormattingValue value;
    Json expected;
  };
  const std::vector<Case> cases = {
      {Json(nullptr), nullptr},
      {Json("#A1b2C3"), solid("#A1b2C3")},
      {Json("#A1B2C3D4"), solid("#A1B2C3D4")},
      {Json("#A1B2C"), "#A1B2C"},
      {Json("#A1B2C3D"), "#A1B2C3D"},
      {Json("#A1B2C3D4E"), "#A1B2C3D4E"},
      {Json("A1B2C3"), "A1B2C3"},
      {Json("#GGGGGG"), "#GGGGGG"},
      {Json("red"), "red"},
      {Json(12), 12},
      {Json(true), true},
      {Json{{"a", 1}}, Json{{"a", 1}}},
      {Color::from_hex("#A1B2C3"), solid("#A1B2C3")},
      {Color{LiteralExpression{"'#A1B2C3'"}}, solid("#A1B2C3")},  // as visual files quote it
      {Color{LiteralExpression{"'''#A1B2C3'''"}}, solid("'#A1B2C3'")},
      {Color{LiteralExpression{"#abcdef"}}, solid("#abcdef")},
      {Color::from_theme(2, 0.4), Json{{"solid", {{"color", {{"ThemeDataColor", {{"ColorId", 2}, {"Percent", 0.4}}}}}}}}},
      {DynamicText::from_string("Sales"), "Sales"},
      {DynamicText::from_measure("T", "M"), "[T.M]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Layer::_serialize_value(c.value), c.expected) << core::formatting_value_json(c.value);
  }
}

TEST(ThemeValueForms, ParsingReadsThemeAndExpressionForms) {
  struct Case {
    Json stored;
    Json expected;
  };
  const Json measure = {{"expr", {{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "T"}}}}}, {"Property", "M"}}}}}};
  const std::vector<Case> cases = {
      {"#A1B2C3", plain("#A1B2C3")},
      {12, plain(12)},
      {nullptr, plain(nullptr)},
      {solid("#a1b2c3"), bare_color("#a1b2c3")},
      {{{"solid", {{"color", literal("'#A1B2C3'")}}}}, shown(Color{LiteralExpression{"'#A1B2C3'"}})},
      {{{"solid", Json::object()}}, plain(nullptr)},
      {{{"solid", {{"color", 5}}}}, plain(nullptr)},
      {literal("'O''Brien'"), plain("O'Brien")},
      {literal("'''Quoted'''"), plain("'Quoted'")},
      {literal("true"), plain(true)},
      {literal("2.5D"), plain(2.5)},
      {literal("7L"), plain(7)},
      {{{"text", literal("'Hi'")}}, shown(DynamicText{LiteralExpression{"'Hi'"}})},
      {measure, shown(DynamicText::from_measure("T", "M"))},
      {{{"text", 3}, {"other", 1}}, plain(Json{{"text", 3}, {"other", 1}})},
      {{{"expr", {{"Odd", 1}}}}, plain(Json{{"expr", {{"Odd", 1}}}})},
      {{{"a", 1}}, plain(Json{{"a", 1}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(Layer::_parse_theme_value(c.stored)), c.expected) << c.stored;
  }
  expect_throw_msg<core::TypeError>([] { Layer::_parse_theme_value(Json{{"solid", "#A1B2C3"}}); },
                                    "A theme colour's 'solid' must be a dict, not str");
  EXPECT_THROW(Layer::_parse_theme_value(literal("xD")), core::ValueError);
}

TEST(ThemeValueForms, StoredColourRoundTrips) {
  for (const Json& stored : {solid("#A1B2C3"), solid("#a1b2c3d4"),
                             Json{{"solid", {{"color", {{"ThemeDataColor", {{"ColorId", 1}, {"Percent", 0.2}}}}}}}}}) {
    EXPECT_EQ(Layer::_serialize_value(Layer::_parse_theme_value(stored)), stored) << stored;
  }
}

// ---- reads -------------------------------------------------------------------------

TEST(ThemeLayerReads, TypedReadsConvertWhatIsStored) {
  auto doc = theme_with("*", {{"c", Json::array({Json{{"zero", 0},
                                                      {"falseText", "false"},
                                                      {"empty", ""},
                                                      {"twelve", "12"},
                                                      {"spaced", " 2.5 "},
                                                      {"flag", true},
                                                      {"int", 7},
                                                      {"colour", solid("#A1B2C3")},
                                                      {"hexText", "#A1B2C3"},
                                                      {"word", "abc"},
                                                      {"list", Json::array()},
                                                      {"nothing", nullptr}}})}});
  Layer layer(doc, "*");
  EXPECT_FALSE(layer._get_effective_bool("c", "zero", true));
  EXPECT_TRUE(layer._get_effective_bool("c", "falseText", false));
  EXPECT_FALSE(layer._get_effective_bool("c", "empty", true));
  EXPECT_FALSE(layer._get_effective_bool("c", "list", true));
  EXPECT_TRUE(layer._get_effective_bool("c", "colour", false));
  EXPECT_TRUE(layer._get_effective_bool("c", "unset", true));
  EXPECT_FALSE(layer._get_effective_bool("c", "nothing", false));

  EXPECT_EQ(shown(layer._get_effective_number("c", "twelve", 0)), plain(12.0));
  EXPECT_EQ(shown(layer._get_effective_number("c", "spaced", 0)), plain(2.5));
  EXPECT_EQ(shown(layer._get_effective_number("c", "flag", 0)), plain(1.0));
  EXPECT_EQ(shown(layer._get_effective_number("c", "int", 0)), plain(7.0));
  EXPECT_EQ(shown(layer._get_effective_number("c", "unset", 3)), plain(3));
  expect_throw_msg<core::ValueError>([&] { layer._get_effective_number("c", "word", 0); },
                                     "could not convert string to float: 'abc'");
  expect_throw_msg<core::TypeError>([&] { layer._get_effective_number("c", "colour", 0); },
                                    "float() argument must be a string or a real number, not 'Color'");

  EXPECT_EQ(shown(layer._get_effective_string("c", "flag", "")), plain("True"));
  EXPECT_EQ(shown(layer._get_effective_string("c", "int", "")), plain("7"));
  EXPECT_EQ(shown(layer._get_effective_string("c", "word", "")), plain("abc"));
  EXPECT_EQ(shown(layer._get_effective_string("c", "unset", "d")), plain("d"));

  EXPECT_EQ(shown(layer._get_effective_color("c", "colour")), bare_color("#A1B2C3"));
  EXPECT_EQ(shown(layer._get_effective_color("c", "hexText")), plain(nullptr));
}

TEST(ThemeLayerReads, StatesReadOnlyTheirOwnEntryAndLegacyValuesReadInPlace) {
  auto doc = theme_with("card", {{"title", Json::array({Json{{"show", true}, {"$idless", 1}, {"properties", {{"fontSize", literal("9D")}}}},
                                                        Json{{"$id", "hover"}, {"fontColor", solid("#000000")}}})},
                                 {"dropShadow", Json::array({Json{{"show", true}}})}});
  const Json before = *doc;
  Layer layer(doc, "card");
  EXPECT_EQ(shown(layer._get_visual_property("title", "show", "hover")), plain(nullptr));
  EXPECT_EQ(shown(layer._get_visual_property("title", "fontColor")), plain(nullptr));
  EXPECT_EQ(shown(layer._get_visual_property("title", "fontColor", "hover")), bare_color("#000000"));
  EXPECT_EQ(shown(layer._get_visual_property("title", "fontSize")), plain(9.0));
  EXPECT_EQ(shown(layer._get_visual_property("title", "$id", "hover")), plain(nullptr));
  EXPECT_EQ(shown(layer._get_theme_property("drop_shadow", "show")), plain(true));
  EXPECT_EQ(shown(layer._get_visual_property("drop_shadow", "show")), plain(nullptr));
  EXPECT_EQ(*doc, before);
}

// ---- writes ------------------------------------------------------------------------

TEST_F(Tracked, EachChangeIsRecordedOnceWithItsLabelAndTheThemeMarkedAfter) {
  attach(doc_of(Json{{"name", "t"}}));
  auto wildcard = layer("*");
  auto card = layer("card");
  report->track([&] {
    wildcard->_set_property("title", "fontSize", Json(14));
    wildcard->_set_property("title", "fontSize", Json(14.0));  // equal by value: nothing recorded
    card->_set_property("title", "show", Json(false), "hover");
    card->_set_property("title", "fontColor", Json("#A1B2C3"));
    card->_set_property("title", "fontColor", Color{LiteralExpression{"#A1B2C3"}});  // what the theme holds
    // Quoted: a change, whose record the log drops since both sides store alike.
    card->_set_property("title", "fontColor", Color{LiteralExpression{"'#A1B2C3'"}});
    card->_set_property("title", "show", Json(nullptr), "");
    card->_set_property("labels", "show", Json(true), "");
  });
  EXPECT_EQ(history(), (Json::array({{"*.title.fontSize", nullptr, 14},
                                     {"card.title.show@hover", nullptr, false},
                                     {"card.title.fontColor", nullptr, solid("#A1B2C3")},
                                     {"card.labels.show", nullptr, true}})));
  EXPECT_EQ(theme->dirty_fields(), std::set<std::string>{"visualStyles"});
  EXPECT_EQ(report->dirty_fields(), std::set<std::string>{"child.visualStyles"});
  EXPECT_EQ(theme->captures, 1);
  EXPECT_EQ(theme->original(), (Json{{"name", "t"}}));  // taken before the first edit
  EXPECT_EQ((*theme->doc)["visualStyles"],
            (Json{{"*", {{"*", {{"title", {{{"fontSize", 14.0}}}}}}}},
                  {"card", {{"*", {{"title", Json::array({Json{{"fontColor", solid("#A1B2C3")}},
                                                           Json{{"$id", "hover"}, {"show", false}}})},
                                   {"labels", Json::array({Json{{"$id", ""}, {"show", true}}})}}}}}}));
}

TEST_F(Tracked, UnchangedWritesRecordNothingYetStillTidyTheContainer) {
  attach(theme_with("card", {{"title", Json::array({Json{{"show", true}, {"properties", {{"fontSize", literal("9D")}}}},
                                                    Json{{"$id", "hover"}}})}}));
  auto card = layer("card");
  card->_set_property("title", "show", Json(true));
  card->_set_property("title", "absent", Json(nullptr));
  EXPECT_EQ(history(), Json::array());
  EXPECT_FALSE(theme->is_dirty());
  EXPECT_EQ(theme->captures, 0);
  EXPECT_EQ((*theme->doc)["visualStyles"]["card"]["*"]["title"], Json::array({Json{{"show", true}, {"fontSize", 9}}}));

  attach(doc_of(Json{{"name", "t"}}));
  layer("card")->_set_property("title", "show", Json(nullptr));
  EXPECT_EQ(*theme->doc, (Json{{"name", "t"}, {"visualStyles", {{"card", {{"*", Json::object()}}}}}}));
  EXPECT_FALSE(theme->is_dirty());
}

TEST_F(Tracked, LegacyAndStateWritesRecordTheParsedOldValue) {
  attach(theme_with("card", {{"title", Json::array({Json{{"properties", {{"fontSize", literal("9D")}, {"show", literal("true")}}}},
                                                    Json{{"$id", "hover"}, {"show", true}}})}}));
  auto card = layer("card");
  report->track([&] {
    card->_set_property("title", "fontSize", Json(11));
    card->_set_property("title", "show", Json(nullptr), "hover");
  });
  EXPECT_EQ(history(), (Json::array({{"card.title.fontSize", 9, 11}, {"card.title.show@hover", true, nullptr}})));
  EXPECT_EQ((*theme->doc)["visualStyles"]["card"]["*"]["title"], Json::array({Json{{"fontSize", 11}, {"show", true}}}));

  card->_set_property("title", "fontSize", Json(nullptr));
  card->_set_property("title", "show", Json(nullptr));
  EXPECT_EQ((*theme->doc)["visualStyles"]["card"]["*"], Json::object());
}

TEST(ThemeLayerWrites, DetachedLayerWritesWithoutTracking) {
  auto doc = doc_of(Json::object());
  Layer layer(doc, "*");
  EXPECT_EQ(layer.parent(), nullptr);
  layer._set_property("title", "fontSize", Json(14), "hover");
  EXPECT_EQ((*doc)["visualStyles"]["*"]["*"]["title"], Json::array({Json{{"$id", "hover"}, {"fontSize", 14}}}));
}

TEST_F(Tracked, AnUnreadableStoredValueFailsTheWriteBeforeAnyChange) {
  // The current value itself, and a legacy neighbour the write would flatten.
  for (const Json& entry : {Json{{"fontColor", {{"solid", "x"}}}},
                            Json{{"show", true}, {"properties", {{"border", {{"solid", "x"}}}}}}}) {
    attach(theme_with("card", {{"title", Json::array({entry})}}));
    const Json before = *theme->doc;
    report->track([&] {
      expect_throw_msg<core::TypeError>([&] { layer("card")->_set_property("title", "fontColor", Json("#000000")); },
                                        "A theme colour's 'solid' must be a dict, not str");
    });
    EXPECT_EQ(*theme->doc, before);
    EXPECT_EQ(history(), Json::array());
    EXPECT_FALSE(theme->is_dirty());
  }
}

// ---- access by container name -----------------------------------------------------------

namespace {

fs::path fixture_dir() {
  return ravok_test::source_dir() / "tests" / "ravok_object_model" / "fixtures" / "theme_flattened";
}

class ThemeComponents : public Tracked {
protected:
  void SetUp() override {
    ravok_test::use_flattened_fixtures(tmp_, env_, fixture_dir());
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    core::SchemaLoader::_reset_for_testing();
    ravok_object_model::_reset_available_visual_types_cache_for_testing();
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

const std::vector<std::string> kAliasKeys = {
    "categoryLabels", "category_labels", "dropShadow",          "drop_shadow",           "lastDate",
    "last_date",      "lockAspect",      "lock_aspect",         "subTitle",              "sub_title",
    "subtitle",       "visualHeaderTooltip", "visual_header_tooltip", "wordWrap",       "word_wrap"};

}  // namespace

TEST_F(ThemeComponents, AliasesShareOneComponentAndUnderscoreNamesAreRefused) {
  attach(doc_of(Json{{"name", "t"}}));
  auto wildcard = layer("*");
  EXPECT_EQ(wildcard->component("drop_shadow"), wildcard->component("dropShadow"));
  auto sub = wildcard->component("subTitle");
  EXPECT_EQ(wildcard->component("subtitle"), sub);
  EXPECT_EQ(wildcard->component("sub_title"), sub);
  EXPECT_EQ(sub->container(), "subTitle");
  attach(theme_with("*", {{"_hidden", Json::array({Json{{"show", true}}})}}));
  for (const std::string name : {"_hidden", "_components", "_"}) {
    expect_throw_msg<core::AttributeError>([&] { layer("*")->component(name); },
                                           "'ThemeVisualFormatting' object has no attribute '" + name + "'");
  }
  EXPECT_EQ(layer("*")->get_attribute("_hidden"), std::nullopt);
  // The generic attribute view hands out the same component.
  auto wildcard_again = layer("*");
  auto viewed = wildcard_again->get_attribute("drop_shadow");
  ASSERT_TRUE(viewed.has_value());
  EXPECT_EQ(std::get<std::shared_ptr<core::AttributeHost>>(*viewed),
            std::static_pointer_cast<core::AttributeHost>(wildcard_again->component("dropShadow")));
}

TEST_F(ThemeComponents, SchemaTypeOfAWildcardContainerFollowsThePreferencesThenTheAvailableTypes) {
  attach(doc_of(Json{{"name", "t"}}));
  auto wildcard = layer("*");
  EXPECT_EQ(wildcard->_choose_schema_visual_type_for_container("title"), "tableEx");
  EXPECT_EQ(wildcard->_choose_schema_visual_type_for_container("paragraphs"), "textbox");
  EXPECT_EQ(wildcard->_choose_schema_visual_type_for_container("dropShadow"), "zzzGauge");
  EXPECT_EQ(wildcard->_choose_schema_visual_type_for_container("nowhere"), std::nullopt);
  EXPECT_EQ(wildcard->component("title")->display_text(), "<title component for tableEx>");
  EXPECT_EQ(wildcard->component("paragraphs")->display_text(), "<paragraphs component for textbox>");
  EXPECT_EQ(wildcard->component("drop_shadow")->display_text(), "<dropShadow component for zzzGauge>");
  auto raw = wildcard->component("nowhere");
  EXPECT_NE(std::dynamic_pointer_cast<ThemeRawContainer>(raw), nullptr);
  EXPECT_EQ(raw->display_text(), "<nowhere (schema-less) theme component>");
  EXPECT_EQ(wildcard->display_text(), "ThemeVisualFormatting('*')");
}

TEST_F(ThemeComponents, ATypedLayerUsesOnlyItsOwnSchema) {
  attach(doc_of(Json{{"name", "t"}}));
  auto card = layer("card");
  EXPECT_EQ(card->component("labels")->display_text(), "<labels component for card>");
  // tableEx's schema has "title", the card's has not: no other type stands in.
  EXPECT_EQ(card->component("title")->display_text(), "<title (schema-less) theme component>");
  auto custom = layer("myCustomVisual1234");
  EXPECT_EQ(custom->component("labels")->display_text(), "<labels (schema-less) theme component>");
}

TEST_F(ThemeComponents, NameListings) {
  attach(doc_of(Json{{"name", "t"}}));
  EXPECT_EQ(layer("*")->attribute_names(), kAliasKeys);

  std::vector<std::string> card_names = kAliasKeys;
  card_names.push_back("labels");
  std::sort(card_names.begin(), card_names.end());
  EXPECT_EQ(layer("card")->attribute_names(), card_names);

  attach(theme_with("custom1", {{"Zeta", Json::array()}, {"alpha", Json::array()}, {"dropShadow", Json::array()}}));
  std::vector<std::string> custom_names = kAliasKeys;
  custom_names.insert(custom_names.begin(), "Zeta");
  custom_names.insert(custom_names.begin() + 1, "alpha");
  std::sort(custom_names.begin(), custom_names.end());
  EXPECT_EQ(layer("custom1")->attribute_names(), custom_names);
  EXPECT_EQ(layer("custom1")->attribute_names().front(), "Zeta");
}

TEST_F(ThemeComponents, SchemaDrivenWritesLandInTheLayerAndAreRecordedOnce) {
  attach(doc_of(Json{{"name", "t"}}));
  auto title = layer("*")->component("title");
  report->track([&] {
    title->set_attribute("fontSize", Json(14));
    title->set_attribute("fontColor", Json("#A1B2C3"));
  });
  EXPECT_EQ(history(), (Json::array({{"*.title.fontSize", nullptr, 14}, {"*.title.fontColor", nullptr, solid("#A1B2C3")}})));
  EXPECT_EQ((*theme->doc)["visualStyles"]["*"]["*"]["title"],
            Json::array({Json{{"fontSize", 14}, {"fontColor", solid("#A1B2C3")}}}));
  EXPECT_EQ(shown(title->get_attribute("fontSize")), plain(14.0));
  EXPECT_EQ(shown(title->get_attribute("fontColor")), bare_color("#A1B2C3"));
  EXPECT_EQ(shown(title->get_attribute("show")), plain(false));
  EXPECT_EQ(shown(title->get_attribute("text")), plain(""));  // the schema default
  expect_throw_msg<core::AttributeError>(
      [&] { title->get_attribute("nope"); },
      "'title' has no property 'nope'. Available: ['show', 'fontSize', 'fontColor', 'text', 'alignment']");
}

TEST_F(ThemeComponents, ComponentsOutliveTheirLayerAndKeepEditingTheSameDocument) {
  attach(doc_of(Json{{"name", "t"}}));
  auto wildcard = layer("*");
  std::weak_ptr<ThemeVisualFormatting> watch = wildcard;
  auto title = wildcard->component("title");
  auto raw = wildcard->component("nowhere");
  wildcard.reset();
  EXPECT_TRUE(watch.expired());  // no cycle through the cache
  title->set_attribute("show", Json(true));
  raw->set_attribute("x", Json(1));
  EXPECT_EQ((*theme->doc)["visualStyles"]["*"]["*"],
            (Json{{"title", Json::array({Json{{"show", true}}})}, {"nowhere", Json::array({Json{{"x", 1}}})}}));
  EXPECT_TRUE(theme->is_dirty());
}

TEST_F(ThemeComponents, RawContainersReadOnlySetPropertiesAndWriteAnyName) {
  attach(doc_of(Json{{"name", "t"}}));
  auto raw = layer("custom1")->component("labels");
  expect_throw_msg<core::AttributeError>([&] { raw->get_attribute("color"); },
                                         "'labels' has no property 'color'. Set properties: []");
  raw->set_attribute("color", Json("#A1B2C3"));
  EXPECT_EQ(shown(raw->get_attribute("color")), bare_color("#A1B2C3"));
  EXPECT_EQ((*theme->doc)["visualStyles"]["custom1"]["*"]["labels"], Json::array({Json{{"color", solid("#A1B2C3")}}}));
  EXPECT_EQ(shown(raw->get_attribute("_container")), plain("labels"));
  expect_throw_msg<core::AttributeError>([&] { raw->get_attribute("_x"); },
                                         "'_ThemeRawContainer' object has no attribute '_x'");
  expect_throw_msg<core::AttributeError>([&] { raw->set_attribute("_x", Json(1)); },
                                         "'_ThemeRawContainer' object has no attribute '_x'");
  EXPECT_THROW(raw->set_attribute("_parent", Json(1)), core::TypeError);

  Json entry = Json::object();
  int next = 0;
  for (const char* name : {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11"}) entry[name] = next++;
  attach(theme_with("custom1", {{"labels", Json::array({Json{{"$id", "hover"}, {"p0", 0}, {"p1", 1}}, entry})}}));
  auto many = layer("custom1")->component("labels");
  expect_throw_msg<core::AttributeError>(
      [&] { many->get_attribute("zz"); },
      "'labels' has no property 'zz'. Set properties: ['p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'p9']...");
  EXPECT_EQ(many->attribute_names().size(), 12u);
  EXPECT_EQ(shown(many->get_attribute("p0")), plain(0));  // the flat entry, not the state's
}

TEST_F(ThemeComponents, ObjectPropertyFormsResolveAliasesOnReadOnly) {
  attach(theme_with("*", {{"dropShadow", Json::array({Json{{"show", true}}})}}));
  auto wildcard = layer("*");
  EXPECT_EQ(wildcard->getPropertySource("drop_shadow", "show"), "theme");
  EXPECT_EQ(wildcard->getPropertySource("drop_shadow", "color"), "default");
  EXPECT_EQ(shown(wildcard->_get_object_property("drop_shadow", "show", Json{{"id", 1}})), plain(true));
  wildcard->_set_object_property("drop_shadow", "show", Json(false));
  EXPECT_EQ((*theme->doc)["visualStyles"]["*"]["*"],
            (Json{{"dropShadow", Json::array({Json{{"show", true}}})}, {"drop_shadow", Json::array({Json{{"show", false}}})}}));
}

// ---- the real-report corpus ------------------------------------------------------------

namespace {

/// Every JSON file of the corpus whose top level holds "dataColors" or
/// "visualStyles": the theme files.
std::vector<fs::path> corpus_themes(const fs::path& corpus) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    const std::string text = ravok_test::read_file(entry.path());
    if (text.find("\"dataColors\"") == std::string::npos && text.find("\"visualStyles\"") == std::string::npos) continue;
    Json doc;
    try {
      doc = core::read_json_file(entry.path());
    } catch (const core::Exception&) {
      continue;
    }
    if (doc.is_object() && (doc.contains("dataColors") || doc.contains("visualStyles"))) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(Tracked, CorpusThemesReadAndRewriteEveryPropertyUnchanged) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path corpus = *ravok_test::shared_dir() / "corpus";
  const std::vector<fs::path> themes = corpus_themes(corpus);
  ASSERT_FALSE(themes.empty());
  core::SchemaLoader::_reset_for_testing();
  ravok_object_model::_reset_available_visual_types_cache_for_testing();
  std::size_t properties = 0;
  std::size_t component_reads = 0;
  for (const fs::path& path : themes) {
    const std::string label = fs::relative(path, corpus).string();
    const Json original = core::read_json_file(path);
    attach(doc_of(original));
    std::vector<std::string> types = {"*"};
    if (const Json* styles = core::find(original, "visualStyles")) {
      for (const auto& [type, _] : styles->items()) {
        if (type != "*") types.push_back(type);
      }
    }
    report->track([&] {
      for (const std::string& type : types) {
        auto formatting = layer(type);
        const std::vector<std::string> names = formatting->attribute_names();
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << label << " " << type;
        EXPECT_TRUE(std::includes(names.begin(), names.end(), kAliasKeys.begin(), kAliasKeys.end())) << label;
        const bool from_schema = type != "*" && !core::SchemaLoader::list_containers(type).empty();
        const Json stored_layer = formatting->_get_layer();
        for (const auto& [container, entries] : stored_layer.items()) {
          EXPECT_TRUE(from_schema || std::binary_search(names.begin(), names.end(), container))
              << label << " " << type << "." << container;
          for (const Json& entry : entries) {
            if (!entry.is_object()) continue;
            const Json* id = core::find(entry, "$id");
            if (id != nullptr && !id->is_string()) continue;
            std::optional<std::string> state;
            if (id != nullptr) state = id->get<std::string>();
            for (const auto& [property, _] : entry.items()) {
              if (property == "$id") continue;
              FormattingValue value;
              ASSERT_NO_THROW(value = formatting->_get_visual_property(container, property, state))
                  << label << " " << type << "." << container << "." << property;
              auto component = formatting->component(container);
              if (!state && (std::dynamic_pointer_cast<ThemeRawContainer>(component) != nullptr ||
                             core::find(component->_props_schema(), property) != nullptr)) {
                EXPECT_NO_THROW(component->get_attribute(property))
                    << label << " " << type << "." << container << "." << property;
                ++component_reads;
              }
              formatting->_set_property(container, property, value, state);
              ++properties;
            }
          }
        }
      }
    });
    EXPECT_EQ(history(), Json::array()) << label;
    EXPECT_EQ(*theme->doc, original) << label;
    EXPECT_FALSE(theme->is_dirty()) << label;
  }
  EXPECT_GT(properties, 0u);
  EXPECT_GT(component_reads, 0u);
}
