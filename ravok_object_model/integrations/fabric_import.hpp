#pragma once
// Publishing a local item folder to a workspace: the folder is checked and
// packaged once, then created as a new item or, only when forced, written over
// the existing one. A failure after which the change may still have been
// applied is told apart as FabricAmbiguousMutationError.

#include <filesystem>
#include <optional>
#include <string>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace ravok_object_model::integrations {

void import_item(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                 const std::filesystem::path& item_dir, bool force = false, int timeout_seconds = 300,
                 std::optional<FabricTransportKind> kind = std::nullopt);

/// The definition to publish from `item_dir`, its .platform naming
/// `item_name`. Raises FabricConfigurationError for a source that is not a
/// plain folder or holds a symbolic link or an entry resolving outside it, and
/// FabricProtocolError when nothing is left to publish.
Json _prepare_import_definition(const std::filesystem::path& item_dir, const std::string& item_name);

}  // namespace ravok_object_model::integrations
