#pragma once
// The definition.pbir of a converted legacy report: taken over from the
// folder's own definition.pbir, pointed at a model folder beside it, or built
// from its connection metadata, and always validated before it is written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::legacy {

/// Connection-string properties dropped when a connection is taken over;
/// compared after trimming and case folding.
inline constexpr std::string_view LEGACY_CONNECTION_PROPERTIES[] = {"access mode"};

/// The first usable source's validated definition.pbir object. ValueError
/// when none gives a reference or a chosen one fails its checks.
Json _build_definition_pbir(const std::filesystem::path& input_dir, const std::filesystem::path& target_report_dir);

/// The object built from the input folder's own definition.pbir; nothing when
/// it is absent, gives no usable reference or fails validation.
std::optional<Json> _source_definition_candidate(const std::filesystem::path& input_dir,
                                                 const std::filesystem::path& target_report_dir);

/// The model folder beside the input folder: the one named after the report,
/// else the only one; nothing when there is none or more than one.
std::optional<std::filesystem::path> _find_unambiguous_sibling_model(const std::filesystem::path& input_dir);

/// An existing "*.SemanticModel" folder holding a regular definition.pbism.
bool _is_semantic_model_artifact(const std::filesystem::path& path);

/// The "/"-separated relative path from the target report folder to the model
/// folder, computed from the paths' text alone (both made absolute and
/// normalised first). ValueError when none exists.
std::string _relative_model_reference(const std::filesystem::path& model_path,
                                      const std::filesystem::path& target_report_dir);

/// The relative path between two absolute, normalised path texts under the
/// rules of Windows (drive letters and names compared without regard to case;
/// different drives have none) or of POSIX. Nothing when no relative path
/// exists.
std::optional<std::string> relative_path_text(std::string_view from_dir, std::string_view to_path, bool windows);

/// The connection string without its legacy-only properties; quoted values
/// are never split.
std::string _clean_connection_string(std::string_view connection_string);

/// ValueError unless `data` holds exactly one valid reference and matches the
/// built-in "definitionProperties" schema.
void validate_definition_pbir_data(const Json& data);

}  // namespace ravok_object_model::legacy
