#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/bookmark.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace ravok_object_model {
namespace {

namespace fs = std::filesystem;
using ravok_test::expect_throw_msg;

fs::path fixture_dir() {
  return ravok_test::source_dir() / "tests" / "ravok_object_model" / "fixtures" / "bookmark_flattened";
}

// A parent that only collects the dirty marks its children pass up.
class Holder final : public core::DirtyTracker {
public:
  std::string class_name() const override { return "Holder"; }
};

class BookmarkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ravok_test::use_flattened_fixtures(tmp_, env_, fixture_dir());
    env_.set("XDG_RUNTIME_DIR", (tmp_ / "run").string());
    reset_schema_caches();
  }
  void TearDown() override { reset_schema_caches(); }
  static void reset_schema_caches() {
    core::SchemaLoader::_reset_for_testing();
    core::EntitySchemaLoader::clear_cache();
  }

  static std::shared_ptr<Bookmark> over(Json document) {
    return Bookmark::from_document(std::move(document), "b.bookmark.json");
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

TEST_F(BookmarkTest, MissingOptionsCaptureEverythingAndReadingStoresNothing) {
  auto bookmark = over(Json{{"name", "b"}});
  EXPECT_TRUE(bookmark->captures_data());
  EXPECT_TRUE(bookmark->captures_display());
  EXPECT_TRUE(bookmark->captures_current_page());
  EXPECT_TRUE(bookmark->target_visual_names().empty());
  EXPECT_TRUE(bookmark->applies_to_all_visuals());
  EXPECT_EQ(bookmark->options(), Json::object());
  EXPECT_EQ(bookmark->explorationState(), Json::object());
  EXPECT_EQ(bookmark->_json(), (Json{{"name", "b"}}));
  EXPECT_FALSE(bookmark->is_dirty());
}

TEST_F(BookmarkTest, StoredSuppressValuesReadInPositiveLogic) {
  const std::vector<std::pair<Json, bool>> cases = {
      {Json(nullptr), true}, {Json(false), true}, {Json(true), false}};
  for (const auto& [stored, captures] : cases) {
    SCOPED_TRACE(stored.dump());
    auto bookmark = over(Json{{"options", {{"suppressData", stored}}}});
    EXPECT_EQ(bookmark->captures_data(), captures);
  }
}

TEST_F(BookmarkTest, SettingACaptureAppendsOptionsWithAnExplicitFalseAndRecordsNothing) {
  auto parent = std::make_shared<Holder>();
  auto bookmark = Bookmark::from_document(Json{{"name", "b"}}, "b.bookmark.json", parent);
  bookmark->set_captures_data(true);
  EXPECT_EQ(bookmark->_json().dump(), R"({"name":"b","options":{"suppressData":false}})");
  EXPECT_EQ(bookmark->dirty_fields(), (std::set<std::string>{"options"}));
  EXPECT_EQ(parent->dirty_fields(), (std::set<std::string>{"child.options"}));
  bookmark->set_captures_display(false);
  EXPECT_FALSE(bookmark->captures_display());
}

TEST_F(BookmarkTest, AllVisualsSwitch) {
  auto without_targets = over(Json{{"name", "b"}});
  without_targets->set_applies_to_all_visuals(false);
  EXPECT_EQ(without_targets->_json(), (Json{{"name", "b"}}));
  EXPECT_TRUE(without_targets->applies_to_all_visuals());

  auto with_targets = over(Json{{"options", {{"targetVisualNames", {"v1", "v2"}}}}});
  EXPECT_EQ(with_targets->target_visual_names(), (std::vector<std::string>{"v1", "v2"}));
  EXPECT_FALSE(with_targets->applies_to_all_visuals());
  with_targets->set_applies_to_all_visuals(true);
  EXPECT_EQ(with_targets->_json()["options"]["targetVisualNames"], Json::array());
  EXPECT_TRUE(with_targets->applies_to_all_visuals());
}

TEST_F(BookmarkTest, UnknownOptionAndBadValuesAreRefused) {
  auto bookmark = over(Json{{"name", "b"}});
  expect_throw_msg<core::AttributeError>(
      [&] { bookmark->opts().get_attribute("displayName"); },
      "'options' has no property 'displayName'. Available: ['suppressData', 'suppressDisplay', "
      "'suppressActiveSection', 'targetVisualNames', 'applyOnlyToTargetVisuals']");
  EXPECT_THROW(bookmark->opts().set_attribute("suppressData", Json("yes")), core::ValueError);
  EXPECT_EQ(bookmark->_json(), (Json{{"name", "b"}}));
  EXPECT_EQ(&bookmark->opts(), &bookmark->opts());
}

TEST_F(BookmarkTest, ActiveSectionCreatesTheExplorationStateAndRecordsTheOldValue) {
  auto bookmark = over(Json{{"name", "b"}});
  EXPECT_EQ(bookmark->activeSection(), std::nullopt);
  bookmark->set_active_section("page1");
  EXPECT_EQ(bookmark->_json().dump(),
            R"({"name":"b","explorationState":{"version":"1.3","activeSection":"page1","sections":{}},)"
            R"("options":{"suppressActiveSection":false}})");
  EXPECT_EQ(bookmark->activeSection(), "page1");
  EXPECT_EQ(bookmark->dirty_fields(), (std::set<std::string>{"explorationState", "options"}));

  auto empty_section = over(Json{{"explorationState", {{"activeSection", ""}}}});
  EXPECT_EQ(empty_section->activeSection(), std::nullopt);
}

TEST_F(BookmarkTest, WithoutTheOptionsSchemaOnlyTheOptionMembersFail) {
  env_.set("RAVOK_DATA_DIR", (tmp_ / "nothing").string());
  reset_schema_caches();
  auto bookmark = over(Json{{"name", "b"}, {"displayName", "Sales"}});
  expect_throw_msg<core::AttributeError>([&] { bookmark->captures_data(); },
                                         "'options' has no property 'suppressData'. Available: []");
  EXPECT_THROW(bookmark->set_active_section("p"), core::AttributeError);
  EXPECT_EQ(bookmark->_json(), (Json{{"name", "b"}, {"displayName", "Sales"}}));
  EXPECT_EQ(bookmark->display_name(), "Sales");
}

TEST_F(BookmarkTest, CreateMakesAShellInTheRuntimeFolder) {
  auto bookmark = Bookmark::create("Sales");
  const Json& doc = bookmark->_json();
  EXPECT_TRUE(std::regex_match(bookmark->name(), std::regex("[0-9a-f]{20}")));
  EXPECT_EQ(doc["$schema"], _get_bookmark_schema());
  EXPECT_EQ(_get_bookmark_schema(),
            "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/bookmark/2.1.0/schema.json");
  EXPECT_EQ(doc["options"].dump(), R"({"targetVisualNames":[]})");
  EXPECT_EQ(doc["explorationState"].dump(), R"({"version":"1.3","activeSection":"","sections":{}})");
  EXPECT_EQ(bookmark->_path(), core::get_app_paths().runtime_dir / (bookmark->name() + ".bookmark.json"));
  EXPECT_FALSE(fs::exists(bookmark->_path()));
  EXPECT_FALSE(bookmark->is_dirty());
  EXPECT_EQ(bookmark->parent(), nullptr);
  EXPECT_EQ(bookmark->getOptionsSummary().dump(),
            R"({"data":true,"display":true,"current_page":true,"all_visuals":true,"visual_count":"all"})");

  auto off = Bookmark::create("X", {.captures_data = false, .captures_current_page = false});
  EXPECT_EQ(off->_json()["options"].dump(),
            R"({"targetVisualNames":[],"suppressData":true,"suppressActiveSection":true})");
  auto targeted = Bookmark::create("Y", {.target_visual_names = std::vector<std::string>{"a", "b"}});
  EXPECT_EQ(targeted->getOptionsSummary()["all_visuals"], false);
  EXPECT_EQ(targeted->getOptionsSummary()["visual_count"], 2);
}

TEST_F(BookmarkTest, TextForms) {
  auto bookmark = over(Json{{"displayName", "Sales"}});
  EXPECT_EQ(bookmark->repr(), "Bookmark('Sales')");
  EXPECT_EQ(bookmark->str(), "Sales");
}

TEST_F(BookmarkTest, SaveWithoutParentWritesItsOwnPathAndMarksClean) {
  auto bookmark = Bookmark::create("Sales");
  bookmark->_set_path(tmp_ / "out" / "b.bookmark.json");
  bookmark->set_display_name("Renamed");
  {
    core::ScopedWarningCapture capture;
    bookmark->save({.validation_mode = std::string("strict"), .validate = false});
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"validate parameter is deprecated, use validation_mode instead"}));
  }
  EXPECT_EQ(core::read_json_file(tmp_ / "out" / "b.bookmark.json"), bookmark->_json());
  EXPECT_FALSE(bookmark->is_dirty());
}

TEST_F(BookmarkTest, RefusedSaveKeepsTheBookmarkDirty) {
  auto bookmark = Bookmark::create("Sales");
  bookmark->_set_path(tmp_ / "out" / "b.bookmark.json");
  bookmark->set_display_name("Renamed");
  expect_throw_msg<core::ValueError>(
      [&] { bookmark->save({.validation_mode = std::string("LENIENT")}); },
      "Invalid validation_mode: 'LENIENT'. Must be one of: strict, lenient, disabled");
  EXPECT_TRUE(bookmark->is_dirty());
  EXPECT_EQ(bookmark->dirty_fields(), (std::set<std::string>{"displayName"}));
  EXPECT_FALSE(fs::exists(tmp_ / "out"));
}

TEST_F(BookmarkTest, SnapshotsRestoreDocumentPathAndDirtyStateRepeatedly) {
  auto bookmark = over(Json{{"name", "b"}, {"displayName", "A"}});
  const Json snap = bookmark->_create_snapshot_data();
  bookmark->set_display_name("B");
  bookmark->set_captures_data(false);
  bookmark->_set_path("elsewhere.json");
  for (int round = 0; round < 2; ++round) {
    bookmark->_restore_from_snapshot(snap);
    EXPECT_EQ(bookmark->_json(), (Json{{"name", "b"}, {"displayName", "A"}}));
    EXPECT_EQ(bookmark->_path(), fs::path("b.bookmark.json"));
    EXPECT_FALSE(bookmark->is_dirty());
    bookmark->set_display_name("C");
  }
  Json without_dirty = snap;
  without_dirty.erase("dirty");
  auto rebuilt = Bookmark::_from_snapshot(without_dirty);
  EXPECT_FALSE(rebuilt->is_dirty());
  EXPECT_EQ(rebuilt->name(), "b");
  EXPECT_THROW(Bookmark::_from_snapshot(Json{{"json", Json::object()}}), core::KeyError);
}

}  // namespace
}  // namespace ravok_object_model
