#pragma once
// Geometry over a page's visuals: rectangles in whole page pixels with the
// origin at the top-left corner, a higher z drawn in front. Nothing here keeps
// state or reads files; every visual is read through its own accessors.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_page::spatial {

using VisualList = std::vector<std::shared_ptr<Visual>>;

/// A whole number from a visual's position field; a fraction is cut toward
/// zero. TypeError for anything that is not a number.
std::int64_t position_int(const Json& value);

/// A visual's rectangle, taken once.
struct VisualBounds {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  static VisualBounds from_visual(Visual& visual);
  bool operator==(const VisualBounds&) const = default;
};

/// The positive-area overlap of two rectangles.
struct CollisionInfo {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  std::int64_t area() const noexcept { return width * height; }
  /// (x, y, width, height).
  std::array<std::int64_t, 4> as_tuple() const noexcept { return {x, y, width, height}; }
  /// {"area", "x", "y", "width", "height"} in this order.
  Json as_dict() const;
  bool operator==(const CollisionInfo&) const = default;
};

/// Two visuals whose rectangles overlap, the earlier one first.
struct Collision {
  std::shared_ptr<Visual> first;
  std::shared_ptr<Visual> second;
  CollisionInfo overlap;
};

/// The visual with the highest z whose rectangle holds the point, all four
/// edges included; the earliest of equal z. Null when none holds it.
std::shared_ptr<Visual> find_visual_at(const VisualList& visuals, std::int64_t x, std::int64_t y);

/// The overlap of two rectangles, or none when they are apart or share only
/// an edge or a corner.
std::optional<CollisionInfo> compute_overlap(const VisualBounds& first, const VisualBounds& second);

/// Each overlapping pair once, ordered by the earlier visual, then the later.
/// `include_touching` is accepted and changes nothing: touching rectangles
/// have no positive-area overlap to report.
std::vector<Collision> detect_collisions(const VisualList& visuals, bool include_touching = false);

/// True when the rectangle overlaps one of `occupied`, every comparison
/// strict (a shared edge is no intersection).
bool intersects_any(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                    std::span<const VisualBounds> occupied);

/// The visuals sorted stably by z, ascending (back to front) or, with
/// `reverse`, descending; equal z keep their order either way.
VisualList get_visuals_by_layer_order(const VisualList& visuals, bool reverse = false);

/// Options of `find_empty_region`.
struct EmptyRegionOptions {
  /// The margin kept from every existing visual (not from the page edges).
  std::int64_t padding = 10;
  /// "top-left", "top-right", "bottom-left" or "bottom-right", exactly;
  /// any other text scans from the top left.
  std::string prefer = "top-left";
};

/// The first top-left corner, scanned row by row from the preferred corner
/// on a grid of max(1, min(width / 2, height / 2, 20)) pixels, where a
/// `width` by `height` rectangle keeps `padding` from every visual. None
/// when no candidate is free or the rectangle is larger than the page.
std::optional<std::pair<std::int64_t, std::int64_t>> find_empty_region(std::int64_t page_width,
                                                                      std::int64_t page_height,
                                                                      const VisualList& visuals, std::int64_t width,
                                                                      std::int64_t height,
                                                                      const EmptyRegionOptions& options = {});

/// Options of `render_ascii`.
struct AsciiCanvasOptions {
  /// Canvas size in characters and lines.
  std::int64_t width = 80;
  std::int64_t height = 40;
  bool show_names = true;
  /// Wins over `show_names`.
  bool show_types = false;
};

/// The page drawn as text: each visual a box of "+", "-" and "|" scaled onto
/// the canvas, drawn back to front with its name or type centred inside.
/// Lines lose trailing blanks, trailing empty lines are dropped. A page width
/// or height of 0 raises ZeroDivisionError.
std::string render_ascii(double page_width, double page_height, const VisualList& visuals,
                         const AsciiCanvasOptions& options = {});

}  // namespace ravok_object_model::_page::spatial
