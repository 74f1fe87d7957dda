#pragma once
// The storage shared by the page, report and theme template libraries: where
// each kind's built-in templates and user library lie, the library's
// manifest, copying a template into the library and seeding a library from
// the built-in templates.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok::core::term {
class Console;
}

namespace ravok::core::templates {

using Json = ravok_object_model::Json;

/// The kind's built-in folder inside the packaged data folder; nothing is
/// created and the folder need not exist.
std::filesystem::path bundled_templates_dir(std::string_view kind);
/// The kind's user library inside the per-user templates folder, created with
/// its parents when missing.
std::filesystem::path user_templates_dir(std::string_view kind);
/// `manifest.json` of the user library (the library is created, the file not).
std::filesystem::path manifest_path(std::string_view kind);

/// The manifest as stored; {"templates": {}} when there is no file. A damaged
/// file raises the reader's error and is never replaced; a top level or a
/// "templates" member that is not an object raises ValueError "Invalid
/// template manifest <path>: ...".
Json load_manifest(std::string_view kind);
void save_manifest(std::string_view kind, const Json& manifest);

/// The stored metadata of `name`; an empty object when nothing is stored,
/// null when null is stored.
Json manifest_entry(std::string_view kind, std::string_view name);
/// Replaces the whole entry of `name`: an existing name keeps its place, a new
/// one goes last; other top-level members are kept.
void upsert_manifest_entry(std::string_view kind, std::string_view name, const Json& metadata);

/// Whether `name` is one path component: not empty, not "." or "..", no
/// separator and no drive prefix.
bool is_single_component(std::string_view name);

/// Copies `source_dir` into the library as `name` and returns its path; the
/// manifest is not touched. A name that is not one component raises
/// ValueError; an existing template without `overwrite` raises
/// FileExistsError "Template '<name>' already exists. Use overwrite=True to
/// replace.". A replacement is staged beside the template, so a failed copy
/// leaves the stored template as it was.
std::filesystem::path copy_dir_into_library(std::string_view kind, std::string_view name,
                                            const std::filesystem::path& source_dir, bool overwrite);

/// The library entry named `name` when something is there; none for a name
/// that is not one component.
std::optional<std::filesystem::path> existing_template_path(std::string_view kind, std::string_view name);

/// One listing column: a metadata key and the value taken when it is absent.
using Column = std::pair<std::string, Json>;
/// A listing row: the name, then one value per column.
using Row = std::vector<Json>;
/// Every manifest entry as a row, sorted by name in code-point order.
std::vector<Row> list_entries(std::string_view kind, const std::vector<Column>& columns);

using DefaultMetadata = std::function<Json(const std::string& name, const std::filesystem::path& dest_path)>;

struct SeedOptions {
  DefaultMetadata default_metadata;
  bool force = false;
  /// Templates are `.json` files rather than folders.
  bool file_based = false;
  std::string label = "templates";
};

/// Copies the kind's built-in templates into the user library: a template
/// already present is skipped unless `force`; each copied one gets its
/// built-in manifest entry, or `default_metadata` when it has none (or null).
/// The manifest is saved once; the "Initialized"/"Updated" lines follow.
void initialize_builtin_templates(std::string_view kind, term::Console& console, const SeedOptions& options);

/// Replaces whatever is at `target` by a copy of the folder `source`: the
/// copy is made in a hidden sibling and swapped in, so a failed copy leaves
/// `target` as it was. Missing parents of `target` are created.
void replace_tree_staged(const std::filesystem::path& source, const std::filesystem::path& target);

/// The current local date and time, "YYYY-MM-DDTHH:MM:SS[.ffffff]".
std::string local_timestamp();
/// The current local date, "YYYY-MM-DD".
std::string local_date();

/// The free-text metadata a caller may pass when adding a folder template.
struct TemplateTexts {
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> category;
};

/// Copies `source_dir` into the library as `name` (as copy_dir_into_library)
/// and begins its metadata: description, author and category, each the given
/// text, else the earlier entry's, and when that is absent or empty "<name>
/// <noun> template", "Unknown" and "general".
std::pair<std::filesystem::path, Json> store_folder_template(std::string_view kind, const std::string& name,
                                                             const std::filesystem::path& source_dir, bool overwrite,
                                                             const TemplateTexts& texts, std::string_view noun);

/// Replaces `target` by a staged copy of the stored template; ValueError
/// "Template '<name>' not found" before anything is touched.
void copy_template_to(std::string_view kind, const std::string& template_name, const std::filesystem::path& target);

/// The folders among the entries of `dir`, in the order the file system
/// lists them; raises the OSError kind when `dir` cannot be listed.
std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& dir);

/// The last component of `path`, ignoring a trailing separator.
std::string last_component(const std::filesystem::path& path);

/// The number of folders among the entries of `dir` (0 when it is missing).
int count_subfolders(const std::filesystem::path& dir);

}  // namespace ravok::core::templates
