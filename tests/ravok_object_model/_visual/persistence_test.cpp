#include "ravok_object_model/_visual/persistence.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "ravok_object_model/_visual/corpus_visuals.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/theme.hpp"
#include "ravok_object_model/visual.hpp"
#include "tests/ravok_object_model/schema_fixture.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace persistence = ravok_object_model::_visual::persistence;
using ravok_object_model::Json;
using ravok_object_model::Theme;
using ravok_object_model::ValidationMode;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::report_schema_url;
using ravok_test::write_file;
using ravok_test::visuals::corpus_reports;
using ravok_test::visuals::Tree;

void write_json(const fs::path& path, const Json& value) { write_file(path, core::dumps_json(value)); }

/// A report folder with one page; visuals are written by each test.
class VisualFiles : public ravok_test::SchemaFixture {
protected:
  VisualFiles() {
    write_json(report() / "definition" / "report.json",
               Json{{"themeCollection", {{"baseTheme", {{"name", "Base"}, {"type", "SharedResources"}}}}}});
  }
  fs::path report() const { return tmp_ / "work" / "Sales.Report"; }
  fs::path folder(const std::string& name = "v1") const {
    return report() / "definition" / "pages" / "p1" / "visuals" / name;
  }
  fs::path theme_file() const { return report() / "StaticResources" / "SharedResources" / "BaseThemes" / "Base.json"; }
  void write_theme(const Json& styles) { write_json(theme_file(), Json{{"name", "Base"}, {"visualStyles", styles}}); }
  static Json card_styles() {
    return Json::parse(R"({"*":{"*":{"title":[{"show":true}]}},"card":{"*":{"labels":[{"fontSize":14}]}}})");
  }
  Json visual_doc(const std::string& name = "v1") const {
    return Json{{"$schema", report_schema_url("visualContainer", ravok_test::bundled("visualContainer"))},
                {"name", name},
                {"position", Json::parse(R"({"x":10.5,"y":20.25,"z":1000,"height":100.75,"width":300.5})")},
                {"visual", {{"visualType", "card"}}}};
  }
  Json mobile_doc() const {
    return Json{{"$schema", report_schema_url("visualContainerMobileState", ravok_test::bundled("visualContainerMobileState"))},
                {"position", Json::parse(R"({"x":1.5,"y":2,"z":0,"width":30,"height":20,"tabOrder":0})")}};
  }
  fs::path write_visual(const std::string& name = "v1", bool with_mobile = false) {
    write_json(folder(name) / "visual.json", visual_doc(name));
    if (with_mobile) write_json(folder(name) / "mobile.json", mobile_doc());
    return folder(name);
  }
};

// ---- load -----------------------------------------------------------------------------------------

TEST_F(VisualFiles, LoadNamesAndTypesTheVisual) {
  struct Case {
    const char* document;
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {R"({"name":"v1","visual":{"visualType":"card"}})", "v1", "card"},
      {R"({"name":"g1","visualGroup":{"displayName":"G","groupMode":"ScaleMode"}})", "g1", "groupVisual"},
      {R"({"name":"g2","visual":{},"visualGroup":{}})", "g2", "groupVisual"},
      {R"({"name":"n1"})", "n1", "unknown"},
      {R"({"name":"e1","visual":{"visualType":""}})", "e1", "unknown"},
      {R"({"visual":{"visualType":"card"}})", "", "card"},
  };
  core::ScopedWarningCapture warnings;
  for (const auto& c : cases) {
    write_json(folder("x") / "visual.json", Json::parse(c.document));
    for (const fs::path& given : {folder("x"), folder("x") / "visual.json"}) {
      auto visual = Visual::load(given, {.apply_theme = false});
      EXPECT_EQ(visual->name(), c.name) << c.document;
      EXPECT_EQ(visual->visual_type(), c.type) << c.document;
      EXPECT_EQ(visual->path(), folder("x") / "visual.json");
      EXPECT_EQ(visual->_data(), Json::parse(c.document));
      EXPECT_FALSE(visual->is_dirty());
    }
  }
  write_json(folder("x") / "visual.json", Json{{"name", 5}});
  expect_throw_msg<core::TypeError>([&] { Visual::load(folder("x")); }, "Visual name must be str, got int");
  write_file(folder("x") / "visual.json", "{\"name\": NaN}");
  EXPECT_THROW(Visual::load(folder("x")), core::JSONDecodeError);
  EXPECT_THROW(Visual::load(folder("missing")), core::FileNotFoundError);
}

TEST_F(VisualFiles, BadNamesWarnOnceOnBehalfOfTheCaller) {
  ravok_object_model::_reset_warned_visual_names_for_testing();
  write_json(folder("x") / "visual.json", Json{{"name", "my visual"}});
  core::ScopedWarningCapture warnings;
  const int line = __LINE__ + 1;
  Visual::load(folder("x"), {.apply_theme = false});
  Visual::load(folder("x"), {.apply_theme = false});
  ASSERT_EQ(warnings.records().size(), 1U);
  EXPECT_EQ(warnings.messages()[0],
            "Visual name 'my visual' contains spaces or special characters. Use alphanumeric, hyphens, and "
            "underscores only.");
  EXPECT_EQ(warnings.records()[0].line, static_cast<unsigned>(line));
  EXPECT_NE(warnings.records()[0].file.find("persistence_test.cpp"), std::string::npos);
  ravok_object_model::_reset_warned_visual_names_for_testing();
  Visual::load(folder("x"), {.apply_theme = false});
  EXPECT_EQ(warnings.records().size(), 2U);
}

TEST_F(VisualFiles, LoadAttachesTheReportsThemeLayers) {
  write_theme(card_styles());
  write_visual("v1", true);
  write_visual("v2");
  auto plain = Visual::load(folder("v1"), {.apply_theme = false});
  EXPECT_FALSE(plain->_theme_wildcard().has_value());
  EXPECT_FALSE(plain->_theme_visualtype().has_value());

  ravok_object_model::io::ThemeLayersCache cache;
  auto first = Visual::load(folder("v1"), {._theme_layers_cache = &cache});
  const auto [wildcard, type_layer] = Theme::formatting_layers_for_report(report(), "card");
  ASSERT_TRUE(first->_theme_wildcard().has_value());
  EXPECT_EQ(*first->_theme_wildcard(), wildcard);
  EXPECT_EQ(*first->_theme_visualtype(), type_layer);
  EXPECT_EQ(*first->_mobile_data(), mobile_doc());
  EXPECT_EQ(first->_mobile_path(), folder("v1") / "mobile.json");
  ASSERT_EQ(cache.size(), 1U);
  EXPECT_EQ(cache.begin()->first, std::make_pair(report().string(), std::string("card")));

  // A trailing separator names the same folder.
  auto slashed = Visual::load(folder("v1").string() + "/");
  ASSERT_TRUE(slashed->_theme_visualtype().has_value());
  EXPECT_EQ(slashed->path(), folder("v1") / "visual.json");

  // The cache answers for the second visual of the type: no theme file is read.
  fs::remove(theme_file());
  auto second = Visual::load(folder("v2"), {._theme_layers_cache = &cache});
  EXPECT_EQ(*second->_theme_visualtype(), type_layer);
  EXPECT_FALSE(second->_mobile_data().has_value());
}

TEST_F(VisualFiles, EmptyLayersAreCachedButNotAttached) {
  write_theme(Json::object());
  write_visual();
  ravok_object_model::io::ThemeLayersCache cache;
  auto visual = Visual::load(folder(), {._theme_layers_cache = &cache});
  EXPECT_FALSE(visual->_theme_wildcard().has_value());
  ASSERT_EQ(cache.size(), 1U);
  EXPECT_EQ(cache.begin()->second.wildcard, Json::object());

  // Outside any report folder there is nothing to read and nothing fails.
  write_json(tmp_ / "loose" / "visual.json", visual_doc());
  auto loose = Visual::load(tmp_ / "loose");
  EXPECT_FALSE(loose->_theme_wildcard().has_value());
}

// ---- save ---------------------------------------------------------------------------------------------

TEST_F(VisualFiles, LoadReadAndSaveKeepsTheFilesByteForByte) {
  write_theme(card_styles());
  write_visual("v1", true);
  const std::string visual_bytes = read_file(folder() / "visual.json");
  const std::string mobile_bytes = read_file(folder() / "mobile.json");
  auto visual = Visual::load(folder());
  Tree tree(visual);
  tree.page->report_dir = report();
  for (const char* field : {"x", "y", "width", "height", "z", "tab_order"}) visual->get_attribute(field);
  visual->to_dict({.include_metadata = true});
  visual->save();
  EXPECT_EQ(read_file(folder() / "visual.json"), visual_bytes);
  EXPECT_EQ(read_file(folder() / "mobile.json"), mobile_bytes);

  // A written position takes the record's form.
  visual->set_x(12);
  visual->save();
  EXPECT_EQ(core::read_json_file(folder() / "visual.json")["position"].dump(),
            R"({"x":12,"y":20,"width":300,"height":101,"z":1000})");
  EXPECT_FALSE(visual->is_dirty());
}

TEST_F(VisualFiles, SaveSettlesTheValidationMode) {
  write_visual();
  auto visual = Visual::load(folder(), {.apply_theme = false});
  visual->_data()["bogus"] = 1;
  visual->mark_dirty("bogus");
  {
    core::ScopedWarningCapture warnings;
    EXPECT_THROW(visual->save(std::nullopt, {.validation_mode = ValidationMode::LENIENT, .validate = true}),
                 ravok_object_model::SchemaValidationError);
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{"validate parameter is deprecated, use validation_mode instead"});
  }
  EXPECT_TRUE(visual->is_dirty());
  EXPECT_FALSE(read_file(folder() / "visual.json").find("bogus") != std::string::npos);
  expect_throw_msg<core::ValueError>(
      [&] { visual->save(std::nullopt, {.validation_mode = std::string("STRICT")}); },
      "Invalid validation_mode: 'STRICT'. Must be one of: strict, lenient, disabled");
  {
    core::ScopedWarningCapture warnings;
    fs::create_directories(folder("copy"));
    visual->save(folder("copy"), {.validation_mode = std::string("strict"), .validate = false});
  }
  EXPECT_EQ(visual->path(), folder("copy") / "visual.json");
  EXPECT_NE(read_file(folder("copy") / "visual.json").find("bogus"), std::string::npos);
  EXPECT_FALSE(visual->is_dirty());

  auto fresh = Visual::create("v9", "card");
  expect_throw_msg<core::ValueError>([&] { fresh->save(); }, "No path specified and visual was not loaded from a file");
}

TEST_F(VisualFiles, ANewMobileLayoutIsWrittenBesideVisualJson) {
  write_visual();
  auto visual = Visual::load(folder(), {.apply_theme = false});
  visual->set_mobile_position({.x = Json(5)});
  visual->save();
  const std::string text = read_file(folder() / "mobile.json");
  EXPECT_EQ(text.find("\"$schema\""), 4U);
  EXPECT_EQ(visual->_mobile_path(), folder() / "mobile.json");
  EXPECT_EQ(core::read_json_file(folder() / "mobile.json")["position"].dump(),
            R"({"x":5,"y":20,"z":1000,"width":300,"height":101,"tabOrder":0})");
}

TEST_F(VisualFiles, ARemovedMobileLayoutGoesOnlyWithASuccessfulSave) {
  write_visual("v1", true);
  const fs::path mobile = folder() / "mobile.json";
  struct Case {
    const char* label;
    std::function<void(Visual&)> after_removal;
    bool file_remains;
  };
  const Case cases[] = {
      {"no save", [](Visual&) {}, true},
      {"rollback",
       [](Visual& v) {
         // The removal happened inside the transaction; its rollback brings
         // the document back, and a save then keeps the file.
         v.save();
       },
       true},
      {"failed strict save",
       [](Visual& v) {
         v.unsafe([](Json& data) { data["bogus"] = 1; });
         EXPECT_THROW(v.save(), ravok_object_model::SchemaValidationError);
       },
       true},
      {"save", [](Visual& v) { v.save(); }, false},
  };
  for (const auto& c : cases) {
    write_json(mobile, mobile_doc());
    auto visual = Visual::load(folder(), {.apply_theme = false});
    core::ScopedWarningCapture warnings;
    if (std::string(c.label) == "rollback") {
      EXPECT_THROW(visual->transaction([&] {
        visual->remove_mobile_layout();
        throw core::RuntimeError("stop");
      }),
                   core::RuntimeError);
      EXPECT_TRUE(visual->has_mobile_layout()) << c.label;
    } else {
      visual->remove_mobile_layout();
      EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"mobile"}) << c.label;
      EXPECT_TRUE(fs::exists(mobile)) << c.label;
    }
    c.after_removal(*visual);
    EXPECT_EQ(fs::exists(mobile), c.file_remains) << c.label;
  }
}

TEST_F(VisualFiles, ARemovalOutsideTheReportFolderIsRefusedAtSave) {
  write_visual();
  auto visual = Visual::load(folder(), {.apply_theme = false});
  write_json(tmp_ / "elsewhere" / "mobile.json", mobile_doc());
  visual->_mobile_path() = tmp_ / "elsewhere" / "mobile.json";
  visual->remove_mobile_layout();
  const auto resolved = fs::weakly_canonical(report());
  expect_throw_msg<core::ValueError>([&] { visual->save(); },
                                     "mobile_path must stay inside " + resolved.string() + ": " +
                                         (tmp_ / "elsewhere" / "mobile.json").string());
  EXPECT_TRUE(fs::exists(tmp_ / "elsewhere" / "mobile.json"));
  EXPECT_TRUE(visual->is_dirty());
}

// ---- the JSON view and raw access ---------------------------------------------------------------------

TEST_F(VisualFiles, ToDictForms) {
  write_visual("v1", true);
  auto visual = Visual::load(folder(), {.apply_theme = false});
  EXPECT_EQ(visual->to_dict({.include_metadata = true, .skeleton_only = true}).dump(),
            R"({"name":"v1","type":"card","position":{"x":10,"y":20,"width":300,"height":101}})");
  Json full = visual->to_dict({.include_metadata = true});
  EXPECT_EQ(full["position"].dump(), R"({"x":10,"y":20,"width":300,"height":101,"z":1000})");
  EXPECT_EQ(full["data"], visual_doc());
  EXPECT_EQ(full["mobile"], mobile_doc());
  EXPECT_EQ(full["_meta"].dump(), R"({"is_dirty":false,"dirty_fields":[],"visual_overrides":)" +
                                      Json(visual->_visual_overrides()).dump() + R"(,"path":")" +
                                      (folder() / "visual.json").string() + R"("})");

  auto fresh = Visual::create("v9", "card");
  fresh->_mobile_data() = Json::object();
  Json bare = fresh->to_dict({.include_metadata = true});
  EXPECT_FALSE(bare.contains("mobile"));
  EXPECT_TRUE(bare["_meta"]["path"].is_null());
  EXPECT_EQ(std::vector<std::string>({"name", "visual_type", "position", "data", "_meta"}),
            [&] {
              std::vector<std::string> keys;
              for (const auto& item : bare.items()) keys.push_back(item.key());
              return keys;
            }());
}

TEST(VisualUnsafe, WarnsAndMarksTheVisualAlsoWhenTheBodyThrows) {
  for (bool throws : {false, true}) {
    auto visual = Visual::create("v1", "card");
    core::ScopedWarningCapture warnings;
    auto run = [&] {
      visual->unsafe([&](Json& data) {
        data["name"] = "renamed";
        if (throws) throw core::ValueError("inside");
      });
    };
    if (throws) {
      expect_throw_msg<core::ValueError>(run, "inside");
    } else {
      run();
    }
    EXPECT_EQ(warnings.messages(),
              std::vector<std::string>{"unsafe() provides unvalidated access to internal data. Prefer API methods "
                                       "like clear_bindings(), set_property(), etc. See documentation for available "
                                       "methods."});
    EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"unsafe_access"});
    EXPECT_EQ(visual->_data()["name"], Json("renamed"));
    // The state before the first change was taken after the edit.
    EXPECT_EQ(visual->get_changes({.include_values = true})["values"]["unsafe_access"].dump(),
              R"({"old":null,"new":null})");
  }
}

// ---- snapshots and change reports ----------------------------------------------------------------------

TEST(VisualSnapshots, EveryKindOfEditRestoresTwice) {
  using Edit = std::function<void(Visual&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"x", [](Visual& v) { v.set_x(40); }},
      {"tab order", [](Visual& v) { v.set_tab_order(3); }},
      {"front", [](Visual& v) { v.bring_to_front(); }},
      {"back", [](Visual& v) { v.send_to_back(); }},
      {"hidden", [](Visual& v) { v.set_is_hidden(true); }},
      {"mobile", [](Visual& v) { v.set_mobile_position({.x = Json(3)}); }},
      {"mobile field", [](Visual& v) { v.set_mobile_width(77); }},
      {"mobile removed", [](Visual& v) { v.remove_mobile_layout(); }},
      {"snap", [](Visual& v) { v.snap_to_grid(20, true); }},
      {"raw", [](Visual& v) { v.unsafe([](Json& d) { d["howCreated"] = "Copilot"; }); }},
  };
  for (const auto& [label, edit] : edits) {
    auto visual = Visual::create("v1", "card");
    visual->_data()["position"] = Json::parse(R"({"x":13,"y":17,"width":100,"height":100,"z":1})");
    auto other = Visual::create("v2", "card");
    other->_data()["position"] = Json::parse(R"({"x":0,"y":0,"width":10,"height":10,"z":4})");
    Tree tree(visual);
    tree.add(other);
    visual->set_mobile_position();
    visual->_visual_overrides().insert("labels.fontSize");
    core::ScopedWarningCapture warnings;
    const Json snap = visual->snapshot();
    const std::string data = visual->_data().dump();
    const std::string mobile = visual->_mobile_data()->dump();
    const auto dirty = visual->dirty_fields();
    const auto overrides = visual->_visual_overrides();
    for (int round = 0; round < 2; ++round) {
      edit(*visual);
      ASSERT_TRUE(visual->restore()) << label;
      EXPECT_EQ(visual->_data().dump(), data) << label;
      ASSERT_TRUE(visual->has_mobile_layout()) << label;
      EXPECT_EQ(visual->_mobile_data()->dump(), mobile) << label;
      EXPECT_EQ(visual->dirty_fields(), dirty) << label;
      EXPECT_TRUE(visual->is_dirty()) << label;
      EXPECT_EQ(visual->_visual_overrides(), overrides) << label;
      EXPECT_EQ(visual->x(), Json(13)) << label;  // the position record is rebuilt
      EXPECT_FALSE(visual->_mobile_removal().has_value()) << label;
    }
  }
}

TEST(VisualSnapshots, RecordsAndFailures) {
  auto visual = Visual::create("v1", "card");
  visual->_mobile_data() = Json::object();
  const Json snap = visual->_create_snapshot_data();
  EXPECT_EQ(snap.dump(),
            R"({"data":{"name":"v1","visual":{"visualType":"card"}},"mobile_data":null,"visual_overrides":[],)"
            R"("dirty":{"is_dirty":false,"fields":[]}})");
  visual->_restore_from_snapshot(snap);
  EXPECT_FALSE(visual->has_mobile_layout());

  visual->set_x(5);
  const std::string before = visual->_data().dump();
  expect_throw_msg<core::KeyError>([&] { visual->_restore_from_snapshot(Json{{"dirty", Json::object()}}); }, "'data'");
  expect_throw_msg<core::KeyError>([&] { Visual::_from_snapshot(Json::object()); }, "'data'");
  EXPECT_EQ(visual->_data().dump(), before);
  EXPECT_TRUE(visual->is_dirty());
}

TEST_F(VisualFiles, FromSnapshotTypesAsLoadAndTakesTheThemeWhenItCan) {
  write_theme(card_styles());
  auto group = Visual::create("g1", "groupVisual");
  group->_data() = Json::parse(R"({"name":"g1","visualGroup":{"displayName":"G","groupMode":"ScaleMode"}})");
  group->set_is_hidden(true);
  const Json snap = group->_create_snapshot_data();

  auto detached = Visual::_from_snapshot(snap);
  EXPECT_EQ(detached->visual_type(), "groupVisual");
  EXPECT_EQ(detached->name(), "g1");
  EXPECT_EQ(detached->_data(), group->_data());
  EXPECT_EQ(detached->dirty_fields(), std::set<std::string>{"isHidden"});
  EXPECT_FALSE(detached->path().has_value());
  EXPECT_FALSE(detached->_theme_wildcard().has_value());
  // No state before the first change: the report has no values.
  EXPECT_FALSE(detached->get_changes({.include_values = true}).contains("values"));

  auto card = Visual::create("v1", "card");
  Tree tree(card);
  tree.page->report_dir = report();
  auto attached = Visual::_from_snapshot(card->_create_snapshot_data(), tree.page);
  EXPECT_EQ(attached->parent(), tree.page);
  ASSERT_TRUE(attached->_theme_visualtype().has_value());
  EXPECT_EQ(*attached->_theme_visualtype(), Theme::formatting_layers_for_report(report(), "card").second);

  write_file(theme_file(), "{not json");
  auto without = Visual::_from_snapshot(card->_create_snapshot_data(), tree.page);
  EXPECT_FALSE(without->_theme_visualtype().has_value());
  fs::remove(theme_file());
  without = Visual::_from_snapshot(card->_create_snapshot_data(), tree.page);
  EXPECT_FALSE(without->_theme_visualtype().has_value());
}

TEST(VisualChanges, ValuesByDottedPath) {
  core::ScopedWarningCapture warnings;
  auto visual = Visual::create("v1", "card");
  EXPECT_EQ(visual->get_changes({.include_values = true}).dump(), R"({"is_dirty":false,"fields":[]})");
  visual->_data()["position"] = Json::parse(R"({"x":1,"y":2,"width":30,"height":40,"z":0})");
  visual->set_y(5);
  visual->unsafe([](Json&) {});
  visual->set_mobile_x(3);
  const Json changes = visual->get_changes({.include_values = true});
  EXPECT_EQ(changes["fields"].dump(), R"(["mobile.position.x","position","unsafe_access"])");
  EXPECT_EQ(changes["values"]["position"].dump(),
            R"({"old":{"x":1,"y":2,"width":30,"height":40,"z":0},"new":{"x":1,"y":5,"width":30,"height":40,"z":0}})");
  EXPECT_EQ(changes["values"]["unsafe_access"].dump(), R"({"old":null,"new":null})");
  EXPECT_EQ(changes["values"]["mobile.position.x"].dump(), R"({"old":null,"new":null})");
  EXPECT_FALSE(visual->get_changes().contains("values"));

  EXPECT_TRUE(persistence::get_nested_value(Json::parse(R"({"position":[1]})"), "position.x").is_null());
  EXPECT_TRUE(persistence::get_nested_value(Json::parse(R"({"a":{"b":null}})"), "a.b").is_null());
  EXPECT_EQ(persistence::get_nested_value(Json::parse(R"({"a":{"b":{"c":2}}})"), "a.b.c"), Json(2));
}

// ---- corpus --------------------------------------------------------------------------------------------

TEST(VisualCorpus, EveryVisualLoadsWithItsThemeAndSavesUnchanged) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto reports = corpus_reports(*ravok_test::shared_dir() / "corpus");
  ASSERT_FALSE(reports.empty());
  ravok_test::TempDir tmp;
  core::ScopedWarningCapture warnings;
  int visuals = 0, themed = 0, canonical = 0;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    // The lab template names a theme whose base file is not in the corpus.
    const bool lab_template = reports[r].filename() == "templateReport";
    const fs::path copy = tmp / std::to_string(r) / reports[r].filename();
    fs::create_directories(copy);
    fs::copy(reports[r], copy, fs::copy_options::recursive);
    ravok_object_model::io::ThemeLayersCache cache;
    for (auto it = fs::recursive_directory_iterator(copy / "definition" / "pages");
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename() != "visual.json") continue;
      SCOPED_TRACE(it->path().string());
      const fs::path mobile = it->path().parent_path() / "mobile.json";
      // What the writer makes of the file as read: the same bytes wherever the
      // file is in the writer's own form (Desktop's 17-digit fractions and
      // other spacing are not kept, only their values).
      const std::string visual_bytes = core::dumps_json(core::read_json_file(it->path()));
      const std::optional<std::string> mobile_bytes =
          fs::exists(mobile) ? std::optional(core::dumps_json(core::read_json_file(mobile))) : std::nullopt;
      if (read_file(it->path()) == visual_bytes) ++canonical;
      auto visual = Visual::load(it->path().parent_path(), {._theme_layers_cache = &cache});
      Tree tree(visual);
      tree.page->report_dir = copy;
      tree.page->width = 100000;
      tree.page->height = 100000;
      ++visuals;
      if (visual->_theme_wildcard() || visual->_theme_visualtype()) ++themed;
      EXPECT_EQ(visual->_theme_visualtype().has_value(), !lab_template);
      for (const char* field : {"x", "y", "width", "height", "z", "tab_order"}) visual->get_attribute(field);
      visual->to_dict({.include_metadata = true});
      visual->save(std::nullopt, {.validation_mode = ValidationMode::DISABLED});
      EXPECT_EQ(read_file(it->path()), visual_bytes);
      EXPECT_EQ(fs::exists(mobile) ? std::optional(read_file(mobile)) : std::nullopt, mobile_bytes);
    }
  }
  EXPECT_GT(visuals, 60);
  EXPECT_GT(themed, 50);
  EXPECT_GT(canonical, 5);
}

}  // namespace
