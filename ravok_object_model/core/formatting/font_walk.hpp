#pragma once
// Depth-first walk over a JSON document that never holds an address into the
// document between steps: each container is found again from the root by its
// JSON pointer, so callbacks may rewrite members (or remove them) without
// leaving the walk with dangling references. Iterative, so deep nesting
// cannot exhaust the stack. Internal to the font and clearing modules.

#include <functional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_node_ref.hpp"

namespace ravok_object_model::core::font_walk_detail {

/// One member of an object met by the walk. `parent` and `value` are valid
/// only during the callback.
struct MemberVisit {
  Json& parent;
  const JsonPointer& parent_pointer;
  const std::string& key;
  const std::string& path;  // path of the member
  Json& value;
};

struct Walker {
  /// Called when an object is entered, before its members; may change the
  /// object and returns the member names to walk, in order. When unset every
  /// member is walked.
  std::function<std::vector<std::string>(Json& object, const JsonPointer& pointer, const std::string& path)>
      on_object;
  /// Called for each member walked; returns true to walk into its value.
  /// Array elements are always walked into.
  std::function<bool(const MemberVisit&)> on_member;
};

/// Walks the node at `start` inside `root`, whose own path is `start_path`.
/// Paths: "key" at the top, "path.key" below, "path[i]" for array elements.
void walk(Json& root, const JsonPointer& start, const std::string& start_path, const Walker& walker);

/// "key" when `path` is empty, else "path.key".
std::string child_path(const std::string& path, const std::string& key);

}  // namespace ravok_object_model::core::font_walk_detail
