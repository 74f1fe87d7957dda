#include "ravok_object_model/_visual/conditional_formatting.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/capability.hpp"
#include "ravok_object_model/conditional_formatting/selectors.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::conditional_formatting {

namespace cf = ::ravok_object_model::conditional_formatting;

namespace {

std::vector<std::string> metadata_roles(const Visual& visual, std::string_view container) {
  std::vector<std::string> roles = cf::_utils::COLUMN_SCOPE_ROLES;
  if (!cf::_utils::is_column_scoped(visual, container)) {
    roles.insert(roles.end(), {"Y", "Y2", "X", "Value", "Data"});
  }
  return roles;
}

// The distinct query refs bound in the roles, in query-state order.
std::vector<std::string> bound_candidates(const Visual& visual, const std::vector<std::string>& roles) {
  std::vector<std::string> wanted;
  for (const auto& role : roles) wanted.push_back(core::to_lower(role));
  std::vector<std::string> candidates;
  const Json& query_state = binding_store::_query_state(visual);
  if (!query_state.is_object()) return candidates;
  for (const auto& [role, entry] : query_state.items()) {
    if (std::find(wanted.begin(), wanted.end(), core::to_lower(role)) == wanted.end()) continue;
    const Json* projections = core::find(entry, "projections");
    if (projections == nullptr || !projections->is_array()) continue;
    for (const Json& projection : *projections) {
      const Json* ref = core::find(projection, "queryRef");
      if (ref == nullptr || !ref->is_string()) continue;
      const std::string text = ref->get<std::string>();
      if (std::find(candidates.begin(), candidates.end(), text) == candidates.end()) candidates.push_back(text);
    }
  }
  return candidates;
}

}  // namespace

std::optional<std::string> resolve_cf_metadata(const Visual& visual, std::string_view container,
                                               const std::optional<std::string>& target_field,
                                               const std::optional<std::string>& prop) {
  const std::string visual_type = visual.visual_type();
  std::optional<std::string_view> prop_view;
  if (prop) prop_view = *prop;
  const auto& rule = cf::selectors::rule_for(visual_type, container, prop_view);
  if (!rule.prefers_metadata && rule.kind != "metadata") return std::nullopt;
  const std::vector<std::string> roles = metadata_roles(visual, container);
  if (target_field) {
    try {
      return visual.resolve_query_ref(*target_field, roles);
    } catch (const core::ValueError&) {
      const auto candidates = bound_candidates(visual, roles);
      std::string message = "'" + *target_field + "' is not bound to this visual; ";
      message += candidates.empty() ? "the visual has no value bindings" : "bound fields are " + core::join(candidates, ", ");
      core::ValueError error(message);
      error.set_cause(std::current_exception());
      throw error;
    }
  }
  if (!rule.prefers_metadata) return std::nullopt;
  const auto candidates = bound_candidates(visual, roles);
  if (candidates.size() == 1) return candidates.front();
  std::string message = "'" + visual_type + "." + std::string(container) +
                        "' conditional formatting must name the field it applies to; pass target_field=";
  message += candidates.empty() ? "'Table.Field' (the visual has no value bindings to infer from)"
                                : "one of " + core::join(candidates, ", ");
  throw core::ValueError(message);
}

void warn_if_not_cf_capable(const Visual& visual, std::string_view container, std::string_view prop) {
  const std::string visual_type = visual.visual_type();
  bool capable = false;
  std::vector<std::string> capable_props;
  try {
    capable = cf::capability::supports(visual_type, container, prop);
    if (!capable) capable_props = cf::capability::properties(visual_type, container);
  } catch (const std::exception&) {
    // An unreadable catalog leaves the target unverified; the warning still goes out.
  }
  if (capable) return;
  std::string message = "'" + visual_type + "." + std::string(container) + "." + std::string(prop) +
                        "' is not verified to accept a conditional formatting value.";
  if (!capable_props.empty()) {
    if (capable_props.size() > 8) capable_props.resize(8);
    message += " Capable in '" + std::string(container) + "': " + core::join(capable_props, ", ");
  }
  core::warn(std::move(message));
}

}  // namespace ravok_object_model::_visual::conditional_formatting
