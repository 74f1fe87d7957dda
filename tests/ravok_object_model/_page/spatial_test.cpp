#include "ravok_object_model/_page/spatial.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace spatial = ravok_object_model::_page::spatial;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using spatial::AsciiCanvasOptions;
using spatial::CollisionInfo;
using spatial::VisualBounds;
using spatial::VisualList;

std::shared_ptr<Visual> placed(const std::string& name, Json x, Json y, Json width, Json height, Json z = 0,
                               const std::string& type = "card") {
  auto visual = Visual::create(name, type);
  visual->_data()["position"] = Json{{"x", x}, {"y", y}, {"z", z}, {"width", width}, {"height", height}};
  return visual;
}

std::vector<std::string> names(const VisualList& visuals) {
  std::vector<std::string> out;
  for (const auto& v : visuals) out.push_back(v->name());
  return out;
}

// ---- hit test, overlap, collisions, intersection --------------------------------------------

TEST(PageGeometry, HitTestCountsEveryEdgeAsInside) {
  const VisualList visuals{placed("a", 100, 100, 200, 100)};
  struct Case {
    std::int64_t x, y;
    bool inside;
  };
  const Case cases[] = {{100, 100, true}, {300, 200, true}, {300, 150, true}, {301, 150, false}, {99, 150, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(spatial::find_visual_at(visuals, c.x, c.y) != nullptr, c.inside);
  }
  EXPECT_EQ(spatial::find_visual_at({}, 0, 0), nullptr);
}

TEST(PageGeometry, HitTestPicksTheHighestLayerThenTheEarliest) {
  auto low = placed("low", 0, 0, 100, 100, 3);
  auto high = placed("high", 0, 0, 100, 100, 5);
  EXPECT_EQ(spatial::find_visual_at({low, high}, 50, 50), high);
  EXPECT_EQ(spatial::find_visual_at({high, low}, 50, 50), high);
  auto twin = placed("twin", 0, 0, 100, 100, 5);
  EXPECT_EQ(spatial::find_visual_at({twin, high}, 50, 50), twin);
  // The shared edge x = 200 of two neighbours is inside both.
  auto left = placed("left", 0, 0, 200, 100, 1);
  auto right = placed("right", 200, 0, 200, 100, 2);
  EXPECT_EQ(spatial::find_visual_at({left, right}, 200, 50), right);
}

TEST(PageGeometry, OverlapNeedsPositiveArea) {
  EXPECT_EQ(spatial::compute_overlap({0, 0, 100, 100}, {50, 50, 100, 100}), (CollisionInfo{50, 50, 50, 50}));
  EXPECT_EQ(spatial::compute_overlap({0, 0, 200, 100}, {200, 0, 200, 100}), std::nullopt);  // edge
  EXPECT_EQ(spatial::compute_overlap({0, 0, 10, 10}, {10, 10, 5, 5}), std::nullopt);        // corner
  EXPECT_EQ(spatial::compute_overlap({0, 0, 10, 10}, {50, 50, 5, 5}), std::nullopt);        // apart
  const auto inner = spatial::compute_overlap({0, 0, 500, 500}, {20, 30, 40, 50});
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, (CollisionInfo{20, 30, 40, 50}));
  EXPECT_EQ(inner->area(), 2000);
}

TEST(PageGeometry, CollisionRecordConversions) {
  const CollisionInfo info{50, 60, 10, 20};
  EXPECT_EQ(info.as_dict().dump(), R"({"area":200,"x":50,"y":60,"width":10,"height":20})");
  EXPECT_EQ(info.as_tuple(), (std::array<std::int64_t, 4>{50, 60, 10, 20}));
}

TEST(PageGeometry, CollisionsPairEachOverlapOnceInCollectionOrder) {
  auto a = placed("A", 0, 0, 100, 100);
  auto b = placed("B", 50, 50, 100, 100);
  auto c = placed("C", 60, 60, 100, 100);
  const auto collisions = spatial::detect_collisions({a, b, c});
  ASSERT_EQ(collisions.size(), 3u);
  EXPECT_EQ(names({collisions[0].first, collisions[0].second}), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(names({collisions[1].first, collisions[1].second}), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(names({collisions[2].first, collisions[2].second}), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(collisions[0].overlap, (CollisionInfo{50, 50, 50, 50}));

  // Touching neighbours are never reported, with or without include_touching.
  auto left = placed("L", 0, 0, 100, 100);
  auto right = placed("R", 100, 0, 100, 100);
  EXPECT_TRUE(spatial::detect_collisions({left, right}).empty());
  EXPECT_TRUE(spatial::detect_collisions({left, right}, true).empty());
}

TEST(PageGeometry, IntersectionIsStrictOnEverySide) {
  const VisualBounds edge[] = {{10, 0, 5, 5}};
  const VisualBounds across[] = {{9, 0, 5, 5}};
  EXPECT_FALSE(spatial::intersects_any(0, 0, 10, 10, edge));
  EXPECT_TRUE(spatial::intersects_any(0, 0, 10, 10, across));
  EXPECT_FALSE(spatial::intersects_any(0, 0, 10, 10, {}));
  const VisualBounds below[] = {{0, 10, 10, 10}};
  EXPECT_FALSE(spatial::intersects_any(0, 0, 10, 10, below));
}

TEST(PageGeometry, LayerOrderIsStableBothWays) {
  auto a = placed("A", 0, 0, 1, 1, 1);
  auto b = placed("B", 0, 0, 1, 1, 1);
  auto c = placed("C", 0, 0, 1, 1, 2);
  const VisualList visuals{a, b, c};
  EXPECT_EQ(names(spatial::get_visuals_by_layer_order(visuals)), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(names(spatial::get_visuals_by_layer_order(visuals, true)), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(names(visuals), (std::vector<std::string>{"A", "B", "C"}));
}

// ---- free space -------------------------------------------------------------------------------

TEST(PageFreeSpace, ScansTheGridFromThePreferredCorner) {
  using Spot = std::optional<std::pair<std::int64_t, std::int64_t>>;
  const VisualList corner{placed("v", 0, 0, 200, 200)};
  struct Case {
    const char* label;
    VisualList visuals;
    std::int64_t page_width, page_height, width, height;
    spatial::EmptyRegionOptions options;
    Spot expected;
  };
  const Case cases[] = {
      {"grown neighbour", corner, 1280, 720, 200, 100, {}, Spot({220, 0})},
      {"top-left", {}, 1280, 720, 200, 100, {}, Spot({0, 0})},
      {"top-right", {}, 1280, 720, 200, 100, {.prefer = "top-right"}, Spot({1080, 0})},
      {"bottom-left", {}, 1280, 720, 200, 100, {.prefer = "bottom-left"}, Spot({0, 620})},
      {"bottom-right", {}, 1280, 720, 200, 100, {.prefer = "bottom-right"}, Spot({1080, 620})},
      {"step of 20 from the right", {}, 1280, 720, 300, 100, {.prefer = "top-right"}, Spot({980, 0})},
      {"other letter case", {}, 1280, 720, 200, 100, {.prefer = "Top-Right"}, Spot({0, 0})},
      {"unknown word", {}, 1280, 720, 200, 100, {.prefer = "center"}, Spot({0, 0})},
      {"wider than the page", {}, 100, 100, 101, 10, {}, std::nullopt},
      {"as wide as the page", corner, 200, 400, 200, 10, {}, Spot({0, 210})},
      {"step of one", {placed("v", 0, 0, 5, 5)}, 10, 10, 1, 1, {.padding = 0}, Spot({5, 0})},
      {"full page", {placed("v", 0, 0, 100, 100)}, 100, 100, 10, 10, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(spatial::find_empty_region(c.page_width, c.page_height, c.visuals, c.width, c.height, c.options),
              c.expected);
  }
}

// ---- the text canvas -------------------------------------------------------------------------

TEST(PageCanvas, FullPageBoxCutsItsLabelToTheInnerWidth) {
  const std::string drawing =
      spatial::render_ascii(100, 40, {placed("abcdefghij", 0, 0, 100, 40)}, {.width = 10, .height = 4});
  EXPECT_EQ(drawing,
            "+--------+\n"
            "|        |\n"
            "|abcdefgh|\n"
            "+--------+");
}

TEST(PageCanvas, TinyVisualGetsATwoByTwoBoxWithoutLabel) {
  EXPECT_EQ(spatial::render_ascii(1280, 720, {placed("tiny", 0, 0, 1, 1)}), "++\n++");
  // Positioned tiny boxes keep their scaled place; leading empty lines stay.
  EXPECT_EQ(spatial::render_ascii(1280, 640, {placed("tiny", 640, 32, 1, 1)}),
            "\n\n"
            "                                        ++\n"
            "                                        ++");
}

TEST(PageCanvas, LaterLayersCoverEarlierBoxesAndLabels) {
  auto a1 = placed("a1", 0, 0, 320, 180, 0);
  auto b2 = placed("b2", 160, 90, 320, 180, 1);
  const std::string expected =
      "+--------+\n"
      "|        |\n"
      "|   a+--------+\n"
      "|    |        |\n"
      "+----|   b2   |\n"
      "     |        |\n"
      "     +--------+";
  EXPECT_EQ(spatial::render_ascii(1280, 720, {a1, b2}, {.width = 40, .height = 20}), expected);
  // Drawn in layer order, not collection order.
  EXPECT_EQ(spatial::render_ascii(1280, 720, {b2, a1}, {.width = 40, .height = 20}), expected);
  // Equal layers: the later one in the collection is on top.
  auto a1_top = placed("a1", 0, 0, 320, 180, 1);
  EXPECT_EQ(spatial::render_ascii(1280, 720, {b2, a1_top}, {.width = 40, .height = 20}),
            "+--------+\n"
            "|        |\n"
            "|   a1   |----+\n"
            "|        |    |\n"
            "+--------+2   |\n"
            "     |        |\n"
            "     +--------+");
}

TEST(PageCanvas, LabelsAndCanvasEdges) {
  auto card = placed("name", 0, 0, 1280, 720, 0, "card");
  EXPECT_EQ(spatial::render_ascii(1280, 720, {card}, {.width = 8, .height = 3, .show_names = false}),
            "+------+\n|      |\n+------+");
  EXPECT_EQ(spatial::render_ascii(1280, 720, {card}, {.width = 8, .height = 3, .show_types = true}),
            "+------+\n| card |\n+------+");
  // Past the page's right edge: pulled back to end on the last column.
  EXPECT_EQ(spatial::render_ascii(100, 10, {placed("w", 90, 0, 40, 10)}, {.width = 10, .height = 2, .show_names = false}),
            "      +--+\n      +--+");
  // Wider than the canvas: starts at column 0 and loses its right border.
  EXPECT_EQ(spatial::render_ascii(100, 10, {placed("w", 0, 0, 200, 10)}, {.width = 5, .height = 2, .show_names = false}),
            "+----\n+----");
  EXPECT_EQ(spatial::render_ascii(100, 10, {card}, {.width = 0, .height = 5}), "");
  EXPECT_EQ(spatial::render_ascii(100, 10, {card}, {.width = 5, .height = 0}), "");
  EXPECT_EQ(spatial::render_ascii(1280, 720, {}), "");
}

TEST(PageCanvas, LabelsCountCodePoints) {
  core::ScopedWarningCapture warnings;  // the name is no identifier
  auto visual = placed("\xC3\xA9t\xC3\xA9s", 0, 0, 6, 3);  // "étés"
  EXPECT_EQ(spatial::render_ascii(6, 3, {visual}, {.width = 6, .height = 3}),
            "+----+\n|\xC3\xA9t\xC3\xA9s|\n+----+");
}

TEST(PageCanvas, ZeroPageSizeCannotBeScaled) {
  ravok_test::expect_throw_msg<core::ZeroDivisionError>([] { spatial::render_ascii(0, 720, {}); },
                                                         "float division by zero");
}

}  // namespace
