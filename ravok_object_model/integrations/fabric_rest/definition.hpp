#pragma once
// Item definitions to and from folders: the service carries an item as a list
// of parts, one per file of the item folder, each file's bytes in base64 under
// its relative path.

#include <filesystem>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations::fabric_rest {

inline constexpr std::string_view PAYLOAD_TYPE = "InlineBase64";

/// Writes every part of `definition` under `target_dir` (created first, also
/// when there are no parts) and returns the resolved absolute path of each file
/// written, in part order. A part without a usable "path" or "payload", one
/// whose path resolves outside the folder (judged by whole path components,
/// links followed) or one whose payload is not strict base64 raises
/// FabricRestError; nothing of that part is written, the parts before it stay.
/// File-system failures raise the OSError kinds.
std::vector<std::filesystem::path> parts_to_disk(const Json& definition, const std::filesystem::path& target_dir);

/// A definition {"parts": [...]} holding every regular file beneath
/// `source_dir` in path order, except ".gitignore", ".DS_Store", "Thumbs.db"
/// and anything under ".git", ".pbi" or "__pycache__". Raises FabricRestError
/// when the folder is missing or nothing is left to publish.
Json disk_to_parts(const std::filesystem::path& source_dir);

/// Standard base64 with padding and no line breaks.
using core::base64_encode;
/// Strict standard base64: only the alphabet and correct "=" padding. Raises
/// ValueError describing the fault.
std::string base64_decode(std::string_view text);

}  // namespace ravok_object_model::integrations::fabric_rest
