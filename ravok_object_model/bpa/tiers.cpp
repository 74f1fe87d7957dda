#include "ravok_object_model/bpa/tiers.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"

namespace ravok_object_model::bpa {

namespace fs = std::filesystem;

namespace {

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The existing report rules file as an object, or an empty object when there
// is none. A file the rule reader would refuse is refused here too, so a
// writer never replaces what it could not read.
Json existing_report_document(const fs::path& path) {
  if (!exists_at(path)) return Json::object();
  Json document = core::read_json_file(path);
  _rule_entries(document);
  if (document.is_array()) return Json::object({{"rules", std::move(document)}});
  return document;
}

// Sets `key` in place when present, else where `at_front` says.
void set_member(Json& document, const std::string& key, Json value, bool at_front) {
  if (auto it = document.find(key); it != document.end()) {
    *it = std::move(value);
    return;
  }
  if (!at_front) {
    document[key] = std::move(value);
    return;
  }
  Json reordered = Json::object();
  reordered[key] = std::move(value);
  for (auto& [member, member_value] : document.items()) reordered[member] = std::move(member_value);
  document = std::move(reordered);
}

// Writes the document, or deletes the file when every member is empty.
void write_or_delete(const fs::path& path, const Json& document) {
  bool empty = std::all_of(document.begin(), document.end(), _is_empty_value);
  if (!empty) {
    _write_rule_file(path, document);
    return;
  }
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) core::raise_os_error(ec.value(), path);
}

}  // namespace

fs::path user_rules_path() { return core::get_app_paths().user_rules_file; }

fs::path report_rules_path(const fs::path& report_folder) { return report_folder / "definition" / ".bpa.json"; }

BpaRules merge_rules_by_id(const std::vector<BpaRules>& tiers) {
  BpaRules merged;
  std::map<std::string, std::size_t> place;
  for (const BpaRules& tier : tiers) {
    for (const BpaRulePtr& rule : tier) {
      auto [it, added] = place.emplace(rule->id, merged.size());
      if (added) merged.push_back(rule);
      else merged[it->second] = rule;
    }
  }
  return merged;
}

BpaRules load_user_rules(core::source_location where) {
  fs::path path = user_rules_path();
  if (!exists_at(path)) return {};
  return load_rules(path, where);
}

BpaRules load_report_rules(const fs::path& report_folder, core::source_location where) {
  fs::path path = report_rules_path(report_folder);
  if (!exists_at(path)) return {};
  return load_rules(path, where);
}

BpaRules load_tiered_rules(const std::optional<fs::path>& report_folder, core::source_location where) {
  std::vector<BpaRules> tiers;
  tiers.push_back(load_builtin_rules(where));
  tiers.push_back(load_user_rules(where));
  if (report_folder) tiers.push_back(load_report_rules(*report_folder, where));
  return merge_rules_by_id(tiers);
}

void save_user_rules(const BpaRules& rules) {
  fs::path path = user_rules_path();
  core::make_directories(path.parent_path());
  save_rules(rules, path);
}

void save_report_rules(const fs::path& report_folder, const BpaRules& rules) {
  const fs::path path = report_rules_path(report_folder);
  Json document = existing_report_document(path);
  Json entries = Json::array();
  for (const BpaRulePtr& rule : rules) entries.push_back(rule->to_dict());
  // Entries this program cannot read may be another version's rules: they
  // stay, after the rules the caller gave.
  for (Json& kept : parse_rules_data(document).rejected) entries.push_back(std::move(kept));
  set_member(document, "rules", std::move(entries), true);
  write_or_delete(path, document);
}

std::vector<std::string> load_report_ignore_list(const fs::path& report_folder) {
  const fs::path path = report_rules_path(report_folder);
  if (!exists_at(path)) return {};
  Json document;
  try {
    document = core::read_json_file(path);
  } catch (const core::JSONDecodeError&) {
    return {};
  } catch (const core::OSError&) {
    return {};
  }
  if (!document.is_object()) return {};
  auto it = document.find("ignore");
  if (it == document.end() || !it->is_array()) return {};
  std::vector<std::string> ids;
  for (const Json& item : *it) ids.push_back(core::py_str(item));
  return ids;
}

void save_report_ignore_list(const fs::path& report_folder, const std::vector<std::string>& ignore_ids) {
  const fs::path path = report_rules_path(report_folder);
  Json document = existing_report_document(path);
  if (ignore_ids.empty()) {
    document.erase("ignore");
  } else {
    std::set<std::string> sorted(ignore_ids.begin(), ignore_ids.end());
    set_member(document, "ignore", Json(std::vector<std::string>(sorted.begin(), sorted.end())), false);
  }
  write_or_delete(path, document);
}

}  // namespace ravok_object_model::bpa
