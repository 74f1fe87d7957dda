#pragma once
// The ".pbip" project file: a small JSON document beside a "<Name>.Report"
// folder naming it (and an optional "<Name>.SemanticModel" folder) by paths
// relative to the project file's folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::io {

inline constexpr std::string_view PBIP_SCHEMA_URL =
    "https://developer.microsoft.com/json-schemas/fabric/pbip/pbipProperties/1.0.0/schema.json";
inline constexpr std::string_view PBIP_VERSION = "1.0";

class PbipWriter {
public:
  PbipWriter() = delete;

  /// {"$schema", "version", "artifacts": [{"report": {"path"}}, then
  /// {"dataset": {"path"}} for a non-empty model path], "settings":
  /// {"enableAutoRecovery": true}}. Writes nothing.
  static Json create_content(std::string_view report_path,
                             const std::optional<std::string>& model_path = std::nullopt);

  /// The document as indented JSON with every character beyond ASCII (and
  /// U+007F) escaped, no final line break, replacing `pbip_path` atomically.
  static void write(const std::filesystem::path& pbip_path, std::string_view report_path,
                    const std::optional<std::string>& model_path = std::nullopt);

  /// Writes "<base_dir>/<report_name>.pbip" naming "<report_name>.Report" and,
  /// for a non-empty model name, "<model_name>.SemanticModel"; returns the
  /// file's path.
  static std::filesystem::path from_report_name(const std::filesystem::path& base_dir,
                                                std::string_view report_name,
                                                const std::optional<std::string>& model_name = std::nullopt);
};

}  // namespace ravok_object_model::io
