// Every visual of every PBIR report in the shared corpus takes one edit of
// each capability through the entity's members: a snapshot restores the
// document byte for byte, and under a tracking report undo gives it back and
// redo gives the edited one. An edit the visual refuses changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "ravok_object_model/_visual/corpus_visuals.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Field;
using ravok_object_model::Filter;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::visuals::Tree;

std::string bytes(const Visual& visual) { return core::dumps_json(visual._data()); }

/// Equal texts, or the first place they part.
::testing::AssertionResult same(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  return ::testing::AssertionFailure() << "part at byte " << at << "\n  got:      ..." << actual.substr(from, 200)
                                       << "\n  expected: ..." << expected.substr(from, 200);
}

/// The page is large enough for every corpus position.
std::unique_ptr<Tree> attach(const std::shared_ptr<Visual>& visual) {
  auto tree = std::make_unique<Tree>(visual);
  tree->page->width = 100000;
  tree->page->height = 100000;
  return tree;
}

using Edit = std::function<void(Visual&)>;

const std::vector<std::pair<std::string, Edit>>& edits() {
  static const std::vector<std::pair<std::string, Edit>> all = {
      {"position", [](Visual& v) { v.set_x(Json(7)); }},
      {"hidden", [](Visual& v) { v.set_is_hidden(!v.is_hidden()); }},
      {"annotation", [](Visual& v) { v.add_annotation("ravok-check", "1"); }},
      {"filter",
       [](Visual& v) { v.add_filter(Filter::create_basic(Field("Sales", "Region"), std::vector<Json>{"East"})); }},
      {"binding",
       [](Visual& v) {
         v.bind_field(std::string("Sales.Revenue"), "Values", {.field_type = "Measure", .validate = false});
       }},
      {"sort",
       [](Visual& v) {
         v.bind_field(std::string("Sales.Revenue"), "Values", {.field_type = "Measure", .validate = false});
         v.set_sort("Sales.Revenue", "Descending");
       }},
      {"property path", [](Visual& v) { v.set_property("title.fontSize", Json(13)); }},
      {"click action", [](Visual& v) { v.set_action_web_url("https://example.test/a"); }},
      {"conditional format", [](Visual& v) { v.add_conditional_format("dataPoint", "fill", "Sales", "Colour"); }},
      {"cf leaf",
       [](Visual& v) {
         v.set_gradient_format(Field("Sales", "Revenue"));
         v.set_property("dataPoint.fill.cf.gradient.min.color", Json("#123456"));
       }},
  };
  return all;
}

TEST(VisualCorpusEdits, EveryCapabilityRestoresAndUndoesToIdenticalBytes) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto reports = ravok_test::visuals::corpus_reports(*ravok_test::shared_dir() / "corpus");
  ASSERT_FALSE(reports.empty());
  core::ScopedWarningCapture warnings;
  std::map<std::string, int> applied;
  int visuals = 0;
  for (const auto& report : reports) {
    for (const auto& file : ravok_test::visuals::visual_files(report)) {
      SCOPED_TRACE(file.string());
      const auto loaded = ravok_object_model::io::VisualLoader::load(file.parent_path(), {.apply_theme = false});
      ++visuals;
      for (const auto& [label, edit] : edits()) {
        SCOPED_TRACE(label);
        // Snapshot and restore.
        auto visual = Visual::from_loaded(loaded);
        auto tree = attach(visual);
        const std::string original = bytes(*visual);
        visual->snapshot();
        try {
          edit(*visual);
        } catch (const core::Exception&) {
          EXPECT_TRUE(same(bytes(*visual), original));
          continue;
        }
        if (bytes(*visual) == original) continue;
        ++applied[label];
        ASSERT_TRUE(visual->restore());
        EXPECT_TRUE(same(bytes(*visual), original));

        // Undo and redo of every step the edit recorded.
        auto tracked = Visual::from_loaded(loaded);
        auto tracked_tree = attach(tracked);
        tracked_tree->report->track([&] {
          edit(*tracked);
          // Filter names are drawn afresh, so the tracked edit is its own reference.
          const std::string edited = bytes(*tracked);
          auto& manager = *tracked_tree->report->manager;
          const std::size_t steps = manager.undo_count();
          ASSERT_GT(steps, 0U);
          for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(manager.undo_one());
          EXPECT_TRUE(same(bytes(*tracked), original));
          for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(manager.redo_one());
          EXPECT_TRUE(same(bytes(*tracked), edited));
        });
      }
    }
  }
  EXPECT_GT(visuals, 60);
  for (const auto& [label, edit] : edits()) EXPECT_GT(applied[label], 0) << label;
}

}  // namespace
