#include "ravok/core/templates/store.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <set>
#include <system_error>

#include "ravok/core/json_io.hpp"
#include "ravok/core/term/console.hpp"
#include "ravok_object_model/annotation.hpp"
#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/wildcard.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"

namespace ravok::core::templates {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;

namespace {

bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

/// Entries of a folder in the order the file system lists them.
std::vector<fs::directory_entry> listing(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  try {
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry);
  } catch (const fs::filesystem_error& error) {
    rom::raise_filesystem_error(error);
  }
  return entries;
}

bool entry_is_dir(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);
}

void copy_file_replacing(const fs::path& source, const fs::path& target) {
  const fs::path stage =
      target.parent_path() / fmt::format(".{}.tmp-{}", target.filename().string(), rom::random_hex(4));
  try {
    rom::copy_file_preserving(source, stage);
    fs::rename(stage, target);
  } catch (const fs::filesystem_error& error) {
    rom::remove_tree_quietly(stage);
    rom::raise_filesystem_error(error);
  } catch (...) {
    rom::remove_tree_quietly(stage);
    throw;
  }
}

}  // namespace

fs::path bundled_templates_dir(std::string_view kind) { return rom::data_dir() / std::string(kind); }

fs::path user_templates_dir(std::string_view kind) {
  const fs::path dir = rom::get_app_paths().templates_dir / std::string(kind);
  rom::make_directories(dir);
  return dir;
}

fs::path manifest_path(std::string_view kind) { return user_templates_dir(kind) / "manifest.json"; }

Json load_manifest(std::string_view kind) {
  const fs::path path = manifest_path(kind);
  if (!anything_at(path)) return Json{{"templates", Json::object()}};
  Json manifest = read_json(path);
  // Nothing below may treat an array or a scalar as the templates map.
  if (!manifest.is_object())
    throw rom::ValueError("Invalid template manifest " + path.string() + ": the top level must be an object");
  if (const auto templates = manifest.find("templates"); templates != manifest.end() && !templates->is_object())
    throw rom::ValueError("Invalid template manifest " + path.string() + ": \"templates\" must be an object");
  return manifest;
}

void save_manifest(std::string_view kind, const Json& manifest) { write_json(manifest_path(kind), manifest); }

Json manifest_entry(std::string_view kind, std::string_view name) {
  const Json manifest = load_manifest(kind);
  const auto templates = manifest.find("templates");
  if (templates == manifest.end()) return Json::object();
  const auto entry = templates->find(std::string(name));
  if (entry == templates->end()) return Json::object();
  return *entry;
}

void upsert_manifest_entry(std::string_view kind, std::string_view name, const Json& metadata) {
  Json manifest = load_manifest(kind);
  if (!manifest.contains("templates")) manifest["templates"] = Json::object();
  manifest.at("templates")[std::string(name)] = metadata;
  save_manifest(kind, manifest);
}

bool is_single_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // A drive prefix such as "C:".
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  return true;
}

void replace_tree_staged(const fs::path& source, const fs::path& given_target) {
  fs::path target = given_target.lexically_normal();
  if (target.filename().empty()) target = target.parent_path();
  const fs::path parent = target.parent_path();
  if (!parent.empty()) rom::make_directories(parent);
  const std::string base = fmt::format(".{}", target.filename().string());
  const fs::path stage = parent / (base + ".staged-" + rom::random_hex(4));
  try {
    rom::copy_tree(source, stage);
  } catch (...) {
    rom::remove_tree_quietly(stage);
    throw;
  }
  if (!anything_at(target)) {
    try {
      rom::rename_no_replace(stage, target);
    } catch (...) {
      rom::remove_tree_quietly(stage);
      throw;
    }
    return;
  }
  const fs::path old = parent / (base + ".replaced-" + rom::random_hex(4));
  try {
    rom::rename_no_replace(target, old);
  } catch (...) {
    rom::remove_tree_quietly(stage);
    throw;
  }
  try {
    rom::rename_no_replace(stage, target);
  } catch (...) {
    std::error_code ec;
    fs::rename(old, target, ec);
    rom::remove_tree_quietly(stage);
    throw;
  }
  rom::remove_tree_quietly(old);
}

fs::path copy_dir_into_library(std::string_view kind, std::string_view name, const fs::path& source_dir,
                               bool overwrite) {
  if (!is_single_component(name))
    throw rom::ValueError("Template name must be a single path component: '" + std::string(name) + "'");
  const fs::path template_path = user_templates_dir(kind) / std::string(name);
  if (anything_at(template_path) && !overwrite)
    throw rom::FileExistsError("Template '" + std::string(name) + "' already exists. Use overwrite=True to replace.",
                               EEXIST, template_path);
  replace_tree_staged(source_dir, template_path);
  return template_path;
}

std::optional<fs::path> existing_template_path(std::string_view kind, std::string_view name) {
  if (!is_single_component(name)) return std::nullopt;
  const fs::path path = user_templates_dir(kind) / std::string(name);
  if (!anything_at(path)) return std::nullopt;
  return path;
}

std::vector<Row> list_entries(std::string_view kind, const std::vector<Column>& columns) {
  const Json manifest = load_manifest(kind);
  std::vector<Row> rows;
  const auto templates = manifest.find("templates");
  if (templates == manifest.end()) return rows;
  for (const auto& [name, metadata] : templates->items()) {
    Row row{Json(name)};
    for (const auto& [key, fallback] : columns) {
      const auto value = metadata.find(key);
      row.push_back(value == metadata.end() ? fallback : *value);
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.front().get_ref<const std::string&>() < b.front().get_ref<const std::string&>();
  });
  return rows;
}

void initialize_builtin_templates(std::string_view kind, term::Console& console, const SeedOptions& options) {
  const fs::path templates_dir = user_templates_dir(kind);
  const fs::path bundled_dir = bundled_templates_dir(kind);
  if (!rom::is_dir(bundled_dir)) return;

  Json manifest = load_manifest(kind);
  std::set<std::string> existing;
  if (const auto templates = manifest.find("templates"); templates != manifest.end())
    for (const auto& [name, _] : templates->items()) existing.insert(name);

  const fs::path bundled_manifest_path = bundled_dir / "manifest.json";
  const Json bundled_manifest = anything_at(bundled_manifest_path) ? read_json(bundled_manifest_path) : Json::object();
  static const Json no_templates = Json::object();
  const auto bundled_found = bundled_manifest.find("templates");
  const Json& bundled_templates = bundled_found == bundled_manifest.end() ? no_templates : *bundled_found;

  std::vector<fs::directory_entry> sources;
  for (const auto& entry : listing(bundled_dir)) {
    const std::string file_name = entry.path().filename().string();
    if (options.file_based) {
      if (file_name != "manifest.json" && rom::wildcard_match("*.json", file_name)) sources.push_back(entry);
    } else if (entry_is_dir(entry)) {
      sources.push_back(entry);
    }
  }

  std::vector<std::string> initialized;
  std::vector<std::string> updated;
  for (const auto& source : sources) {
    const std::string file_name = source.path().filename().string();
    const std::string name = options.file_based ? source.path().stem().string() : file_name;
    const fs::path dest_path = templates_dir / file_name;
    if (anything_at(dest_path) && !options.force) continue;
    if (options.file_based)
      copy_file_replacing(source.path(), dest_path);
    else
      replace_tree_staged(source.path(), dest_path);

    const auto bundled_meta = bundled_templates.find(name);
    Json metadata = (bundled_meta == bundled_templates.end() || bundled_meta->is_null())
                        ? options.default_metadata(name, dest_path)
                        : *bundled_meta;
    if (!manifest.contains("templates")) manifest["templates"] = Json::object();
    manifest.at("templates")[name] = std::move(metadata);
    (existing.contains(name) ? updated : initialized).push_back(name);
  }

  save_manifest(kind, manifest);
  if (!initialized.empty())
    console.print(fmt::format("[green]Initialized {}:[/green] {}", options.label, fmt::join(initialized, ", ")));
  if (!updated.empty())
    console.print(fmt::format("[cyan]Updated {}:[/cyan] {}", options.label, fmt::join(updated, ", ")));
}

std::string local_timestamp() { return ravok_object_model::local_iso_timestamp(); }

std::string local_date() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

namespace {

Json metadata_text(const std::optional<std::string>& given, const Json& earlier, const std::string& key,
                   const std::string& fallback) {
  Json value;  // null stands for absent
  if (given) {
    value = *given;
  } else if (earlier.is_object()) {
    if (const auto found = earlier.find(key); found != earlier.end()) value = *found;
  }
  if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) return fallback;
  return value;
}

}  // namespace

std::pair<fs::path, Json> store_folder_template(std::string_view kind, const std::string& name,
                                                const fs::path& source_dir, bool overwrite, const TemplateTexts& texts,
                                                std::string_view noun) {
  fs::path stored = copy_dir_into_library(kind, name, source_dir, overwrite);
  const Json earlier = manifest_entry(kind, name);
  Json metadata = Json::object();
  metadata["description"] =
      metadata_text(texts.description, earlier, "description", name + " " + std::string(noun) + " template");
  metadata["author"] = metadata_text(texts.author, earlier, "author", "Unknown");
  metadata["category"] = metadata_text(texts.category, earlier, "category", "general");
  return {std::move(stored), std::move(metadata)};
}

void copy_template_to(std::string_view kind, const std::string& template_name, const fs::path& target) {
  const auto template_dir = existing_template_path(kind, template_name);
  if (!template_dir) throw rom::ValueError("Template '" + template_name + "' not found");
  replace_tree_staged(*template_dir, target);
}

std::vector<fs::path> list_subfolders(const fs::path& dir) {
  std::vector<fs::path> folders;
  for (const auto& entry : listing(dir))
    if (entry_is_dir(entry)) folders.push_back(entry.path());
  return folders;
}

int count_subfolders(const fs::path& dir) {
  return rom::is_dir(dir) ? static_cast<int>(list_subfolders(dir).size()) : 0;
}

std::string last_component(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  return normal.filename().string();
}

}  // namespace ravok::core::templates
