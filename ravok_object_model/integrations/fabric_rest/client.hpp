#pragma once
// The REST client for the Fabric and Power BI services on behalf of one
// identity: retries with back-off, the trusted-host rule for addresses taken
// from answers, long-running operations, paging, workspaces and items, and
// catalogue search.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_rest/auth.hpp"
#include "ravok_object_model/integrations/fabric_rest/transport.hpp"

namespace ravok_object_model::integrations::fabric_rest {

/// Timing of long-running operations; `initial`, `multiplier` and `max_delay`
/// also drive the back-off of retried requests.
struct PollPolicy {
  double initial = 0.25;
  double multiplier = 1.5;
  double max_delay = 2.0;
  double timeout = 300.0;

  /// The delays the policy produces until their sum reaches `timeout`.
  /// Raises ValueError for a policy that would never get there.
  std::vector<double> delays() const;

  bool operator==(const PollPolicy&) const = default;
};

inline constexpr PollPolicy DEFAULT_POLL_POLICY{};

/// One workspace or item as the service lists it. In catalogue search results
/// `description` carries the containing workspace's display name.
struct FabricItem {
  std::string id;
  std::string display_name;
  std::optional<std::string> item_type{};
  std::optional<std::string> workspace_id{};
  std::optional<std::string> description{};

  /// "id", "displayName" (else the legacy "name"), "type", "workspaceId" and
  /// "description" of one service object.
  static FabricItem from_json(const Json& payload);

  bool operator==(const FabricItem&) const = default;
};

struct FabricClientOptions {
  /// A new live transport when null.
  std::shared_ptr<Transport> transport{};
  /// `default_token_provider()` when null.
  std::shared_ptr<TokenProvider> tokens{};
  PollPolicy poll_policy = DEFAULT_POLL_POLICY;
  /// Every wait of the client goes through it; the real sleep when empty.
  std::function<void(double)> sleep{};
  /// Wall-clock seconds for operation deadlines; the system clock when empty.
  std::function<double()> clock{};
  /// Retries after the first attempt of a retryable call; 0 or more.
  int max_retries = 3;
};

/// The options of one logical call, passed by name.
struct RequestArgs {
  std::optional<Json> json_body{};
  /// Seconds for each attempt.
  double timeout = DEFAULT_TIMEOUT;
  /// Off for calls that change service state: a 5xx may follow a change the
  /// service already committed.
  bool retry = true;
  std::optional<std::string> accept{};
};

/// The options of get_item_definition, passed by name.
struct DefinitionOptions {
  std::optional<std::string> fmt{};
  std::optional<double> timeout{};
};

/// The options of create_item, passed by name.
struct CreateItemOptions {
  std::optional<Json> definition{};
  std::optional<std::string> description{};
  std::optional<double> timeout{};
};

class FabricClient {
public:
  /// Sends nothing. Raises ValueError for a negative `max_retries` or a poll
  /// policy whose delays could never add up to its time-out.
  explicit FabricClient(FabricClientOptions options = {});

  /// An absolute "http://" or "https://" `path` (taken from an answer) must
  /// pass `_require_trusted_url` and is returned unchanged; anything else is
  /// appended to the surface's base address without its leading slashes.
  std::string _url(FabricApi api, const std::string& path) const;

  /// One logical call with retries of 429, 500, 502, 503 and 504. Returns the
  /// last answer whatever its status; raises only for the trusted-host rule,
  /// the token provider and the transport.
  HttpResponse request(FabricApi api, std::string_view method, const std::string& path, const RequestArgs& args = {});
  /// `request` with retries on, then `_decode`.
  std::optional<Json> _json(FabricApi api, std::string_view method, const std::string& path,
                            std::optional<Json> json_body = std::nullopt, double timeout = DEFAULT_TIMEOUT);

  /// Drives the operation `response` started to its end and returns its
  /// result (nullopt when it has none). A non-202 answer is decoded at once.
  std::optional<Json> resolve_lro(FabricApi api, const HttpResponse& response,
                                  std::optional<double> timeout = std::nullopt);
  /// Every entry of every page of the list at `path`; stops at an address it
  /// has already fetched.
  std::vector<Json> _paged(FabricApi api, const std::string& path);

  std::vector<FabricItem> list_workspaces();
  /// The id of the workspace of that exact display name; a GUID is returned
  /// unchanged without a call. Raises FabricNotFoundError.
  std::string resolve_workspace_id(const std::string& workspace_name);
  /// false only when `resolve_workspace_id` raises FabricNotFoundError.
  bool workspace_exists(const std::string& workspace_name);
  std::vector<FabricItem> list_items(const std::string& workspace_id,
                                     const std::optional<std::string>& item_type = std::nullopt);
  /// The id of the item of that exact display name and type; a GUID is
  /// returned unchanged without a call. Raises FabricNotFoundError.
  std::string resolve_item_id(const std::string& workspace_id, const std::string& item_name,
                              const std::string& item_type);
  /// The first item of that exact display name, or nullopt. No GUID short-cut.
  std::optional<FabricItem> find_item(const std::string& workspace_id, const std::string& item_name,
                                      const std::optional<std::string>& item_type = std::nullopt);

  /// The item's definition object ({"format", "parts"}).
  Json get_item_definition(const std::string& workspace_id, const std::string& item_id,
                           const DefinitionOptions& options = {});
  /// Replaces the definition (and, from its ".platform" part, the metadata).
  /// Sent once, never retried.
  void update_item_definition(const std::string& workspace_id, const std::string& item_id, const Json& definition,
                              std::optional<double> timeout = std::nullopt);

  /// Creates the item (sent once, never retried) and returns it, read back by
  /// name when the operation's result does not carry it.
  FabricItem create_item(const std::string& workspace_id, const std::string& display_name,
                         const std::string& item_type, const CreateItemOptions& options = {});
  /// Sent once; 200, 202 and 204 are success, anything else raises
  /// FabricStatusError without a hint.
  void delete_item(const std::string& workspace_id, const std::string& item_id);

  /// Catalogue hits for `search_text` across every visible workspace, every
  /// page followed; stops when the service repeats a continuation token.
  std::vector<FabricItem> search_catalog(const std::string& search_text,
                                         const std::optional<std::string>& item_type = std::string("Report"));

  /// Runs one DAX query against a published semantic model and returns the
  /// answer in the JSON endpoint's envelope ({"results": [{"tables": [{"rows":
  /// [...]}, ...]}]}), whichever endpoint served it; nullopt for an empty JSON
  /// answer. The Arrow endpoint is tried first unless the workspace is known
  /// to lack it. Raises FabricDaxError, FabricStatusError or FabricRestError.
  std::optional<Json> execute_dax(const std::string& workspace_id, const std::string& dataset_id,
                                  const std::string& query);
  /// One query on the JSON endpoint.
  std::optional<Json> _execute_dax_json(const std::string& workspace_id, const std::string& dataset_id,
                                        const std::string& query);

  /// Workspaces whose Arrow DAX endpoint was found unavailable.
  const std::set<std::string>& _arrow_unsupported() const noexcept { return arrow_unsupported_; }
  std::set<std::string>& _arrow_unsupported() noexcept { return arrow_unsupported_; }

  const PollPolicy& poll_policy() const noexcept { return poll_; }
  int max_retries() const noexcept { return max_retries_; }

private:
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<TokenProvider> tokens_;
  PollPolicy poll_;
  std::function<void(double)> sleep_;
  std::function<double()> clock_;
  int max_retries_;
  std::set<std::string> arrow_unsupported_;
};

/// The decoded body of a 2xx answer: nullopt for an empty or blank body.
/// Raises FabricStatusError (with `_status_hint`) for any other status and
/// FabricRestError "The Fabric API returned invalid JSON: ..." for a body
/// that does not parse.
std::optional<Json> _decode(const HttpResponse& response);
/// The user hint for a failed status, or nullopt.
std::optional<std::string> _status_hint(int status);

/// Lower-case hosts that may receive the bearer token, sorted, no duplicates:
/// the host of every surface's base address (overrides honoured) and the
/// built-in service domains. Built afresh on every call.
std::vector<std::string> _trusted_hosts();
/// Raises FabricRestError unless `url` is HTTPS to a trusted host or a host
/// below one.
void _require_trusted_url(const std::string& url);
/// Whether an Arrow refusal means Arrow is ruled out for the workspace.
bool _arrow_is_disabled(const HttpResponse& response);
/// Five "-"-separated groups, 36 characters, hexadecimal digits only.
bool _is_guid(std::string_view value);

/// RAVOK_FABRIC_LRO_TIMEOUT when it is a number above 0 (infinity: no
/// deadline), else `fallback`.
double _lro_timeout(double fallback);
/// The next page's address, or nullopt on the last page. A token is added to
/// `base_url` (the first page's address) as a percent-encoded query.
std::optional<std::string> _next_page(const std::string& base_url, const std::optional<Json>& body);

/// Receives one line per exchange of every client (method, address without
/// query, status, waits). Tokens, headers and bodies never reach it.
using FabricRestLogSink = std::function<void(const std::string&)>;
/// Replaces the sink (empty: none); returns the previous one.
FabricRestLogSink set_fabric_rest_log_sink(FabricRestLogSink sink);

}  // namespace ravok_object_model::integrations::fabric_rest
