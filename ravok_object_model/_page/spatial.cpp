#include "ravok_object_model/_page/spatial.hpp"

#include <algorithm>
#include <cmath>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_page::spatial {

std::int64_t position_int(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_float()) return static_cast<std::int64_t>(std::trunc(value.get<double>()));
  throw core::TypeError("Visual position values must be numbers, got " + core::py_type_name(value));
}

VisualBounds VisualBounds::from_visual(Visual& visual) {
  return VisualBounds{position_int(visual.x()), position_int(visual.y()), position_int(visual.width()),
                      position_int(visual.height())};
}

Json CollisionInfo::as_dict() const {
  Json out = Json::object();
  out["area"] = area();
  out["x"] = x;
  out["y"] = y;
  out["width"] = width;
  out["height"] = height;
  return out;
}

std::shared_ptr<Visual> find_visual_at(const VisualList& visuals, std::int64_t x, std::int64_t y) {
  std::shared_ptr<Visual> top;
  std::int64_t top_z = 0;
  for (const auto& visual : visuals) {
    const VisualBounds b = VisualBounds::from_visual(*visual);
    if (x < b.x || x > b.x + b.width || y < b.y || y > b.y + b.height) continue;
    const std::int64_t z = position_int(visual->z());
    // Strictly higher only: the first of equal z stays.
    if (!top || z > top_z) {
      top = visual;
      top_z = z;
    }
  }
  return top;
}

std::optional<CollisionInfo> compute_overlap(const VisualBounds& first, const VisualBounds& second) {
  const std::int64_t x = std::max(first.x, second.x);
  const std::int64_t y = std::max(first.y, second.y);
  const std::int64_t width = std::min(first.x + first.width, second.x + second.width) - x;
  const std::int64_t height = std::min(first.y + first.height, second.y + second.height) - y;
  if (width > 0 && height > 0) return CollisionInfo{x, y, width, height};
  return std::nullopt;
}

std::vector<Collision> detect_collisions(const VisualList& visuals, bool /*include_touching*/) {
  std::vector<Collision> collisions;
  for (std::size_t i = 0; i < visuals.size(); ++i) {
    for (std::size_t j = i + 1; j < visuals.size(); ++j) {
      const auto overlap =
          compute_overlap(VisualBounds::from_visual(*visuals[i]), VisualBounds::from_visual(*visuals[j]));
      if (overlap) collisions.push_back(Collision{visuals[i], visuals[j], *overlap});
    }
  }
  return collisions;
}

bool intersects_any(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                    std::span<const VisualBounds> occupied) {
  return std::any_of(occupied.begin(), occupied.end(), [&](const VisualBounds& o) {
    return x < o.x + o.width && x + width > o.x && y < o.y + o.height && y + height > o.y;
  });
}

VisualList get_visuals_by_layer_order(const VisualList& visuals, bool reverse) {
  std::vector<std::pair<std::int64_t, std::shared_ptr<Visual>>> keyed;
  keyed.reserve(visuals.size());
  for (const auto& visual : visuals) keyed.emplace_back(position_int(visual->z()), visual);
  std::stable_sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
    return reverse ? a.first > b.first : a.first < b.first;
  });
  VisualList ordered;
  ordered.reserve(keyed.size());
  for (auto& entry : keyed) ordered.push_back(std::move(entry.second));
  return ordered;
}

namespace {

// One run of candidate coordinates: from 0 up to `last`, or from `last` down
// to 0, in steps of `step`; empty when `last` is negative.
std::vector<std::int64_t> candidate_run(std::int64_t last, std::int64_t step, bool descending) {
  std::vector<std::int64_t> run;
  if (descending) {
    for (std::int64_t v = last; v >= 0; v -= step) run.push_back(v);
  } else {
    for (std::int64_t v = 0; v <= last; v += step) run.push_back(v);
  }
  return run;
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> find_empty_region(std::int64_t page_width,
                                                                      std::int64_t page_height,
                                                                      const VisualList& visuals, std::int64_t width,
                                                                      std::int64_t height,
                                                                      const EmptyRegionOptions& options) {
  std::vector<VisualBounds> occupied;
  occupied.reserve(visuals.size());
  const std::int64_t pad = options.padding;
  for (const auto& visual : visuals) {
    const VisualBounds b = VisualBounds::from_visual(*visual);
    occupied.push_back(VisualBounds{b.x - pad, b.y - pad, b.width + 2 * pad, b.height + 2 * pad});
  }
  const auto half = [](std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };  // rounds down
  const std::int64_t step = std::max<std::int64_t>(1, std::min({half(width), half(height), std::int64_t{20}}));
  const bool from_right = options.prefer == "top-right" || options.prefer == "bottom-right";
  const bool from_bottom = options.prefer == "bottom-left" || options.prefer == "bottom-right";
  const auto xs = candidate_run(page_width - width, step, from_right);
  const auto ys = candidate_run(page_height - height, step, from_bottom);
  for (const std::int64_t y : ys) {
    for (const std::int64_t x : xs) {
      if (!intersects_any(x, y, width, height, occupied)) return std::pair{x, y};
    }
  }
  return std::nullopt;
}

namespace {

// Truncation toward zero of a scaled pixel value, as the canvas cells count.
std::int64_t scaled(std::int64_t pixels, double scale) {
  return static_cast<std::int64_t>(std::trunc(static_cast<double>(pixels) * scale));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::string render_ascii(double page_width, double page_height, const VisualList& visuals,
                         const AsciiCanvasOptions& options) {
  if (page_width == 0 || page_height == 0) throw core::ZeroDivisionError("float division by zero");
  const std::int64_t width = options.width;
  const std::int64_t height = options.height;
  const double scale_x = static_cast<double>(width) / page_width;
  const double scale_y = static_cast<double>(height) / page_height;
  const std::size_t columns = static_cast<std::size_t>(std::max<std::int64_t>(width, 0));
  const std::size_t rows = static_cast<std::size_t>(std::max<std::int64_t>(height, 0));
  std::vector<std::u32string> canvas(rows, std::u32string(columns, U' '));

  for (const auto& visual : get_visuals_by_layer_order(visuals)) {
    const VisualBounds b = VisualBounds::from_visual(*visual);
    const std::int64_t box_width = std::max<std::int64_t>(2, scaled(b.width, scale_x));
    const std::int64_t box_height = std::max<std::int64_t>(2, scaled(b.height, scale_y));
    const std::int64_t x = std::max<std::int64_t>(0, std::min(scaled(b.x, scale_x), width - box_width));
    const std::int64_t y = std::max<std::int64_t>(0, std::min(scaled(b.y, scale_y), height - box_height));
    const std::int64_t right = x + box_width - 1;
    const std::int64_t bottom = y + box_height - 1;

    for (std::int64_t c = x; c < std::min(x + box_width, width); ++c) {
      for (std::int64_t r = y; r < std::min(y + box_height, height); ++r) {
        const bool edge_col = c == x || c == right;
        const bool edge_row = r == y || r == bottom;
        char32_t cell = U' ';
        if (edge_col && edge_row) {
          cell = U'+';
        } else if (edge_row) {
          cell = U'-';
        } else if (edge_col) {
          cell = U'|';
        }
        canvas[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = cell;
      }
    }

    if (!options.show_names && !options.show_types) continue;
    std::vector<char32_t> label = core::utf8_decode(options.show_types ? visual->visual_type() : visual->name());
    label.resize(std::min(label.size(), static_cast<std::size_t>(box_width - 2)));
    const std::int64_t length = static_cast<std::int64_t>(label.size());
    const std::int64_t label_y = y + floor_div(box_height, 2);
    const std::int64_t label_x = x + floor_div(box_width - length, 2);
    if (label_y < 0 || label_y >= height || label_x < 0) continue;
    for (std::int64_t i = 0; i < length; ++i) {
      const std::int64_t t = label_x + i;
      if (t < width && x < t && t < right) {
        canvas[static_cast<std::size_t>(label_y)][static_cast<std::size_t>(t)] = label[static_cast<std::size_t>(i)];
      }
    }
  }

  std::vector<std::string> lines;
  lines.reserve(rows);
  for (const auto& row : canvas) {
    lines.push_back(core::rstrip(core::utf8_from_code_points(std::vector<char32_t>(row.begin(), row.end()))));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return core::join(lines, "\n");
}

}  // namespace ravok_object_model::_page::spatial
