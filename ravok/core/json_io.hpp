#pragma once
// The command layer's one way to read a JSON file and one way to write one.

#include <filesystem>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok::core {

using Json = ravok_object_model::Json;

/// Reads one JSON document. One leading UTF-8 byte-order mark is skipped;
/// NaN, Infinity and -Infinity are refused. Raises the OSError kinds for a
/// missing or unreadable file, UnicodeDecodeError for bytes that are not
/// UTF-8 and JSONDecodeError (a ValueError) for text that is not one JSON
/// document; nothing is caught or reworded.
Json read_json(const std::filesystem::path& path);

/// Replaces the file at `path` with `data` in the house form (indent 2,
/// non-ASCII as itself, members in held order, no final line break), through
/// a temporary file and one rename; missing folders are created and a path
/// inside a PBIX extraction is registered for write-back. On failure the
/// previous file is left as it was and no temporary file remains.
void write_json(const std::filesystem::path& path, const Json& data);

}  // namespace ravok::core
