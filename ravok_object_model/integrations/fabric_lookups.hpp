#pragma once
// Read-only lookups of workspaces and items and the catalogue search over the
// selected transport, and
// the item-naming rules that export and import share: the type suffixes, the
// local folder of an item, and the display name in a definition's .platform.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"
#include "ravok_object_model/integrations/fabric_rest/client.hpp"

namespace ravok_object_model::integrations {

using WorkspaceItem = FabricItem;
using Kind = std::optional<FabricTransportKind>;

/// The suffix of an item type in local folder names and `fab` paths:
/// ".Report", ".SemanticModel", else "." and the type itself.
std::string item_suffix(std::string_view item_type);

/// The shared REST client, made on first use; `reset_fabric_operations`
/// drops it.
std::shared_ptr<fabric_rest::FabricClient> _client();
/// Installs `client` as the shared one (tests hand in a scripted client).
void _set_client(std::shared_ptr<fabric_rest::FabricClient> client);

std::string resolve_workspace_id(const std::string& workspace_name, Kind kind = std::nullopt);
std::string resolve_item_id(const std::string& workspace_name, const std::string& item_name,
                            const std::string& item_type, Kind kind = std::nullopt);
bool workspace_exists(const std::string& workspace_name, Kind kind = std::nullopt);
/// Over REST, a workspace or item that is not found answers false.
bool item_exists(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                 Kind kind = std::nullopt);
std::vector<std::string> list_workspaces(Kind kind = std::nullopt);
std::vector<WorkspaceItem> list_items(const std::string& workspace_name,
                                      const std::optional<std::string>& item_type = std::nullopt,
                                      Kind kind = std::nullopt);

/// A request body for the tool's `api` command: one line, non-ASCII escaped.
std::string _fab_body(const Json& body);
/// The object an `api` call printed, unwrapped from {"text": ...} and from a
/// JSON string; anything else raises FabricProtocolError "<label> returned an
/// unexpected payload.".
Json _fab_api_object(const std::string& raw, const std::string& label);

/// Reports of the catalogue that match `search_text`, every page collected.
std::vector<FabricItem> find_report(const std::string& search_text, Kind kind = std::nullopt);

/// `output_dir` / "<item_name><suffix>", always a direct child. Raises
/// FabricConfigurationError "Invalid Fabric item name: <quoted>." (or "item
/// type") for an empty, ".", "..", separator-holding or absolute value.
std::filesystem::path _item_target(const std::filesystem::path& output_dir, const std::string& item_name,
                                   const std::string& item_type);

/// Makes the top-level .platform part of `definition` name `item_name`;
/// a part that cannot be read is left as it is. Changes `definition` in place.
Json& _named(Json& definition, const std::string& item_name);

/// The `fab` path of a workspace ("<name>.Workspace") and of an item in it
/// ("<workspace path>/<item name><suffix>"). A name that holds "/" or starts
/// with "-" would change which path or option the tool sees, so it is refused
/// with FabricConfigurationError.
std::string _workspace_path(const std::string& workspace_name);
std::string _item_path(const std::string& workspace_name, const std::string& item_name, const std::string& item_type);

}  // namespace ravok_object_model::integrations
