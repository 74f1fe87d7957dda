#include "ravok_object_model/_visual/filters.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ravok_object_model/_visual/corpus_visuals.hpp"
#include "ravok_object_model/_visual/history_round_trip.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Field;
using ravok_object_model::Filter;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;
using ravok_test::visuals::expect_undo_redo_round_trip;
using ravok_test::visuals::Tree;

std::shared_ptr<Visual> with_filters(const std::string& filter_config) {
  auto visual = Visual::create("v1", "card");
  if (!filter_config.empty()) visual->_data()["filterConfig"] = Json::parse(filter_config);
  return visual;
}

const char* const kThree = R"({"filters": [{"name": "f1", "displayName": "Region"},
                                           {"name": "Region", "displayName": "Other"},
                                           {"name": "f3", "displayName": "Region"}],
                               "filterSortOrder": "Custom"})";

std::string dump(const Json& value) { return value.dump(); }

std::shared_ptr<Filter> basic_filter() {
  return Filter::create_basic(Field("Sales", "Region"), std::vector<Json>{"East"});
}

TEST(VisualFilters, AVisualWithoutFilterConfigHasNoneAndGainsNoKey) {
  auto visual = with_filters("");
  EXPECT_TRUE(visual->filters().empty());
  EXPECT_EQ(visual->filter_config(), Json::object());
  EXPECT_FALSE(visual->remove_filter("f1"));
  EXPECT_EQ(visual->clear_filters(), 0);
  EXPECT_FALSE(visual->_data().contains("filterConfig"));
  EXPECT_FALSE(visual->is_dirty());
  expect_throw_msg<core::ValueError>([&] { (void)visual->filter_config_path(); },
                                     "Visual must be loaded from disk to access filter_config_path");
}

TEST(VisualFilters, ListedFiltersAreLiveWrappersOfTheEntries) {
  auto visual = with_filters(kThree);
  auto listed = visual->filters();
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[1]->name(), "Region");
  EXPECT_EQ(listed[2]->display_name(), "Region");
  EXPECT_EQ(listed[0]->parent().get(), visual.get());
  EXPECT_EQ(listed[0]->_path(), fs::path());
  EXPECT_EQ(listed[0]->_parent_json(), &visual->_data());
  listed.clear();  // the list is the caller's own
  EXPECT_EQ(visual->filters().size(), 3U);

  auto first = visual->filters().front();
  first->set_display_name(std::string("Renamed"));
  EXPECT_EQ(visual->_data()["filterConfig"]["filters"][0]["displayName"], Json("Renamed"));
  EXPECT_TRUE(visual->is_dirty());

  Json config = visual->filter_config();
  config["filters"].clear();
  EXPECT_EQ(visual->_data()["filterConfig"]["filters"].size(), 3U);
}

TEST(VisualFilters, RemoveTakesTheFirstEntryMatchingByNameOrDisplayName) {
  struct Case {
    const char* name;
    bool removed;
    const char* left;  // names of the remaining filters
  };
  const Case cases[] = {
      {"Region", true, "Region,f3"},  // the first entry matches by display name
      {"f3", true, "f1,Region"},
      {"Other", true, "f1,f3"},
      {"region", false, "f1,Region,f3"},
  };
  for (const auto& c : cases) {
    auto visual = with_filters(kThree);
    EXPECT_EQ(visual->remove_filter(c.name), c.removed) << c.name;
    std::string left;
    for (const auto& entry : visual->_data()["filterConfig"]["filters"]) {
      if (!left.empty()) left += ',';
      left += entry["name"].get<std::string>();
    }
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(visual->is_dirty(), c.removed) << c.name;
    if (c.removed) {
      EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"filterConfig"});
    }
  }
}

TEST(VisualFilters, TheLastRemovalAndClearKeepTheConfiguration) {
  auto single = with_filters(R"({"filters": [{"name": "f1"}]})");
  EXPECT_TRUE(single->remove_filter("f1"));
  EXPECT_EQ(dump(single->_data()["filterConfig"]), R"({"filters":[]})");

  auto three = with_filters(kThree);
  EXPECT_EQ(three->clear_filters(), 3);
  EXPECT_EQ(dump(three->_data()["filterConfig"]), R"({"filters":[],"filterSortOrder":"Custom"})");
}

TEST(VisualFilters, AddMovesTheEntryInAndAttachesTheFilter) {
  auto visual = with_filters("");
  auto filter = basic_filter();
  const std::string entry = dump(filter->_json());
  visual->add_filter(filter);
  ASSERT_EQ(visual->_data()["filterConfig"]["filters"].size(), 1U);
  EXPECT_EQ(dump(visual->_data()["filterConfig"]["filters"][0]), entry);
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"filterConfig"});
  EXPECT_EQ(filter->parent().get(), visual.get());
  EXPECT_EQ(filter->_path(), fs::path());
  filter->hide();
  EXPECT_EQ(visual->_data()["filterConfig"]["filters"][0]["isHiddenInViewMode"], Json(true));

  visual->add_filter(filter);  // no duplicate test
  EXPECT_EQ(visual->_data()["filterConfig"]["filters"].size(), 2U);
}

TEST(VisualFilters, RefusalsChangeNothing) {
  auto visual = with_filters("");
  expect_throw_msg<core::TypeError>(
      [&] { visual->add_filter(nullptr); },
      "Expected Filter instance, got NoneType. Use Filter.create_basic() or Filter.create_advanced() to create "
      "filters.");
  EXPECT_FALSE(visual->is_dirty());

  auto not_objects = with_filters(R"({"filters": ["f1", {"name": "f2"}]})");
  expect_throw_msg<core::TypeError>([&] { not_objects->remove_filter("f2"); }, "A filter entry must be a dict, not str");
  EXPECT_EQ(not_objects->_data()["filterConfig"]["filters"].size(), 2U);

  auto wrong_kind = with_filters(R"({"filters": {}})");
  expect_throw_msg<core::TypeError>([&] { wrong_kind->add_filter(basic_filter()); }, "'filters' must be a list, not dict");
  EXPECT_EQ(dump(wrong_kind->_data()["filterConfig"]), R"({"filters":{}})");
}

TEST(VisualFilters, UndoAndRedoGiveTheSameDocuments) {
  struct Case {
    const char* label;
    const char* config;  // empty: no filterConfig
    std::function<void(Visual&)> edit;
    // The history puts an emptied array back as no "filters" at all.
    const char* redone = nullptr;  // the redone document when it differs
  };
  const Case cases[] = {
      {"first add", "", [](Visual& v) { v.add_filter(basic_filter()); }},
      {"add", kThree, [](Visual& v) { v.add_filter(basic_filter()); }},
      {"remove", kThree, [](Visual& v) { v.remove_filter("f3"); }},
      {"clear", kThree, [](Visual& v) { v.clear_filters(); },
       R"({"name":"v1","visual":{"visualType":"card"},"filterConfig":{"filterSortOrder":"Custom"}})"},
  };
  for (const auto& c : cases) {
    auto visual = with_filters(c.config);
    Tree tree(visual);
    expect_undo_redo_round_trip(*visual, tree, c.edit, c.label,
                                c.redone ? std::optional<std::string>(c.redone) : std::nullopt);
    EXPECT_TRUE(visual->dirty_fields().count("filterConfig")) << c.label;
  }
}

TEST(VisualFilters, LoadedVisualsNameTheirFile) {
  ravok_test::TempDir tmp;
  const fs::path folder = tmp / "visuals" / "v1";
  ravok_test::write_file(folder / "visual.json",
                         R"({"name": "v1", "visual": {"visualType": "card"}, "filterConfig": {"filters": [{"name": "f1"}]}})");
  auto visual = Visual::load(folder, {.apply_theme = false});
  EXPECT_EQ(visual->filter_config_path(), folder / "visual.json");
  EXPECT_EQ(visual->filters().front()->_path(), folder / "visual.json");
}

TEST(VisualCorpus, EveryFilterAndCreationNoteReadsBack) {
  RAVOK_REQUIRE_SHARED("corpus");
  core::ScopedWarningCapture warnings;
  int with_filters = 0, created = 0;
  for (const auto& report : ravok_test::visuals::corpus_reports(*ravok_test::shared_dir() / "corpus")) {
    for (const auto& file : ravok_test::visuals::visual_files(report)) {
      SCOPED_TRACE(file.string());
      const Json stored = core::read_json_file(file);
      auto visual = Visual::load(file.parent_path(), {.apply_theme = false});
      if (const auto* how = core::find(stored, "howCreated")) {
        ++created;
        EXPECT_EQ(visual->how_created(), *how);
      }
      const auto* config = core::find(stored, "filterConfig");
      if (config == nullptr || !config->contains("filters")) continue;
      ++with_filters;
      const auto listed = visual->filters();
      const Json& entries = (*config)["filters"];
      ASSERT_EQ(listed.size(), entries.size());
      for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i]->name(), entries[i]["name"].get<std::string>());
        const auto* display = core::find(entries[i], "displayName");
        const std::optional<std::string> expected =
            display != nullptr ? std::optional<std::string>(display->get<std::string>()) : std::nullopt;
        EXPECT_EQ(listed[i]->display_name(), expected);
      }
    }
  }
  EXPECT_GT(with_filters, 0);
  EXPECT_GT(created, 0);
}

}  // namespace
