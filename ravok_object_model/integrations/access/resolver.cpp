#include "ravok_object_model/integrations/access/resolver.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/integrations/access/errors.hpp"
#include "ravok_object_model/integrations/usage/client.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"

namespace ravok_object_model::integrations::access {

namespace {

const Json kNull = nullptr;
const std::string kWholeOrganization = "(Whole organization)";

// The service's JSON is read leniently: a member counts only when it is set
// (present and truthy), and an answer of the wrong shape reads as absent.
const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

bool is_set(const Json& value) { return core::py_truthy(value); }

std::optional<std::string> set_text(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (!is_set(value)) return std::nullopt;
  return core::py_str(value);
}

std::optional<std::string> first_set(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto text = set_text(object, key)) return text;
  }
  return std::nullopt;
}

// A member as the service wrote it: absent only when missing or null.
std::optional<std::string> raw_text(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (value.is_null()) return std::nullopt;
  return core::py_str(value);
}

std::vector<const Json*> object_list(const Json& value) {
  std::vector<const Json*> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (element.is_object()) out.push_back(&element);
  }
  return out;
}

std::vector<const Json*> value_list(const std::optional<Json>& response) {
  if (!response || !response->is_object()) return {};
  return object_list(member(*response, "value"));
}

// Ids go into the path as one segment each; a GUID passes unchanged, while an
// id carrying "/", "?" or "#" cannot reach another endpoint.
std::string segment(std::string_view id) { return core::percent_encode(id); }

std::string key_text(const Json& value) { return core::casefold(core::py_str(value)); }

std::string principal_type(const Json& user) {
  return core::strip(set_text(user, "principalType").value_or("User"));
}

std::string kind_of(const std::string& type) {
  if (type == "App" || type == "Group") return type;
  return "User";
}

Principal whole_organization() { return Principal{kWholeOrganization, "Org", std::nullopt, std::nullopt}; }

Principal principal_of(const Json& user, std::string kind) {
  Principal principal{first_set(user, {"displayName", "emailAddress", "identifier"}).value_or("(unknown)"),
                      std::move(kind), std::nullopt, std::nullopt};
  principal.upn = set_text(user, "emailAddress");
  if (!principal.upn) principal.upn = _maybe_upn(member(user, "identifier"));
  principal.identifier = set_text(user, "graphId");
  if (!principal.identifier) principal.identifier = raw_text(user, "identifier");
  return principal;
}

const char kNoDataMessage[] = "The admin access lookup returned no data (report not found or inaccessible).";
const char kNoDataHint[] = "Check the report id/name, or omit it to resolve from the workspace.";
const char kNotDetermined[] = "Needs a Fabric admin to confirm";
const char kLimitedNote[] =
    "Limited view (non-admin): per-report direct shares, org-wide link, and publish-to-web are not exposed by "
    "supported non-admin APIs. Run as a Fabric/Power BI admin for the full picture.";

}  // namespace

std::optional<Json> UsageAccessClient::api_get(std::string_view endpoint) const { return client_.api_get(endpoint); }

AccessReport resolve_report_access(const AccessClient& client, const std::string& workspace_id,
                                   const std::string& report_id, const ResolveAccessOptions& options) {
  if (auto report = _resolve_admin(client, workspace_id, report_id, options.workspace_name, options.report_name)) {
    return std::move(*report);
  }
  return _resolve_nonadmin(client, workspace_id, report_id, options.workspace_name, options.report_name,
                           options.dataset_id);
}

AccessReport resolve_report_access(const usage::PowerBIUsageClient& client, const std::string& workspace_id,
                                   const std::string& report_id, const ResolveAccessOptions& options) {
  return resolve_report_access(UsageAccessClient(client), workspace_id, report_id, options);
}

// ---- administrator path -------------------------------------------------------------------------

std::optional<AccessReport> _resolve_admin(const AccessClient& client, const std::string& ws_id,
                                           const std::string& report_id, const std::optional<std::string>& ws_name,
                                           const std::optional<std::string>& report_name) {
  std::optional<Json> users;
  try {
    users = client.api_get("admin/reports/" + segment(report_id) + "/users");
  } catch (const usage::UsageAuthError&) {
    // Not an administrator: the only way into the limited view. An unreachable
    // service is no refusal and reaches the caller.
    return std::nullopt;
  }
  // The administrator call worked, so a missing report is an error, never a
  // workspace view passed off as the report's access.
  if (!users || !users->is_object()) throw AccessError(kNoDataMessage, kNoDataHint);

  const RoleMap roles = _role_map(_safe_get(client, "admin/groups/" + segment(ws_id) + "/users"));
  AccessReport report{report_id, ws_id, report_name, ws_name, "admin"};
  for (const Json* user : value_list(users)) report.grants.push_back(_grant_from_report_user(*user, roles));

  auto [org_entry, org_ok] =
      _scan_widely_shared(client, "admin/widelySharedArtifacts/linksSharedToWholeOrganization", report_id);
  auto [web_entry, web_ok] = _scan_widely_shared(client, "admin/widelySharedArtifacts/publishedToWeb", report_id);
  report.org_wide = _flag_from_entry(org_entry, org_ok, "org-wide link");
  report.publish_to_web = _flag_from_entry(web_entry, web_ok, "publish-to-web");
  _ensure_org_row(report, org_entry);
  _sort_grants(report);
  return report;
}

AccessGrant _grant_from_report_user(const Json& user, const RoleMap& roles) {
  std::optional<std::string> right = raw_text(user, "reportUserAccessRight");
  AccessTier tier = normalize_report_right(right);
  const std::string type = principal_type(user);
  if (type == "None") return AccessGrant{whole_organization(), tier, "Whole organization", right};
  if (type == "App") return AccessGrant{principal_of(user, "App"), tier, "Service principal", right};
  if (type == "Group") return AccessGrant{principal_of(user, "Group"), tier, "Group (members inherit)", right};
  std::optional<std::string> role = _lookup_role(roles, user);
  return AccessGrant{principal_of(user, "User"), tier, role ? "Workspace " + *role : "Direct share", right};
}

RoleMap _role_map(const std::optional<Json>& group_users) {
  RoleMap roles;
  for (const Json* user : value_list(group_users)) {
    std::optional<std::string> role = set_text(*user, "groupUserAccessRight");
    if (!role) continue;
    for (std::string_view key : {"identifier", "emailAddress", "graphId"}) {
      const Json& value = member(*user, key);
      if (is_set(value)) roles[key_text(value)] = *role;
    }
  }
  return roles;
}

std::optional<std::string> _lookup_role(const RoleMap& roles, const Json& user) {
  for (std::string_view key : {"identifier", "emailAddress", "graphId"}) {
    const Json& value = member(user, key);
    if (!is_set(value)) continue;
    auto it = roles.find(key_text(value));
    if (it != roles.end()) return it->second;
  }
  return std::nullopt;
}

ScanResult _scan_widely_shared(const AccessClient& client, std::string_view endpoint, std::string_view report_id,
                               int max_pages) {
  const std::string target = core::casefold(report_id);
  std::optional<std::string> token;
  for (int page = 0; page < max_pages; ++page) {
    // The token is the service's own and already in its query form.
    std::string path(endpoint);
    if (token) path += "?continuationToken=" + *token;
    std::optional<Json> body;
    try {
      body = client.api_get(path);
    } catch (const usage::UsageError&) {
      return {std::nullopt, false};
    }
    if (!body || !body->is_object()) return {std::nullopt, true};
    const Json& upper = member(*body, "ArtifactAccessEntities");
    for (const Json* entry : object_list(is_set(upper) ? upper : member(*body, "artifactAccessEntities"))) {
      const Json& artifact = member(*entry, "artifactId");
      if (!artifact.is_null() && key_text(artifact) == target) return {*entry, true};
    }
    token = set_text(*body, "continuationToken");
    if (!token) return {std::nullopt, true};
  }
  // A list read only in part counts as not read.
  return {std::nullopt, false};
}

Flag _flag_from_entry(const std::optional<Json>& entry, bool ok, std::string_view kind) {
  if (!ok) return Flag{false, false, "Could not read " + std::string(kind) + " list"};
  if (!entry) return Flag{false, true, std::nullopt};
  std::vector<std::string> parts;
  if (auto right = set_text(*entry, "accessRight")) parts.push_back(*right);
  if (auto sharer = _sharer_label(member(*entry, "sharer"))) parts.push_back(*sharer);
  return Flag{true, true, parts.empty() ? std::nullopt : std::optional<std::string>(core::join(parts, ", "))};
}

void _ensure_org_row(AccessReport& report, const std::optional<Json>& org_entry) {
  if (!org_entry) return;
  for (const AccessGrant& grant : report.grants) {
    if (grant.principal.kind == "Org") return;
  }
  std::optional<std::string> right = raw_text(*org_entry, "accessRight");
  report.grants.push_back(AccessGrant{whole_organization(), normalize_report_right(right), "Org-wide link", right});
}

std::optional<std::string> _sharer_label(const Json& sharer) {
  if (!sharer.is_object()) return std::nullopt;
  std::optional<std::string> name = first_set(sharer, {"displayName", "emailAddress", "identifier"});
  if (!name) return std::nullopt;
  return "shared by " + *name;
}

std::optional<std::string> _maybe_upn(const Json& value) {
  if (value.is_string() && value.get_ref<const std::string&>().find('@') != std::string::npos) {
    return value.get<std::string>();
  }
  return std::nullopt;
}

std::optional<Json> _safe_get(const AccessClient& client, std::string_view endpoint) {
  try {
    return client.api_get(endpoint);
  } catch (const usage::UsageError&) {
    return std::nullopt;
  }
}

void _sort_grants(AccessReport& report) {
  std::vector<std::pair<std::string, AccessGrant>> keyed;
  keyed.reserve(report.grants.size());
  for (AccessGrant& grant : report.grants) {
    std::string key = core::casefold(grant.principal.name);
    keyed.emplace_back(std::move(key), std::move(grant));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.tier != b.second.tier) return a.second.tier > b.second.tier;
    return a.first < b.first;
  });
  report.grants.clear();
  for (auto& [key, grant] : keyed) report.grants.push_back(std::move(grant));
}

// ---- non-admin path -----------------------------------------------------------------------------

AccessReport _resolve_nonadmin(const AccessClient& client, const std::string& ws_id, const std::string& report_id,
                               const std::optional<std::string>& ws_name,
                               const std::optional<std::string>& report_name,
                               std::optional<std::string> dataset_id) {
  AccessReport report{report_id, ws_id, report_name, ws_name, "limited"};
  // Not through _safe_get: a refusal here leaves nothing worth showing.
  std::optional<Json> users = client.api_get("groups/" + segment(ws_id) + "/users");
  SeenMap seen;
  for (const Json* user : value_list(users)) {
    report.grants.push_back(_grant_from_group_user(*user));
    seen[_principal_key(report.grants.back().principal)] = report.grants.size() - 1;
  }
  if (!dataset_id) dataset_id = _dataset_id_for_report(client, ws_id, report_id);
  if (dataset_id && !dataset_id->empty()) {
    std::optional<Json> dataset_users =
        _safe_get(client, "groups/" + segment(ws_id) + "/datasets/" + segment(*dataset_id) + "/users");
    for (const Json* user : value_list(dataset_users)) _merge_dataset_user(report, seen, *user);
  }
  // These endpoints cannot see direct shares, links or publish-to-web: never
  // claim that they are off.
  report.org_wide = Flag{false, false, kNotDetermined};
  report.publish_to_web = Flag{false, false, kNotDetermined};
  report.notes.emplace_back(kLimitedNote);
  _sort_grants(report);
  return report;
}

AccessGrant _grant_from_group_user(const Json& user) {
  std::optional<std::string> role = raw_text(user, "groupUserAccessRight");
  AccessTier tier = normalize_group_role(role);
  const std::string type = principal_type(user);
  if (type == "None") return AccessGrant{whole_organization(), tier, "Whole organization", role};
  return AccessGrant{principal_of(user, kind_of(type)), tier, "Workspace " + role.value_or("None"), role};
}

std::optional<std::string> _dataset_id_for_report(const AccessClient& client, const std::string& ws_id,
                                                  const std::string& report_id) {
  std::optional<Json> report = _safe_get(client, "groups/" + segment(ws_id) + "/reports/" + segment(report_id));
  if (!report || !report->is_object()) return std::nullopt;
  return raw_text(*report, "datasetId");
}

void _merge_dataset_user(AccessReport& report, SeenMap& seen, const Json& user) {
  std::optional<std::string> right = raw_text(user, "datasetUserAccessRight");
  AccessTier tier = normalize_dataset_right(right);
  const std::string type = principal_type(user);
  const bool org = type == "None";
  Principal principal = org ? whole_organization() : principal_of(user, kind_of(type));
  std::string source = org ? "Whole organization (model)" : "Model share";

  const std::string key = _principal_key(principal);
  if (auto it = seen.find(key); it != seen.end()) {
    AccessGrant& grant = report.grants[it->second];
    // A model grant that does not raise the tier leaves no trace.
    if (tier > grant.tier) {
      if (grant.source.find(source) == std::string::npos) grant.source += " + " + source;
      grant.tier = tier;
      grant.raw_right = std::move(right);
    }
    return;
  }
  report.grants.push_back(AccessGrant{std::move(principal), tier, std::move(source), std::move(right)});
  seen[key] = report.grants.size() - 1;
}

std::string _principal_key(const Principal& principal) {
  for (const std::optional<std::string>* field : {&principal.identifier, &principal.upn}) {
    if (*field && !(*field)->empty()) return core::casefold(**field);
  }
  return core::casefold(principal.name);
}

}  // namespace ravok_object_model::integrations::access
