#include "ravok_object_model/core/tracking/history/paths.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core::history {

namespace {

std::size_t closing_bracket(std::string_view text, std::string_view whole_path) {
  const auto end = text.find(']');
  if (end == std::string_view::npos) {
    throw ValueError("Malformed history path " + py_repr(whole_path) + ": missing ']'");
  }
  return end;
}

}  // namespace

ParsedPath ParsedPath::parse(std::string_view path) {
  ParsedPath parsed{.object_type = ObjectType::Unknown,
                    .page_name = std::nullopt,
                    .visual_name = std::nullopt,
                    .bookmark_name = std::nullopt,
                    .raw_path = std::string(path)};
  if (path == "report") {
    parsed.object_type = ObjectType::Report;
  } else if (path == "theme") {
    parsed.object_type = ObjectType::Theme;
  } else if (path.starts_with(BOOKMARKS_PREFIX)) {
    const auto end = closing_bracket(path, path);
    parsed.object_type = ObjectType::Bookmark;
    parsed.bookmark_name = std::string(path.substr(BOOKMARKS_PREFIX.size(), end - BOOKMARKS_PREFIX.size()));
  } else if (path.starts_with(PAGES_PREFIX)) {
    const auto end = closing_bracket(path, path);
    parsed.page_name = std::string(path.substr(PAGES_PREFIX.size(), end - PAGES_PREFIX.size()));
    const auto rest = path.substr(end + 1);
    if (rest.starts_with(VISUALS_PREFIX)) {
      const auto visual_end = closing_bracket(rest, path);
      parsed.object_type = ObjectType::Visual;
      parsed.visual_name =
          std::string(rest.substr(VISUALS_PREFIX.size(), visual_end - VISUALS_PREFIX.size()));
    } else {
      parsed.object_type = ObjectType::Page;
    }
  }
  return parsed;
}

ObjectType _get_object_type(const DirtyTracker& obj) { return obj.kind(); }

}  // namespace ravok_object_model::core::history
