#pragma once
// Exporting an item's definition into a local item folder. The new folder is
// built beside the old one, the user's own files are carried into it, and it
// replaces the old one by renames under an exclusive lock of that folder.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace ravok_object_model::integrations {

/// Writes the item's definition into `output_dir`/<item_name><suffix> and
/// returns that path as built from `output_dir`. `fmt` is the REST
/// definition format (ignored by `fab`).
std::filesystem::path export_item(const std::string& workspace_name, const std::string& item_name,
                                  const std::string& item_type, const std::filesystem::path& output_dir,
                                  const std::optional<std::string>& fmt = std::nullopt,
                                  std::optional<FabricTransportKind> kind = std::nullopt);

/// Replaces the item folder `target` by `definition`; files of the old folder
/// that the service does not own are carried over.
void _write_definition(const Json& definition, const std::filesystem::path& target, const std::string& item_name,
                       const std::string& item_type);

/// Whether a path relative to an item folder is written by the service:
/// below "definition" or "StaticResources", or the top-level ".platform",
/// "definition.pbir" or "definition.pbism" (letter case ignored).
bool _is_service_owned(const std::filesystem::path& relative);

/// Writes `target`/.platform unless it exists.
void _write_platform_file(const std::filesystem::path& target, const std::string& item_name,
                          const std::string& item_type);

/// A folder made exclusively (mode 0700) in `parent` as "<prefix><random tail>".
std::filesystem::path _make_private_dir(const std::filesystem::path& parent, const std::string& prefix);

/// Whether `path` lies strictly below `ancestor`, compared by components.
bool _is_strictly_below(const std::filesystem::path& ancestor, const std::filesystem::path& path);

/// Removes a folder tree when it goes out of scope, ignoring every error.
struct RemovedOnExit {
  std::filesystem::path path;
  ~RemovedOnExit();
};

/// Holds the exclusive lock of the item folder `target` (the file
/// ".<name>.lock" beside it) for its lifetime. Raises FabricTimeoutError
/// "Another download of '<name>' is in progress." when `timeout` passes first.
class ExportLock {
public:
  explicit ExportLock(const std::filesystem::path& target,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ~ExportLock();
  ExportLock(const ExportLock&) = delete;
  ExportLock& operator=(const ExportLock&) = delete;

private:
  std::filesystem::path lock_path_;
  int fd_ = -1;
};

}  // namespace ravok_object_model::integrations
