#pragma once
// A report root that tracks undo history and a page above its visuals, so the
// history can find a visual by its path "pages[P].visuals[<name>]". The page
// renumbers its layers as the page entity does: by (z, name), each change
// through the visual's recorded z setter.

#include <algorithm>
#include <memory>
#include <optional>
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
    std::vector<std::shared_ptr<core::DirtyTracker>> children;
    for (const auto& v : _page_visuals()) children.push_back(v);
    return children;
  }
  std::optional<std::filesystem::path> _report_folder() override { return std::filesystem::path("/r/Sales.Report"); }
  bool _has_extension_measure(std::string_view table, std::string_view measure) override {
    return table == "_Measures" && measure == "Margin";
  }

  std::pair<Json, Json> _page_size() override { return {width, height}; }
  std::shared_ptr<ravok_object_model::SemanticModel> _semantic_model() override { return model; }
  std::vector<std::shared_ptr<Visual>> _page_visuals() override {
    std::vector<std::shared_ptr<Visual>> all;
    if (visual) all.push_back(visual);
    all.insert(all.end(), others.begin(), others.end());
    return all;
  }
  void _renumber_layers() override {
    auto ordered = _page_visuals();
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
      const double za = a->z().template get<double>(), zb = b->z().template get<double>();
      return za != zb ? za < zb : a->name() < b->name();
    });
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      if (ordered[i]->z() != Json(i)) ordered[i]->set_z(Json(static_cast<std::int64_t>(i)));
    }
  }
  std::optional<std::filesystem::path> _report_dir() override { return report_dir; }

  std::shared_ptr<Visual> visual;
  /// Further visuals of the page, after `visual`.
  std::vector<std::shared_ptr<Visual>> others;
  Json width = 1280, height = 720;
  std::optional<std::filesystem::path> report_dir;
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

  /// Adds a further visual to the page.
  void add(const std::shared_ptr<Visual>& other) {
    page->others.push_back(other);
    other->set_parent(page);
  }
};

}  // namespace ravok_test::visuals
