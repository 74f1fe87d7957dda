#include "ravok_object_model/_visual/layout.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace layout = ravok_object_model::_visual::layout;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;
using ravok_test::visuals::Tree;

std::shared_ptr<Visual> placed(const std::string& name, const std::string& position) {
  auto visual = Visual::create(name, "card");
  visual->_data()["position"] = Json::parse(position);
  return visual;
}

std::string dump(const Json& value) { return core::dumps_json(value); }

std::size_t undo_steps(const Tree& tree) { return tree.report->manager ? tree.report->manager->undo_count() : 0; }

// ---- desktop position -------------------------------------------------------------------

TEST(VisualPosition, AMissingPositionReadsAsTheRecordDefaults) {
  auto visual = Visual::create("v1", "card");
  EXPECT_EQ(visual->x(), Json(0));
  EXPECT_EQ(visual->y(), Json(0));
  EXPECT_EQ(visual->width(), Json(200));
  EXPECT_EQ(visual->height(), Json(200));
  EXPECT_EQ(visual->z(), Json(0));
  EXPECT_TRUE(visual->tab_order().is_null());
  EXPECT_FALSE(visual->_data().contains("position"));
}

TEST(VisualPosition, PageBoundsMessages) {
  struct Case {
    const char* position;
    const char* field;
    Json value;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"x":0,"y":0,"width":200,"height":100,"z":0})", "x", 440, ""},
      {R"({"x":0,"y":0,"width":200,"height":100,"z":0})", "x", 441,
       "Visual exceeds page width: x(441) + width(200) = 641 > page.width(640)"},
      {R"({"x":0,"y":0,"width":200,"height":100,"z":0})", "x", 440.4,
       "Visual exceeds page width: x(440.4) + width(200) = 640.4 > page.width(640)"},
      {R"({"x":0,"y":0,"width":200,"height":100,"z":0})", "y", 380, ""},
      {R"({"x":0,"y":0,"width":200,"height":100,"z":0})", "y", 381,
       "Visual exceeds page height: y(381) + height(100) = 481 > page.height(480)"},
      {R"({"x":600,"y":400,"width":200,"height":100,"z":0})", "z", 3,
       "Visual exceeds page width: x(600) + width(200) = 800 > page.width(640)"},
      {R"({"x":600,"y":400,"width":200,"height":100,"z":0})", "tab_order", 1,
       "Visual exceeds page width: x(600) + width(200) = 800 > page.width(640)"},
      {R"({"x":0,"y":0,"width":200,"height":100,"z":0})", "width", 0, "width must be greater than 0, got 0"},
      {R"({"x":0,"y":0,"width":200,"height":100,"z":0})", "height", -5, "height must be greater than 0, got -5"},
  };
  for (const auto& c : cases) {
    auto visual = placed("v1", c.position);
    Tree tree(visual);
    tree.page->width = 640;
    tree.page->height = 480;
    tree.report->track([&] {
      const std::string before = dump(visual->_data());
      if (std::string(c.message).empty()) {
        layout::set_position_field(*visual, c.field, c.value);
        EXPECT_EQ(visual->_data()["position"][c.field], c.value) << c.field;
        EXPECT_EQ(undo_steps(tree), 1U);
        return;
      }
      expect_throw_msg<core::ValueError>([&] { layout::set_position_field(*visual, c.field, c.value); }, c.message);
      // A refused write changes nothing and leaves no undo step behind.
      EXPECT_EQ(dump(visual->_data()), before) << c.message;
      EXPECT_FALSE(visual->is_dirty()) << c.message;
      EXPECT_EQ(undo_steps(tree), 0U) << c.message;
    });
  }
}

TEST(VisualPosition, WritesRoundHalvesToEvenAndKeepOtherKeys) {
  auto visual = placed("v1", R"({"x":1,"y":2,"z":0,"height":50,"width":60,"angle":15})");
  visual->set_x(10.5);
  EXPECT_EQ(visual->_data()["position"].dump(), R"({"x":10,"y":2,"width":60,"height":50,"z":0,"angle":15})");
  visual->set_x(11.5);
  EXPECT_EQ(visual->x(), Json(12));
  EXPECT_EQ(visual->_data()["position"]["x"], Json(12));
}

TEST(VisualPosition, SameValueWritesDoNothingExceptTheTabOrder) {
  auto visual = placed("v1", R"({"x":10,"y":20,"width":60,"height":50,"z":0,"tabOrder":4})");
  Tree tree(visual);
  tree.report->track([&] {
    visual->set_x(10.0);
    visual->set_width(60);
    EXPECT_FALSE(visual->is_dirty());
    EXPECT_EQ(undo_steps(tree), 0U);
    // The unchanged tab order is written (the history drops the equal pair).
    visual->set_tab_order(4);
    EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"position"});
    EXPECT_TRUE(visual->_visual_overrides().count("position.tabOrder"));
    visual->set_tab_order(5);
    ASSERT_EQ(undo_steps(tree), 1U);
    const auto& change = std::get<core::history::Change>(*tree.report->manager->history().back());
    EXPECT_EQ(change.field, "position");

    visual->set_tab_order(nullptr);
    EXPECT_FALSE(visual->_data()["position"].contains("tabOrder"));
    EXPECT_TRUE(visual->tab_order().is_null());
  });
}

TEST(VisualPosition, ReadingThePositionLeavesTheDocumentAsStored) {
  const std::string stored = R"({"x":10.25,"y":20.75,"z":1000,"height":50.5,"width":60.125})";
  auto visual = placed("v1", stored);
  EXPECT_EQ(visual->x(), Json(10));
  EXPECT_EQ(visual->width(), Json(60));
  EXPECT_EQ(visual->_data()["position"], Json::parse(stored));
  EXPECT_EQ(visual->_data()["position"].begin().key(), "x");
  EXPECT_FALSE(visual->is_dirty());
}

// ---- z-order and visibility ------------------------------------------------------------------------

struct Stack {
  std::vector<std::shared_ptr<Visual>> visuals;
  std::unique_ptr<Tree> tree;

  explicit Stack(const std::vector<std::pair<std::string, int>>& layers) {
    for (const auto& [name, z] : layers) {
      visuals.push_back(placed(name, R"({"x":0,"y":0,"width":10,"height":10,"z":)" + std::to_string(z) + "}"));
    }
    tree = std::make_unique<Tree>(visuals.front());
    for (std::size_t i = 1; i < visuals.size(); ++i) tree->add(visuals[i]);
  }
  std::vector<Json> zs() const {
    std::vector<Json> out;
    for (const auto& v : visuals) out.push_back(v->z());
    return out;
  }
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const auto& entry : tree->report->manager->history()) out.push_back(core::history::to_string(*entry));
    return out;
  }
};

TEST(VisualZOrder, BringToFrontAndSendToBack) {
  // Each move records the whole position object of the visual it moves.
  auto layer_move = [](const std::string& name, int from, int to) {
    auto at = [](int z) { return "{'x': 0, 'y': 0, 'width': 10, 'height': 10, 'z': " + std::to_string(z) + "}"; };
    return "Change(pages[P].visuals[" + name + "].position: " + at(from) + " -> " + at(to) + ")";
  };
  struct Case {
    std::vector<std::pair<std::string, int>> layers;
    bool to_front;
    std::size_t moved;
    Json result;
    std::vector<Json> after;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {{{"a", 0}, {"b", 5}, {"c", 9}}, true, 1, 2, {0, 2, 1},
       {layer_move("b", 5, 10), layer_move("c", 9, 1), layer_move("b", 10, 2)}},
      {{{"a", 0}, {"b", 3}, {"c", 4}}, true, 2, 2, {0, 1, 2},
       {layer_move("b", 3, 1), layer_move("c", 4, 2)}},
      // A tie at the top: the name that sorts later ends on top.
      {{{"a", 4}, {"b", 4}}, true, 0, 0, {0, 1}, {layer_move("a", 4, 0), layer_move("b", 4, 1)}},
      {{{"a", 0}, {"b", 0}, {"c", 3}}, false, 0, 0, {0, 0, 3}, {}},
      {{{"a", 2}, {"b", 3}}, false, 0, 0, {0, 1},
       {layer_move("a", 2, -1), layer_move("a", -1, 0), layer_move("b", 3, 1)}},
      {{{"a", 0}, {"b", 5}, {"c", 9}}, false, 2, 0, {1, 2, 0},
       {layer_move("c", 9, -1), layer_move("c", -1, 0), layer_move("a", 0, 1), layer_move("b", 5, 2)}},
  };
  for (const auto& c : cases) {
    Stack stack(c.layers);
    stack.tree->report->track([&] {
      Visual& moved = *stack.visuals[c.moved];
      const Json result = c.to_front ? moved.bring_to_front() : moved.send_to_back();
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(stack.zs(), c.after);
      EXPECT_EQ(stack.changes(), c.changes);
    });
  }
}

TEST(VisualZOrder, DetachedVisualsAndRefusedMoves) {
  auto detached = placed("v1", R"({"x":0,"y":0,"width":10,"height":10,"z":0})");
  for (const char* op : {"bring_to_front", "send_to_back"}) {
    expect_throw_msg<core::RuntimeError>(
        [&] { std::string(op) == "bring_to_front" ? detached->bring_to_front() : detached->send_to_back(); },
        std::string("Visual must be attached to a page to use ") + op +
            "(). Add it to a page first with page.add_visual()");
  }
  EXPECT_FALSE(detached->is_dirty());

  // A visual whose stored position overflows its page cannot move: no step.
  Stack stack({{"a", 0}, {"b", 1}});
  stack.visuals[0]->_data()["position"]["x"] = 1275;
  stack.visuals[0]->invalidate_all_caches();
  stack.tree->report->track([&] {
    expect_throw_msg<core::ValueError>([&] { stack.visuals[0]->bring_to_front(); },
                                       "Visual exceeds page width: x(1275) + width(10) = 1285 > page.width(1280)");
    EXPECT_TRUE(stack.changes().empty());
    EXPECT_EQ(stack.zs(), (std::vector<Json>{0, 1}));
  });
}

TEST(VisualVisibility, HidingWritesTrueAndShowingRemovesTheFlag) {
  auto visual = Visual::create("v1", "card");
  Tree tree(visual);
  tree.report->track([&] {
    visual->set_is_hidden(false);
    EXPECT_FALSE(visual->_data().contains("isHidden"));
    EXPECT_TRUE(visual->_visual_overrides().count("isHidden"));
    EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"isHidden"});
    visual->set_attribute("is_hidden", Json(1));
    EXPECT_EQ(visual->_data()["isHidden"], Json(true));
    EXPECT_TRUE(visual->is_hidden());
    visual->set_is_hidden(false);
    EXPECT_FALSE(visual->_data().contains("isHidden"));
  });
}

TEST(VisualUndo, PositionZAndVisibilityUndoToIdenticalBytes) {
  using Edit = std::function<void(Stack&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"x", [](Stack& s) { s.visuals[1]->set_x(33); }},
      {"tab order", [](Stack& s) { s.visuals[1]->set_tab_order(7); }},
      {"tab order removed", [](Stack& s) { s.visuals[0]->set_tab_order(nullptr); }},
      {"front", [](Stack& s) { s.visuals[0]->bring_to_front(); }},
      {"back", [](Stack& s) { s.visuals[2]->send_to_back(); }},
      {"hide", [](Stack& s) { s.visuals[1]->set_is_hidden(true); }},
      {"show", [](Stack& s) { s.visuals[2]->set_is_hidden(false); }},
  };
  for (const auto& [label, edit] : edits) {
    Stack stack({{"a", 0}, {"b", 1}, {"c", 2}});
    stack.visuals[0]->_data()["position"]["tabOrder"] = 3;
    stack.visuals[2]->_data()["isHidden"] = true;
    auto documents = [&] {
      std::string all;
      for (const auto& v : stack.visuals) all += dump(v->_data());
      return all;
    };
    const std::string before = documents();
    stack.tree->report->track([&] {
      auto& manager = *stack.tree->report->manager;
      edit(stack);
      const std::string after = documents();
      ASSERT_NE(after, before) << label;
      // A z move records the moved visual and every renumbered one apart.
      const std::size_t steps = manager.undo_count();
      ASSERT_GT(steps, 0U) << label;
      for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(manager.undo_one()) << label;
      EXPECT_EQ(documents(), before) << label;
      EXPECT_EQ(stack.visuals[1]->x(), Json(0)) << label;  // the record follows the document
      EXPECT_EQ(stack.visuals[0]->tab_order(), Json(3)) << label;
      for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(manager.redo_one()) << label;
      EXPECT_EQ(documents(), after) << label;
    });
  }
}

// ---- mobile layout ----------------------------------------------------------------------------------

TEST(VisualMobile, ADocumentIsMadeFromTheDesktopPosition) {
  auto visual = placed("v1", R"({"x":40,"y":60,"z":0,"width":300,"height":200})");
  EXPECT_FALSE(visual->has_mobile_layout());
  EXPECT_TRUE(visual->mobile_x().is_null());
  visual->set_mobile_position();
  EXPECT_EQ(dump(*visual->_mobile_data()),
            "{\n  \"$schema\": \"https://developer.microsoft.com/json-schemas/fabric/item/report/definition/"
            "visualContainerMobileState/2.4.0/schema.json\",\n  \"position\": {\n    \"x\": 40,\n    \"y\": 60,\n"
            "    \"z\": 0,\n    \"width\": 300,\n    \"height\": 200,\n    \"tabOrder\": 0\n  }\n}");
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"mobile.position"});
  EXPECT_TRUE(visual->has_mobile_layout());

  visual->set_mobile_position({.x = Json(0)});
  EXPECT_EQ(visual->mobile_x(), Json(0));
  EXPECT_EQ(visual->mobile_y(), Json(60));
  visual->set_mobile_position({.z = std::nullopt});
  EXPECT_EQ(visual->mobile_z(), Json(0));
  visual->set_mobile_z(nullptr);
  EXPECT_TRUE((*visual->_mobile_data())["position"]["z"].is_null());
  EXPECT_TRUE(visual->dirty_fields().count("mobile.position.z"));
}

TEST(VisualMobile, AnEmptyDocumentHasNoPositionToUpdate) {
  auto visual = Visual::create("v1", "card");
  visual->_mobile_data() = Json::object();
  EXPECT_TRUE(visual->has_mobile_layout());
  expect_throw_msg<core::KeyError>([&] { visual->set_mobile_position({.width = Json(5)}); }, "'position'");
  EXPECT_FALSE(visual->is_dirty());
  expect_throw_msg<core::KeyError>([&] { visual->set_mobile_x(5); }, "'position'");
  visual->set_mobile_position();
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"mobile.position"});
  EXPECT_EQ(*visual->_mobile_data(), Json::object());
}

TEST(VisualMobile, RemovingWithoutALayoutChangesNothing) {
  auto visual = Visual::create("v1", "card");
  visual->remove_mobile_layout();
  EXPECT_FALSE(visual->is_dirty());
  visual->set_mobile_position();
  visual->mark_clean();
  visual->remove_mobile_layout();
  EXPECT_FALSE(visual->has_mobile_layout());
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"mobile"});
  EXPECT_FALSE(visual->_mobile_removal().has_value());
  visual->mark_clean();
  visual->remove_mobile_layout();
  EXPECT_FALSE(visual->is_dirty());
}

// ---- snapping and alignment ---------------------------------------------------------------------------

TEST(VisualSnapping, SnapsHalvesToEven) {
  struct Case {
    Json x, y, width, height;
    std::int64_t grid;
    bool dims;
    std::tuple<Json, Json, Json, Json> result;
  };
  const Case cases[] = {
      {23, 47, 200, 100, 10, false, {20, 50, 200, 100}},
      {25, 35, 104, 115, 10, false, {20, 40, 104, 115}},
      {15, 45, 104, 115, 10, true, {20, 40, 100, 120}},
      {5, 104, 200, 100, 10, false, {0, 100, 200, 100}},
      {23.6, 47, 200, 100, 25, false, {25, 50, 200, 100}},
  };
  for (const auto& c : cases) {
    auto visual = Visual::create("v1", "card");
    visual->_update_position({.x = c.x, .y = c.y, .width = c.width, .height = c.height});
    EXPECT_EQ(visual->snap_to_grid(c.grid, c.dims), c.result);
    EXPECT_EQ(visual->x(), std::get<0>(c.result));
    EXPECT_EQ(visual->y(), std::get<1>(c.result));
    EXPECT_EQ(visual->width(), std::get<2>(c.result));
    EXPECT_EQ(visual->height(), std::get<3>(c.result));
  }
}

TEST(VisualSnapping, RefusalsLeaveThePositionAlone) {
  auto visual = placed("v1", R"({"x":1076,"y":0,"width":204,"height":100,"z":0})");
  Tree tree(visual);
  for (std::int64_t grid : {0, -5}) {
    expect_throw_msg<core::ValueError>([&] { visual->snap_to_grid(grid); },
                                       "grid_size must be > 0, got " + std::to_string(grid));
  }
  expect_throw_msg<core::ValueError>([&] { visual->snap_to_grid(); },
                                     "Visual exceeds page width: x(1080) + width(204) = 1284 > page.width(1280)");
  EXPECT_EQ(visual->x(), Json(1076));
  EXPECT_FALSE(visual->is_dirty());
}

TEST(VisualAlignment, Coordinates) {
  struct Case {
    const char* alignment;
    std::int64_t gap;
    std::pair<Json, Json> result;
  };
  // Reference at (100, 40), 201 by 300; the visual at (7, 9), 51 by 120.
  const Case cases[] = {
      {"left", 0, {100, 9}},        {"right", 0, {250, 9}},       {"top", 0, {7, 40}},
      {"bottom", 0, {7, 220}},      {"center-x", 0, {175, 9}},    {"center-y", 0, {7, 130}},
      {"after-right", 20, {321, 40}}, {"after-bottom", 0, {100, 340}}, {"after-bottom", -10, {100, 330}},
  };
  for (const auto& c : cases) {
    auto reference = placed("ref", R"({"x":100,"y":40,"width":201,"height":300,"z":0})");
    auto visual = placed("v1", R"({"x":7,"y":9,"width":51,"height":120,"z":0})");
    EXPECT_EQ(visual->align_with(reference, c.alignment, c.gap), c.result) << c.alignment;
    EXPECT_EQ(std::make_pair(visual->x(), visual->y()), c.result) << c.alignment;
  }
}

TEST(VisualAlignment, RefusalsAndThePageEdge) {
  auto visual = placed("v1", R"({"x":0,"y":0,"width":100,"height":100,"z":0})");
  auto reference = placed("ref", R"({"x":980,"y":40,"width":300,"height":100,"z":0})");
  expect_throw_msg<core::ValueError>([&] { visual->align_with(nullptr, "Left"); }, "reference visual cannot be None");
  expect_throw_msg<core::ValueError>(
      [&] { visual->align_with(reference, "Left"); },
      "Invalid alignment 'Left'. Valid: after-bottom, after-right, bottom, center-x, center-y, left, right, top");
  // Detached, the visual may go anywhere; on a page, past its edge is refused.
  EXPECT_EQ(visual->align_with(reference, "after-right"), std::make_pair(Json(1280), Json(40)));
  auto attached = placed("v2", R"({"x":0,"y":0,"width":100,"height":100,"z":0})");
  Tree tree(attached);
  expect_throw_msg<core::ValueError>([&] { attached->align_with(reference, "after-right"); },
                                     "Visual exceeds page width: x(1280) + width(100) = 1380 > page.width(1280)");
  EXPECT_EQ(attached->x(), Json(0));
}

}  // namespace
