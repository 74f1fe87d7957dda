#pragma once
// Who can open one report published to the Power BI service. The tenant
// administrator endpoints come first; a caller who is not an administrator
// (401 or 403 on the report users) gets the "limited" picture built from the
// workspace roles and the grants on the report's semantic model.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/access/models.hpp"

namespace ravok_object_model::integrations::usage {
class PowerBIUsageClient;
}

namespace ravok_object_model::integrations::access {

/// The one operation of the service that the resolver needs.
class AccessClient {
public:
  virtual ~AccessClient() = default;
  /// GET of a path relative to the REST base (a query may follow). The JSON
  /// of a 200 answer; nullopt for other statuses and for bodies that are not
  /// JSON; UsageAuthError for 401 and 403; UsageError when the service cannot
  /// be reached.
  virtual std::optional<Json> api_get(std::string_view endpoint) const = 0;
};

/// The usage client seen as an AccessClient; it must outlive the adapter.
class UsageAccessClient final : public AccessClient {
public:
  explicit UsageAccessClient(const usage::PowerBIUsageClient& client) : client_(client) {}
  std::optional<Json> api_get(std::string_view endpoint) const override;

private:
  const usage::PowerBIUsageClient& client_;
};

struct ResolveAccessOptions {
  std::optional<std::string> workspace_name{};
  std::optional<std::string> report_name{};
  /// The report's dataset; looked up from the report when absent. An empty
  /// id skips the model grants.
  std::optional<std::string> dataset_id{};
};

/// The administrator picture when the caller may read it, else the limited
/// one. Catches nothing: AccessError for a report the administrator lookup
/// does not return, UsageError and UsageAuthError from the service calls.
AccessReport resolve_report_access(const AccessClient& client, const std::string& workspace_id,
                                   const std::string& report_id, const ResolveAccessOptions& options = {});
AccessReport resolve_report_access(const usage::PowerBIUsageClient& client, const std::string& workspace_id,
                                   const std::string& report_id, const ResolveAccessOptions& options = {});

// The steps of the resolution, for tests and for the two paths to share.

/// Mode "admin", or nullopt when the report users call is refused (401/403).
std::optional<AccessReport> _resolve_admin(const AccessClient& client, const std::string& ws_id,
                                           const std::string& report_id, const std::optional<std::string>& ws_name,
                                           const std::optional<std::string>& report_name);
/// Mode "limited": workspace roles merged with the model grants.
AccessReport _resolve_nonadmin(const AccessClient& client, const std::string& ws_id, const std::string& report_id,
                               const std::optional<std::string>& ws_name,
                               const std::optional<std::string>& report_name,
                               std::optional<std::string> dataset_id);

/// Case-folded identifier, e-mail or graph id of a workspace user -> its role
/// as the service wrote it.
using RoleMap = std::map<std::string, std::string>;

AccessGrant _grant_from_report_user(const Json& user, const RoleMap& roles);
RoleMap _role_map(const std::optional<Json>& group_users);
std::optional<std::string> _lookup_role(const RoleMap& roles, const Json& user);

/// The matching entry of a widely-shared list (or nullopt) and whether the
/// list was read to a conclusion.
using ScanResult = std::pair<std::optional<Json>, bool>;

ScanResult _scan_widely_shared(const AccessClient& client, std::string_view endpoint, std::string_view report_id,
                               int max_pages = 100);
Flag _flag_from_entry(const std::optional<Json>& entry, bool ok, std::string_view kind);
void _ensure_org_row(AccessReport& report, const std::optional<Json>& org_entry);
std::optional<std::string> _sharer_label(const Json& sharer);
std::optional<std::string> _maybe_upn(const Json& value);
/// api_get, with UsageError (and UsageAuthError) turned into nullopt.
std::optional<Json> _safe_get(const AccessClient& client, std::string_view endpoint);
/// Tier descending, then case-folded name; stable.
void _sort_grants(AccessReport& report);

AccessGrant _grant_from_group_user(const Json& user);
std::optional<std::string> _dataset_id_for_report(const AccessClient& client, const std::string& ws_id,
                                                  const std::string& report_id);
/// Principal key -> index of the grant in the report's `grants`.
using SeenMap = std::map<std::string, std::size_t>;
void _merge_dataset_user(AccessReport& report, SeenMap& seen, const Json& user);
std::string _principal_key(const Principal& principal);

}  // namespace ravok_object_model::integrations::access
