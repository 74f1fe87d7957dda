// The page's visuals: the cache over the `visuals` folder, lookups, the
// description, and the layout queries and layer renumbering over them.

#include <algorithm>
#include <system_error>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/page.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace spatial = _page::spatial;

// ---- the cache ---------------------------------------------------------------------------------------

std::vector<std::shared_ptr<Visual>> Page::_load_visuals() {
  std::vector<std::shared_ptr<Visual>> loaded;
  // A page without a folder has no visuals folder: never the working folder's.
  if (_has_no_folder()) return loaded;
  const fs::path folder = path_ / "visuals";
  std::error_code ec;
  if (!fs::exists(folder, ec)) return loaded;
  const std::weak_ptr<core::DirtyTracker> self = std::static_pointer_cast<core::DirtyTracker>(shared_from_this());
  for (const io::LoadedVisual& record : io::VisualLoader::load_all(folder, true)) {
    std::shared_ptr<Visual> visual = Visual::from_loaded(record);
    visual->set_parent(self);
    loaded.push_back(std::move(visual));
  }
  return loaded;
}

const std::vector<std::shared_ptr<Visual>>& Page::visuals() {
  if (!visuals_cache_) visuals_cache_ = _load_visuals();
  return *visuals_cache_;
}

std::size_t Page::visual_count() const {
  if (_has_no_folder()) return 0;
  const fs::path folder = path_ / "visuals";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  std::size_t count = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) ++count;
  }
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot list folder", folder, ec));
  return count;
}

core::VisualQuerySet Page::query_visuals() {
  visuals();
  const std::weak_ptr<Page> weak = std::static_pointer_cast<Page>(shared_from_this());
  // Read at evaluation, so the set sees visuals added after it was made.
  core::ItemLoader items = [weak]() {
    core::QueryItems out;
    if (auto page = weak.lock()) {
      for (const auto& visual : page->visuals()) out.push_back(visual);
    }
    return out;
  };
  return core::VisualQuerySet(core::ItemSource(std::move(items)), {}, {},
                              std::static_pointer_cast<core::DirtyTracker>(shared_from_this()));
}

std::optional<std::string> Page::folder_name_of(Visual& visual) {
  const auto& path = visual._visual_path();
  if (!path) return std::nullopt;
  return path->parent_path().filename().string();
}

std::shared_ptr<Visual> Page::get_visual(std::string_view name) {
  const auto& all = visuals();
  for (const auto& visual : all) {
    if (visual->name() == name) return visual;
    if (const auto folder = folder_name_of(*visual); folder && *folder == name) return visual;
  }
  std::vector<std::string> names;
  names.reserve(all.size());
  for (const auto& visual : all) names.push_back(visual->name());
  throw VisualNotFoundError(std::string(name), display_name(), std::move(names));
}

bool Page::has_visual(std::string_view name) {
  try {
    get_visual(name);
    return true;
  } catch (const VisualNotFoundError&) {
    return false;
  }
}

std::string Page::describe() {
  std::string heading = "## " + display_name() + " (" + core::py_str(width()) + "x" + core::py_str(height()) + ")";
  if (is_hidden()) heading += " (hidden)";
  if (const Json type = page_type(); core::py_truthy(type)) {
    heading += " [" + (type.is_string() ? type.get<std::string>() : core::py_str(type)) + "]";
  }
  std::vector<std::string> lines{std::move(heading)};
  for (const auto& visual : visuals()) {
    const std::optional<std::string> title = _page::query::readable_title(*visual);
    lines.push_back("- " + visual->visual_type() + (title ? ": \"" + *title + "\"" : std::string()) + " (" +
                    core::py_str(visual->x()) + ", " + core::py_str(visual->y()) + ") " +
                    core::py_str(visual->width()) + "x" + core::py_str(visual->height()));
  }
  if (lines.size() == 1) lines.emplace_back("- (no visuals)");
  return core::join(lines, "\n");
}

// ---- layout queries and layers ---------------------------------------------------------------------

std::pair<double, double> Page::_layout_size() {
  // A size that is 0 or absent (null) falls back; any other value is used.
  const auto usable = [](const Json& value, std::int64_t fallback) {
    if (value.is_number() && value.get<double>() != 0) return value.get<double>();
    return static_cast<double>(fallback);
  };
  return {usable(width(), 1280), usable(height(), 720)};
}

std::vector<std::shared_ptr<Visual>> Page::find_visuals(const _page::query::FindVisualsOptions& options) {
  return _page::query::find_visuals(visuals(), options);
}

std::shared_ptr<Visual> Page::find_visual_at(std::int64_t x, std::int64_t y) {
  return spatial::find_visual_at(visuals(), x, y);
}

std::vector<CollisionTriple> Page::detect_collisions(bool include_touching) {
  std::vector<CollisionTriple> triples;
  for (auto& collision : spatial::detect_collisions(visuals(), include_touching)) {
    triples.emplace_back(std::move(collision.first), std::move(collision.second), collision.overlap.as_dict());
  }
  return triples;
}

std::optional<Rectangle> Page::_compute_overlap(Visual& first, Visual& second) {
  const auto overlap =
      spatial::compute_overlap(spatial::VisualBounds::from_visual(first), spatial::VisualBounds::from_visual(second));
  if (!overlap) return std::nullopt;
  return overlap->as_tuple();
}

bool Page::_intersects_any(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                           std::span<const Rectangle> occupied) {
  std::vector<spatial::VisualBounds> bounds;
  bounds.reserve(occupied.size());
  for (const Rectangle& r : occupied) bounds.push_back(spatial::VisualBounds{r[0], r[1], r[2], r[3]});
  return spatial::intersects_any(x, y, width, height, bounds);
}

std::optional<std::pair<std::int64_t, std::int64_t>> Page::find_empty_region(
    std::int64_t width, std::int64_t height, const spatial::EmptyRegionOptions& options) {
  const auto [page_width, page_height] = _layout_size();
  return spatial::find_empty_region(static_cast<std::int64_t>(page_width), static_cast<std::int64_t>(page_height),
                                    visuals(), width, height, options);
}

std::string Page::render_ascii(const spatial::AsciiCanvasOptions& options) {
  const auto [page_width, page_height] = _layout_size();
  return spatial::render_ascii(page_width, page_height, visuals(), options);
}

std::vector<std::shared_ptr<Visual>> Page::get_visuals_by_layer_order(bool reverse) {
  return spatial::get_visuals_by_layer_order(visuals(), reverse);
}

std::shared_ptr<Visual> Page::rename_visual(const VisualRef& ref, const std::string& new_title) {
  if (core::is_blank(new_title)) throw core::ValueError("new_title cannot be empty");
  std::shared_ptr<Visual> visual =
      std::holds_alternative<std::string>(ref) ? get_visual(std::get<std::string>(ref)) : std::get<0>(ref);
  if (!visual) throw core::TypeError("rename_visual() requires a Visual or a visual name, got None");
  visual->_set_property("title", "text", Json(new_title));
  visual->save();
  return visual;
}

void Page::_renumber_layers() {
  std::vector<std::pair<std::int64_t, std::shared_ptr<Visual>>> keyed;
  for (const auto& visual : visuals()) keyed.emplace_back(spatial::position_int(visual->z()), visual);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->name() < b.second->name();
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    if (keyed[i].first == index) continue;
    Visual& visual = *keyed[i].second;
    visual._record_change("z", visual.z(), Json(index));
    visual._update_position({.z = Json(index)});
  }
}

}  // namespace ravok_object_model
