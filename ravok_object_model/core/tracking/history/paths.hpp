#pragma once
// History paths name the targets of the undo log by internal names, never by
// object identity, so that a step still finds an object that was deleted and
// created again: "report", "theme", "pages[P]", "pages[P].visuals[V]",
// "bookmarks[B]".

#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/tracking/entity.hpp"

namespace ravok_object_model::core {
class DirtyTracker;
}

namespace ravok_object_model::core::history {

inline constexpr std::string_view PAGES_PREFIX = "pages[";
inline constexpr std::string_view BOOKMARKS_PREFIX = "bookmarks[";
inline constexpr std::string_view VISUALS_PREFIX = ".visuals[";

/// A history path taken apart. Names the path does not carry stay nullopt.
struct ParsedPath {
  ObjectType object_type;
  std::optional<std::string> page_name;
  std::optional<std::string> visual_name;
  std::optional<std::string> bookmark_name;
  std::string raw_path;

  /// Never empty: a path of no known form is `Unknown`. A "pages[" or
  /// "bookmarks[" path (or the visual part of a page path) without its
  /// closing "]" raises ValueError.
  static ParsedPath parse(std::string_view path);
};

/// The kind of a tracked object.
ObjectType _get_object_type(const DirtyTracker& obj);

}  // namespace ravok_object_model::core::history
