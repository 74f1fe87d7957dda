// Visual calculations copied between visuals into the same place of the
// target's query.

#include <algorithm>
#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/copier/artifacts.hpp"
#include "ravok_object_model/io/copier/checks.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

const char* const kCalculation = "NativeVisualCalculation";

/// The member `key` of `parent` as an object: none when missing or null, a
/// ValueError naming `path` when of another type.
Json* object_member(Json& parent, std::string_view key, const std::string& path) {
  Json* value = core::find(parent, key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_object()) throw core::ValueError(path + " must be an object");
  return value;
}

/// As above for a list.
Json* list_member(Json& parent, std::string_view key, const std::string& path) {
  Json* value = core::find(parent, key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_array()) throw core::ValueError(path + " must be a list");
  return value;
}

const Json* calculation_of(const Json& projection) {
  const Json* field = core::find(projection, "field");
  if (field == nullptr || !field->is_object()) return nullptr;
  return core::find(*field, kCalculation);
}

/// The calculation's `Name`; "" when missing unless `required`, in which
/// case a missing name is a KeyError.
std::string calculation_name(const Json& projection, bool required) {
  const Json* calculation = calculation_of(projection);
  const Json* name = calculation == nullptr ? nullptr : core::find(*calculation, "Name");
  if (name == nullptr) {
    if (required) throw core::KeyError(core::py_repr("Name"));
    return "";
  }
  return name->is_string() ? name->get<std::string>() : core::py_str(*name);
}

Json* query_of(Json& visual_data) {
  Json* visual = object_member(visual_data, "visual", "visual");
  return visual == nullptr ? nullptr : object_member(*visual, "query", "visual.query");
}

std::set<std::string> calculation_names(const std::vector<VisualCalculationBinding>& bindings) {
  std::set<std::string> names;
  for (const VisualCalculationBinding& binding : bindings) names.insert(calculation_name(*binding.projection, true));
  return names;
}

}  // namespace

std::vector<VisualCalculationBinding> _extract_visual_calculation_bindings(Json& visual_data) {
  std::vector<VisualCalculationBinding> bindings;
  Json* query = query_of(visual_data);
  if (query == nullptr) return bindings;
  if (Json* select = list_member(*query, "Select", "visual.query.Select")) {
    for (Json& projection : *select)
      if (calculation_of(projection) != nullptr) bindings.push_back({&projection, "Select", std::nullopt});
  }
  Json* state = object_member(*query, "queryState", "visual.query.queryState");
  if (state == nullptr) return bindings;
  for (auto& [role, role_object] : state->items()) {
    if (!role_object.is_object()) continue;
    Json* projections = list_member(role_object, "projections", "visual.query.queryState." + role + ".projections");
    if (projections == nullptr) continue;
    for (Json& projection : *projections) {
      if (calculation_of(projection) == nullptr) continue;
      const std::string name = calculation_name(projection, false);
      const bool seen = std::any_of(bindings.begin(), bindings.end(), [&](const VisualCalculationBinding& earlier) {
        return calculation_name(*earlier.projection, false) == name;
      });
      if (!seen) bindings.push_back({&projection, "queryState", role});
    }
  }
  return bindings;
}

void _append_visual_calculation_binding(Json& target_query, std::string_view location,
                                        const std::optional<std::string>& role, const Json& projection) {
  if (location == "queryState" && role && !role->empty()) {
    const std::string state_path = "visual.query.queryState";
    Json* state = object_member(target_query, "queryState", state_path);
    if (state == nullptr) state = &(target_query["queryState"] = Json::object());
    Json* role_object = object_member(*state, *role, state_path + "." + *role);
    if (role_object == nullptr) role_object = &((*state)[*role] = Json::object());
    Json* projections = list_member(*role_object, "projections", state_path + "." + *role + ".projections");
    if (projections == nullptr) projections = &((*role_object)["projections"] = Json::array());
    projections->push_back(projection);
    return;
  }
  Json* select = list_member(target_query, "Select", "visual.query.Select");
  if (select == nullptr) select = &(target_query["Select"] = Json::array());
  select->push_back(projection);
}

std::vector<CopyResult> ReportCopier::copy_visual_calculations(
    const fs::path& source_visual_dir, const fs::path& target_visual_dir,
    const std::optional<std::vector<std::string>>& calc_names) {
  const fs::path source_file = source_visual_dir / "visual.json";
  const fs::path target_file = target_visual_dir / "visual.json";
  if (!fs::exists(source_file))
    throw core::FileNotFoundError("Source visual.json not found: " + source_visual_dir.string());
  if (!fs::exists(target_file))
    throw core::FileNotFoundError("Target visual.json not found: " + target_visual_dir.string());
  Json source = _require_json_object(source_file, "source visual.json");
  Json target = _require_json_object(target_file, "target visual.json");

  std::vector<VisualCalculationBinding> bindings = _extract_visual_calculation_bindings(source);
  if (bindings.empty()) return {};
  if (calc_names && !calc_names->empty()) {
    std::erase_if(bindings, [&](const VisualCalculationBinding& binding) {
      const std::string name = calculation_name(*binding.projection, false);
      return std::find(calc_names->begin(), calc_names->end(), name) == calc_names->end();
    });
  }

  std::set<std::string> existing = calculation_names(_extract_visual_calculation_bindings(target));
  // Shapes were checked by the collection above; from here on the target
  // only grows.
  Json& query = core::ensure_object(core::ensure_object(target, "visual"), "query");
  std::vector<CopyResult> results;
  for (const VisualCalculationBinding& binding : bindings) {
    const Json projection = *binding.projection;
    const std::string name = calculation_name(projection, true);
    if (existing.contains(name)) {
      results.push_back(CopyResult{.success = false,
                                   .new_id = "",
                                   .artifact_type = "visual_calculation",
                                   .source_name = name + " (skipped: already exists)"});
      continue;
    }
    _append_visual_calculation_binding(query, binding.location, binding.role, projection);
    existing.insert(name);
    results.push_back(
        CopyResult{.success = true, .new_id = name, .artifact_type = "visual_calculation", .source_name = name});
  }
  core::atomic_write_json(target_file, target);
  return results;
}

}  // namespace ravok_object_model::io::copier
