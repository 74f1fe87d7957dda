#include "ravok_object_model/theme.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using core::ObjectType;
using ravok_object_model::Json;
using ravok_object_model::Theme;
using ravok_test::expect_throw_msg;

namespace {

std::shared_ptr<Json> doc_of(Json json) { return std::make_shared<Json>(std::move(json)); }

/// The document as parsed, member order aside.
nlohmann::json parsed(const Json& document) { return nlohmann::json::parse(document.dump()); }

/// A report root that keeps an undo log over one theme.
class FakeReport final : public core::DirtyTracker {
public:
  std::string class_name() const override { return "Report"; }
  ObjectType kind() const override { return ObjectType::Report; }
  core::history::HistoryManager* _own_history_manager() override { return manager.get(); }
  std::shared_ptr<core::DirtyTracker> _theme_entity() override { return theme.lock(); }
  void track(const std::function<void()>& body) { core::history::HistoryManager::track(manager, *this, 50, body); }

  std::shared_ptr<core::history::HistoryManager> manager;
  std::weak_ptr<core::DirtyTracker> theme;
  std::vector<std::string> marks;
  void mark_dirty(std::optional<std::string_view> field = std::nullopt) override {
    marks.emplace_back(field ? std::string(*field) : "<none>");
    DirtyTracker::mark_dirty(field);
  }
};

class TrackedTheme : public ::testing::Test {
protected:
  void attach(Json document) {
    report = std::make_shared<FakeReport>();
    theme = Theme::from_document(doc_of(std::move(document)), "/themes/t.json", report);
    report->theme = theme;
  }
  /// Runs `edit` under history; undo must bring back the document as it was
  /// and redo the document as the edit left it.
  void expect_undo_redo(const std::function<void()>& edit) {
    report->track([&] {
      const Json before = *theme->document();
      edit();
      const Json after = *theme->document();
      EXPECT_NE(before, after);
      while (report->manager->can_undo()) report->manager->undo_one();
      EXPECT_EQ(parsed(*theme->document()), parsed(before));
      while (report->manager->can_redo()) report->manager->redo_one();
      EXPECT_EQ(parsed(*theme->document()), parsed(after));
    });
  }
  /// The undo log as (field, old, new) rows.
  Json logged(const std::function<void()>& edit) {
    Json out = Json::array();
    report->track([&] {
      edit();
      for (const auto& entry : report->manager->history()) {
        const auto& change = std::get<core::history::Change>(*entry);
        out.push_back({change.field.value_or(""), change.old_value, change.new_value});
      }
    });
    return out;
  }

  std::shared_ptr<FakeReport> report;
  std::shared_ptr<Theme> theme;
};

Json base_document() {
  return Json{{"name", "Corporate"},
              {"dataColors", Json::array({"#111111", "#222222"})},
              {"background", "#000000"},
              {"tableAccent", "#333333"},
              {"textClasses", {{"title", {{"fontFace", "Segoe UI"}}}}},
              {"visualStyles", Json::object()}};
}

}  // namespace

// ---- object, name and hooks -----------------------------------------------------------

TEST(ThemeObject, NameTextFormsAndSharedDocument) {
  auto doc = doc_of(Json{{"dataColors", Json::array()}});
  auto theme = Theme::from_document(doc, "/x/t.json");
  EXPECT_EQ(theme->name(), "");
  EXPECT_EQ(theme->repr(), "Theme('')");
  EXPECT_EQ(theme->str(), "");
  EXPECT_EQ(theme->kind(), ObjectType::Theme);
  theme->set_name("It's");
  EXPECT_EQ((*doc)["name"], "It's");
  EXPECT_EQ(theme->repr(), "Theme('It's')");
  EXPECT_TRUE(theme->is_dirty());
  EXPECT_EQ(theme->dirty_fields(), (std::set<std::string>{"name"}));
  EXPECT_EQ(theme->_compute_value_diffs(), (Json{{"name", {{"old", nullptr}, {"new", "It's"}}}}));
  expect_throw_msg<core::NotImplementedError>([&] { theme->to_dict(); }, "Subclasses must implement to_dict()");
}

TEST(ThemeObject, MarkDirtyDropsTheColourRecordOnlyForColours) {
  auto theme = Theme::from_document(doc_of(base_document()), "/x/t.json");
  EXPECT_EQ(theme->color("background"), "#000000");
  (*theme->document())["background"] = "#ABCDEF";
  theme->mark_dirty("textClasses");
  EXPECT_EQ(theme->color("background"), "#000000");  // cached
  theme->mark_dirty("colors");
  EXPECT_EQ(theme->color("background"), "#ABCDEF");
  EXPECT_TRUE(theme->_compute_value_diffs().contains("colors"));
}

TEST(ThemeObject, MarkWithoutFieldTellsTheParentChild) {
  auto report = std::make_shared<FakeReport>();
  auto theme = Theme::from_document(doc_of(base_document()), "/x/t.json", report);
  theme->mark_dirty();
  EXPECT_TRUE(theme->dirty_fields().empty());
  EXPECT_EQ(report->marks, (std::vector<std::string>{"child"}));
  theme->set_color("background", "#FFFFFF");
  EXPECT_EQ(report->marks.back(), "child.colors");
}

TEST(ThemeObject, SnapshotRestoreWritesIntoTheSharedDocument) {
  auto doc = doc_of(base_document());
  auto theme = Theme::from_document(doc, "/x/t.json");
  const Json before = *doc;
  theme->snapshot();
  auto layer = ravok_object_model::ThemeVisualFormatting::create(doc, "card", theme);
  theme->set_color("background", "#FFFFFF");
  theme->set_name("Other");
  ASSERT_TRUE(theme->restore());
  EXPECT_EQ(*doc, before);
  EXPECT_FALSE(theme->is_dirty());
  EXPECT_EQ(theme->color("background"), "#000000");
  // A layer taken before the restore edits the live document.
  layer->_set_property("title", "show", core::FormattingValue(Json(false)));
  EXPECT_EQ((*doc)["visualStyles"]["card"]["*"]["title"][0]["show"], false);
  expect_throw_msg<core::KeyError>([&] { theme->_restore_from_snapshot(Json::object()); }, "'json'");
}

TEST(ThemeObject, CloneSharesNothingAndChecksTheFileName) {
  auto theme = Theme::from_document(doc_of(base_document()), "/x/Corporate.json");
  auto same = theme->clone();
  EXPECT_EQ(same->path(), fs::path("/x/Corporate.json"));
  EXPECT_EQ(*same->document(), *theme->document());
  same->set_color("background", "#FFFFFF");
  EXPECT_EQ(theme->color("background"), "#000000");
  EXPECT_FALSE(same->is_dirty() && theme->is_dirty());
  auto renamed = theme->clone("Copy");
  EXPECT_EQ(renamed->path(), fs::path("/x/Copy.json"));
  EXPECT_EQ(renamed->name(), "Copy");
  EXPECT_EQ(renamed->parent(), nullptr);
  expect_throw_msg<core::KeyError>([] { Theme::from_document(doc_of(Json::object()), "/x/t.json")->clone(); },
                                   "'name'");
  EXPECT_THROW(theme->clone("a/b"), core::ValueError);
}

TEST(ThemeObject, CreateBuildsTheDocumentInTheRuntimeFolder) {
  ravok_test::TempDir tmp;
  ravok_test::ScopedEnv env;
  auto theme = Theme::create("Fresh", std::nullopt, "", "#FFFFFF");
  EXPECT_EQ(theme->document()->dump(),
            (Json{{"name", "Fresh"}, {"dataColors", Json::array()}, {"visualStyles", Json::object()},
                  {"foreground", "#FFFFFF"}})
                .dump());
  EXPECT_EQ(theme->path().filename(), "Fresh_theme.json");
  EXPECT_EQ(theme->path().parent_path(), core::get_app_paths().runtime_dir);
  EXPECT_FALSE(fs::exists(theme->path()));
  EXPECT_THROW(Theme::create("bad:name"), core::ValueError);
}

TEST(ThemeObject, HistoryValueForAVisualTypeNeedsAContainer) {
  auto theme = Theme::from_document(doc_of(base_document()), "/x/t.json");
  expect_throw_msg<core::ValueError>([&] { theme->_set_property("card", "title", false); },
                                     "Theme visual formatting history requires '<container>.<property>' paths");
  theme->_set_property("card", "title.show", false);
  theme->_set_property("card", "title.show@hover", true);
  EXPECT_EQ((*theme->document())["visualStyles"]["card"]["*"]["title"],
            Json::array({Json{{"show", false}}, Json{{"$id", "hover"}, {"show", true}}}));
  theme->_set_property("colors", "data_colors", Json::array({"#FF0000"}));
  EXPECT_EQ((*theme->document())["dataColors"], Json::array({"#FF0000"}));
  theme->_set_property("colors", "dataColors", Json::array({"#00FF00"}));
  EXPECT_EQ((*theme->document())["dataColors"], Json::array({"#00FF00"}));
}

// ---- colours ----------------------------------------------------------------------------

TEST(ThemeColours, NameResolution) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"tableAccent", "table_accent", "tableAccent"},
      {"table_accent", "table_accent", "tableAccent"},
      {"good", "good", "good"},
      {"visitedHyperlink", "visited_hyperlink", "visitedHyperlink"},
      {"visited_hyperlink", "visited_hyperlink", "visitedHyperlink"},
      {"VisitedHyperlink", "VisitedHyperlink", "VisitedHyperlink"},
      {"secondaryBackground", "secondaryBackground", "secondaryBackground"},
      {"dataColors", "data_colors", "dataColors"},
  };
  for (const auto& [name, field, key] : cases) {
    EXPECT_EQ(Theme::_resolve_color_field_name(name), field) << name;
    EXPECT_EQ(Theme::_resolve_color_alias(name), key) << name;
  }
}

TEST_F(TrackedTheme, ColourWritesRecordSnakeCaseNamesAndKeepPositions) {
  attach(base_document());
  struct Case {
    std::string name;
    Json value;
    Json log;
    Json document;  // members after the edit, as text
  };
  const std::vector<Case> cases = {
      {"background", "#FFFFFF", Json::array({{"background", "#000000", "#FFFFFF"}}), nullptr},
      {"background", "#000000", Json::array(), nullptr},
      {"tableAccent", nullptr, Json::array({{"table_accent", "#333333", nullptr}}), nullptr},
      {"table_accent", nullptr, Json::array({{"table_accent", "#333333", nullptr}}), nullptr},
      {"good", nullptr, Json::array(), nullptr},
      {"dataColors", Json::array({"#FF0000", "#00FF00"}),
       Json::array({{"data_colors", Json::array({"#111111", "#222222"}), Json::array({"#FF0000", "#00FF00"})}}),
       nullptr},
      {"data_colors", Json::array({"#FF0000", "#00FF00"}),
       Json::array({{"data_colors", Json::array({"#111111", "#222222"}), Json::array({"#FF0000", "#00FF00"})}}),
       nullptr},
      {"secondaryBackground", "#118DFF", Json::array({{"secondaryBackground", nullptr, "#118DFF"}}), nullptr},
      {"background", 42, Json::array({{"background", "#000000", 42}}), nullptr},
  };
  for (const auto& c : cases) {
    attach(base_document());
    const Json log = logged([&] { theme->set_color(c.name, c.value); });
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(theme->is_dirty(), !c.log.empty()) << c.name;
    const std::string key = Theme::_resolve_color_alias(c.name);
    if (c.value.is_null()) {
      EXPECT_FALSE(theme->document()->contains(key)) << c.name;
    } else {
      EXPECT_EQ((*theme->document())[key], c.value) << c.name;
      EXPECT_EQ(theme->color(c.name), c.value) << c.name;
    }
    EXPECT_EQ((*theme->document())["textClasses"], base_document()["textClasses"]);
  }
  // Existing members keep their place; new ones go last, declared colours first.
  attach(base_document());
  theme->_update_colors({{"secondaryBackground", "#1"}, {"good", "#2"}, {"background", "#3"}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : theme->document()->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "dataColors", "background", "tableAccent", "textClasses",
                                            "visualStyles", "good", "secondaryBackground"}));
  EXPECT_EQ(theme->dirty_fields(), (std::set<std::string>{"colors"}));
  EXPECT_EQ(report->marks.back(), "child.colors");
}

TEST(ThemeColours, ListingsAndOddDocuments) {
  auto theme = Theme::from_document(doc_of(Json{{"dataColors", Json::array({"#1", nullptr})}, {"background", "#2"},
                                                {"secondaryBackground", "#3"}}),
                                    "/x/t.json");
  EXPECT_EQ(theme->color("data_colors"), Json::array({"#1", nullptr}));
  const Json all = theme->get_all_colors();
  EXPECT_EQ(all.size(), 35u);
  EXPECT_EQ(all.begin().key(), "dataColors");
  EXPECT_TRUE(all["shapeStroke"].is_null());
  EXPECT_EQ(theme->get_colors().dump(), (Json{{"dataColors", Json::array({"#1", nullptr})}, {"background", "#2"}}).dump());
  auto empty = Theme::from_document(doc_of(Json{{"name", "e"}}), "/x/e.json");
  EXPECT_EQ(empty->color("data_colors"), Json::array());
  EXPECT_EQ(empty->get_colors(), Json::object());
  EXPECT_EQ(empty->data_colors(), std::vector<std::string>{});
  // The attribute table reaches every colour by field name.
  empty->set_attribute("visited_hyperlink", "#ABCDEF");
  EXPECT_EQ((*empty->document())["visitedHyperlink"], "#ABCDEF");
  EXPECT_EQ(std::get<Json>(*empty->get_attribute("visited_hyperlink")), "#ABCDEF");
  EXPECT_EQ(empty->foreground(), std::nullopt);
}

// ---- undo and redo through the report's history --------------------------------------------

TEST_F(TrackedTheme, EditsUndoAndRedoToTheExactDocument) {
  const std::vector<std::pair<std::string, std::function<void(Theme&)>>> edits = {
      {"name", [](Theme& t) { t.set_name("Renamed"); }},
      {"colour", [](Theme& t) { t.set_color("table_accent", "#FFFFFF"); }},
      {"new colour", [](Theme& t) { t.set_color("good", "#00FF00"); }},
      {"cleared colour", [](Theme& t) { t.set_color("background", nullptr); }},
      {"palette", [](Theme& t) { t.set_color("dataColors", Json::array({"#ABCDEF"})); }},
      {"formatting", [](Theme& t) { t._set_property("card", "title.show", false); }},
      {"state formatting", [](Theme& t) { t._set_property("*", "title.fontSize@hover", 14); }},
  };
  for (const auto& [label, edit] : edits) {
    SCOPED_TRACE(label);
    attach(base_document());
    expect_undo_redo([&] { edit(*theme); });
  }
}
