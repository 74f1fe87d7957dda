#include "ravok_object_model/layout/alignment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::layout {

namespace {

// A coordinate as read: integers stay exact (a position read back unchanged
// must be written back as the same integer); any float turns the arithmetic
// into double precision, as mixed arithmetic does in JSON's own number model.
struct Number {
  bool integral = true;
  std::int64_t i = 0;
  double d = 0.0;

  double real() const { return integral ? static_cast<double>(i) : d; }
  static Number of(std::int64_t v) { return {true, v, 0.0}; }
  static Number of(double v) { return {false, 0, v}; }
};

Number read(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw core::ValueError("position value out of range: " + value.dump());
    return Number::of(value.get<std::int64_t>());
  }
  if (value.is_number_float()) return Number::of(value.get<double>());
  throw core::TypeError("position value must be a number, got " + core::py_type_name(value));
}

[[noreturn]] void overflow() { throw core::ValueError("position arithmetic overflows 64-bit integers"); }

Number add(Number a, Number b) {
  if (a.integral && b.integral) {
    std::int64_t out;
    if (__builtin_add_overflow(a.i, b.i, &out)) overflow();
    return Number::of(out);
  }
  return Number::of(a.real() + b.real());
}

Number subtract(Number a, Number b) {
  if (a.integral && b.integral) {
    std::int64_t out;
    if (__builtin_sub_overflow(a.i, b.i, &out)) overflow();
    return Number::of(out);
  }
  return Number::of(a.real() - b.real());
}

bool less(Number a, Number b) {
  if (a.integral && b.integral) return a.i < b.i;
  return a.real() < b.real();
}

Json to_json(Number n) { return n.integral ? Json(n.i) : Json(n.d); }

// Drops the fraction (toward zero): 100.5 gives 100, -0.5 gives 0.
Json truncate(Number n) {
  if (n.integral) return n.i;
  if (std::isnan(n.d)) throw core::ValueError("cannot convert float NaN to integer");
  if (std::isinf(n.d)) throw core::ValueError("cannot convert float infinity to integer");
  double t = std::trunc(n.d);
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) overflow();
  return static_cast<std::int64_t>(t);
}

struct Axis {
  Json (Positionable::*position)() const;
  Json (Positionable::*size)() const;
  void (Positionable::*assign)(const Json&);
};

constexpr Axis kHorizontal{&Positionable::x, &Positionable::width, &Positionable::set_x};
constexpr Axis kVertical{&Positionable::y, &Positionable::height, &Positionable::set_y};

Number position_of(const Positionable* v, const Axis& axis) { return read((v->*axis.position)()); }
Number size_of(const Positionable* v, const Axis& axis) { return read((v->*axis.size)()); }
Number far_edge_of(const Positionable* v, const Axis& axis) {
  Number position = position_of(v, axis);
  return add(position, size_of(v, axis));
}

// The least near edge; of equal values the first is kept.
Number least_near_edge(std::span<Positionable* const> visuals, const Axis& axis) {
  Number least = position_of(visuals[0], axis);
  for (std::size_t i = 1; i < visuals.size(); ++i) {
    Number candidate = position_of(visuals[i], axis);
    if (less(candidate, least)) least = candidate;
  }
  return least;
}

Number greatest_far_edge(std::span<Positionable* const> visuals, const Axis& axis) {
  Number greatest = far_edge_of(visuals[0], axis);
  for (std::size_t i = 1; i < visuals.size(); ++i) {
    Number candidate = far_edge_of(visuals[i], axis);
    if (less(greatest, candidate)) greatest = candidate;
  }
  return greatest;
}

void align_near(std::span<Positionable* const> visuals, const Axis& axis) {
  if (visuals.empty()) return;
  Json target = to_json(least_near_edge(visuals, axis));
  for (Positionable* v : visuals) (v->*axis.assign)(target);
}

void align_far(std::span<Positionable* const> visuals, const Axis& axis) {
  if (visuals.empty()) return;
  Number far = greatest_far_edge(visuals, axis);
  for (Positionable* v : visuals) (v->*axis.assign)(to_json(subtract(far, size_of(v, axis))));
}

void align_center(std::span<Positionable* const> visuals, const Axis& axis) {
  if (visuals.empty()) return;
  Number near = least_near_edge(visuals, axis);
  Number far = greatest_far_edge(visuals, axis);
  double center = add(near, far).real() / 2;
  for (Positionable* v : visuals) {
    double half = size_of(v, axis).real() / 2;
    (v->*axis.assign)(truncate(Number::of(center - half)));
  }
}

void distribute(std::span<Positionable* const> visuals, const Axis& axis) {
  if (visuals.size() < 2) return;
  std::vector<std::pair<Number, Positionable*>> keyed;
  keyed.reserve(visuals.size());
  for (Positionable* v : visuals) keyed.emplace_back(position_of(v, axis), v);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return less(a.first, b.first); });

  Number total = Number::of(std::int64_t{0});
  for (const auto& [key, v] : keyed) total = add(total, size_of(v, axis));

  Number start = position_of(keyed.front().second, axis);
  Number end = far_edge_of(keyed.back().second, axis);
  Number available = subtract(subtract(end, start), total);
  double gap = available.real() / static_cast<double>(keyed.size() - 1);

  Number current = start;
  for (const auto& [key, v] : keyed) {
    (v->*axis.assign)(truncate(current));
    double step = size_of(v, axis).real() + gap;
    current = Number::of(current.real() + step);
  }
}

}  // namespace

void align_left(std::span<Positionable* const> visuals) { align_near(visuals, kHorizontal); }
void align_right(std::span<Positionable* const> visuals) { align_far(visuals, kHorizontal); }
void align_top(std::span<Positionable* const> visuals) { align_near(visuals, kVertical); }
void align_bottom(std::span<Positionable* const> visuals) { align_far(visuals, kVertical); }
void align_center_h(std::span<Positionable* const> visuals) { align_center(visuals, kHorizontal); }
void align_center_v(std::span<Positionable* const> visuals) { align_center(visuals, kVertical); }
void distribute_h(std::span<Positionable* const> visuals) { distribute(visuals, kHorizontal); }
void distribute_v(std::span<Positionable* const> visuals) { distribute(visuals, kVertical); }

}  // namespace ravok_object_model::layout
