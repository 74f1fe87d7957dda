#include "ravok_object_model/integrations/fabric_lookups.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/fab_runner.hpp"

namespace ravok_object_model::integrations {

namespace {

namespace rest = fabric_rest;

const std::pair<std::string_view, std::string_view> ITEM_SUFFIXES[] = {
    {"Report", ".Report"},
    {"SemanticModel", ".SemanticModel"},
};

std::optional<std::string_view> listed_suffix(std::string_view item_type) {
  for (const auto& [type, suffix] : ITEM_SUFFIXES) {
    if (type == item_type) return suffix;
  }
  return std::nullopt;
}

[[noreturn]] void invalid(std::string_view label, const std::string& value) {
  throw FabricConfigurationError("Invalid Fabric " + std::string(label) + ": " + core::py_repr(value) + ".");
}

void check_tool_name(std::string_view label, const std::string& value) {
  if (value.find('/') != std::string::npos || core::starts_with(value, "-")) invalid(label, value);
}

std::string item_subject(const std::string& item_name, const std::string& item_type) {
  return item_type + " '" + item_name + "'";
}

// Every line boundary Python's str.splitlines knows.
std::vector<std::string> nonblank_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  auto flush = [&] {
    std::string line = core::strip(current);
    if (!line.empty()) lines.push_back(std::move(line));
    current.clear();
  };
  for (char32_t cp : core::utf8_decode(text)) {
    switch (cp) {
      case U'\n': case U'\r': case U'\v': case U'\f': case U'\x1c': case U'\x1d': case U'\x1e':
      case U'\x85': case U'\u2028': case U'\u2029':
        flush();
        break;
      default:
        core::utf8_append(current, cp);
    }
  }
  flush();
  return lines;
}

template <class Body>
auto over_rest(Body&& body) -> decltype(body(std::declval<rest::FabricClient&>())) {
  try {
    return body(*_client());
  } catch (const rest::FabricRestError& exc) {
    raise_mapped_rest_error(exc);
  }
}

FabRun checked_run(const std::vector<std::string>& args, int timeout, std::string_view label) {
  FabRun run = run_fab(args, timeout);
  if (run.exit_status != 0) _map_fab_failure(run, label)->raise();
  return run;
}

struct ClientSlot {
  std::shared_ptr<rest::FabricClient> client;
};

ClientSlot& client_slot() {
  static ClientSlot slot;
  return slot;
}

}  // namespace

std::string item_suffix(std::string_view item_type) {
  if (std::optional<std::string_view> suffix = listed_suffix(item_type)) return std::string(*suffix);
  std::string derived(".");
  derived.append(item_type);
  return derived;
}

std::shared_ptr<rest::FabricClient> _client() {
  auto& slot = client_slot();
  if (!slot.client) slot.client = std::make_shared<rest::FabricClient>();
  return slot.client;
}

void _set_client(std::shared_ptr<rest::FabricClient> client) { client_slot().client = std::move(client); }

std::string _workspace_path(const std::string& workspace_name) {
  check_tool_name("workspace name", workspace_name);
  return workspace_name + ".Workspace";
}

std::string _item_path(const std::string& workspace_name, const std::string& item_name,
                       const std::string& item_type) {
  std::string workspace = _workspace_path(workspace_name);
  check_tool_name("item name", item_name);
  check_tool_name("item type", item_type);
  return workspace + "/" + item_name + item_suffix(item_type);
}

std::string resolve_workspace_id(const std::string& workspace_name, Kind kind) {
  if (_is_rest(kind)) {
    return over_rest([&](rest::FabricClient& client) { return client.resolve_workspace_id(workspace_name); });
  }
  FabRun run = checked_run({"get", _workspace_path(workspace_name), "-q", "id"}, 30,
                           "Resolve workspace '" + workspace_name + "'");
  return _parse_fab_id(run, "workspace '" + workspace_name + "'");
}

std::string resolve_item_id(const std::string& workspace_name, const std::string& item_name,
                            const std::string& item_type, Kind kind) {
  if (_is_rest(kind)) {
    return over_rest([&](rest::FabricClient& client) {
      return client.resolve_item_id(client.resolve_workspace_id(workspace_name), item_name, item_type);
    });
  }
  FabRun run = checked_run({"get", _item_path(workspace_name, item_name, item_type), "-q", "id"}, 30,
                           "Resolve " + item_subject(item_name, item_type));
  return _parse_fab_id(run, item_subject(item_name, item_type));
}

bool workspace_exists(const std::string& workspace_name, Kind kind) {
  if (_is_rest(kind)) {
    return over_rest([&](rest::FabricClient& client) { return client.workspace_exists(workspace_name); });
  }
  FabRun run = run_fab({"exists", _workspace_path(workspace_name)}, 15);
  return _parse_exists(run, "workspace '" + workspace_name + "'");
}

bool item_exists(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                 Kind kind) {
  if (_is_rest(kind)) {
    return over_rest([&](rest::FabricClient& client) {
      try {
        return client.find_item(client.resolve_workspace_id(workspace_name), item_name, item_type).has_value();
      } catch (const rest::FabricNotFoundError&) {
        return false;
      }
    });
  }
  FabRun run = run_fab({"exists", _item_path(workspace_name, item_name, item_type)}, 15);
  return _parse_exists(run, item_subject(item_name, item_type));
}

std::vector<std::string> list_workspaces(Kind kind) {
  if (_is_rest(kind)) {
    return over_rest([](rest::FabricClient& client) {
      std::vector<std::string> names;
      for (const rest::FabricItem& workspace : client.list_workspaces()) names.push_back(workspace.display_name);
      return names;
    });
  }
  return nonblank_lines(checked_run({"ls"}, 30, "List workspaces").out);
}

std::vector<WorkspaceItem> list_items(const std::string& workspace_name, const std::optional<std::string>& item_type,
                                      Kind kind) {
  std::vector<WorkspaceItem> items;
  if (_is_rest(kind)) {
    return over_rest([&](rest::FabricClient& client) {
      for (const rest::FabricItem& item : client.list_items(client.resolve_workspace_id(workspace_name), item_type)) {
        items.push_back(WorkspaceItem{item.display_name, item.id, item.item_type});
      }
      return items;
    });
  }
  FabRun run = checked_run({"ls", _workspace_path(workspace_name)}, 30,
                           "List items in workspace '" + workspace_name + "'");
  // A type without a table entry is filtered by its derived suffix, as it is
  // named everywhere else.
  std::optional<std::string> filter;
  if (item_type) filter = item_suffix(*item_type);
  for (const std::string& line : nonblank_lines(run.out)) {
    if (filter && !core::ends_with(line, *filter)) continue;
    std::size_t dot = line.rfind('.');
    items.push_back(WorkspaceItem{dot == std::string::npos ? line : line.substr(0, dot), "", item_type});
  }
  return items;
}

namespace {

bool is_set(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found != object.end() && !found->is_null() && !(found->is_string() && found->get<std::string>().empty());
}

std::string as_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::optional<std::string> optional_text(const Json& object, std::string_view first, const Json& fallback,
                                         std::string_view second) {
  if (is_set(object, first)) return as_text(object.at(std::string(first)));
  if (fallback.contains(second)) return as_text(fallback.at(std::string(second)));
  return std::nullopt;
}

const Json& member_object(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : empty;
}

}  // namespace

std::string _fab_body(const Json& body) {
  core::DumpOptions options;
  options.indent = std::nullopt;
  options.ensure_ascii = true;
  return core::dumps_json(body, options);
}

// The tool may wrap the answer as {"text": ...}, and the answer may itself be
// JSON written as a string.
Json _fab_api_object(const std::string& raw, const std::string& label) {
  Json value = _decode_fab_json(raw, label);
  if (value.is_object() && value.contains("text")) value = value["text"];
  if (value.is_string()) value = _decode_fab_json(value.get<std::string>(), label);
  if (!value.is_object()) throw FabricProtocolError(label + " returned an unexpected payload.");
  return value;
}

std::vector<FabricItem> find_report(const std::string& search_text, Kind kind) {
  std::vector<FabricItem> reports;
  if (_is_rest(kind)) {
    return over_rest([&](rest::FabricClient& client) {
      for (const rest::FabricItem& hit : client.search_catalog(search_text, std::string("Report"))) {
        reports.push_back(FabricItem{hit.display_name, hit.id, hit.item_type, hit.description, hit.workspace_id});
      }
      return reports;
    });
  }
  Json body = Json::object();
  body["search"] = search_text;
  body["filter"] = "Type eq 'Report'";
  for (;;) {
    FabRun run = checked_run({"api", "-A", "fabric", "-X", "post", "catalog/search", "-i", _fab_body(body)},
                             60, "Search Fabric catalog");
    Json page = _fab_api_object(run.out, "catalog search");
    const Json* hits = is_set(page, "value") ? &page["value"] : nullptr;
    if (hits != nullptr && hits->is_array()) {
      for (const Json& hit : *hits) {
        if (!hit.is_object()) continue;
        const Json& workspace = member_object(member_object(hit, "hierarchy"), "workspace");
        FabricItem item;
        item.name = is_set(hit, "displayName") ? as_text(hit["displayName"])
                    : is_set(hit, "name")      ? as_text(hit["name"])
                                               : std::string();
        item.id = is_set(hit, "id") ? as_text(hit["id"]) : std::string();
        if (hit.contains("type")) item.item_type = as_text(hit["type"]);
        item.workspace_name = optional_text(workspace, "displayName", hit, "workspaceName");
        item.workspace_id = optional_text(workspace, "id", hit, "workspaceId");
        reports.push_back(std::move(item));
      }
    }
    if (!is_set(page, "continuationToken")) return reports;
    body = Json::object();
    body["continuationToken"] = page["continuationToken"];
  }
}

std::filesystem::path _item_target(const std::filesystem::path& output_dir, const std::string& item_name,
                                   const std::string& item_type) {
  for (const auto& [label, value] : {std::pair<std::string_view, const std::string&>{"item name", item_name},
                                     std::pair<std::string_view, const std::string&>{"item type", item_type}}) {
    std::filesystem::path as_path(value);
    if (value.empty() || value == "." || value == ".." || value.find('/') != std::string::npos ||
        value.find('\\') != std::string::npos || as_path.is_absolute() || as_path.has_root_name()) {
      invalid(label, value);
    }
  }
  return output_dir / (item_name + item_suffix(item_type));
}

Json& _named(Json& definition, const std::string& item_name) {
  Json* parts = definition.is_object() && definition.contains("parts") ? &definition["parts"] : nullptr;
  if (parts == nullptr || !parts->is_array()) return definition;
  for (Json& part : *parts) {
    if (!part.is_object() || !part.contains("path") || part["path"] != ".platform") continue;
    Json platform;
    try {
      if (!part.contains("payload") || !part["payload"].is_string()) return definition;
      std::string encoded;
      for (char c : part["payload"].get<std::string>()) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') encoded.push_back(c);
      }
      platform = core::parse_json(core::base64_decode_strict(encoded));
    } catch (const core::Exception&) {
      return definition;
    }
    if (!platform.is_object()) return definition;
    auto metadata = platform.find("metadata");
    if (metadata == platform.end() || !metadata->is_object()) return definition;
    auto shown = metadata->find("displayName");
    if (shown != metadata->end() && *shown == item_name) return definition;
    (*metadata)["displayName"] = item_name;
    core::DumpOptions options;
    options.indent = 2;
    options.ensure_ascii = true;
    part["payload"] = core::base64_encode(core::dumps_json(platform, options));
  }
  return definition;
}

}  // namespace ravok_object_model::integrations
