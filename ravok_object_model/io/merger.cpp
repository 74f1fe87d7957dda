#include "ravok_object_model/io/merger.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "ravok_object_model/_report/platform.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/pbip_writer.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io {

const std::vector<std::string> THICK_PROJECT_GITIGNORE_LINES = {
    "# Power BI Project files", "*.pbi/localSettings.json", "*.pbi/cache.abf", "*.pbi/unappliedChanges.json",
    ".DS_Store"};

namespace {

constexpr std::string_view REPORT_SUFFIX = ".Report";
constexpr std::string_view MODEL_SUFFIX = ".SemanticModel";

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string folder_name(const fs::path& dir) {
  fs::path p = dir;
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

/// A member of an object, or null when the holder is no object or lacks it.
const Json& member(const Json& holder, const char* key) {
  static const Json null_value;
  if (!holder.is_object()) return null_value;
  auto it = holder.find(key);
  return it == holder.end() ? null_value : *it;
}

std::string text_of(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

bool is_named_text(const Json& value) {
  return value.is_object() && member(value, "name").is_string() && !member(value, "name").get<std::string>().empty();
}

/// A page id names a folder below definition/pages; one that is not a single
/// plain name would read or write outside the report, so it is passed over.
bool is_safe_page_id(const Json& id) {
  if (!id.is_string()) return false;
  try {
    core::validate_filesystem_component(id.get<std::string>(), "page id");
    return true;
  } catch (const core::ValueError&) {
    return false;
  }
}

/// "pageOrder" when present and not empty, else "sections", else none; only
/// ids that can name a page folder.
std::vector<std::string> page_ids_of(const Json& pages_doc) {
  const Json* list = nullptr;
  for (const char* key : {"pageOrder", "sections"}) {
    const Json& candidate = member(pages_doc, key);
    if (candidate.is_array() && !candidate.empty()) {
      list = &candidate;
      break;
    }
  }
  std::vector<std::string> ids;
  if (list == nullptr) return ids;
  for (const Json& id : *list)
    if (is_safe_page_id(id)) ids.push_back(id.get<std::string>());
  return ids;
}

/// The files below `root` at any depth, each folder's entries in name order,
/// as paths relative to `root`.
void walk_files(const fs::path& root, const fs::path& relative, std::vector<fs::path>& out) {
  std::vector<fs::directory_entry> entries;
  for (const auto& entry : fs::directory_iterator(root / relative)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const fs::path rel = relative / entry.path().filename();
    if (entry.is_directory()) {
      walk_files(root, rel, out);
    } else if (entry.is_regular_file()) {
      out.push_back(rel);
    }
  }
}

std::vector<fs::path> resource_files(const fs::path& resources_dir) {
  std::vector<fs::path> files;
  try {
    walk_files(resources_dir, fs::path(), files);
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  return files;
}

/// The text after the first `initial catalog="` that is followed by a
/// non-empty name and a closing quote, exactly in this lower-case form.
std::optional<std::string> catalog_name(const std::string& connection_string) {
  static const std::string opener = "initial catalog=\"";
  for (std::size_t at = connection_string.find(opener); at != std::string::npos;
       at = connection_string.find(opener, at + 1)) {
    const std::size_t start = at + opener.size();
    const std::size_t end = connection_string.find('"', start);
    if (end == std::string::npos) return std::nullopt;
    if (end > start) return connection_string.substr(start, end - start);
  }
  return std::nullopt;
}

std::pair<std::string, std::string> binding_of(const fs::path& report_dir) {
  const fs::path pbir = report_dir / "definition.pbir";
  if (!fs::exists(pbir)) return {"missing", "No definition.pbir"};
  const Json document = core::read_json_file(pbir);
  const Json& reference = member(document, "datasetReference");
  if (reference.is_object() && reference.contains("byPath")) {
    const Json& path = member(reference["byPath"], "path");
    return {"byPath", path.is_null() ? "unknown" : text_of(path)};
  }
  if (reference.is_object() && reference.contains("byConnection")) {
    const Json& connection = member(reference["byConnection"], "connectionString");
    const auto name = catalog_name(connection.is_string() ? connection.get<std::string>() : "");
    return {"byConnection", name.value_or("unknown")};
  }
  return {"none", "No binding"};
}

std::string custom_theme_name(const fs::path& report_dir) {
  const fs::path report_json = report_dir / "definition" / "report.json";
  if (!fs::exists(report_json)) return "";
  const Json document = core::read_json_file(report_json);
  return text_of(member(member(member(document, "themeCollection"), "customTheme"), "name"));
}

template <class Value>
std::vector<std::string> labelled(const std::vector<std::string>& names, const std::vector<Value>& values) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size(); ++i) out.push_back(names[i] + ": " + values[i]);
  return out;
}

/// Records a name first seen in `report`, or a conflict naming the first
/// report and this one.
void note_duplicate(std::map<std::string, std::string>& seen, const std::string& key, const std::string& report,
                    std::vector<Conflict>& conflicts, const std::string& type, const std::string& description) {
  auto [it, inserted] = seen.emplace(key, report);
  if (!inserted) conflicts.push_back(Conflict{type, description, {it->second, report}});
}

/// Refuses an output that is, or lies inside, one of `sources`: the copy
/// would walk into what it writes, or the staging folder would land in a
/// source.
void refuse_output_inside_sources(const fs::path& output_dir, const std::vector<fs::path>& sources) {
  const fs::path output = core::resolve_path(output_dir);
  for (const fs::path& source : sources) {
    const fs::path resolved = core::resolve_path(source);
    if (core::path_is_within(output.string(), resolved.string(), core::current_path_platform()))
      throw core::ValueError("Output directory must lie outside the source folder " + source.string() + ": " +
                             output_dir.string());
  }
}

void check_thick_inputs(const fs::path& report_dir, const fs::path& model_dir) {
  if (!fs::is_directory(report_dir) || !ends_with(folder_name(report_dir), REPORT_SUFFIX))
    throw core::ValueError("Invalid report path: " + report_dir.string());
  if (!fs::is_directory(model_dir) || !ends_with(folder_name(model_dir), MODEL_SUFFIX))
    throw core::ValueError("Invalid model path: " + model_dir.string());
  if (!fs::exists(report_dir / "definition.pbir"))
    throw core::ValueError("Report missing definition.pbir: " + report_dir.string());
}

/// The merged report's state while the further reports are added.
struct MergeState {
  Json pages_doc;
  Json extensions = Json::object();
  Json entities = Json::array();
  /// True once "entities" of `extensions` is to hold `entities`.
  bool entities_placed = false;
  std::set<std::string> page_ids;
  std::set<std::string> measure_names;
  std::vector<std::string> merged_pages;
  std::vector<std::string> merged_measures;
};

void append_page_id(Json& pages_doc, const std::string& id) {
  if (!pages_doc.contains("pageOrder") && !pages_doc.contains("sections")) pages_doc["pageOrder"] = Json::array();
  Json& list = pages_doc.contains("pageOrder") ? pages_doc["pageOrder"] : pages_doc["sections"];
  if (!list.is_array()) list = Json::array();
  list.push_back(id);
}

void merge_pages(MergeState& state, const fs::path& stage_dir, const fs::path& report_dir,
                 const std::vector<std::string>& ids, const std::string& report_name) {
  const fs::path source_pages = report_dir / "definition" / "pages";
  const fs::path target_pages = stage_dir / "definition" / "pages";
  for (const std::string& old_id : ids) {
    const fs::path source = source_pages / old_id;
    if (!fs::is_directory(source)) continue;
    const bool renamed = state.page_ids.count(old_id) > 0;
    const std::string id = renamed ? core::generate_page_id() : old_id;
    core::copy_tree(source, target_pages / id);
    if (renamed) {
      const fs::path page_json = target_pages / id / "page.json";
      Json page = core::read_json_file(page_json);
      if (!page.is_object()) throw core::ValueError("page.json must contain a JSON object: " + page_json.string());
      const Json& old_name = member(page, "displayName");
      page["name"] = id;
      page["displayName"] = report_name + "-" + (old_name.is_null() ? std::string("Page") : text_of(old_name));
      core::atomic_write_json(page_json, page);
    }
    state.page_ids.insert(id);
    append_page_id(state.pages_doc, id);
    state.merged_pages.push_back(id);
  }
}

void merge_measures(MergeState& state, const fs::path& report_dir) {
  const fs::path file = report_dir / "definition" / "reportExtensions.json";
  if (!fs::exists(file)) return;
  const Json document = core::read_json_file(file);
  const Json& entities = member(document, "entities");
  if (!entities.is_array()) return;
  state.entities_placed = true;
  for (const Json& entity : entities) {
    if (!entity.is_object()) continue;
    const Json& name = member(entity, "name");
    auto found = std::find_if(state.entities.begin(), state.entities.end(),
                              [&](const Json& e) { return e.is_object() && member(e, "name") == name; });
    if (found == state.entities.end()) {
      state.entities.push_back(entity);
      const Json& measures = member(entity, "measures");
      if (!measures.is_array()) continue;
      for (const Json& measure : measures) {
        if (!is_named_text(measure)) continue;
        const std::string measure_name = measure["name"].get<std::string>();
        state.measure_names.insert(measure_name);
        state.merged_measures.push_back(measure_name);
      }
      continue;
    }
    const Json measures = entity.contains("measures") ? entity["measures"] : Json::array();
    if (!measures.is_array()) continue;
    Json& target = (*found)["measures"];
    if (!target.is_array()) target = Json::array();
    for (const Json& measure : measures) {
      if (!is_named_text(measure)) continue;
      const std::string measure_name = measure["name"].get<std::string>();
      if (!state.measure_names.insert(measure_name).second) continue;
      target.push_back(measure);
      state.merged_measures.push_back(measure_name);
    }
  }
}

MergeState start_state(const fs::path& stage_dir) {
  MergeState state;
  const fs::path pages_file = stage_dir / "definition" / "pages" / "pages.json";
  state.pages_doc = core::read_json_file(pages_file);
  if (!state.pages_doc.is_object())
    throw core::ValueError("pages.json must contain a JSON object: " + pages_file.string());
  for (const std::string& id : page_ids_of(state.pages_doc)) state.page_ids.insert(id);

  const fs::path extensions_file = stage_dir / "definition" / "reportExtensions.json";
  if (fs::exists(extensions_file)) {
    state.extensions = core::read_json_file(extensions_file);
    if (!state.extensions.is_object())
      throw core::ValueError("reportExtensions.json must contain a JSON object: " + extensions_file.string());
  }
  if (state.extensions.contains("entities")) {
    state.entities_placed = true;
    if (state.extensions["entities"].is_array()) state.entities = state.extensions["entities"];
  }
  for (const Json& entity : state.entities) {
    const Json& measures = member(entity, "measures");
    if (!measures.is_array()) continue;
    for (const Json& measure : measures)
      if (is_named_text(measure)) state.measure_names.insert(measure["name"].get<std::string>());
  }
  return state;
}

void build_merged_report(const std::vector<fs::path>& report_dirs, const fs::path& output_dir,
                         const fs::path& stage_dir, MergeResult& result) {
  core::copy_tree(report_dirs.front(), stage_dir);
  MergeState state = start_state(stage_dir);
  for (std::size_t i = 1; i < report_dirs.size(); ++i) {
    const fs::path& report_dir = report_dirs[i];
    const fs::path pages_file = report_dir / "definition" / "pages" / "pages.json";
    if (!fs::exists(pages_file)) continue;
    merge_pages(state, stage_dir, report_dir, page_ids_of(core::read_json_file(pages_file)),
                merge_report_name(report_dir));
    merge_measures(state, report_dir);
    ReportMerger::_merge_static_resources(stage_dir, report_dir);
  }
  core::atomic_write_json(stage_dir / "definition" / "pages" / "pages.json", state.pages_doc);
  if (state.entities_placed) state.extensions["entities"] = state.entities;
  if (!state.extensions.empty() && !state.entities.empty())
    core::atomic_write_json(stage_dir / "definition" / "reportExtensions.json", state.extensions);
  // The merged report is a new item: it must not share the base's identity.
  _report::set_report_display_name(stage_dir, merge_report_name(output_dir), true);
  core::rename_no_replace(stage_dir, output_dir);
  result.merged_pages = std::move(state.merged_pages);
  result.merged_measures = std::move(state.merged_measures);
}

}  // namespace

std::string merge_report_name(const fs::path& report_dir) {
  std::string name = folder_name(report_dir);
  if (ends_with(name, REPORT_SUFFIX)) name.resize(name.size() - REPORT_SUFFIX.size());
  return name;
}

MergeResult ReportMerger::merge_to_thick(const fs::path& report_dir, const fs::path& model_dir,
                                         const fs::path& output_dir) {
  check_thick_inputs(report_dir, model_dir);
  const Json pbir = core::read_json_file(report_dir / "definition.pbir");
  const Json& reference = member(pbir, "datasetReference");
  if (reference.is_object() && reference.contains("byPath"))
    throw core::ValueError("Report already uses byPath (already thick)");
  if (!reference.is_object() || !reference.contains("byConnection"))
    throw core::ValueError("Report has no dataset reference");
  refuse_output_inside_sources(output_dir, {report_dir, model_dir});

  try {
    fs::create_directories(output_dir);
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  const std::string report_folder = folder_name(report_dir);
  const std::string model_folder = folder_name(model_dir);
  const fs::path report_target = output_dir / report_folder;
  const fs::path model_target = output_dir / model_folder;
  if (fs::exists(report_target))
    throw core::FileExistsError("Report directory already exists: " + report_target.string());
  if (fs::exists(model_target))
    throw core::FileExistsError("Model directory already exists: " + model_target.string());

  core::copy_tree(report_dir, report_target);
  core::copy_tree(model_dir, model_target);

  const fs::path copied_pbir = report_target / "definition.pbir";
  Json rebound = core::read_json_file(copied_pbir);
  rebound["datasetReference"] = Json{{"byPath", Json{{"path", "../" + model_folder}}}};
  core::atomic_write_json(copied_pbir, rebound);

  PbipWriter::write(output_dir / (merge_report_name(report_dir) + ".pbip"), report_folder, model_folder);
  core::ensure_gitignore_lines(output_dir, THICK_PROJECT_GITIGNORE_LINES);
  return MergeResult{true, output_dir};
}

MergeResult ReportMerger::merge_reports(const std::vector<fs::path>& report_dirs, const fs::path& output_dir,
                                        bool force) {
  if (report_dirs.size() < 2) throw core::ValueError("Need at least 2 reports to merge");
  MergeResult result{false, output_dir};
  result.conflicts = detect_conflicts(report_dirs);
  if (!result.conflicts.empty() && !force) return result;
  if (fs::exists(fs::symlink_status(output_dir)))
    throw core::FileExistsError("Output directory already exists: " + output_dir.string());
  refuse_output_inside_sources(output_dir, report_dirs);

  const fs::path parent = core::resolve_path(output_dir).parent_path();
  std::string hex = core::generate_uuid4();
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  const fs::path stage_dir = parent / ("." + folder_name(output_dir) + ".merge-" + hex);
  try {
    fs::create_directories(parent);
    build_merged_report(report_dirs, output_dir, stage_dir, result);
  } catch (const fs::filesystem_error& error) {
    core::remove_tree_quietly(stage_dir);
    core::raise_filesystem_error(error);
  } catch (...) {
    core::remove_tree_quietly(stage_dir);
    throw;
  }
  result.success = true;
  return result;
}

std::vector<Conflict> ReportMerger::detect_conflicts(const std::vector<fs::path>& report_dirs) {
  std::vector<Conflict> conflicts;
  if (report_dirs.empty()) return conflicts;
  std::vector<std::string> names;
  for (const fs::path& dir : report_dirs) names.push_back(merge_report_name(dir));

  std::vector<std::string> binding_types, binding_values;
  for (const fs::path& dir : report_dirs) {
    auto [type, value] = binding_of(dir);
    binding_types.push_back(type);
    binding_values.push_back(value);
  }
  const std::set<std::string> types(binding_types.begin(), binding_types.end());
  const std::set<std::string> values(binding_values.begin(), binding_values.end());
  if (types.size() > 1) {
    conflicts.push_back({"binding", "Mixed binding types (byPath/byConnection)", labelled(names, binding_types)});
  } else if (types.size() == 1 && *types.begin() != "none" && *types.begin() != "missing" && values.size() > 1) {
    conflicts.push_back({"model", "Different model references", labelled(names, binding_values)});
  }

  std::vector<std::string> themes;
  for (const fs::path& dir : report_dirs) themes.push_back(custom_theme_name(dir));
  if (std::set<std::string>(themes.begin(), themes.end()).size() > 1) {
    std::vector<std::string> shown;
    for (const std::string& theme : themes) shown.push_back(theme.empty() ? "(no theme)" : theme);
    conflicts.push_back({"theme", "Different themes", labelled(names, shown)});
  }

  std::map<std::string, std::string> page_names;
  for (std::size_t i = 0; i < report_dirs.size(); ++i) {
    const fs::path pages_dir = report_dirs[i] / "definition" / "pages";
    if (!fs::exists(pages_dir / "pages.json")) continue;
    for (const std::string& id : page_ids_of(core::read_json_file(pages_dir / "pages.json"))) {
      const fs::path page_json = pages_dir / id / "page.json";
      if (!fs::exists(page_json)) continue;
      const std::string display = text_of(member(core::read_json_file(page_json), "displayName"));
      if (display.empty()) continue;
      note_duplicate(page_names, display, names[i], conflicts, "page_name", "Duplicate page name: '" + display + "'");
    }
  }

  std::map<std::string, std::string> measure_names;
  for (std::size_t i = 0; i < report_dirs.size(); ++i) {
    const fs::path file = report_dirs[i] / "definition" / "reportExtensions.json";
    if (!fs::exists(file)) continue;
    const Json document = core::read_json_file(file);
    const Json& entities = member(document, "entities");
    if (!entities.is_array()) continue;
    for (const Json& entity : entities) {
      if (!entity.is_object()) continue;
      const Json measures = entity.contains("measures") ? entity["measures"] : Json::array();
      if (!measures.is_array()) continue;
      for (const Json& measure : measures) {
        if (!is_named_text(measure)) continue;
        const std::string name = measure["name"].get<std::string>();
        note_duplicate(measure_names, name, names[i], conflicts, "measure_name", "Duplicate measure: '" + name + "'");
      }
    }
  }

  std::map<std::string, std::pair<std::string, fs::path>> resources;
  for (std::size_t i = 0; i < report_dirs.size(); ++i) {
    const fs::path root = report_dirs[i] / "StaticResources";
    if (!fs::is_directory(root)) continue;
    for (const fs::path& rel : resource_files(root)) {
      const std::string key = rel.generic_string();
      auto [it, inserted] = resources.emplace(key, std::make_pair(names[i], root / rel));
      if (inserted) continue;
      if (core::read_file_bytes(it->second.second) != core::read_file_bytes(root / rel))
        conflicts.push_back({"resource", "Static resource conflict: '" + key + "'", {it->second.first, names[i]}});
    }
  }
  return conflicts;
}

void ReportMerger::_merge_static_resources(const fs::path& target_report_dir, const fs::path& source_report_dir) {
  const fs::path source_root = source_report_dir / "StaticResources";
  if (fs::is_directory(source_root)) {
    const fs::path target_root = target_report_dir / "StaticResources";
    for (const fs::path& rel : resource_files(source_root)) {
      const fs::path target = target_root / rel;
      if (fs::exists(fs::symlink_status(target))) continue;
      try {
        fs::create_directories(target.parent_path());
      } catch (const fs::filesystem_error& error) {
        core::raise_filesystem_error(error);
      }
      core::copy_file_preserving(source_root / rel, target);
    }
  }

  const fs::path source_json = source_report_dir / "definition" / "report.json";
  const fs::path target_json = target_report_dir / "definition" / "report.json";
  if (!fs::exists(source_json) || !fs::exists(target_json)) return;
  const Json source = core::read_json_file(source_json);
  const Json& source_packages = member(source, "resourcePackages");
  if (!source_packages.is_array()) return;
  Json target = core::read_json_file(target_json);
  if (!target.is_object()) throw core::ValueError("report.json must contain a JSON object: " + target_json.string());
  if (!target.contains("resourcePackages") || !target["resourcePackages"].is_array())
    target["resourcePackages"] = Json::array();
  Json& target_packages = target["resourcePackages"];

  bool changed = false;
  for (const Json& source_package : source_packages) {
    if (!source_package.is_object()) continue;
    Json& package =
        _get_or_create_resource_package(target_packages, member(source_package, "name"), member(source_package, "type"));
    const Json& source_items = member(source_package, "items");
    if (!source_items.is_array()) continue;
    if (!package.contains("items")) {
      package["items"] = Json::array();
    } else if (!package["items"].is_array()) {
      package["items"] = Json::array();
      changed = true;
    }
    Json& items = package["items"];
    std::vector<Json> known;
    auto triple = [](const Json& item) {
      return Json::array({member(item, "name"), member(item, "path"), member(item, "type")});
    };
    for (const Json& item : items)
      if (item.is_object()) known.push_back(triple(item));
    for (const Json& item : source_items) {
      if (!item.is_object()) continue;
      Json key = triple(item);
      if (std::find(known.begin(), known.end(), key) != known.end()) continue;
      items.push_back(item);
      known.push_back(std::move(key));
      changed = true;
    }
  }
  if (changed) core::atomic_write_json(target_json, target);
}

Json& _get_or_create_resource_package(Json& packages, const Json& name, const Json& package_type) {
  for (Json& package : packages)
    if (package.is_object() && member(package, "name") == name && member(package, "type") == package_type)
      return package;
  Json fresh = Json::object();
  fresh["name"] = name;
  fresh["type"] = package_type;
  fresh["items"] = Json::array();
  packages.push_back(std::move(fresh));
  return packages.back();
}

}  // namespace ravok_object_model::io
