#pragma once
// Writing JSON: the house layout (indent 2, non-ASCII as itself, members in
// held order, no final newline) and the other forms later modules need.

#include <optional>
#include <ostream>
#include <string>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

enum class NonFinitePolicy {
  Raise,  // value error: keeps every written file readable by the reader
  Null,   // write null (for program output)
};

struct DumpOptions {
  /// Spaces per level; nullopt writes everything on one line.
  std::optional<int> indent = 2;
  /// Escape every non-ASCII character as \uXXXX (surrogate pairs beyond BMP).
  bool ensure_ascii = false;
  bool sort_keys = false;
  /// Separators; when unset: "," and ": " with an indent, ", " and ": "
  /// without one.
  std::optional<std::string> item_separator;
  std::optional<std::string> key_separator;
  NonFinitePolicy non_finite = NonFinitePolicy::Raise;
};

/// The module-wide parameters of every report file write.
inline const DumpOptions JSON_DUMP_PARAMS{};

/// Serialised text of `value`.
std::string dumps_json(const Json& value, const DumpOptions& options = JSON_DUMP_PARAMS);

/// Writes the serialised text to `out` piece by piece as it is produced.
void dump_json(const Json& value, std::ostream& out, const DumpOptions& options = JSON_DUMP_PARAMS);

}  // namespace ravok_object_model::core
