#include "ravok_object_model/layout/alignment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace layout = ravok_object_model::layout;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

// A stand-in for a visual: counts reads and records writes.
class FakeVisual final : public layout::Positionable {
public:
  FakeVisual(std::string name, Json x, Json y, Json width, Json height)
      : name_(std::move(name)), x_(std::move(x)), y_(std::move(y)), w_(std::move(width)),
        h_(std::move(height)) {}

  Json x() const override { return read("x", x_); }
  Json y() const override { return read("y", y_); }
  Json width() const override { return read("width", w_); }
  Json height() const override { return read("height", h_); }
  void set_x(const Json& v) override { write("x", x_, v); }
  void set_y(const Json& v) override { write("y", y_, v); }

  const std::string& name() const { return name_; }
  const std::vector<std::string>& touched() const { return touched_; }
  const std::vector<std::string>& writes() const { return writes_; }
  std::function<void(const Json&)> on_write;  // may throw, like a refusing setter

private:
  Json read(const char* field, const Json& value) const {
    touched_.push_back(std::string("read ") + field);
    return value;
  }
  void write(const char* field, Json& slot, const Json& value) {
    if (on_write) on_write(value);
    touched_.push_back(std::string("write ") + field);
    writes_.push_back(std::string(field) + "=" + value.dump());
    slot = value;
  }

  std::string name_;
  Json x_, y_, w_, h_;
  mutable std::vector<std::string> touched_;
  std::vector<std::string> writes_;
};

struct Group {
  std::vector<std::unique_ptr<FakeVisual>> owned;
  std::vector<layout::Positionable*> items;

  // Horizontal boxes (x, width); y and height are fixed and must stay unread.
  static Group horizontal(std::vector<std::pair<Json, Json>> boxes) {
    Group g;
    int i = 0;
    for (auto& [x, w] : boxes) g.add(std::string(1, static_cast<char>('a' + i++)), x, 7, w, 9);
    return g;
  }
  static Group vertical(std::vector<std::pair<Json, Json>> boxes) {
    Group g;
    int i = 0;
    for (auto& [y, h] : boxes) g.add(std::string(1, static_cast<char>('a' + i++)), 7, y, 9, h);
    return g;
  }
  void add(std::string name, Json x, Json y, Json w, Json h) {
    owned.push_back(std::make_unique<FakeVisual>(std::move(name), x, y, w, h));
    items.push_back(owned.back().get());
  }
  std::vector<Json> xs() const {
    std::vector<Json> out;
    for (const auto& v : owned) out.push_back(v->x());
    return out;
  }
  std::vector<Json> ys() const {
    std::vector<Json> out;
    for (const auto& v : owned) out.push_back(v->y());
    return out;
  }
  bool only_touched(const std::string& a, const std::string& b) const {
    for (const auto& v : owned)
      for (const auto& t : v->touched())
        if (t.find(" " + a) == std::string::npos && t.find(" " + b) == std::string::npos)
          return false;
    return true;
  }
};

using Op = void (*)(std::span<layout::Positionable* const>);

std::vector<Json> J(std::initializer_list<Json> values) { return values; }

}  // namespace

TEST(Alignment, HorizontalCases) {
  struct Case {
    const char* label;
    Op op;
    std::vector<std::pair<Json, Json>> boxes;  // x, width
    std::vector<Json> expected;
  } cases[] = {
      {"left", &layout::align_left, {{30, 10}, {5, 100}, {12, 1}}, J({5, 5, 5})},
      {"right", &layout::align_right, {{0, 100}, {50, 300}}, J({250, 50})},
      {"center 0..301", &layout::align_center_h, {{0, 100}, {0, 301}}, J({100, 0})},
      {"center truncates -0.5 to 0", &layout::align_center_h, {{0, 1}, {0, 2}}, J({0, 0})},
      {"center single", &layout::align_center_h, {{17, 33}}, J({17})},
      {"left single", &layout::align_left, {{17, 33}}, J({17})},
      {"distribute two stay", &layout::distribute_h, {{10, 5}, {30, 5}}, J({10, 30})},
      {"distribute gap 125", &layout::distribute_h, {{0, 100}, {100, 50}, {400, 100}},
       J({0, 225, 400})},
      {"distribute drifts last one pixel", &layout::distribute_h,
       {{0, 10}, {12, 10}, {20, 10}, {56, 10}}, J({0, 18, 37, 55})},
      {"distribute unsorted input keeps list order", &layout::distribute_h,
       {{400, 100}, {0, 100}, {100, 50}}, J({400, 0, 225})},
      {"distribute negative gap goes left of the origin", &layout::distribute_h,
       {{0, 10}, {5, 500}, {10, 10}}, J({0, -240, 10})},
      {"distribute negative gap goes past the span", &layout::distribute_h,
       {{0, 1000}, {100, 10}, {200, 10}}, J({0, 595, 200})},
      {"distribute single", &layout::distribute_h, {{3, 4}}, J({3})},
  };
  for (const auto& c : cases) {
    Group g = Group::horizontal(c.boxes);
    c.op(g.items);
    EXPECT_EQ(g.xs(), c.expected) << c.label;
    EXPECT_TRUE(g.only_touched("x", "width")) << c.label;
  }
}

TEST(Alignment, VerticalCasesMirrorHorizontal) {
  struct Case {
    const char* label;
    Op op;
    std::vector<std::pair<Json, Json>> boxes;  // y, height
    std::vector<Json> expected;
  } cases[] = {
      {"top", &layout::align_top, {{30, 10}, {5, 100}}, J({5, 5})},
      {"bottom", &layout::align_bottom, {{0, 100}, {50, 300}}, J({250, 50})},
      {"center", &layout::align_center_v, {{0, 100}, {0, 301}}, J({100, 0})},
      {"distribute", &layout::distribute_v, {{0, 100}, {100, 50}, {400, 100}}, J({0, 225, 400})},
      {"distribute drift", &layout::distribute_v, {{0, 10}, {12, 10}, {20, 10}, {56, 10}},
       J({0, 18, 37, 55})},
      {"distribute negative", &layout::distribute_v, {{0, 10}, {5, 500}, {10, 10}},
       J({0, -240, 10})},
  };
  for (const auto& c : cases) {
    Group g = Group::vertical(c.boxes);
    c.op(g.items);
    EXPECT_EQ(g.ys(), c.expected) << c.label;
    EXPECT_TRUE(g.only_touched("y", "height")) << c.label;
  }
}

TEST(Alignment, EmptyListsAndSingleDistributeReadNothing) {
  Group empty;
  for (Op op : {&layout::align_left, &layout::align_right, &layout::align_top,
                &layout::align_bottom, &layout::align_center_h, &layout::align_center_v,
                &layout::distribute_h, &layout::distribute_v})
    op(empty.items);

  for (Op op : {&layout::distribute_h, &layout::distribute_v}) {
    Group one = Group::horizontal({{3, 4}});
    op(one.items);
    EXPECT_TRUE(one.owned[0]->touched().empty());
  }
}

TEST(Alignment, SingleVisualGetsItsOwnCoordinateBack) {
  Group g = Group::horizontal({{17, 33}});
  layout::align_right(g.items);
  EXPECT_EQ(g.owned[0]->writes(), (std::vector<std::string>{"x=17"}));
}

TEST(Alignment, DistributeTiesKeepInputOrder) {
  Group g;
  g.add("B", 0, 0, 10, 10);
  g.add("A", 0, 0, 20, 10);
  g.add("C", 50, 0, 10, 10);
  std::vector<std::string> order;
  for (auto& v : g.owned) {
    FakeVisual* self = v.get();
    v->on_write = [&order, self](const Json&) { order.push_back(self->name()); };
  }
  layout::distribute_h(g.items);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C"}));
  // total 40, span 0..60, gap 10: B at 0, A at 20, C at 50.
  EXPECT_EQ(g.xs(), J({0, 20, 50}));
  EXPECT_EQ(static_cast<FakeVisual*>(g.items[0])->name(), "B");
}

TEST(Alignment, AlignRightWritesInListOrder) {
  Group g = Group::horizontal({{0, 10}, {50, 10}, {20, 10}});
  std::vector<Json> seen;
  for (auto& v : g.owned) v->on_write = [&seen](const Json& value) { seen.push_back(value); };
  layout::align_right(g.items);
  EXPECT_EQ(seen, J({50, 50, 50}));
}

TEST(Alignment, SetterFailureStopsWithoutRollback) {
  Group g = Group::horizontal({{10, 10}, {20, 10}, {30, 10}});
  g.owned[1]->on_write = [](const Json&) {
    throw core::ValueError("Visual exceeds page width: x(10) + width(10) = 20 > page.width(15)");
  };
  try {
    layout::align_left(g.items);
    FAIL();
  } catch (const core::ValueError& error) {
    EXPECT_STREQ(error.what(),
                 "Visual exceeds page width: x(10) + width(10) = 20 > page.width(15)");
  }
  EXPECT_EQ(g.xs(), J({10, 20, 30}));  // the first was already 10
  EXPECT_EQ(g.owned[0]->writes(), (std::vector<std::string>{"x=10"}));
  EXPECT_TRUE(g.owned[2]->writes().empty());
}

TEST(Alignment, FloatsFromUncheckedPositionsTakePart) {
  // A position that failed validation keeps its float; integers stay exact.
  Group g = Group::horizontal({{Json(10.5), 10}, {20, 10}});
  layout::align_left(g.items);
  EXPECT_EQ(g.xs()[1].dump(), "10.5");

  Group h = Group::horizontal({{0, Json(99.0)}, {10, 10}});
  layout::align_right(h.items);
  EXPECT_EQ(h.xs()[0].dump(), "0.0");
  EXPECT_EQ(h.xs()[1].dump(), "89.0");
}

TEST(Alignment, NonNumericReadFailsClearly) {
  Group g = Group::horizontal({{Json("a"), 10}, {20, 10}});
  try {
    layout::align_left(g.items);
    FAIL();
  } catch (const core::TypeError& error) {
    EXPECT_STREQ(error.what(), "position value must be a number, got str");
  }
}
