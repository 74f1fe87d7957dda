#pragma once
// The authenticated HTTP client of usage retrieval: one bearer token, the
// Power BI REST API and the tenant's regional cluster host. It also resolves a
// workspace or report given by name or GUID to its id and display name.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/pbi_token.hpp"

namespace ravok_object_model::integrations::usage {

/// The Power BI REST API base address.
inline constexpr std::string_view PBI_API = "https://api.powerbi.com/v1.0/myorg";

/// The workspace or report id and its display name (nullopt when unknown).
using NamedItem = std::pair<std::string, std::optional<std::string>>;

/// True when `value`, trimmed, is 8-4-4-4-12 hexadecimal digits of either
/// case joined by "-", with nothing around (braces make it no GUID).
bool is_guid(std::string_view value);

/// Matches `name_or_id` against listed items: by GUID (a GUID outside the list
/// is returned with no name), then by exact name, then by trimmed and
/// case-folded name. Raises UsageError "<kind> '<input>' not found." with
/// `not_found_hint`, or "Multiple <kind>s match '<input>'.", quoting the input
/// untrimmed.
NamedItem _resolve_named(const std::vector<Json>& items, std::string_view name_or_id, std::string_view kind,
                         std::string_view not_found_hint);

/// One answer of the service.
struct UsageResponse {
  int status = 0;
  core::http::Headers headers{};
  std::string body{};
};

struct PowerBIUsageClientOptions {
  /// A region key of REGIONS (an unlisted key gives the default region).
  std::optional<std::string> region{};
  /// A bare cluster host; wins over `region`.
  std::optional<std::string> cluster_host{};
  /// Seconds for connecting and for each wait for data, on every call.
  int timeout = 30;
  /// Without a host or region: learn the host from the service (one call).
  bool discover_cluster = true;
  /// The REST API base; PBI_API unless a test points it at a loopback server.
  std::string api_base = std::string(PBI_API);
  /// A PEM bundle of certificate authorities to trust in place of the
  /// system's (a test server's); empty keeps the system's.
  std::string ca_file{};
  /// The HTTP client; the process default when null.
  std::shared_ptr<core::http::Transport> http{};
};

/// One client per token. Its state is fixed once built, so several threads
/// may call one client at once (the HTTP session gives each call its own
/// transfer and shares the kept connections).
class PowerBIUsageClient {
public:
  using Options = PowerBIUsageClientOptions;

  /// Chooses the cluster host: `cluster_host`, else the region's host, else
  /// discovery (when on), else empty. Only discovery sends a call, and its
  /// failures come out of the constructor.
  explicit PowerBIUsageClient(const PowerBIToken& token, Options options = {});
  ~PowerBIUsageClient();
  PowerBIUsageClient(const PowerBIUsageClient&) = delete;
  PowerBIUsageClient& operator=(const PowerBIUsageClient&) = delete;

  int timeout() const noexcept { return timeout_; }
  const std::string& cluster_host() const noexcept { return cluster_host_; }

  /// One call with the bearer header; a status of any kind is returned.
  /// Transport failures raise UsageError "Could not reach Power BI (<kind>)."
  /// with the connection hint and the failure kept as the cause.
  UsageResponse _send(std::string_view method, const std::string& url, const std::optional<Json>& body = {}) const;
  std::string _discover_cluster_host() const;
  /// Raises UsageAuthError "Not authorized to <what> (HTTP <status>)." when
  /// the status is one of `codes`.
  static void _raise_for_auth(const UsageResponse& resp, std::string_view what,
                              std::initializer_list<int> codes = {401, 403});
  /// The body of a 200 answer as JSON; nullopt for other statuses, bodies that
  /// are not JSON, and JSON null.
  static std::optional<Json> _json_or_none(const UsageResponse& resp);

  /// REST GET / POST: 401 and 403 are refusals; 200 gives the JSON.
  std::optional<Json> api_get(std::string_view endpoint) const;
  std::optional<Json> api_post(std::string_view endpoint, const Json& payload) const;
  /// Cluster GET: 401 is a refusal; 200 and 202 give the JSON; 403 (another
  /// cluster) and the rest give nullopt.
  std::optional<Json> cluster_get(std::string_view path) const;
  /// Cluster POST: 401 is a refusal; 200 gives the JSON.
  std::optional<Json> cluster_post(std::string_view path, const Json& payload) const;

  /// The "value" list of the workspace listing; empty when the answer has none.
  std::vector<Json> list_workspaces() const;
  NamedItem resolve_workspace(std::string_view name_or_id) const;
  std::vector<Json> list_reports(std::string_view workspace_id) const;
  NamedItem resolve_report(std::string_view workspace_id, std::string_view name_or_id) const;

private:
  std::string cluster_url(std::string_view path) const;

  int timeout_;
  std::string api_base_;
  std::string ca_file_;
  std::unique_ptr<core::http::Session> _session;
  std::string cluster_host_;
};

}  // namespace ravok_object_model::integrations::usage
