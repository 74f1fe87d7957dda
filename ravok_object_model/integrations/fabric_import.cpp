#include "ravok_object_model/integrations/fabric_import.hpp"

#include <regex>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/integrations/fab_runner.hpp"
#include "ravok_object_model/integrations/fabric_export.hpp"
#include "ravok_object_model/integrations/fabric_lookups.hpp"
#include "ravok_object_model/integrations/fabric_rest/definition.hpp"

namespace ravok_object_model::integrations {

namespace fs = std::filesystem;

namespace {

namespace rest = fabric_rest;

[[noreturn]] void raise_ambiguous(const FabricError& mapped, std::exception_ptr cause) {
  FabricAmbiguousMutationError error(mapped.message(), mapped.hint());
  if (cause) error.set_cause(cause);
  throw error;
}

[[noreturn]] void raise_exists(const std::string& workspace_name, const std::string& item_name,
                               const std::string& item_type) {
  throw ItemExistsError(item_type + " '" + item_name + "' already exists in '" + workspace_name + "'.",
                        "Pass --force to overwrite it");
}

// Only a rejection the service reported, or a status below 500, says that
// nothing changed; anything else may follow a committed change.
[[noreturn]] void raise_mutation_failure(const rest::FabricRestError& exc) {
  std::shared_ptr<FabricError> mapped = _map_rest_error(exc);
  mapped->set_cause(std::current_exception());
  const auto* status = dynamic_cast<const rest::FabricStatusError*>(&exc);
  if (dynamic_cast<const FabricServiceError*>(mapped.get()) && status == nullptr) mapped->raise();
  if (status != nullptr && status->status() < 500) mapped->raise();
  raise_ambiguous(*mapped, std::current_exception());
}

bool is_explicit_rejection(const std::string& detail) {
  static const std::regex status_400(R"(\b(?:http(?: status)?|status(?: code)?)\s*[:=]?\s*400\b)");
  for (std::string_view phrase : {"bad request", "validation failed", "request rejected", "service rejected"}) {
    if (detail.find(phrase) != std::string::npos) return true;
  }
  return std::regex_search(detail, status_400);
}

[[noreturn]] void raise_tool_failure(const FabRun& run, const std::string& item_name, const std::string& item_type) {
  std::shared_ptr<FabricError> mapped = _map_fab_failure(run, "Import " + item_type + " '" + item_name + "'");
  const FabricError* m = mapped.get();
  bool deterministic = dynamic_cast<const FabricAuthenticationError*>(m) || dynamic_cast<const FabricAuthorizationError*>(m) ||
                       dynamic_cast<const FabricNotFoundError*>(m) || dynamic_cast<const FabricConflictError*>(m) ||
                       dynamic_cast<const FabricThrottledError*>(m);
  if (deterministic || is_explicit_rejection(core::casefold(_fab_detail(run)))) mapped->raise();
  raise_ambiguous(*mapped, nullptr);
}

}  // namespace

Json _prepare_import_definition(const fs::path& item_dir, const std::string& item_name) {
  std::error_code ec;
  if (fs::is_symlink(item_dir, ec) || !fs::is_directory(item_dir, ec)) {
    throw FabricConfigurationError("Fabric item source is not a safe directory: " + item_dir.string());
  }
  const fs::path root = fs::canonical(item_dir);
  for (auto it = fs::recursive_directory_iterator(item_dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (it->is_symlink()) {
      throw FabricConfigurationError("Fabric item source contains a symbolic link: " + path.string());
    }
    fs::path resolved;
    try {
      resolved = fs::canonical(path);
    } catch (const fs::filesystem_error& error) {
      FabricConfigurationError failure("Could not validate Fabric item source: " + path.string());
      try {
        core::raise_filesystem_error(error);
      } catch (const core::Exception&) {
        failure.set_cause(std::current_exception());
      }
      throw failure;
    }
    if (!_is_strictly_below(root, resolved)) {
      throw FabricConfigurationError("Fabric item source escapes its directory: " + path.string());
    }
  }
  try {
    Json definition = rest::disk_to_parts(item_dir);
    return std::move(_named(definition, item_name));
  } catch (const rest::FabricRestError&) {
    FabricProtocolError error("The local Fabric item definition is invalid.");
    error.set_cause(std::current_exception());
    throw error;
  }
}

void import_item(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                 const fs::path& item_dir, bool force, int timeout_seconds, std::optional<FabricTransportKind> kind) {
  const Json definition = _prepare_import_definition(item_dir, item_name);
  if (_is_rest(kind)) {
    std::shared_ptr<rest::FabricClient> client;
    std::string workspace_id;
    std::optional<rest::FabricItem> existing;
    try {
      client = _client();
      workspace_id = client->resolve_workspace_id(workspace_name);
      existing = client->find_item(workspace_id, item_name, item_type);
    } catch (const rest::FabricRestError& exc) {
      raise_mapped_rest_error(exc);
    }
    if (existing && !force) raise_exists(workspace_name, item_name, item_type);
    try {
      if (existing) {
        client->update_item_definition(workspace_id, existing->id, definition, timeout_seconds);
      } else {
        client->create_item(workspace_id, item_name, item_type,
                            rest::CreateItemOptions{.definition = definition, .timeout = timeout_seconds});
      }
    } catch (const rest::FabricRestError& exc) {
      raise_mutation_failure(exc);
    }
    return;
  }
  const std::string item_path = _item_path(workspace_name, item_name, item_type);
  if (item_exists(workspace_name, item_name, item_type, FabricTransportKind::FAB) && !force) {
    raise_exists(workspace_name, item_name, item_type);
  }
  // A private folder whose name owes nothing to the item name, so no name can
  // steer where the package is written.
  RemovedOnExit staging{_make_private_dir(fs::temp_directory_path(), ".ravok-import.")};
  rest::parts_to_disk(definition, staging.path);
  std::vector<std::string> args{"import", item_path, "-i", staging.path.string()};
  if (force) args.push_back("-f");
  FabRun run;
  try {
    run = run_fab(args, timeout_seconds);
  } catch (const FabricTimeoutError& timeout) {
    raise_ambiguous(timeout, std::current_exception());
  }
  if (run.exit_status != 0) raise_tool_failure(run, item_name, item_type);
}

}  // namespace ravok_object_model::integrations
