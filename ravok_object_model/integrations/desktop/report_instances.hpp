#pragma once
// Linking a report on disk to the Desktop instances that have it open: by
// report folder, by the source package of an extracted PBIX, or by bare
// report name; the engine endpoint behind such an instance; and the canvas
// refresh after a write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/integrations/desktop/bridge_operations.hpp"

namespace ravok_object_model::integrations::desktop {

/// The `.pbix` Desktop would report as open for a report reference: the path
/// itself for a package, else the "path" of a `source_pbix.json` marker in
/// the folder or its parent.
std::optional<std::filesystem::path> source_pbix_for(const std::filesystem::path& report_folder);

/// Whether two paths name one place, compared the way Windows does (case and
/// separator blind).
bool same_path(const std::filesystem::path& left, const std::filesystem::path& right);

std::vector<BridgeInstance> instances_for(const std::filesystem::path& report_folder, double timeout = 3.0);

/// The report name an instance has open ("Sales" for Sales.Report or Sales.pbix).
std::optional<std::string> instance_report_name(const BridgeInstance& instance);

std::vector<BridgeInstance> find_instances_by_report_name(const std::optional<std::string>& name,
                                                          double timeout = 3.0);

/// The engine port and, when known, the database behind the instance that
/// has the report open.
std::optional<std::pair<std::int64_t, std::optional<std::string>>> local_engine_endpoint(
    const std::filesystem::path& report_folder, double timeout = 3.0);

/// Reloads the canvas of every instance that has the report open; the number
/// reloaded. Never throws.
int maybe_refresh_desktop(const std::filesystem::path& report_folder, bool enabled = true) noexcept;

}  // namespace ravok_object_model::integrations::desktop
