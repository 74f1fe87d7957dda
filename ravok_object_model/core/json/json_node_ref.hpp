#pragma once
// A handle on one node of a JSON document that stays valid while the document
// grows: it keeps the document root and a JSON pointer, and resolves the
// pointer on every access instead of holding an address into a member vector.

#include <memory>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

using JsonPointer = Json::json_pointer;

class JsonNodeRef {
public:
  /// An absent handle: `get()` gives nullptr.
  JsonNodeRef() = default;

  /// A node of a document the caller keeps alive; `root` must outlive every
  /// copy of the handle.
  explicit JsonNodeRef(Json& root, JsonPointer at = JsonPointer());

  /// A handle on a document of its own (shared by every copy of the handle).
  static JsonNodeRef own(Json value);

  /// True unless default-constructed. A present handle may still fail to
  /// resolve when the document changed shape.
  bool has_value() const noexcept { return static_cast<bool>(root_); }

  /// The node, or nullptr when absent or when the pointer no longer resolves.
  Json* get() const noexcept;

  /// The handle of the member `key` of this node (which need not exist yet).
  JsonNodeRef child(std::string_view key) const;

  Json* root() const noexcept { return root_.get(); }
  const JsonPointer& pointer() const noexcept { return pointer_; }

  /// True when both handles resolve to the very same node.
  bool same_node(const JsonNodeRef& other) const noexcept;

private:
  std::shared_ptr<Json> root_;
  JsonPointer pointer_;
};

/// Resolves `at` inside `root` without creating anything; nullptr when a step
/// is missing or lands on a value of the wrong kind.
Json* resolve_pointer(Json& root, const JsonPointer& at) noexcept;

/// Equality of what two handles resolve to (absent equals absent), with
/// `json_equal`'s rules.
bool node_values_equal(const JsonNodeRef& a, const JsonNodeRef& b);

}  // namespace ravok_object_model::core
