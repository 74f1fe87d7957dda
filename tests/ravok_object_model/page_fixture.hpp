#pragma once
// A stand-in report for page tests: the root of one page with undo history.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_test {

namespace rom = ravok_object_model;

/// A report root that keeps undo history over one page.
class PageRootFake final : public rom::core::DirtyTracker {
public:
  std::string class_name() const override { return "Report"; }
  rom::core::ObjectType kind() const override { return rom::core::ObjectType::Report; }
  rom::core::history::HistoryManager* _own_history_manager() override { return manager.get(); }
  std::vector<std::shared_ptr<rom::core::DirtyTracker>> _children(rom::core::ChildKind kind) override {
    if (kind != rom::core::ChildKind::Page || !page) return {};
    return {page};
  }
  void track(const std::function<void()>& body) { rom::core::history::HistoryManager::track(manager, *this, 50, body); }

  std::shared_ptr<rom::Page> page;
  std::shared_ptr<rom::core::history::HistoryManager> manager;
};

/// Under the report's tracking, runs each step on the page, then undoes
/// every step and redoes them again, checking after each one that the page
/// document serialises to the bytes it had at that point.
inline void expect_steps_undo_and_redo(PageRootFake& report, rom::Page& page,
                                       const std::vector<std::function<void(rom::Page&)>>& steps) {
  report.track([&] {
    std::vector<std::string> states;
    states.push_back(rom::core::dumps_json(page._json()));
    for (const auto& step : steps) {
      step(page);
      states.push_back(rom::core::dumps_json(page._json()));
    }
    for (std::size_t i = states.size() - 1; i > 0; --i) {
      ASSERT_TRUE(report.manager->undo_one());
      EXPECT_EQ(rom::core::dumps_json(page._json()), states[i - 1]);
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
      ASSERT_TRUE(report.manager->redo_one());
      EXPECT_EQ(rom::core::dumps_json(page._json()), states[i]);
    }
  });
}

}  // namespace ravok_test
