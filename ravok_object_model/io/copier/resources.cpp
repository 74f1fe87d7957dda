#include "ravok_object_model/io/copier/resources.hpp"

#include <optional>
#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/copier/staging.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

constexpr int MAX_MARKER_DRAWS = 100;

void collect_refs(Json& value, std::vector<Json*>& refs) {
  if (value.is_object()) {
    if (Json* item = core::find(value, "ResourcePackageItem")) {
      if (!item->is_object()) throw core::ValueError("ResourcePackageItem must be an object");
      refs.push_back(item);
    }
    for (auto& [key, member] : value.items()) collect_refs(member, refs);
  } else if (value.is_array()) {
    for (Json& element : value) collect_refs(element, refs);
  }
}

const std::string* non_empty_text(const Json& object, std::string_view key) {
  const Json* value = core::find(object, key);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return nullptr;
  return &value->get_ref<const std::string&>();
}

bool named(const Json& element, const std::string& name) {
  if (!element.is_object()) return false;
  const Json* value = core::find(element, "name");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == name;
}

/// The one object of `list` named `name`; null when there is none or more.
const Json* single_named(const Json& list, const std::string& name) {
  const Json* found = nullptr;
  for (const Json& element : list) {
    if (!named(element, name)) continue;
    if (found != nullptr) return nullptr;
    found = &element;
  }
  return found;
}

/// The file of an item: report, StaticResources, package, item path, joined
/// as written (an absolute item path replaces what precedes it) and held
/// inside the report.
fs::path resource_file(const fs::path& report_dir, const std::string& package, const std::string& item_path,
                       std::string_view field_name) {
  fs::path file = report_dir / "StaticResources" / package / item_path;
  core::ensure_resolved_within(file, report_dir, field_name);
  return file;
}

bool same_bytes(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  if (fs::file_size(file, ec) != bytes.size() || ec) return false;
  return core::read_file_bytes(file) == bytes;
}

}  // namespace

std::vector<Json*> _resource_package_refs(Json& value) {
  std::vector<Json*> refs;
  collect_refs(value, refs);
  return refs;
}

std::string _suffixed_resource_value(std::string_view value, std::string_view marker) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find('/', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view segment = value.substr(start, end - start);
    if (!segment.empty() && segment != ".") segments.emplace_back(segment);
    start = end + 1;
  }
  const std::string last = segments.empty() ? std::string() : segments.back();
  const std::size_t dot = last.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 && dot + 1 < last.size();
  const std::string stem = has_extension ? last.substr(0, dot) : last;
  const std::string extension = has_extension ? last.substr(dot) : std::string();
  std::string result;
  for (std::size_t index = 0; index + 1 < segments.size(); ++index) result += segments[index] + "/";
  return result + stem + "_" + std::string(marker) + extension;
}

ResourcePlanning ReportCopier::_plan_page_resources(const fs::path& source_report_dir, const fs::path& target_report_dir,
                                                    const Json& source_report_data, Json& target_report_data,
                                                    const std::vector<Json*>& refs) {
  ResourcePlanning planning;
  if (refs.empty()) return planning;
  const Json* source_packages = core::find(source_report_data, "resourcePackages");
  if (source_packages == nullptr) source_packages = &core::empty_json_array();
  if (!source_packages->is_array()) throw core::ValueError("source report resourcePackages must be a list");
  Json* existing_target = core::find(target_report_data, "resourcePackages");
  if (existing_target != nullptr && !existing_target->is_array()) {
    throw core::ValueError("target report resourcePackages must be a list");
  }
  if (existing_target == nullptr) target_report_data["resourcePackages"] = Json::array();
  Json& target_packages = *core::find(target_report_data, "resourcePackages");

  for (const Json* ref : refs) {
    const std::string* package_name = non_empty_text(*ref, "PackageName");
    if (package_name == nullptr) throw core::ValueError("ResourcePackageItem.PackageName must be a non-empty string");
    const std::string* item_name = non_empty_text(*ref, "ItemName");
    if (item_name == nullptr) throw core::ValueError("ResourcePackageItem.ItemName must be a non-empty string");
    core::validate_filesystem_component(*package_name, "resource package name");
    core::validate_filesystem_component(*item_name, "resource item name");
    const std::pair<std::string, std::string> key{*package_name, *item_name};
    if (planning.name_map.count(key)) continue;
    const std::string item_label = *package_name + "/" + *item_name;

    // Source package and item.
    const Json* source_package = single_named(*source_packages, *package_name);
    if (source_package == nullptr) {
      throw core::ValueError("Resource package " + core::py_repr(*package_name) +
                             " is missing or ambiguous in source report");
    }
    const Json* source_items = core::find(*source_package, "items");
    if (source_items == nullptr || !source_items->is_array()) {
      throw core::ValueError("Resource package " + core::py_repr(*package_name) + " items must be a list");
    }
    const Json* source_item = single_named(*source_items, *item_name);
    if (source_item == nullptr) throw core::ValueError("Resource item " + item_label + " is missing or ambiguous");
    const std::string* source_path_text = non_empty_text(*source_item, "path");
    if (source_path_text == nullptr) throw core::ValueError("Resource item " + item_label + " has no valid path");
    const fs::path source_file =
        resource_file(source_report_dir, *package_name, *source_path_text, "source resource path");
    if (!core::is_file(source_file)) {
      throw core::FileNotFoundError("Source resource file not found: " + source_file.string());
    }

    // Target package: the one of that name, or a copy of the source package
    // without items.
    std::optional<std::size_t> target_index;
    for (std::size_t index = 0; index < target_packages.size(); ++index) {
      if (!named(target_packages[index], *package_name)) continue;
      if (target_index) {
        throw core::ValueError("Target resource package " + core::py_repr(*package_name) + " is ambiguous");
      }
      target_index = index;
    }
    if (!target_index) {
      Json copy = *source_package;
      copy["items"] = Json::array();
      target_packages.push_back(std::move(copy));
      target_index = target_packages.size() - 1;
    }
    Json* target_items = core::find(target_packages[*target_index], "items");
    if (target_items == nullptr || !target_items->is_array()) {
      throw core::ValueError("Target resource package " + core::py_repr(*package_name) + " items must be a list");
    }

    // Reuse a registered item equal to the source item whose file holds the
    // same bytes.
    std::optional<std::string> source_bytes;
    bool reused = false;
    for (const Json& element : *target_items) {
      if (!element.is_object() || !core::json_equal(element, *source_item)) continue;
      const std::string* path = non_empty_text(element, "path");
      if (path == nullptr) continue;
      const fs::path file = resource_file(target_report_dir, *package_name, *path, "target resource path");
      if (!core::is_file(file)) continue;
      if (!source_bytes) source_bytes = core::read_file_bytes(source_file);
      if (same_bytes(file, *source_bytes)) {
        reused = true;
        break;
      }
    }
    if (reused) {
      planning.name_map[key] = *item_name;
      continue;
    }

    std::set<std::string> target_names, target_paths;
    for (const Json& element : *target_items) {
      if (!element.is_object()) continue;
      if (const Json* name = core::find(element, "name"); name != nullptr && name->is_string()) {
        target_names.insert(name->get<std::string>());
      }
      if (const Json* path = core::find(element, "path"); path != nullptr && path->is_string()) {
        target_paths.insert(path->get<std::string>());
      }
    }
    std::string target_name = *item_name, target_path = *source_path_text;
    fs::path target_file = resource_file(target_report_dir, *package_name, target_path, "target resource path");
    auto clashes = [&] {
      return target_names.count(target_name) || target_paths.count(target_path) || detail::exists_at(target_file);
    };
    if (clashes()) {
      bool found = false;
      for (int attempt = 0; attempt < MAX_MARKER_DRAWS && !found; ++attempt) {
        const std::string marker = "copy_" + detail::draw(CopyDraw::marker);
        target_name = _suffixed_resource_value(*item_name, marker);
        target_path = _suffixed_resource_value(*source_path_text, marker);
        target_file = resource_file(target_report_dir, *package_name, target_path, "target resource path");
        found = !clashes();
      }
      if (!found) throw core::FileExistsError("Unable to find a unique target for resource " + item_label);
    }

    Json registered = *source_item;
    registered["name"] = target_name;
    registered["path"] = target_path;
    target_items->push_back(std::move(registered));
    planning.plans.push_back(PageResourcePlan{source_file, target_file});
    planning.name_map[key] = target_name;
  }
  return planning;
}

}  // namespace ravok_object_model::io::copier
