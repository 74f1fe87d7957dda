#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::write_file;
using ravok_test::write_json;

const ReportSaveOptions kNoValidation{.validation_mode = ValidationMode::DISABLED};

// Every file below `root` by relative path, with its bytes.
std::map<std::string, std::string> tree_bytes(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  }
  return out;
}

bool has_temporary_file(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
  }
  return false;
}

class AtomicFault {
public:
  explicit AtomicFault(core::AtomicWriteFault fault) : previous_(core::_set_atomic_write_fault(std::move(fault))) {}
  ~AtomicFault() { core::_set_atomic_write_fault(previous_); }

private:
  core::AtomicWriteFault previous_;
};

struct SaveTest : ReportTest {
  std::shared_ptr<Report> with_theme() {
    auto spec = ravok_test::sample_report_spec();
    ravok_test::write_report(report_dir(), spec);
    write_json(definition() / "report.json", Json{{"themeCollection", {{"baseTheme", {{"name", "Base"}}}}}});
    write_json(report_dir() / "StaticResources" / "SharedResources" / "BaseThemes" / "Base.json",
               Json{{"name", "Base"}, {"dataColors", Json::array({"#112233"})}});
    write_json(report_dir() / ".platform",
               Json{{"metadata", {{"type", "Report"}, {"displayName", "Sales"}}},
                    {"config", {{"version", "2.0"}, {"logicalId", "11111111-1111-4111-8111-111111111111"}}}});
    // Every visual with a whole position in the order the position record
    // writes it, so a position write adds no defaults and moves no key.
    for (const auto& entry : fs::recursive_directory_iterator(definition() / "pages")) {
      if (entry.path().filename() != "visual.json") continue;
      Json visual = core::read_json_file(entry.path());
      visual["position"] = Json{{"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}, {"z", visual["position"]["z"]}};
      write_json(entry.path(), visual);
    }
    return Report::load_from_dir(report_dir());
  }
  // Report, pages.json, two pages, one visual and the theme changed.
  static void change_everything(Report& report) {
    report.set_display_name("Renamed");
    report.set_pages_order({"a1b2c3d4e5", "f6e5d4c3b2"});
    report.pages()[0]->set_display_name("First");
    report.pages()[1]->set_display_name("Second");
    report.pages()[1]->visuals()[0]->set_x(7);
    report.theme()->set_name("Recoloured");
  }
};

// ---- saving ------------------------------------------------------------------------------------------

TEST_F(SaveTest, CleanReportSaveDoesNothingAtAll) {
  auto report = with_theme();
  fs::remove(definition() / "report.json");
  core::ScopedWarningCapture warnings;
  report->save({.validation_mode = std::string("nonsense")});
  EXPECT_EQ(report->save_all(), 0);
  EXPECT_FALSE(fs::exists(definition() / "report.json"));
  EXPECT_TRUE(warnings.messages().empty());
  EXPECT_FALSE(report->_pages_cache());
}

TEST_F(SaveTest, AnInvalidModeTextFailsBeforeAnyWrite) {
  auto report = with_theme();
  report->mark_dirty("x");
  fs::remove(definition() / "report.json");
  expect_throw_msg<core::ValueError>([&] { report->save({.validation_mode = std::string("LENIENT")}); },
                                     "Invalid validation_mode: 'LENIENT'. Must be one of: strict, lenient, disabled");
  EXPECT_FALSE(fs::exists(definition() / "report.json"));
  EXPECT_TRUE(report->is_dirty());
  core::ScopedWarningCapture warnings;
  report->save({.validation_mode = std::string("bogus"), .validate = false});
  EXPECT_EQ(warnings.messages(),
            std::vector<std::string>{"validate parameter is deprecated, use validation_mode instead"});
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(SaveTest, SaveWritesWhatChangedAndLoadsPagesWithoutWritingThem) {
  auto report = with_theme();
  report->set_display_name("Renamed");
  const fs::path page_json = definition() / "pages" / "a1b2c3d4e5" / "page.json";
  fs::remove(page_json);
  fs::remove(definition() / "pages" / "pages.json");
  report->save(kNoValidation);
  EXPECT_FALSE(fs::exists(page_json));  // loaded clean, not written
  EXPECT_FALSE(fs::exists(definition() / "pages" / "pages.json"));
  EXPECT_EQ(core::read_json_file(report_dir() / ".platform")["metadata"]["displayName"], "Renamed");
  EXPECT_TRUE(report->_pages_cache());
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(SaveTest, SaveAllCountsEveryDirtyObject) {
  auto report = with_theme();
  change_everything(*report);
  EXPECT_EQ(report->save_all({.validation_mode = ValidationMode::DISABLED}), 5);
  EXPECT_FALSE(report->is_dirty());
  EXPECT_FALSE(report->theme()->is_dirty());
  auto again = Report::load_from_dir(report_dir());
  EXPECT_EQ(again->display_name(), "Renamed");
  EXPECT_EQ(again->pages_order(), (std::vector<std::string>{"a1b2c3d4e5", "f6e5d4c3b2"}));
  EXPECT_EQ(again->get_page("First")->name(), "f6e5d4c3b2");
  EXPECT_EQ(again->theme()->name(), "Recoloured");
}

TEST_F(SaveTest, AFailedWriteLeavesTheReportDirtyAndNoTemporaryFile) {
  // The files a complete save leaves, and how many writes it takes.
  int writes = 0;
  std::map<std::string, std::string> expected;
  {
    auto report = with_theme();
    change_everything(*report);
    AtomicFault count([&](const fs::path&, const fs::path&) { ++writes; });
    report->save(kNoValidation);
    expected = tree_bytes(report_dir());
  }
  ASSERT_GE(writes, 6);
  for (int failing = 1; failing <= writes; ++failing) {
    SCOPED_TRACE(failing);
    fs::remove_all(report_dir());
    auto report = with_theme();
    change_everything(*report);
    {
      int seen = 0;
      AtomicFault fault([&](const fs::path&, const fs::path& target) {
        if (++seen == failing) throw core::OSError("disk full: " + target.string());
      });
      EXPECT_THROW(report->save(kNoValidation), core::OSError);
    }
    EXPECT_TRUE(report->is_dirty());
    EXPECT_FALSE(has_temporary_file(report_dir()));
    report->save(kNoValidation);
    EXPECT_FALSE(report->is_dirty());
    EXPECT_EQ(tree_bytes(report_dir()), expected);
  }
}

TEST_F(SaveTest, PendingCompositionStateWritesOnlyChildrenWhenTheReportMatchesDisk) {
  auto report = with_theme();
  report->pages()[0]->_json()["$schema"] =
      "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.0.0/schema.json";
  report->pages()[0]->set_display_name("First");
  report->theme()->set_name("Changed");
  fs::remove(definition() / "report.json");
  EXPECT_THROW(report->_save_pending_composition_state(), core::OSError);
  write_json(definition() / "report.json", report->_json());
  const std::string report_bytes = "{\"themeCollection\": {\"baseTheme\": {\"name\": \"Base\"}}}";
  write_file(definition() / "report.json", report_bytes);
  report->_pages_data() = Json{{"pageOrder", Json::array({"x"})}};
  fs::remove(definition() / "pages" / "pages.json");
  report->_pages_data() = Json{{"pageOrder", Json::array()}};
  report->_save_pending_composition_state();
  EXPECT_EQ(read_file(definition() / "report.json"), report_bytes);  // not rewritten
  EXPECT_FALSE(fs::exists(definition() / "pages" / "pages.json"));
  EXPECT_FALSE(report->is_dirty());
  EXPECT_EQ(core::read_json_file(definition() / "pages" / "Regional Detail.Page" / "page.json")["displayName"], "First");
  EXPECT_EQ(core::read_json_file(report_dir() / "StaticResources" / "SharedResources" / "BaseThemes" /
                                 "Base.json")["name"],
            "Changed");

  report->mark_dirty();  // a bare "child" counts as the report's own change
  report->_json()["extra"] = 1;
  EXPECT_THROW(report->_save_pending_composition_state(), SchemaValidationError);
}

// ---- undo history ------------------------------------------------------------------------------------

TEST_F(SaveTest, HistoryOperationsNeedATrackingBlock) {
  auto report = with_theme();
  EXPECT_FALSE(report->can_undo());
  EXPECT_FALSE(report->can_redo());
  EXPECT_TRUE(report->history().empty());
  expect_throw_msg<core::RuntimeError>([&] { report->undo(); }, "undo() requires track_history() context");
  expect_throw_msg<core::RuntimeError>([&] { report->redo(); }, "redo() requires track_history() context");
  expect_throw_msg<core::RuntimeError>([&] { report->batch([] {}); }, "batch() requires track_history() context");
}

TEST_F(SaveTest, UndoAndRedoGiveIdenticalDocumentsAtBothEnds) {
  auto report = with_theme();
  auto documents = [&] {
    std::string out = core::dumps_json(report->_json()) + core::dumps_json(report->_get_pages_data()) +
                      report->active_page().value_or("<none>");
    for (const auto& page : report->pages()) {
      out += core::dumps_json(page->_json());
      for (const auto& visual : page->visuals()) out += core::dumps_json(visual->_data());
    }
    return out;
  };
  const std::string before = documents();
  std::string after;
  report->track_history([&](Report& r) {
    r.set_pages_order({"a1b2c3d4e5", "f6e5d4c3b2"});
    r.set_active_page("a1b2c3d4e5");
    r.pages()[0]->set_display_name("Renamed page");
    r.batch([&] { r.pages()[1]->visuals()[0]->set_x(9); }, "move");
    after = documents();
    EXPECT_NE(after, before);
    EXPECT_EQ(r.history().size(), 4u);
    EXPECT_EQ(r.undo(10), 4);
    EXPECT_EQ(documents(), before);
    EXPECT_FALSE(r.can_undo());
    EXPECT_TRUE(r.can_redo());
    EXPECT_EQ(r.undo(0), 0);
    EXPECT_EQ(r.redo(-3), 0);
    EXPECT_EQ(r.redo(10), 4);
    EXPECT_EQ(documents(), after);
  });
  EXPECT_FALSE(report->can_undo());
  EXPECT_EQ(documents(), after);  // changes stay applied
}

TEST_F(SaveTest, NestedTrackingLeavesTheOuterBlockWithoutHistory) {
  auto report = with_theme();
  report->track_history([&](Report& r) {
    r.set_active_page("x");
    r.track_history([](Report& inner) { inner.set_active_page("y"); });
    EXPECT_FALSE(r.can_undo());
    EXPECT_THROW(r.undo(), core::RuntimeError);
  });
  EXPECT_THROW(report->track_history([](Report& r) {
    r.set_active_page("z");
    throw core::ValueError("inside");
  }),
               core::ValueError);
  EXPECT_EQ(report->active_page(), "z");
  EXPECT_FALSE(report->can_undo());
}

// ---- snapshots, changes and text forms ------------------------------------------------------------------

TEST_F(SaveTest, SnapshotWithChildrenRestoresReportPagesVisualsAndTheme) {
  auto report = with_theme();
  auto state = [&] {
    std::string out = core::dumps_json(report->_json()) + core::dumps_json(*report->_platform()) +
                      core::dumps_json(report->theme()->_create_snapshot_data(false));
    for (const auto& page : report->pages()) {
      out += core::dumps_json(page->_create_snapshot_data(true));
    }
    return out + (report->is_dirty() ? "dirty" : "clean");
  };
  report->theme();
  const std::string before = state();
  report->snapshot("s");
  for (int round = 0; round < 2; ++round) {
    report->_json()["settings"] = Json{{"round", round}};
    report->mark_dirty("settings");
    report->set_display_name("Other");
    report->pages()[0]->set_display_name("Changed");
    report->pages()[0]->visuals()[0]->set_x(33);
    report->theme()->set_name("Changed theme");
    EXPECT_NE(state(), before);
    ASSERT_TRUE(report->restore("s"));
    EXPECT_EQ(state(), before) << round;
  }
}

TEST_F(SaveTest, RestoreMatchesPagesByNameAndDropsAMissingTheme) {
  auto report = with_theme();
  const Json snap = report->_create_snapshot_data(true);
  fs::remove(report_dir() / "StaticResources" / "SharedResources" / "BaseThemes" / "Base.json");
  report->invalidate_theme_cache();
  report->_json()["x"] = 1;
  report->_restore_from_snapshot(snap);
  EXPECT_FALSE(report->theme());
  EXPECT_FALSE(report->_json().contains("x"));
  EXPECT_THROW(report->_restore_from_snapshot(Json::object()), core::KeyError);

  auto empty_platform = Report::create(Json::object(), Json::object(), report_dir());
  const Json bare = empty_platform->_create_snapshot_data(false);
  EXPECT_TRUE(bare["platform"].is_null());
  EXPECT_FALSE(bare.contains("children"));
  empty_platform->_restore_from_snapshot(bare);
  EXPECT_FALSE(empty_platform->_platform());
}

TEST_F(SaveTest, ChangesListOwnFieldsDirtyPagesAndTheTheme) {
  auto report = with_theme();
  report->theme()->set_name("T2");
  Json changes = report->get_changes();
  EXPECT_EQ(changes["is_dirty"], true);
  EXPECT_EQ(changes["fields"], Json::array());
  EXPECT_TRUE(changes.contains("theme"));
  EXPECT_FALSE(changes.contains("children"));

  report->pages()[0]->set_display_name("P");
  {
    core::ScopedWarningCapture warnings;
    EXPECT_THROW(report->unsafe([](Json& data) {
      data["z"] = 1;
      throw core::ValueError("inside");
    }),
                 core::ValueError);
    ASSERT_EQ(warnings.records().size(), 1u);
    EXPECT_TRUE(warnings.messages()[0].starts_with("unsafe() provides unvalidated access to internal data."));
  }
  changes = report->get_changes({.include_values = true});
  EXPECT_EQ(changes["fields"], Json::array({"unsafe_access"}));
  EXPECT_EQ(changes["values"]["unsafe_access"], Json({{"old", nullptr}, {"new", nullptr}}));
  EXPECT_EQ(changes["children"].size(), 1u);
  EXPECT_TRUE(changes["children"].contains("f6e5d4c3b2"));
}

TEST_F(SaveTest, ToDictInFullAndSkeletonForms) {
  auto report = with_theme();
  const Json skeleton = report->to_dict({.include_children = false, .skeleton_only = true});
  EXPECT_EQ(skeleton["page_count"], 3);
  EXPECT_EQ(skeleton["pages"].size(), 3u);
  EXPECT_FALSE(skeleton.contains("data"));
  const Json full = report->to_dict({.include_children = false, .include_metadata = true});
  EXPECT_FALSE(full.contains("pages"));
  EXPECT_EQ(full["data"], report->_json());
  EXPECT_EQ(full["_meta"]["path"], report->report_dir().string());
  EXPECT_FALSE(Report::create(Json::object(), Json::object(), report_dir())->to_dict().contains("platform"));
}

}  // namespace
}  // namespace ravok_object_model
