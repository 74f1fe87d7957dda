// Bookmark files copied between reports under fresh names, listed at the top
// level of the target's bookmarks.json.

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/copier/checks.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/copier/staging.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

const char* const kBookmarkSuffix = ".bookmark.json";
const char* const kBookmarksMetadataSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/bookmarksMetadata/1.0.0/schema.json";

/// The bookmark files of `folder` in name order; `bookmarks.json` is never
/// one of them.
std::vector<fs::path> bookmark_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const std::string& name : detail::sorted_entry_names(folder)) {
    if (name.size() > std::string_view(kBookmarkSuffix).size() && name.ends_with(kBookmarkSuffix) &&
        fs::is_regular_file(folder / name))
      files.push_back(folder / name);
  }
  return files;
}

/// `name` as a file stem of `folder` when it is one safe path component;
/// none otherwise, so that a name like "../x" can never reach a file outside.
std::optional<fs::path> file_of_stem(const fs::path& folder, const std::string& name) {
  try {
    core::validate_filesystem_component(name, "bookmark name");
  } catch (const core::ValueError&) {
    return std::nullopt;
  }
  const fs::path file = folder / (name + kBookmarkSuffix);
  if (fs::is_regular_file(file)) return file;
  return std::nullopt;
}

bool names_text(const Json& document, std::string_view key, const std::string& text) {
  const Json* value = core::find(document, key);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

/// The first bookmark file, in name order, whose display name or name is
/// `text`.
std::optional<fs::path> file_by_listing(const fs::path& folder, const std::string& text) {
  for (const fs::path& file : bookmark_files(folder)) {
    const Json document = _require_json_object(file, "source bookmark");
    if (names_text(document, "displayName", text) || names_text(document, "name", text)) return file;
  }
  return std::nullopt;
}

}  // namespace

std::vector<CopyResult> ReportCopier::copy_bookmarks(const fs::path& source_report_dir,
                                                     const fs::path& target_report_dir,
                                                     const std::optional<std::vector<std::string>>& bookmark_names) {
  const fs::path source_dir = source_report_dir / "definition" / "bookmarks";
  if (!fs::is_directory(source_dir)) return {};
  const fs::path target_dir = target_report_dir / "definition" / "bookmarks";
  const fs::path metadata_path = target_dir / "bookmarks.json";

  Json metadata = fs::exists(metadata_path)
                      ? _require_json_object(metadata_path, "target bookmarks.json")
                      : Json{{"$schema", kBookmarksMetadataSchema}, {"items", Json::array()}};
  if (const Json* items = core::find(metadata, "items"); items == nullptr || !items->is_array())
    metadata["items"] = Json::array();

  std::vector<fs::path> selected;
  if (bookmark_names && !bookmark_names->empty()) {
    for (const std::string& name : *bookmark_names) {
      std::optional<fs::path> file = file_of_stem(source_dir, name);
      if (!file) file = file_by_listing(source_dir, name);
      if (file) selected.push_back(*file);
    }
  } else {
    selected = bookmark_files(source_dir);
  }

  // Every selected file is read before the first write, so that a bookmark
  // that cannot be read stops the copy with nothing written.
  std::vector<Json> documents;
  for (const fs::path& file : selected) documents.push_back(_require_json_object(file, "source bookmark"));

  fs::create_directories(target_dir);
  std::vector<CopyResult> results;
  for (Json& document : documents) {
    const Json* display = core::find(document, "displayName");
    const std::string label =
        display == nullptr ? "Unknown" : (display->is_string() ? display->get<std::string>() : display->dump());
    const std::string new_name = detail::draw(CopyDraw::bookmark_id);
    document["name"] = new_name;
    core::atomic_write_json(target_dir / (new_name + kBookmarkSuffix), document);
    metadata["items"].push_back(Json{{"name", new_name}});
    results.push_back(
        CopyResult{.success = true, .new_id = new_name, .artifact_type = "bookmark", .source_name = label});
  }
  core::atomic_write_json(metadata_path, metadata);
  return results;
}

}  // namespace ravok_object_model::io::copier
