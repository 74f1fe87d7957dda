#include "ravok_object_model/core/json/json_node_ref.hpp"

#include <charconv>

#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

JsonNodeRef::JsonNodeRef(Json& root, JsonPointer at)
    // Aliasing constructor with an empty owner: the caller keeps the document.
    : root_(std::shared_ptr<Json>(), &root), pointer_(std::move(at)) {}

JsonNodeRef JsonNodeRef::own(Json value) {
  JsonNodeRef ref;
  ref.root_ = std::make_shared<Json>(std::move(value));
  return ref;
}

Json* JsonNodeRef::get() const noexcept {
  if (!root_) return nullptr;
  return resolve_pointer(*root_, pointer_);
}

JsonNodeRef JsonNodeRef::child(std::string_view key) const {
  JsonNodeRef ref = *this;
  ref.pointer_ /= std::string(key);
  return ref;
}

bool JsonNodeRef::same_node(const JsonNodeRef& other) const noexcept {
  Json* mine = get();
  return mine != nullptr && mine == other.get();
}

Json* resolve_pointer(Json& root, const JsonPointer& at) noexcept {
  Json* cur = &root;
  // json_pointer exposes its tokens only through to_string(); walking parents
  // keeps us clear of at()/operator[] which throw or insert.
  std::vector<std::string> tokens;
  for (JsonPointer p = at; !p.empty(); p = p.parent_pointer()) tokens.push_back(p.back());
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    const std::string& token = *it;
    if (cur->is_object()) {
      cur = find(*cur, token);
      if (!cur) return nullptr;
    } else if (cur->is_array()) {
      std::size_t index = 0;
      auto res = std::from_chars(token.data(), token.data() + token.size(), index);
      if (token.empty() || res.ec != std::errc() || res.ptr != token.data() + token.size() ||
          (token.size() > 1 && token[0] == '0') || index >= cur->size()) {
        return nullptr;
      }
      cur = &(*cur)[index];
    } else {
      return nullptr;
    }
  }
  return cur;
}

bool node_values_equal(const JsonNodeRef& a, const JsonNodeRef& b) {
  const Json* x = a.get();
  const Json* y = b.get();
  if (!x || !y) return x == y;
  return json_equal(*x, *y);
}

}  // namespace ravok_object_model::core
