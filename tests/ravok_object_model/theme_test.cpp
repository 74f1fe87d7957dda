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

// ---- fonts ---------------------------------------------------------------------------------

TEST(ThemeFonts, ValidateFont) {
  using Result = std::pair<bool, std::optional<std::string>>;
  const std::vector<std::pair<std::string, Result>> cases = {
      {"Arial", {true, std::nullopt}},      {"arial", {true, "Arial"}},
      {"SEGOE UI", {true, "Segoe UI"}},     {"segoe", {true, "Segoe UI"}},
      {"courier", {true, "Courier New"}},   {"Arial Narrow", {false, "Arial"}},
      {"Roboto", {false, "Segoe UI"}},      {"", {false, "Arial"}},
      {"Segoe UI Semibold", {true, std::nullopt}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(ravok_object_model::validate_font(name), expected) << name;
  EXPECT_EQ(ravok_object_model::supported_fonts().size(), 26u);
}

TEST_F(TrackedTheme, SetTextClassValidatesRecordsAndKeepsOtherKeys) {
  attach(Json{{"name", "t"}, {"textClasses", {{"label", {{"extra", 1}, {"fontSize", "big"}}}}}});
  const Json log = logged([&] {
    theme->set_text_class("title", {.font_size = 14, .font_face = "arial"});
    theme->set_text_class("title", {.font_size = 14, .font_face = "arial"});
    theme->set_text_class("label", {.color = "#FFFFFF"});
  });
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0][0], "textClasses");
  EXPECT_EQ(theme->text_classes().dump(),
            (Json{{"label", {{"fontSize", "big"}, {"color", "#FFFFFF"}, {"extra", 1}}},
                  {"title", {{"fontFace", "Arial"}, {"fontSize", 14}}}})
                .dump());
  EXPECT_EQ(theme->dirty_fields(), (std::set<std::string>{"textClasses"}));

  auto bare = Theme::from_document(doc_of(Json{{"name", "b"}}), "/x/b.json");
  bare->set_text_class("title", {.font_face = "arial", .validate_fonts = false});
  EXPECT_EQ((*bare->document())["textClasses"], (Json{{"title", {{"fontFace", "arial"}}}}));
  const Json before = *bare->document();
  expect_throw_msg<core::ValueError>(
      [&] { bare->set_text_class("title", {.font_face = "Roboto"}); },
      "Font 'Roboto' not supported in Power BI Desktop. Suggested: 'Segoe UI'. Use validate_fonts=False to bypass.");
  expect_throw_msg<core::ValueError>([&] { bare->set_default_font("Roboto"); },
                                     "Font 'Roboto' not supported in Power BI Desktop. Suggested: 'Segoe UI'");
  expect_throw_msg<core::ValueError>([&] { bare->replace_font("arial", "Arial Narrow"); },
                                     "Font 'Arial Narrow' not supported in Power BI Desktop. Suggested: 'Arial'");
  EXPECT_EQ(*bare->document(), before);
  (*bare->document())["textClasses"]["broken"] = 5;
  EXPECT_THROW(bare->set_text_class("broken", {.color = "#000000"}), core::TypeError);
}

TEST_F(TrackedTheme, DefaultFontAndReplaceFont) {
  attach(Json{{"name", "t"},
              {"textClasses", {{"title", {{"fontFace", "Segoe UI"}}}, {"custom", {{"fontFace", "Georgia"}}}}},
              {"visualStyles", {{"*", {{"*", {{"title", Json::array({Json{{"fontFamily", "Georgia, serif"}}})}}}}}}}});
  Json log = logged([&] { EXPECT_EQ(theme->set_default_font("segoe ui"), 14); });
  EXPECT_EQ(log.size(), 13u);  // "title" already had the face
  EXPECT_EQ((*theme->document())["textClasses"]["custom"]["fontFace"], "Georgia");
  EXPECT_EQ((*theme->document())["textClasses"]["smallDataLabel"]["fontFace"], "Segoe UI");

  attach(*theme->document());
  EXPECT_EQ(theme->replace_font("Wingdings", "Arial"), 0);
  EXPECT_FALSE(theme->is_dirty());
  log = logged([&] { EXPECT_EQ(theme->replace_font("georgia", "Verdana"), 2); });
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0][0], "textClasses");
  EXPECT_EQ(log[1][0], "visualStyles");
  EXPECT_EQ((*theme->document())["visualStyles"]["*"]["*"]["title"][0]["fontFamily"], "Verdana");
  EXPECT_EQ(theme->dirty_fields(), (std::set<std::string>{"textClasses", "visualStyles"}));
}

TEST(ThemeFonts, ListingAndAudit) {
  auto theme = Theme::from_document(
      doc_of(Json{{"name", "Roboto"},
                  {"textClasses", {{"title", {{"fontFace", "Roboto"}}}, {"label", {{"fontFace", "arial"}}}}},
                  {"visualStyles", {{"*", {{"*", {{"title", Json::array({Json{{"fontFamily", "'Roboto', serif"}}})}}}}}}}}),
      "/x/t.json");
  const Json fonts = theme->get_fonts();
  EXPECT_EQ(fonts.dump(), (Json{{"text_classes", {"Roboto", "arial"}},
                                {"visual_styles", {"Roboto"}},
                                {"all", {"Roboto", "arial"}},
                                {"invalid", {"Roboto"}}})
                              .dump());
  const auto invalid = theme->validate_all_fonts();
  ASSERT_EQ(invalid.size(), 2u);
  EXPECT_EQ(invalid[0], (ravok_object_model::InvalidFont{"textClasses.title.fontFace", "Roboto", "Segoe UI"}));
}

// ---- icons, background, merge and diff ----------------------------------------------------------

TEST(ThemeExtras, IconsAreTrackedWithoutHistory) {
  auto theme = Theme::from_document(doc_of(Json{{"name", "t"}}), "/x/t.json");
  EXPECT_FALSE(theme->remove_icon("x"));
  EXPECT_FALSE(theme->document()->contains("icons"));
  EXPECT_EQ(theme->get_icon("x"), std::nullopt);
  theme->add_icon("x", "data:1");
  theme->add_icon("x", "data:2", "second");
  EXPECT_EQ(theme->get_icon("x"), (Json{{"url", "data:2"}, {"description", "second"}}));
  EXPECT_EQ(theme->dirty_fields(), (std::set<std::string>{"icons"}));
  EXPECT_TRUE(theme->remove_icon("x"));
  EXPECT_EQ(theme->icons(), Json::object());
  (*theme->document())["icons"] = Json::array();
  EXPECT_THROW(theme->add_icon("y", "u"), core::TypeError);
}

TEST_F(TrackedTheme, LegacyBackgroundIsReadRemovedAndRefused) {
  Json page_styles = Json::object();
  page_styles["*"]["background"] =
      Json::array({Json{{"image", nullptr}}, Json{{"image", {{"url", "u1"}}}, {"transparency", 5}}, Json(7)});
  page_styles["other"]["background"] = Json{{"image", "x"}};
  attach(Json{{"name", "t"}, {"visualStyles", {{"page", page_styles}}}});
  EXPECT_EQ(theme->background_image(), "u1");
  EXPECT_TRUE(theme->has_legacy_background_image());
  expect_throw_msg<core::ValueError>([&] { theme->set_background_image("u"); },
                                     ravok_object_model::THEME_BACKGROUND_UNSUPPORTED_MESSAGE);
  EXPECT_EQ(ravok_object_model::THEME_BACKGROUND_UNSUPPORTED_MESSAGE,
            "Theme background images are not supported by the Power BI theme schema. Use 'ravok pages background "
            "\"Report.Report/Page.Page\" --image <file>' instead.");
  expect_undo_redo([&] { theme->set_background_image(std::nullopt); });
  EXPECT_EQ((*theme->document())["visualStyles"]["page"]["*"]["background"],
            Json::array({Json::object(), Json{{"transparency", 5}}, Json(7)}));
  EXPECT_TRUE(theme->dirty_fields().contains("backgroundImage"));

  attach(Json{{"name", "t"}, {"backgroundImage", nullptr}});
  EXPECT_EQ(theme->background_image(), std::nullopt);
  EXPECT_TRUE(theme->has_legacy_background_image());
  theme->set_background_image(std::nullopt);
  EXPECT_FALSE(theme->document()->contains("backgroundImage"));
  attach(Json{{"name", "t"}, {"backgroundImage", "legacy.png"}});
  EXPECT_EQ(theme->background_image(), "legacy.png");
  expect_undo_redo([&] { theme->set_background_image(std::nullopt); });

  attach(Json{{"name", "t"}});
  theme->set_background_image(std::nullopt);
  EXPECT_FALSE(theme->is_dirty());

  ravok_test::TempDir tmp;
  expect_throw_msg<core::FileNotFoundError>([&] { theme->set_background_image_from_file(tmp.path() / "none.png"); },
                                            "Image not found: " + (tmp.path() / "none.png").string());
  expect_throw_msg<core::ValueError>([&] { theme->set_background_image_from_file(tmp.path()); },
                                     "Image path is not a regular file: " + tmp.path().string());
}

TEST(ThemeExtras, MergeAndDiff) {
  auto mine = Theme::from_document(doc_of(Json{{"name", "a"}, {"dataColors", {"#1"}}, {"n", 1}}), "/x/a.json");
  auto other = Theme::from_document(
      doc_of(Json{{"name", "b"}, {"dataColors", {"#2"}}, {"n", 1.0}, {"visualStyles", {{"*", Json::object()}}}, {"extra", nullptr}}),
      "/x/b.json");
  EXPECT_EQ(mine->diff(*other), (Json{{"name", {"a", "b"}}, {"dataColors", {{"#1"}, {"#2"}}}}));
  EXPECT_EQ(mine->color("dataColors"), Json::array({"#1"}));
  mine->merge_from(*other);
  EXPECT_EQ(mine->color("dataColors"), Json::array({"#2"}));
  EXPECT_EQ(mine->name(), "a");
  EXPECT_FALSE(mine->document()->contains("visualStyles"));
  EXPECT_TRUE(mine->is_dirty());
  mine->set_color("dataColors", Json::array({"#3"}));
  EXPECT_EQ((*other->document())["dataColors"], Json::array({"#2"}));
  mine->merge_from(*other, std::vector<std::string>{"visualStyles"});
  EXPECT_EQ((*mine->document())["visualStyles"], (Json{{"*", Json::object()}}));
}

// ---- corpus ------------------------------------------------------------------------------------

TEST(ThemeCorpus, EveryThemeReadsAuditsAndClonesCleanly) {
  RAVOK_REQUIRE_SHARED("corpus");
  int seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
    const auto text = entry.path().string();
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    if (text.find("RegisteredResources") == std::string::npos && text.find("BaseThemes") == std::string::npos) continue;
    Json document;
    try {
      document = core::parse_json(ravok_test::read_file(entry.path()));
    } catch (const std::exception&) {
      continue;
    }
    if (!document.is_object() || !document.contains("name")) continue;
    SCOPED_TRACE(text);
    ++seen;
    auto theme = Theme::from_document(doc_of(document), "/x/" + entry.path().filename().string());
    theme->colors();
    theme->get_fonts();
    theme->validate_all_fonts();
    if (!document["name"].is_string()) continue;
    std::shared_ptr<Theme> copy;
    try {
      copy = theme->clone();
    } catch (const core::ValueError&) {
      continue;  // a name that makes no file name
    }
    EXPECT_EQ(theme->diff(*copy), Json::object());
    EXPECT_NE(copy->document().get(), theme->document().get());
    copy->set_name("changed");
    copy->set_color("background", "#010203");
    EXPECT_EQ(*theme->document(), document);
  }
  EXPECT_GT(seen, 0);
}

// ---- visual styles ------------------------------------------------------------------------------

TEST(ThemeVisualStyles, ReadsNormaliseLayersAndEffectiveFormattingTakesFirstEntries) {
  auto empty = Theme::from_document(doc_of(Json{{"name", "e"}}), "/x/e.json");
  EXPECT_EQ(empty->get_visual_formatting("card"), Json::object());
  EXPECT_EQ(empty->get_visual_formatting("card", "title"), Json::array());
  EXPECT_EQ(empty->get_effective_formatting("card"), Json::object());
  EXPECT_EQ(empty->visual_styles(), Json::object());

  const Json a = {{"show", true}, {"fontSize", 10}};
  const Json b = {{"fontSize", 12}};
  Json styles = Json::object();
  styles["*"]["*"] = Json::array({Json{{"title", Json::array({a})}}, Json{{"legend", Json::array({a})}, {"x", 1}}, 3});
  styles["card"]["*"] = Json{{"title", Json::array({b, Json{{"$id", "hover"}}})}, {"bad", Json{{"show", true}}}};
  auto theme = Theme::from_document(doc_of(Json{{"name", "t"}, {"visualStyles", styles}}), "/x/t.json");
  EXPECT_EQ(theme->get_visual_formatting("*"), (Json{{"title", Json::array({a})}, {"legend", Json::array({a})}}));
  EXPECT_EQ(theme->get_visual_formatting("card"), (Json{{"title", Json::array({b, Json{{"$id", "hover"}}})}}));
  EXPECT_EQ(theme->get_effective_formatting("card"), (Json{{"title", b}, {"legend", a}}));
  EXPECT_EQ(theme->layer("page"), theme->layer("page"));
  EXPECT_NE(theme->layer("*"), theme->wildcard());
  expect_throw_msg<core::AttributeError>([&] { theme->layer("_x"); }, "'Theme' object has no attribute '_x'");
}

TEST_F(TrackedTheme, VisualStyleWritesUndoAndRedo) {
  attach(base_document());
  expect_undo_redo([&] { theme->set_visual_formatting("card", "title", Json{{"show", false}, {"fontSize", 11}}); });
  attach(base_document());
  expect_undo_redo(
      [&] { theme->set_visual_formatting("card", "title", Json{{"show", true}}, std::string_view("hover")); });
  EXPECT_EQ((*theme->document())["visualStyles"]["card"]["*"]["title"],
            Json::array({Json{{"$id", "hover"}, {"show", true}}}));
  attach(base_document());
  expect_throw_msg<core::ValueError>(
      [&] { theme->set_visual_card("card", "title", Json::array({Json{{"show", true}}, 3})); },
      "entries must be a list of dicts");
  EXPECT_EQ(*theme->document(), base_document());
  expect_undo_redo([&] { theme->set_visual_card("card", "title", Json::array({Json{{"show", true}}})); });
  EXPECT_TRUE(theme->dirty_fields().contains("visualStyles"));

  attach(Json{{"name", "t"}});
  expect_undo_redo([&] {
    theme->set_filter_card_style("Available", {.background_color = "#FFFFFF", .transparency = 10});
    theme->set_filter_card_style("Available", {.transparency = 20, .border = true});
  });
  EXPECT_EQ((*theme->document())["visualStyles"]["page"]["*"]["filterCard"],
            Json::array({Json{{"$id", "Available"},
                              {"backgroundColor", {{"solid", {{"color", "#FFFFFF"}}}}},
                              {"transparency", 20},
                              {"border", true}}}));
}
