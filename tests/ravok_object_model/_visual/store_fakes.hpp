#pragma once
// A report root that tracks undo history and a page above one visual, so the
// history can find the visual by its path "pages[P].visuals[<name>]".

#include <memory>
#include <vector>

#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_test::visuals {

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::Visual;

class FakePage final : public core::DirtyTracker,
                       public ravok_object_model::VisualReportContext,
                       public ravok_object_model::VisualPageContext {
public:
  explicit FakePage(std::weak_ptr<core::DirtyTracker> report) : DirtyTracker(std::move(report)) {}
  std::string class_name() const override { return "Page"; }
  core::ObjectType kind() const override { return core::ObjectType::Page; }
  std::string name() const override { return "P"; }
  std::vector<std::shared_ptr<core::DirtyTracker>> _children(core::ChildKind kind) override {
    if (kind != core::ChildKind::Visual) return {};
    return {visual};
  }
  std::optional<std::filesystem::path> _report_folder() override { return std::filesystem::path("/r/Sales.Report"); }
  bool _has_extension_measure(std::string_view table, std::string_view measure) override {
    return table == "_Measures" && measure == "Margin";
  }

  std::pair<Json, Json> _page_size() override { return {Json(1280), Json(720)}; }
  std::shared_ptr<ravok_object_model::SemanticModel> _semantic_model() override { return model; }

  std::shared_ptr<Visual> visual;
  /// The report's semantic model; none by default.
  std::shared_ptr<ravok_object_model::SemanticModel> model;
};

class FakeReport final : public core::DirtyTracker {
public:
  std::string class_name() const override { return "Report"; }
  core::ObjectType kind() const override { return core::ObjectType::Report; }
  core::history::HistoryManager* _own_history_manager() override { return manager.get(); }
  std::vector<std::shared_ptr<core::DirtyTracker>> _children(core::ChildKind kind) override {
    if (kind != core::ChildKind::Page) return {};
    return {page};
  }
  void track(const std::function<void()>& body) { core::history::HistoryManager::track(manager, *this, 50, body); }

  std::shared_ptr<FakePage> page;
  std::shared_ptr<core::history::HistoryManager> manager;
};

/// A report and page holding `visual`.
struct Tree {
  std::shared_ptr<FakeReport> report = std::make_shared<FakeReport>();
  std::shared_ptr<FakePage> page;

  explicit Tree(const std::shared_ptr<Visual>& visual) {
    page = std::make_shared<FakePage>(report);
    report->page = page;
    page->visual = visual;
    visual->set_parent(page);
  }
};

}  // namespace ravok_test::visuals
