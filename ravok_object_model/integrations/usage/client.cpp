#include "ravok_object_model/integrations/usage/client.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"
#include "ravok_object_model/integrations/usage/regions.hpp"

namespace ravok_object_model::integrations::usage {

namespace http = core::http;

namespace {

constexpr const char* kConnectionHint = "Check your connection and that az is logged into the right tenant.";
constexpr const char* kRefusalHint =
    "Confirm 'az login' is on the report's tenant and you have the required workspace role (Viewer+ for usage, "
    "Contributor+ for the model).";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A member read as text: absent, null and other kinds of value read as nullopt.
std::optional<std::string> text_member(const Json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

NamedItem named_item(const Json& item) { return {text_member(item, "id").value_or(""), text_member(item, "name")}; }

std::vector<Json> value_list(const std::optional<Json>& answer) {
  if (!answer || !answer->is_object()) return {};
  auto it = answer->find("value");
  if (it == answer->end() || !it->is_array()) return {};
  return std::vector<Json>(it->begin(), it->end());
}

}  // namespace

bool is_guid(std::string_view value) {
  std::string text = core::strip(value);
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t pos = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    if (g > 0) {
      if (pos >= text.size() || text[pos] != '-') return false;
      ++pos;
    }
    for (std::size_t i = 0; i < kGroups[g]; ++i, ++pos) {
      if (pos >= text.size() || !is_hex(text[pos])) return false;
    }
  }
  return pos == text.size();
}

NamedItem _resolve_named(const std::vector<Json>& items, std::string_view name_or_id, std::string_view kind,
                         std::string_view not_found_hint) {
  const std::string name = core::strip(name_or_id);
  if (is_guid(name)) {
    const std::string wanted = core::to_lower(name);
    for (const Json& item : items) {
      if (core::to_lower(text_member(item, "id").value_or("")) == wanted) return named_item(item);
    }
    return {name, std::nullopt};
  }

  std::vector<const Json*> matches;
  for (const Json& item : items) {
    if (text_member(item, "name") == name) matches.push_back(&item);
  }
  if (matches.empty()) {
    const std::string folded = core::casefold(name);
    for (const Json& item : items) {
      if (!item.is_object()) continue;
      if (core::casefold(core::strip(text_member(item, "name").value_or(""))) == folded) matches.push_back(&item);
    }
  }

  const std::string quoted(name_or_id);
  if (matches.empty()) throw UsageError(std::string(kind) + " '" + quoted + "' not found.", std::string(not_found_hint));
  if (matches.size() > 1) {
    const std::string lower = core::to_lower(kind);
    throw UsageError("Multiple " + lower + "s match '" + quoted + "'.", "Disambiguate by passing the " + lower + " GUID.");
  }
  return named_item(*matches.front());
}

PowerBIUsageClient::PowerBIUsageClient(const PowerBIToken& token, Options options)
    : timeout_(options.timeout), api_base_(std::move(options.api_base)), ca_file_(std::move(options.ca_file)) {
  std::shared_ptr<http::Transport> transport = options.http ? options.http : http::default_transport();
  _session = transport->open_session();
  _session->set_default_header("Authorization", "Bearer " + token.reveal());
  if (options.cluster_host && !options.cluster_host->empty()) {
    cluster_host_ = *options.cluster_host;
  } else if (options.region && !options.region->empty()) {
    cluster_host_ = region_host(*options.region);
  } else if (options.discover_cluster) {
    cluster_host_ = _discover_cluster_host();
  }
}

PowerBIUsageClient::~PowerBIUsageClient() {
  if (_session) _session->close();
}

UsageResponse PowerBIUsageClient::_send(std::string_view method, const std::string& url,
                                        const std::optional<Json>& body) const {
  http::RequestOptions request;
  request.method = std::string(method);
  request.timeout = std::chrono::seconds(std::max(timeout_, 1));
  request.ca_file = ca_file_;
  if (body) {
    request.body = core::dumps_json(*body, {.indent = std::nullopt, .item_separator = ",", .key_separator = ":"});
    request.headers.emplace_back("Content-Type", "application/json");
    // The whole body goes with the request: no 100-continue round trip.
    request.headers.emplace_back("Expect", "");
  }
  try {
    // libcurl reads "https:///path" as the host "path": an address without a
    // host must never go out with the bearer token.
    if (!cluster_host_from_uri(url)) {
      throw http::HttpTransportError("No host part in the URL: " + url, "invalid address");
    }
    std::unique_ptr<http::Response> response = _session->get(url, request);
    UsageResponse out;
    out.status = response->status_code();
    out.headers = response->headers();
    out.body = response->read_all();
    return out;
  } catch (const http::HttpError& error) {
    std::string kind = "connection failed";
    if (dynamic_cast<const http::HttpTimeoutError*>(&error)) kind = "timeout";
    else if (const auto* transport = dynamic_cast<const http::HttpTransportError*>(&error)) kind = transport->kind();
    UsageError failure("Could not reach Power BI (" + kind + ").", kConnectionHint);
    failure.set_cause(std::current_exception());
    throw failure;
  }
}

std::string PowerBIUsageClient::_discover_cluster_host() const {
  UsageResponse resp = _send("GET", api_base_ + "/groups?$top=1");
  _raise_for_auth(resp, "discover region", {401, 403});
  std::optional<std::string> host = cluster_host_from_uri(http::find_header(resp.headers, "home-cluster-uri").value_or(""));
  if (!host) {
    throw UsageError("Could not auto-discover the Power BI region cluster.",
                     "Pass --region explicitly (for example --region us-east).");
  }
  return *host;
}

void PowerBIUsageClient::_raise_for_auth(const UsageResponse& resp, std::string_view what,
                                         std::initializer_list<int> codes) {
  if (std::find(codes.begin(), codes.end(), resp.status) == codes.end()) return;
  throw UsageAuthError("Not authorized to " + std::string(what) + " (HTTP " + std::to_string(resp.status) + ").",
                       kRefusalHint);
}

namespace {

std::optional<Json> parse_or_none(const std::string& body) {
  try {
    Json value = core::parse_json(body);
    if (value.is_null()) return std::nullopt;
    return value;
  } catch (const core::ValueError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Json> PowerBIUsageClient::_json_or_none(const UsageResponse& resp) {
  if (resp.status != 200) return std::nullopt;
  return parse_or_none(resp.body);
}

std::optional<Json> PowerBIUsageClient::api_get(std::string_view endpoint) const {
  UsageResponse resp = _send("GET", api_base_ + "/" + std::string(endpoint));
  _raise_for_auth(resp, "GET " + std::string(endpoint));
  return _json_or_none(resp);
}

std::optional<Json> PowerBIUsageClient::api_post(std::string_view endpoint, const Json& payload) const {
  UsageResponse resp = _send("POST", api_base_ + "/" + std::string(endpoint), payload);
  _raise_for_auth(resp, "POST " + std::string(endpoint));
  return _json_or_none(resp);
}

std::string PowerBIUsageClient::cluster_url(std::string_view path) const {
  return "https://" + cluster_host_ + "/" + std::string(path);
}

std::optional<Json> PowerBIUsageClient::cluster_get(std::string_view path) const {
  UsageResponse resp = _send("GET", cluster_url(path));
  _raise_for_auth(resp, "GET " + std::string(path), {401});
  if (resp.status != 200 && resp.status != 202) return std::nullopt;
  return parse_or_none(resp.body);
}

std::optional<Json> PowerBIUsageClient::cluster_post(std::string_view path, const Json& payload) const {
  UsageResponse resp = _send("POST", cluster_url(path), payload);
  _raise_for_auth(resp, "POST " + std::string(path), {401});
  return _json_or_none(resp);
}

std::vector<Json> PowerBIUsageClient::list_workspaces() const { return value_list(api_get("groups")); }

NamedItem PowerBIUsageClient::resolve_workspace(std::string_view name_or_id) const {
  return _resolve_named(list_workspaces(), name_or_id, "Workspace",
                        "Check the name, or pass the workspace GUID. Is az on the right tenant?");
}

std::vector<Json> PowerBIUsageClient::list_reports(std::string_view workspace_id) const {
  return value_list(api_get("groups/" + std::string(workspace_id) + "/reports"));
}

NamedItem PowerBIUsageClient::resolve_report(std::string_view workspace_id, std::string_view name_or_id) const {
  return _resolve_named(list_reports(workspace_id), name_or_id, "Report", "Check the name, or pass the report GUID.");
}

}  // namespace ravok_object_model::integrations::usage
