#pragma once
// The report-template library: whole report folders kept as templates and
// copied into a new report folder. This kind has no built-in templates.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravok/core/templates/store.hpp"

namespace ravok::core::templates::reports {

inline constexpr std::string_view KIND = "reports";

std::filesystem::path get_templates_dir();
std::filesystem::path get_manifest_path();
Json load_manifest();
void save_manifest(const Json& manifest);

struct AddOptions {
  TemplateTexts texts;
  std::optional<int> page_count;
  bool overwrite = false;
};

/// Stores a copy of `report_dir` as `name` and writes its manifest entry with
/// the page count and the first theme folder (null when there is none).
void add_template(const std::string& name, const std::filesystem::path& report_dir, const AddOptions& options = {});

std::optional<std::filesystem::path> get_template(const std::string& name);

/// Rows of name, description, author, category, page count, theme, updated.
std::vector<Row> list_templates();

/// Replaces `target_report_dir` by a copy of the template (staged, so a failed
/// copy leaves the folder as it was); `definition/report.json` is rewritten,
/// with `displayName` set only where the template has one. ValueError
/// "Template '<name>' not found" before anything is touched.
void apply_template_to_report(const std::string& template_name, const std::filesystem::path& target_report_dir,
                              const std::string& new_report_name);

/// Structural check; parses `report.json` only.
std::pair<bool, std::vector<std::string>> validate_template(const std::filesystem::path& template_dir);

}  // namespace ravok::core::templates::reports
