#pragma once
// Align and distribute a group of visuals of one page. Only the four position
// properties are used, through `Positionable`, so anything placed on a page
// can take part; the visual entity implements it.

#include <span>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::layout {

/// Something with a position and a size in page pixels (origin top-left, y
/// growing downwards). Reads give JSON numbers (whole numbers for a valid
/// position); writes receive the new coordinate and may record or refuse it.
class Positionable {
public:
  virtual ~Positionable() = default;
  virtual Json x() const = 0;
  virtual Json y() const = 0;
  virtual Json width() const = 0;
  virtual Json height() const = 0;
  virtual void set_x(const Json& value) = 0;
  virtual void set_y(const Json& value) = 0;
};

/// The align operations move every item onto one edge or centre line of the
/// group's bounding box, in list order; an empty list is left alone. The
/// centre operations truncate toward zero.
void align_left(std::span<Positionable* const> visuals);
void align_right(std::span<Positionable* const> visuals);
void align_top(std::span<Positionable* const> visuals);
void align_bottom(std::span<Positionable* const> visuals);
void align_center_h(std::span<Positionable* const> visuals);
void align_center_v(std::span<Positionable* const> visuals);

/// The distribute operations space the items with equal gaps between the
/// first and the last along the axis (stable order by position); fewer than
/// two items are left alone. A negative gap yields overlapping positions,
/// negative ones included, passed to the setters as computed.
void distribute_h(std::span<Positionable* const> visuals);
void distribute_v(std::span<Positionable* const> visuals);

}  // namespace ravok_object_model::layout
