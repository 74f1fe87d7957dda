#pragma once
// The page-template library: page folders kept as templates, applied to a
// page folder of a report, and seeded from the built-in page templates.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravok/core/templates/store.hpp"

namespace ravok::core::templates::pages {

inline constexpr std::string_view KIND = "pages";

std::filesystem::path get_bundled_templates_dir();
std::filesystem::path get_templates_dir();
std::filesystem::path get_manifest_path();
Json load_manifest();
void save_manifest(const Json& manifest);

struct AddOptions {
  TemplateTexts texts;
  std::optional<int> visual_count;
  bool overwrite = false;
};

/// Stores a copy of `page_dir` as `name` and writes its manifest entry;
/// description, author and category not given keep the earlier entry's.
void add_template(const std::string& name, const std::filesystem::path& page_dir, const AddOptions& options = {});

std::optional<std::filesystem::path> get_template(const std::string& name);

/// Rows of name, description, author, category, visual count, updated.
std::vector<Row> list_templates();

/// Replaces `target_page_dir` by a copy of the template (staged, so a failed
/// copy leaves the folder as it was), names it after the folder with the new
/// display name, and puts the display name into every textbox run that is
/// exactly "Page Title". ValueError "Template '<name>' not found" before
/// anything is touched.
void apply_template_to_page(const std::string& template_name, const std::filesystem::path& target_page_dir,
                            const std::string& new_page_name);

/// Structural check; reads no file content.
std::pair<bool, std::vector<std::string>> validate_template(const std::filesystem::path& template_dir);

void initialize_builtin_templates(term::Console& console, bool force = false);

Json default_metadata(const std::string& name, const std::filesystem::path& dest_path);

/// The visual folders of a template, with or without `visual.json`.
int _count_visuals(const std::filesystem::path& template_path);

}  // namespace ravok::core::templates::pages
