#pragma once
// A stand-in report for page tests: the root of one page with undo history.

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace ravok_test
