#include "ravok_object_model/integrations/fabric_rest/client.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace {

// The service domains themselves, besides the hosts of the surfaces' base
// addresses: the Fabric domain (REST and OneLake hosts lie below it), the
// Power BI REST host, the Power BI back-end domains of the public and US
// government clouds, and Azure Resource Manager.
constexpr std::string_view BUILT_IN_TRUSTED_HOSTS[] = {
    "fabric.microsoft.com", "api.powerbi.com", "analysis.windows.net", "management.azure.com",
    "analysis.usgovcloudapi.net",
};

bool is_retry_status(int status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}
bool is_throttle_status(int status) { return status == 429 || status == 503; }

struct LogSlot {
  std::mutex mutex;
  FabricRestLogSink sink;
};

LogSlot& log_slot() {
  static LogSlot slot;
  return slot;
}

void log_line(const std::string& line) {
  FabricRestLogSink sink;
  {
    LogSlot& slot = log_slot();
    std::lock_guard lock(slot.mutex);
    sink = slot.sink;
  }
  if (sink) sink(line);
}

// An address as far as the log may show it: queries can carry continuation
// tokens and user input, so they are left out.
std::string loggable(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string seconds(double value) { return core::py_float_repr(value); }

void check_policy(const PollPolicy& policy) {
  if (!(policy.initial > 0) || !std::isfinite(policy.initial)) {
    throw core::ValueError("The poll policy's initial delay must be a positive number of seconds, not " +
                           seconds(policy.initial));
  }
  if (!(policy.multiplier >= 1) || !std::isfinite(policy.multiplier)) {
    throw core::ValueError("The poll policy's multiplier must be at least 1, not " + seconds(policy.multiplier));
  }
  if (!(policy.max_delay > 0)) {
    throw core::ValueError("The poll policy's largest delay must be a positive number of seconds, not " +
                           seconds(policy.max_delay));
  }
}

// Type and format values and continuation tokens keep their slashes.
std::string quote(std::string_view text) { return core::percent_encode(text, "/"); }

struct SplitUrl {
  std::string scheme;
  std::string host;
};

// Scheme and host as RFC 3986 splits them: the host without user information
// and port, in lower case.
SplitUrl split_url(std::string_view url) {
  SplitUrl out;
  std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]))) {
    std::string_view candidate = url.substr(0, colon);
    bool valid = std::all_of(candidate.begin(), candidate.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    if (valid) {
      out.scheme = core::ascii_lower(candidate);
      url.remove_prefix(colon + 1);
    }
  }
  if (!core::starts_with(url, "//")) return out;
  url.remove_prefix(2);
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (core::starts_with(authority, "[")) {
    std::size_t close = authority.find(']');
    out.host = core::ascii_lower(authority.substr(1, close == std::string_view::npos ? authority.npos : close - 1));
  } else {
    out.host = core::ascii_lower(authority.substr(0, authority.find(':')));
  }
  return out;
}

std::optional<std::string> non_empty_string(const Json* value) {
  if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) {
    return value->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> optional_text(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  return value->is_string() ? value->get<std::string>() : core::py_str(*value);
}

// A member as text: "" when absent or false, the text form of a non-text.
std::string text_or_empty(const Json* value) {
  if (!value || !core::py_truthy(*value)) return {};
  return value->is_string() ? value->get<std::string>() : core::py_str(*value);
}

std::string whole_seconds(double value) {
  if (!std::isfinite(value)) return core::py_float_repr(value);
  return std::to_string(static_cast<long long>(std::nearbyint(value)));
}

}  // namespace

// ---- module functions ---------------------------------------------------------

FabricRestLogSink set_fabric_rest_log_sink(FabricRestLogSink sink) {
  LogSlot& slot = log_slot();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.sink, sink);
  return sink;
}

std::vector<double> PollPolicy::delays() const {
  check_policy(*this);
  std::vector<double> out;
  double delay = initial;
  double elapsed = 0.0;
  if (!std::isfinite(timeout)) throw core::ValueError("The poll policy's time-out must be finite to list its delays");
  while (elapsed < timeout) {
    out.push_back(delay);
    elapsed += delay;
    delay = std::min(delay * multiplier, max_delay);
  }
  return out;
}

FabricItem FabricItem::from_json(const Json& payload) {
  FabricItem item;
  if (!payload.is_object()) return item;
  item.id = text_or_empty(core::find(payload, "id"));
  item.display_name = text_or_empty(core::find(payload, "displayName"));
  if (item.display_name.empty()) item.display_name = text_or_empty(core::find(payload, "name"));
  item.item_type = optional_text(core::find(payload, "type"));
  item.workspace_id = optional_text(core::find(payload, "workspaceId"));
  item.description = optional_text(core::find(payload, "description"));
  return item;
}

std::optional<std::string> _status_hint(int status) {
  if (status == 401 || status == 403) {
    return "Sign in again with 'ravok auth login', or check the identity's workspace access";
  }
  if (status == 404) return "Check the workspace and item names";
  if (status == 429) return "The service is throttling; retry shortly";
  return std::nullopt;
}

std::optional<Json> _decode(const HttpResponse& response) {
  if (response.status < 200 || response.status > 299) {
    throw FabricStatusError(response.status, response.body, _status_hint(response.status));
  }
  if (core::is_blank(response.body)) return std::nullopt;
  try {
    return core::parse_json(response.body);
  } catch (const core::ValueError& error) {
    FabricRestError failure("The Fabric API returned invalid JSON: " + error.message());
    failure.set_cause(std::current_exception());
    throw failure;
  }
}

std::vector<std::string> _trusted_hosts() {
  std::set<std::string> hosts;
  for (FabricApi api : ALL_FABRIC_APIS) {
    std::string host = split_url(base_url(api)).host;
    if (!host.empty()) hosts.insert(host);
  }
  for (std::string_view host : BUILT_IN_TRUSTED_HOSTS) hosts.insert(std::string(host));
  return {hosts.begin(), hosts.end()};
}

void _require_trusted_url(const std::string& url) {
  SplitUrl parts = split_url(url);
  if (parts.scheme != "https") {
    std::size_t cut = 0;
    for (std::size_t n = 0; n < 120 && cut < url.size(); ++n) core::utf8_next(url, cut);
    throw FabricRestError("Refusing to send credentials over " +
                          (parts.scheme.empty() ? std::string("an unknown scheme") : parts.scheme) + ": " +
                          url.substr(0, cut));
  }
  for (const std::string& trusted : _trusted_hosts()) {
    if (parts.host == trusted || core::ends_with(parts.host, "." + trusted)) return;
  }
  throw FabricRestError("Refusing to send credentials to untrusted host '" + parts.host + "'.",
                        "The service returned a redirect outside the Fabric and Power BI endpoints");
}

bool _arrow_is_disabled(const HttpResponse& response) {
  if (response.status == 405 || response.status == 501) return true;
  if (response.status != 400) return false;
  std::string body = core::to_lower(response.body);
  for (std::string_view marker : {"xmla", "tenant setting", "capacity"}) {
    if (body.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool _is_guid(std::string_view value) {
  if (std::count(value.begin(), value.end(), '-') != 4) return false;
  if (value.size() != 36) return false;
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)); });
}

double _lro_timeout(double fallback) {
  std::optional<std::string> raw = _env("RAVOK_FABRIC_LRO_TIMEOUT");
  if (!raw) return fallback;
  std::optional<double> parsed = parse_decimal(*raw);
  if (!parsed || !(*parsed > 0)) return fallback;
  return *parsed;
}

std::optional<std::string> _next_page(const std::string& base_url, const std::optional<Json>& body) {
  if (!body || !body->is_object()) return std::nullopt;
  if (std::optional<std::string> uri = non_empty_string(core::find(*body, "continuationUri"))) return uri;
  std::optional<std::string> token = non_empty_string(core::find(*body, "continuationToken"));
  if (!token) return std::nullopt;
  return base_url + (base_url.find('?') != std::string::npos ? "&" : "?") + "continuationToken=" + quote(*token);
}

// ---- the client ---------------------------------------------------------------

FabricClient::FabricClient(FabricClientOptions options)
    : transport_(std::move(options.transport)),
      tokens_(std::move(options.tokens)),
      poll_(options.poll_policy),
      sleep_(std::move(options.sleep)),
      clock_(std::move(options.clock)),
      max_retries_(options.max_retries) {
  if (max_retries_ < 0) {
    throw core::ValueError("max_retries must be 0 or more, not " + std::to_string(max_retries_));
  }
  check_policy(poll_);
  if (!transport_) transport_ = std::make_shared<RequestsTransport>();
  if (!tokens_) tokens_ = default_token_provider();
  if (!sleep_) {
    sleep_ = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  }
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
  }
}

std::string FabricClient::_url(FabricApi api, const std::string& path) const {
  if (core::starts_with(path, "http://") || core::starts_with(path, "https://")) {
    _require_trusted_url(path);
    return path;
  }
  std::size_t first = path.find_first_not_of('/');
  return base_url(api) + "/" + (first == std::string::npos ? std::string() : path.substr(first));
}

HttpResponse FabricClient::request(FabricApi api, std::string_view method, const std::string& path,
                                   const RequestArgs& args) {
  std::string url = _url(api, path);
  double delay = poll_.initial;
  int attempts = args.retry ? max_retries_ : 0;
  for (int attempt = 0;; ++attempt) {
    std::string bearer = tokens_->token(api);
    HttpResponse response = transport_->request(
        method, url, bearer, TransportRequest{.json_body = args.json_body, .timeout = args.timeout, .accept = args.accept});
    log_line(core::ascii_upper(method) + " " + loggable(url) + " -> " + std::to_string(response.status));
    if (!is_retry_status(response.status) || attempt >= attempts) return response;
    double wait = delay;
    if (is_throttle_status(response.status)) {
      std::optional<double> asked = response.retry_after();
      // Only a finite, non-negative Retry-After is honoured: "inf" or "nan"
      // would otherwise stall the command for good.
      if (asked && std::isfinite(*asked) && *asked >= 0) wait = *asked;
    }
    log_line("retrying after " + seconds(wait) + "s");
    sleep_(wait);
    delay = std::min(delay * poll_.multiplier, poll_.max_delay);
  }
}

std::optional<Json> FabricClient::_json(FabricApi api, std::string_view method, const std::string& path,
                                        std::optional<Json> json_body, double timeout) {
  return _decode(request(api, method, path, RequestArgs{.json_body = std::move(json_body), .timeout = timeout}));
}

std::optional<Json> FabricClient::resolve_lro(FabricApi api, const HttpResponse& response,
                                              std::optional<double> timeout) {
  if (response.status != 202) return _decode(response);
  std::optional<std::string> poll_url = response.location();
  if (!poll_url || poll_url->empty()) {
    throw FabricRestError("The service accepted the operation but returned no Location.");
  }
  double effective = timeout ? *timeout : _lro_timeout(poll_.timeout);
  double deadline = clock_() + effective;
  double delay = poll_.initial;
  while (clock_() < deadline) {
    sleep_(delay);
    HttpResponse poll =
        request(api, "GET", *poll_url, RequestArgs{.timeout = std::max(0.1, deadline - clock_())});
    if (is_throttle_status(poll.status)) continue;
    std::optional<Json> body = _decode(poll);
    const Json* status = body && body->is_object() ? core::find(*body, "status") : nullptr;
    if (status && status->is_string() && *status == "Succeeded") {
      std::optional<std::string> result_url = poll.location();
      if (!result_url || result_url->empty()) {
        std::string base = *poll_url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        result_url = base + "/result";
      }
      HttpResponse result =
          request(api, "GET", *result_url, RequestArgs{.timeout = std::max(0.1, deadline - clock_())});
      if (result.status == 400 && result.body.find("OperationHasNoResult") != std::string::npos) {
        return std::nullopt;
      }
      return _decode(result);
    }
    if (status && status->is_string() && *status == "Failed") {
      const Json* error = core::find(*body, "error");
      const Json& shown = error && core::py_truthy(*error) ? *error : *body;
      throw FabricRestError("The Fabric operation failed: " + core::py_str(shown));
    }
    delay = std::min(delay * poll_.multiplier, poll_.max_delay);
  }
  throw FabricRestError("The Fabric operation did not complete within " + whole_seconds(effective) + "s.",
                        "Retry, or raise the timeout via RAVOK_FABRIC_LRO_TIMEOUT");
}

std::vector<Json> FabricClient::_paged(FabricApi api, const std::string& path) {
  const std::string first = _url(api, path);
  std::string url = first;
  std::vector<Json> out;
  std::set<std::string> seen;
  while (!url.empty() && !seen.count(url)) {
    seen.insert(url);
    std::optional<Json> body = _json(api, "GET", url);
    if (body && body->is_object()) {
      const Json* value = core::find(*body, "value");
      if (value && value->is_array()) out.insert(out.end(), value->begin(), value->end());
    } else if (body && body->is_array()) {
      out.insert(out.end(), body->begin(), body->end());
    }
    url = _next_page(first, body).value_or("");
  }
  return out;
}

std::vector<FabricItem> FabricClient::list_workspaces() {
  std::vector<FabricItem> out;
  for (const Json& entry : _paged(FabricApi::FABRIC, "workspaces")) out.push_back(FabricItem::from_json(entry));
  return out;
}

std::string FabricClient::resolve_workspace_id(const std::string& workspace_name) {
  if (_is_guid(workspace_name)) return workspace_name;
  for (const FabricItem& workspace : list_workspaces()) {
    if (workspace.display_name == workspace_name) return workspace.id;
  }
  throw FabricNotFoundError("Workspace '" + workspace_name + "' not found.",
                            "Check the name and that your identity has access to it");
}

bool FabricClient::workspace_exists(const std::string& workspace_name) {
  try {
    resolve_workspace_id(workspace_name);
    return true;
  } catch (const FabricNotFoundError&) {
    return false;
  }
}

std::vector<FabricItem> FabricClient::list_items(const std::string& workspace_id,
                                                 const std::optional<std::string>& item_type) {
  std::string path = "workspaces/" + workspace_id + "/items";
  if (item_type && !item_type->empty()) path += "?type=" + quote(*item_type);
  std::vector<FabricItem> out;
  for (const Json& entry : _paged(FabricApi::FABRIC, path)) out.push_back(FabricItem::from_json(entry));
  return out;
}

std::string FabricClient::resolve_item_id(const std::string& workspace_id, const std::string& item_name,
                                          const std::string& item_type) {
  if (_is_guid(item_name)) return item_name;
  for (const FabricItem& item : list_items(workspace_id, item_type)) {
    if (item.display_name == item_name) return item.id;
  }
  throw FabricNotFoundError(item_type + " '" + item_name + "' not found in the workspace.",
                            "Check the name, its type, and that your identity has access to it");
}

std::optional<FabricItem> FabricClient::find_item(const std::string& workspace_id, const std::string& item_name,
                                                  const std::optional<std::string>& item_type) {
  for (FabricItem& item : list_items(workspace_id, item_type)) {
    if (item.display_name == item_name) return std::move(item);
  }
  return std::nullopt;
}

Json FabricClient::get_item_definition(const std::string& workspace_id, const std::string& item_id,
                                       const DefinitionOptions& options) {
  std::string path = "workspaces/" + workspace_id + "/items/" + item_id + "/getDefinition";
  if (options.fmt && !options.fmt->empty()) path += "?format=" + quote(*options.fmt);
  HttpResponse response = request(FabricApi::FABRIC, "POST", path);
  std::optional<Json> result = resolve_lro(FabricApi::FABRIC, response, options.timeout);
  if (result && result->is_object()) {
    if (const Json* definition = core::find(*result, "definition")) result = *definition;
  }
  if (!result || !result->is_object()) throw FabricRestError("The service returned an unexpected definition payload.");
  return *result;
}

void FabricClient::update_item_definition(const std::string& workspace_id, const std::string& item_id,
                                          const Json& definition, std::optional<double> timeout) {
  Json body = Json::object();
  body["definition"] = definition;
  HttpResponse response =
      request(FabricApi::FABRIC, "POST",
              "workspaces/" + workspace_id + "/items/" + item_id + "/updateDefinition?updateMetadata=True",
              RequestArgs{.json_body = std::move(body), .retry = false});
  resolve_lro(FabricApi::FABRIC, response, timeout);
}

FabricItem FabricClient::create_item(const std::string& workspace_id, const std::string& display_name,
                                     const std::string& item_type, const CreateItemOptions& options) {
  Json body = Json::object();
  body["displayName"] = display_name;
  body["type"] = item_type;
  if (options.description && !options.description->empty()) body["description"] = *options.description;
  if (options.definition && core::py_truthy(*options.definition)) body["definition"] = *options.definition;
  HttpResponse response = request(FabricApi::FABRIC, "POST", "workspaces/" + workspace_id + "/items",
                                  RequestArgs{.json_body = std::move(body), .retry = false});
  std::optional<Json> result = resolve_lro(FabricApi::FABRIC, response, options.timeout);
  if (result && result->is_object() && !text_or_empty(core::find(*result, "id")).empty()) {
    return FabricItem::from_json(*result);
  }
  if (std::optional<FabricItem> found = find_item(workspace_id, display_name, item_type)) return *found;
  throw FabricRestError("Created '" + display_name + "' but could not read it back.");
}

void FabricClient::delete_item(const std::string& workspace_id, const std::string& item_id) {
  HttpResponse response = request(FabricApi::FABRIC, "DELETE", "workspaces/" + workspace_id + "/items/" + item_id,
                                  RequestArgs{.retry = false});
  if (response.status != 200 && response.status != 202 && response.status != 204) {
    throw FabricStatusError(response.status, response.body);
  }
}

std::vector<FabricItem> FabricClient::search_catalog(const std::string& search_text,
                                                     const std::optional<std::string>& item_type) {
  Json body = Json::object();
  body["search"] = search_text;
  if (item_type && !item_type->empty()) body["filter"] = "Type eq '" + *item_type + "'";
  std::vector<FabricItem> out;
  std::set<std::string> seen_tokens;
  for (;;) {
    std::optional<Json> page = _json(FabricApi::FABRIC, "POST", "catalog/search", body);
    if (page && page->is_object()) {
      const Json* text = core::find(*page, "text");
      if (text && text->is_string()) {
        try {
          page = core::parse_json(text->get_ref<const std::string&>());
        } catch (const core::ValueError& error) {
          FabricRestError failure("The Fabric API returned invalid JSON: " + error.message());
          failure.set_cause(std::current_exception());
          throw failure;
        }
      }
    }
    if (!page || !page->is_object()) return out;
    const Json* entries = core::find(*page, "value");
    if (entries && entries->is_array()) {
      for (const Json& entry : *entries) {
        if (!entry.is_object()) continue;
        FabricItem item;
        item.id = text_or_empty(core::find(entry, "id"));
        item.display_name = text_or_empty(core::find(entry, "displayName"));
        if (item.display_name.empty()) item.display_name = text_or_empty(core::find(entry, "name"));
        item.item_type = optional_text(core::find(entry, "type"));
        const Json* workspace = core::find_path(entry, {"hierarchy", "workspace"});
        const Json* workspace_object = workspace && workspace->is_object() ? workspace : nullptr;
        std::optional<std::string> ws_id =
            workspace_object ? non_empty_string(core::find(*workspace_object, "id")) : std::nullopt;
        item.workspace_id = ws_id ? ws_id : optional_text(core::find(entry, "workspaceId"));
        std::optional<std::string> ws_name =
            workspace_object ? non_empty_string(core::find(*workspace_object, "displayName")) : std::nullopt;
        item.description = ws_name ? ws_name : optional_text(core::find(entry, "workspaceName"));
        out.push_back(std::move(item));
      }
    }
    std::optional<std::string> token = non_empty_string(core::find(*page, "continuationToken"));
    // A token the service already sent would only fetch the same pages again.
    if (!token || !seen_tokens.insert(*token).second) return out;
    body = Json::object();
    body["continuationToken"] = *token;
  }
}

// ---- DAX queries -----------------------------------------------------------------

namespace {

constexpr int ARROW_FALLBACK_STATUSES[] = {400, 403, 404, 405, 415, 501};

// One path segment: everything but ASCII letters, digits and "-" is encoded,
// so no character of an id can end the segment or start a query.
std::string path_segment(std::string_view id) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (char c : id) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) && byte < 0x80) {
      out.push_back(c);
    } else if (c == '-') {
      out.push_back(c);
    } else {
      out += {'%', HEX[byte >> 4], HEX[byte & 0xF]};
    }
  }
  return out;
}

std::string dataset_path(const std::string& workspace_id, const std::string& dataset_id, std::string_view action) {
  return "groups/" + path_segment(workspace_id) + "/datasets/" + path_segment(dataset_id) + "/" + std::string(action);
}

}  // namespace

std::optional<Json> FabricClient::_execute_dax_json(const std::string& workspace_id, const std::string& dataset_id,
                                                    const std::string& query) {
  Json body = {{"queries", Json::array({{{"query", query}}})}, {"serializerSettings", {{"includeNulls", true}}}};
  return _json(FabricApi::POWERBI, "POST", dataset_path(workspace_id, dataset_id, "executeQueries"), std::move(body));
}

std::optional<Json> FabricClient::execute_dax(const std::string& workspace_id, const std::string& dataset_id,
                                              const std::string& query) {
  if (arrow_unsupported_.count(workspace_id)) return _execute_dax_json(workspace_id, dataset_id, query);
  HttpResponse arrow = request(FabricApi::POWERBI, "POST", dataset_path(workspace_id, dataset_id, "executeDaxQueries"),
                               RequestArgs{.json_body = Json{{"query", query}}, .accept = std::string(MEDIA_TYPE)});
  std::optional<FabricDaxError> rejection;
  if (arrow.status == 200) {
    try {
      Json tables = Json::array();
      for (ResultSet& rows : result_sets(arrow.content)) tables.push_back({{"rows", std::move(rows)}});
      return Json{{"results", Json::array({{{"tables", std::move(tables)}}})}};
    } catch (const FabricDaxError& error) {
      rejection = error;
    } catch (const std::exception& error) {
      log_line("Arrow result was unreadable (" + std::string(error.what()) + "); using the JSON endpoint");
    }
  } else if (std::find(std::begin(ARROW_FALLBACK_STATUSES), std::end(ARROW_FALLBACK_STATUSES), arrow.status) ==
             std::end(ARROW_FALLBACK_STATUSES)) {
    _decode(arrow);
  }
  std::optional<Json> result;
  try {
    result = _execute_dax_json(workspace_id, dataset_id, query);
  } catch (const FabricStatusError& error) {
    // The engine refused the query and the JSON endpoint agrees: the engine's
    // own message is the better one.
    if (error.status() == 400 && rejection) throw *rejection;
    throw;
  }
  if (_arrow_is_disabled(arrow)) arrow_unsupported_.insert(workspace_id);
  return result;
}

}  // namespace ravok_object_model::integrations::fabric_rest
