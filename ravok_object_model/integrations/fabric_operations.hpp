#pragma once
// The one boundary through which the command layer and the object model reach
// the Fabric and Power BI services: the failure family, the transport kinds,
// the item record, the transport interface and the process-wide boundary.
//
// The built-in transports run the module operations (fabric_lookups,
// fab_runner) pinned to one kind; tests install their own transports.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/errors.hpp"

namespace ravok_object_model::integrations {

/// An expected, user-actionable service failure. Its text is `message()`
/// alone; the hint is never appended to it.
class FabricError : public RavokError {
public:
  explicit FabricError(std::string message, std::optional<std::string> hint = std::nullopt)
      : RavokError(std::move(message)), hint_(std::move(hint)) {}
  const char* type_name() const noexcept override { return "FabricError"; }
  const std::optional<std::string>& hint() const noexcept { return hint_; }
  /// Throws a copy of this failure as its own kind, so that a mapped failure
  /// held through a base pointer reaches handlers of its kind.
  [[noreturn]] virtual void raise() const { throw *this; }

private:
  std::optional<std::string> hint_;
};

#define RAVOK_DECLARE_FABRIC_ERROR(Name, Base)                          \
  class Name : public Base {                                            \
  public:                                                               \
    using Base::Base;                                                   \
    const char* type_name() const noexcept override { return #Name; }   \
    [[noreturn]] void raise() const override { throw *this; }           \
  }

/// The selected transport configuration is invalid.
RAVOK_DECLARE_FABRIC_ERROR(FabricConfigurationError, FabricError);
/// No usable identity is available for the selected transport.
RAVOK_DECLARE_FABRIC_ERROR(FabricAuthenticationError, FabricError);
/// The identity cannot perform the requested operation.
RAVOK_DECLARE_FABRIC_ERROR(FabricAuthorizationError, FabricError);
/// A requested workspace or item is not visible.
RAVOK_DECLARE_FABRIC_ERROR(FabricNotFoundError, FabricError);
/// The requested mutation conflicts with existing service state.
RAVOK_DECLARE_FABRIC_ERROR(FabricConflictError, FabricError);
/// The service is throttling the selected identity.
RAVOK_DECLARE_FABRIC_ERROR(FabricThrottledError, FabricError);
/// A network, subprocess or long-running operation timed out.
RAVOK_DECLARE_FABRIC_ERROR(FabricTimeoutError, FabricError);
/// A transport returned an invalid or unsupported payload.
RAVOK_DECLARE_FABRIC_ERROR(FabricProtocolError, FabricError);
/// The selected transport could not reach or launch its service.
RAVOK_DECLARE_FABRIC_ERROR(FabricTransportError, FabricError);
/// The service deterministically rejected an operation.
RAVOK_DECLARE_FABRIC_ERROR(FabricServiceError, FabricError);
/// A mutation may have succeeded but its acknowledgement was lost.
RAVOK_DECLARE_FABRIC_ERROR(FabricAmbiguousMutationError, FabricError);
/// The destination item already exists and overwriting was not requested.
RAVOK_DECLARE_FABRIC_ERROR(ItemExistsError, FabricConflictError);

#undef RAVOK_DECLARE_FABRIC_ERROR

enum class FabricTransportKind { REST, FAB };

/// "rest" or "fab".
std::string_view value(FabricTransportKind kind) noexcept;

/// One item in a workspace. `id` is empty where the transport gives none.
struct FabricItem {
  std::string name;
  std::string id;
  std::optional<std::string> item_type;
  std::optional<std::string> workspace_name{};
  std::optional<std::string> workspace_id{};

  bool operator==(const FabricItem&) const = default;
};

/// An item definition and the warning the service attached to it, if any.
struct FabricDefinition {
  Json data;
  std::optional<std::string> warning{};

  bool operator==(const FabricDefinition&) const = default;
};

/// The item folder an export wrote.
struct FabricExportResult {
  std::filesystem::path path;

  bool operator==(const FabricExportResult&) const = default;
};

/// What one transport (REST client or `fab` tool) offers the boundary. Every
/// failure is raised as a `FabricError` kind.
class FabricTransport {
public:
  virtual ~FabricTransport() = default;
  virtual FabricTransportKind kind() const = 0;
  /// Returns when the service is reachable with the current identity.
  virtual void ensure_available() = 0;
  /// The GUID of the named workspace.
  virtual std::string resolve_workspace_id(const std::string& workspace_name) = 0;
  /// The GUID of the item with that display name and type in the workspace.
  virtual std::string resolve_item_id(const std::string& workspace_name, const std::string& item_name,
                                      const std::string& item_type) = 0;
  virtual bool workspace_exists(const std::string& workspace_name) = 0;
  virtual bool item_exists(const std::string& workspace_name, const std::string& item_name,
                           const std::string& item_type) = 0;
  /// Workspace names in the service's order.
  virtual std::vector<std::string> list_workspaces() = 0;
  /// Items of the workspace, of `item_type` when given, in the service's order.
  virtual std::vector<FabricItem> list_items(const std::string& workspace_name,
                                             const std::optional<std::string>& item_type) = 0;
  /// Writes the item's definition into `output_dir`/<name><suffix>; returns
  /// that folder.
  virtual std::filesystem::path export_item(const std::string& workspace_name, const std::string& item_name,
                                            const std::string& item_type,
                                            const std::filesystem::path& output_dir) = 0;
  /// Creates the item from a local folder, or overwrites it when `force`.
  virtual void import_item(const std::string& workspace_name, const std::string& item_name,
                           const std::string& item_type, const std::filesystem::path& item_dir, bool force,
                           int timeout_seconds) = 0;
  virtual FabricDefinition get_model_definition(const std::string& workspace_name, const std::string& model_name,
                                                int timeout_seconds) = 0;
  virtual Json execute_dax(const std::string& workspace_id, const std::string& model_id,
                           const std::string& dax_query) = 0;
  /// Reports of the OneLake catalogue that match `search_text` by the
  /// service's own matching, every result page collected.
  virtual std::vector<FabricItem> find_report(const std::string& search_text) = 0;
};

/// The service boundary: forwards each call to its one transport, unchanged.
class FabricOperations {
public:
  explicit FabricOperations(std::shared_ptr<FabricTransport> transport);

  /// A boundary over the transport that `RAVOK_FABRIC_TRANSPORT` selects.
  static std::shared_ptr<FabricOperations> from_environment();

  FabricTransportKind transport_kind() const;

  void ensure_available();
  std::string resolve_workspace_id(const std::string& workspace_name);
  std::string resolve_item_id(const std::string& workspace_name, const std::string& item_name,
                              const std::string& item_type);
  bool workspace_exists(const std::string& workspace_name);
  bool item_exists(const std::string& workspace_name, const std::string& item_name, const std::string& item_type);
  std::vector<std::string> list_workspaces();
  std::vector<FabricItem> list_items(const std::string& workspace_name,
                                     const std::optional<std::string>& item_type = std::nullopt);
  FabricExportResult export_item(const std::string& workspace_name, const std::string& item_name,
                                 const std::string& item_type, const std::filesystem::path& output_dir);
  void import_item(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                   const std::filesystem::path& item_dir, bool force = false, int timeout_seconds = 300);
  FabricDefinition get_semantic_model_definition(const std::string& workspace_name, const std::string& model_name,
                                                 int timeout_seconds = 30);
  Json execute_dax(const std::string& workspace_id, const std::string& model_id, const std::string& dax_query);
  std::vector<FabricItem> search_reports(const std::string& search_text);

private:
  std::shared_ptr<FabricTransport> transport_;
};

/// The kind `RAVOK_FABRIC_TRANSPORT` selects, read at every call: "rest" when
/// unset or empty, else the trimmed, lower-cased value, which must be "rest"
/// or "fab". Otherwise raises FabricConfigurationError "Invalid
/// RAVOK_FABRIC_TRANSPORT value '<value>'." with the hint "Use 'rest' or 'fab'".
FabricTransportKind _transport_kind();

/// `kind` when given (the variable is then not read), else `_transport_kind()`;
/// true exactly for REST.
bool _is_rest(std::optional<FabricTransportKind> kind);

/// Whether the selected transport is REST; raises as `_transport_kind` does.
bool rest_enabled();

/// The process-wide boundary for the selected kind; built on first use and
/// again when the selected kind differs from the cached one's. An invalid
/// selection raises and keeps the earlier boundary.
std::shared_ptr<FabricOperations> get_fabric_operations();

/// Drops the process-wide boundary; the next call builds a new one.
void reset_fabric_operations();

/// Builds the transport of one kind.
using FabricTransportFactory = std::function<std::shared_ptr<FabricTransport>(FabricTransportKind)>;

/// Replaces the transport factory that `from_environment` uses (the service
/// clients install theirs; tests install fakes) and drops the process-wide
/// boundary. An empty factory restores the built-in one. Returns the previous.
FabricTransportFactory set_fabric_transport_factory(FabricTransportFactory factory);

}  // namespace ravok_object_model::integrations
