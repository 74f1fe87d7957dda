#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/errors.hpp"
#include "pages_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_json;

std::shared_ptr<Page> new_page(const std::string& display_name, const std::string& name) {
  return Page::new_({.display_name = display_name, .name = name});
}

Json stored_order(const fs::path& definition) {
  return core::read_json_file(definition / "pages" / "pages.json")["pageOrder"];
}

// ---- adding ----------------------------------------------------------------------------------

TEST_F(PageWriteTest, AddingTheFirstPageCreatesThePagesFolderAndListsItAsActive) {
  write_json(definition() / "report.json", Json::object());
  auto report = Report::load_from_dir(report_dir());
  auto page = new_page("Intro", "intro0001");
  report->add_page(page);
  EXPECT_TRUE(fs::is_directory(definition() / "pages" / "intro0001" / "visuals"));
  EXPECT_EQ(core::read_json_file(definition() / "pages" / "intro0001" / "page.json")["displayName"], "Intro");
  const Json listed = core::read_json_file(definition() / "pages" / "pages.json");
  EXPECT_EQ(listed["pageOrder"], Json::array({"intro0001"}));
  EXPECT_EQ(listed["activePageName"], "intro0001");
  EXPECT_EQ(page->path(), definition() / "pages" / "intro0001");
  EXPECT_EQ(page->parent().get(), report.get());
  EXPECT_EQ(report->pages().back(), page);
}

TEST_F(PageWriteTest, AddingAppendsAndKeepsTheLoadedCachesInStep) {
  auto report = write_and_load();
  const std::size_t before = report->pages().size();
  ASSERT_EQ(report->active_page(), std::nullopt);
  report->set_active_page("a1b2c3d4e5");
  report->save();
  report->add_page(new_page("Extra", "extra0001"));
  EXPECT_EQ(stored_order(definition()), Json::array({"f6e5d4c3b2", "a1b2c3d4e5", "extra0001"}));
  EXPECT_EQ(report->active_page(), "a1b2c3d4e5");
  EXPECT_EQ(*report->_pages_data(), core::read_json_file(definition() / "pages" / "pages.json"));
  EXPECT_EQ(report->pages().size(), before + 1);
  EXPECT_EQ(report->pages().back()->name(), "extra0001");
}

TEST_F(PageWriteTest, AddingRefusesNoPageAndTakenNamesWithoutWriting) {
  auto report = write_and_load();
  const auto files = files_of(report_dir());
  expect_throw_msg<core::TypeError>([&] { report->add_page(nullptr); },
                                    "add_page() requires a Page instance, got NoneType. Use Page.new() to create pages.");
  // A page id, a display name and a folder name of the report are all taken.
  for (const std::string taken : {"a1b2c3d4e5", "Sales Overview", "Regional Detail.Page"}) {
    SCOPED_TRACE(taken);
    expect_throw_msg<core::ValueError>(
        [&] { report->add_page(new_page("Other", taken)); },
        "Page with name '" + taken +
            "' already exists in report. Use a unique name or page.clone() to create a copy with a new name.");
  }
  EXPECT_EQ(files_of(report_dir()), files);
}

TEST_F(PageWriteTest, AddingRefusesANameThatIsNoFolderNameBeforeWritingAnything) {
  write_json(definition() / "report.json", Json::object());
  auto report = Report::load_from_dir(report_dir());
  auto page = Page::create(Json{{"name", ".."}, {"displayName", "Up"}}, ".", ".");
  EXPECT_THROW(report->add_page(page), core::ValueError);
  auto nested = Page::create(Json{{"name", "a/b"}, {"displayName", "Nested"}}, ".", ".");
  EXPECT_THROW(report->add_page(nested), core::ValueError);
  EXPECT_FALSE(fs::exists(definition() / "pages"));
  EXPECT_EQ(page->path(), std::nullopt);
}

// Every step of an addition fails in turn: the folder tree, the caches, the
// page and the history are as they were.
TEST_F(PageWriteTest, AFailureAtAnyStepOfAnAdditionLeavesEverythingAsItWas) {
  auto report = write_and_load();
  report->pages();
  report->_get_pages_data();
  auto source = report->get_page("Sales Overview");
  const std::vector<std::pair<std::string, int>> steps{
      {"setup", 1}, {"save", 1}, {"visual", 1}, {"visual", 2}, {"pages_json", 1}, {"reload", 1}};
  for (const auto& [step, occurrence] : steps) {
    SCOPED_TRACE(step + " " + std::to_string(occurrence));
    auto clone = source->clone("Copy");
    const auto files = files_of(report_dir());
    const auto cached = names_of(report->pages());
    report->track_history([&](Report& tracked) {
      tracked.set_active_page("a1b2c3d4e5");
      const Json pages_data = *tracked._pages_data();
      const auto recorded = tracked.history().size();
      const auto pending = clone->_pending_visuals();
      int seen = 0;
      _report::_set_page_write_fault([&](std::string_view at) {
        if (at == step && ++seen == occurrence) throw core::OSError("disk full");
      });
      expect_throw_msg<core::OSError>([&] { tracked.add_page(clone); }, "disk full");
      _report::_set_page_write_fault({});
      EXPECT_EQ(tracked.history().size(), recorded);
      EXPECT_EQ(*tracked._pages_data(), pages_data);
      EXPECT_EQ(clone->_pending_visuals(), pending);
      for (const auto& visual : pending) {
        EXPECT_EQ(visual->path(), std::nullopt);
        EXPECT_EQ(visual->parent(), nullptr);
      }
      tracked.undo();
    });
    EXPECT_EQ(files_of(report_dir()), files);
    EXPECT_EQ(names_of(report->pages()), cached);
    EXPECT_EQ(clone->path(), std::nullopt);
    EXPECT_EQ(clone->parent(), nullptr);
    // The same page goes in once the fault is gone.
    report->add_page(clone);
    EXPECT_TRUE(clone->_pending_visuals().empty());
    EXPECT_EQ(clone->visuals().size(), 2u);
    report->delete_page(clone->name());
  }
}

TEST_F(PageWriteTest, AClonedPageIsWrittenWithItsVisualsAsOneUndoStep) {
  auto report = write_and_load();
  auto clone = report->get_page("Sales Overview")->clone();
  report->track_history([&](Report& tracked) {
    tracked.add_page(clone);
    EXPECT_EQ(tracked.history().size(), 1u);
    tracked.undo();
    EXPECT_FALSE(fs::exists(*clone->path()));
    tracked.redo();
  });
  auto reloaded = Report::load_from_dir(report_dir());
  auto written = reloaded->get_page("Sales Overview (Copy)");
  EXPECT_EQ(written->visuals().size(), 2u);
  EXPECT_EQ(stored_order(definition()).back(), clone->name());
}

// A corpus drillthrough page cloned into its own report: every identity is
// new, and the binding follows the page filters.
TEST_F(PageWriteTest, ACorpusDrillthroughPageClonesUnderNewIdentities) {
  RAVOK_REQUIRE_SHARED("corpus");
  auto report = load_corpus_copy("RuiRomano__workshops-pbinextstep2025/src/Sales.Report");
  const fs::path folder = report->report_dir();
  auto source = report->get_page("Sales");
  std::set<std::string> old_ids;
  auto collect = [&](const Json& data) {
    for (const Json& filter : data.value("filterConfig", Json::object()).value("filters", Json::array())) {
      old_ids.insert(filter["name"].get<std::string>());
    }
  };
  for (const auto& page : report->pages()) {
    old_ids.insert(page->name());
    collect(page->_json());
    for (const auto& visual : page->visuals()) {
      old_ids.insert(visual->name());
      collect(visual->_data());
    }
  }
  const Json& source_binding = source->_json()["pageBinding"];
  old_ids.insert(source_binding["name"].get<std::string>());
  for (const Json& parameter : source_binding["parameters"]) old_ids.insert(parameter["name"].get<std::string>());

  auto clone = source->clone();
  report->add_page(clone);
  const std::regex hex16("[0-9a-f]{16}");
  const std::regex hex20("[0-9a-f]{20}");
  auto reloaded = Report::load_from_dir(folder);
  auto written = reloaded->get_page("Sales (Copy)");
  EXPECT_TRUE(std::regex_match(written->name(), hex16));
  EXPECT_EQ(written->path()->filename(), written->name());
  const Json& data = written->_json();
  std::set<std::string> page_filters;
  for (const Json& filter : data["filterConfig"]["filters"]) {
    EXPECT_TRUE(std::regex_match(filter["name"].get<std::string>(), hex20));
    page_filters.insert(filter["name"].get<std::string>());
  }
  EXPECT_EQ(page_filters.size(), source->_json()["filterConfig"]["filters"].size());
  EXPECT_TRUE(std::regex_match(data["pageBinding"]["name"].get<std::string>(), hex20));
  for (const Json& parameter : data["pageBinding"]["parameters"]) {
    EXPECT_TRUE(std::regex_match(parameter["name"].get<std::string>(), hex20));
    EXPECT_TRUE(page_filters.contains(parameter["boundFilter"].get<std::string>()));
  }
  ASSERT_EQ(written->visuals().size(), source->visuals().size());
  for (const auto& visual : written->visuals()) {
    EXPECT_TRUE(std::regex_match(visual->name(), hex16));
    EXPECT_FALSE(old_ids.contains(visual->name()));
    for (const Json& filter : visual->_data().value("filterConfig", Json::object()).value("filters", Json::array())) {
      EXPECT_FALSE(old_ids.contains(filter["name"].get<std::string>()));
    }
  }
  for (const std::string& name : page_filters) EXPECT_FALSE(old_ids.contains(name));
  EXPECT_FALSE(old_ids.contains(written->name()));
  EXPECT_FALSE(old_ids.contains(data["pageBinding"]["name"].get<std::string>()));
  EXPECT_EQ(reloaded->pages_order().back(), written->name());
}

// A visual clone avoids the ids of every page of the report.
TEST_F(PageWriteTest, AVisualCloneReservesTheIdsOfTheWholeReport) {
  auto report = write_and_load();
  auto visual = report->get_page("Sales Overview")->get_visual("v1");
  std::vector<std::string> candidates{"abcdef123456", "fresh"};
  auto copy = visual->clone({[&] {
                               std::string next = candidates.front();
                               candidates.erase(candidates.begin());
                               return next;
                             },
                             &core::generate_filter_id});
  EXPECT_EQ(copy->name(), "fresh");
}

// ---- creating several ------------------------------------------------------------------------

TEST_F(PageWriteTest, CreatingRefusesABadPositionBeforeAnything) {
  auto report = write_and_load();
  const auto files = files_of(report_dir());
  const std::vector<PageSpecInput> specs{Json{{"display_name", "New"}}};
  expect_throw_msg<core::ValueError>([&] { report->create_pages(specs, -1); },
                                     "Position index must be non-negative, got -1");
  expect_throw_msg<core::ValueError>([&] { report->create_pages(specs, "middle"); },
                                     "Invalid position 'middle'. Must be 'start', 'end', or an integer.");
  expect_throw_msg<core::TypeError>([&] { report->create_pages(specs, 1.5); },
                                    "Position must be 'start', 'end', or an integer, got float");
  EXPECT_TRUE(report->create_pages({}, "start").empty());
  EXPECT_EQ(files_of(report_dir()), files);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(PageWriteTest, CreatingAtAPositionMovesTheNewPagesAsOneBlockInMemory) {
  struct Case {
    Json position;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases{
      {"start", {"n1", "n2", "f6e5d4c3b2", "a1b2c3d4e5"}},
      {"end", {"f6e5d4c3b2", "a1b2c3d4e5", "n1", "n2"}},
      {1, {"f6e5d4c3b2", "n1", "n2", "a1b2c3d4e5"}},
      {5, {"f6e5d4c3b2", "a1b2c3d4e5", "n1", "n2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position.dump());
    fs::remove_all(report_dir());
    auto report = write_and_load();
    auto created = report->create_pages({Json{{"display_name", "One"}, {"name", "n1"}},
                                         new_page("Two", "n2")},
                                        c.position);
    EXPECT_EQ(names_of(created), (std::vector<std::string>{"n1", "n2"}));
    EXPECT_EQ(report->pages_order(), c.order);
    // The file keeps the new pages at its end until the report is saved.
    EXPECT_EQ(stored_order(definition()), Json::array({"f6e5d4c3b2", "a1b2c3d4e5", "n1", "n2"}));
    report->save();
    EXPECT_EQ(stored_order(definition()), Json(c.order));
  }
}

TEST_F(PageWriteTest, CreatingStopsAtABadSpecKeepingThePagesBeforeIt) {
  auto report = write_and_load();
  expect_throw_msg<core::ValueError>(
      [&] { report->create_pages({Json{{"display_name", "First"}, {"name", "first01"}}, Json{{"name", "x"}}}); },
      "Page spec must include 'display_name'");
  EXPECT_TRUE(report->has_page("first01"));
  expect_throw_msg<core::TypeError>([&] { report->create_pages({Json::array()}); }, "Expected Page or dict, got list");
  expect_throw_msg<core::TypeError>(
      [&] { report->create_pages({Json{{"display_name", "A"}, {"colour", "red"}}}); },
      "Page.new() got an unexpected keyword argument 'colour'");
  expect_throw_msg<core::ValueError>([&] { report->create_pages({Json{{"display_name", "A"}, {"width", 0}}}); },
                                     "width must be positive, got 0");
}

// ---- upserting and renaming ------------------------------------------------------------------

TEST_F(PageWriteTest, UpsertingMergesTopLevelKeysAndKeepsTheExistingIdentity) {
  auto report = write_and_load();
  const std::size_t count = report->pages().size();
  // Matched by display name: the incoming id is not taken over.
  auto incoming = Page::create(Json{{"name", "zzz"}, {"displayName", "Sales Overview"}, {"width", 1600}}, ".", ".");
  auto updated = report->upsert_page(incoming);
  EXPECT_EQ(updated, report->get_page("a1b2c3d4e5"));
  EXPECT_EQ(updated->name(), "a1b2c3d4e5");
  EXPECT_EQ(updated->width(), 1600);
  const Json stored = core::read_json_file(definition() / "pages" / "a1b2c3d4e5" / "page.json");
  EXPECT_EQ(stored["name"], "a1b2c3d4e5");
  EXPECT_EQ(stored["width"], 1600);
  EXPECT_EQ(report->pages().size(), count);
  EXPECT_FALSE(fs::exists(definition() / "pages" / "zzz"));
  // Matched by name.
  auto by_name = Page::create(Json{{"name", "hidden0001"}, {"displayName", "Tips"}}, ".", ".");
  EXPECT_EQ(report->upsert_page(by_name)->display_name(), "Tips");
  // No match: added.
  auto added = new_page("Brand New", "brandnew01");
  EXPECT_EQ(report->upsert_page(added), added);
  EXPECT_EQ(report->pages().size(), count + 1);
}

TEST_F(PageWriteTest, RenamingKeepsBlanksAndRefusesABlankNameFirst) {
  auto report = write_and_load();
  expect_throw_msg<core::ValueError>([&] { report->rename_page("no such page", "  "); },
                                     "new_display_name cannot be empty");
  EXPECT_THROW(report->rename_page("no such page", "Q1"), PageNotFoundError);
  auto page = report->rename_page("Sales Overview", " Q1 ");
  EXPECT_EQ(page->display_name(), " Q1 ");
  EXPECT_EQ(core::read_json_file(definition() / "pages" / "a1b2c3d4e5" / "page.json")["displayName"], " Q1 ");
  EXPECT_EQ(report->rename_page(page, "Q2")->name(), "a1b2c3d4e5");
  EXPECT_EQ(stored_order(definition()), Json::array({"f6e5d4c3b2", "a1b2c3d4e5"}));
}

// ---- the whole cycle under the undo history ----------------------------------------------------

TEST_F(PageWriteTest, UndoingAndRedoingPageWritesGivesTheSameFilesAtBothEnds) {
  RAVOK_REQUIRE_SHARED("corpus");
  auto report = load_corpus_copy("RuiRomano__workshops-pbinextstep2025/src/Sales.Report");
  const fs::path folder = report->report_dir();
  const auto start = parsed_tree(folder);
  std::map<std::string, Json> end;
  report->track_history([&](Report& tracked) {
    tracked.add_page(tracked.get_page("Sales")->clone("Sales again"));
    auto created = tracked.create_pages({Json{{"display_name", "One"}}, Json{{"display_name", "Two"}}}, "start");
    tracked.save();
    tracked.rename_page(created[0], "First");
    tracked.delete_page("ReportSectiond90903559771e58905a1");
    end = parsed_tree(folder);
    // One step at a time, saving in between: property steps live in memory.
    while (tracked.can_undo()) {
      tracked.undo();
      tracked.save_all();
    }
    EXPECT_EQ(parsed_tree(folder), start);
    while (tracked.can_redo()) {
      tracked.redo();
      tracked.save_all();
    }
    EXPECT_EQ(parsed_tree(folder), end);
  });
}

}  // namespace
}  // namespace ravok_object_model
