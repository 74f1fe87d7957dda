#include "ravok_object_model/core/formatting/font_walk.hpp"

#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core::font_walk_detail {

namespace {

struct Frame {
  JsonPointer pointer;
  std::string path;
  bool is_array = false;
  std::vector<std::string> keys;
  std::size_t next = 0;
};

std::vector<std::string> all_keys(const Json& object) {
  std::vector<std::string> keys;
  keys.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

void enter(Json& node, JsonPointer pointer, std::string path, const Walker& walker, std::vector<Frame>& stack) {
  if (node.is_object()) {
    Frame frame{std::move(pointer), std::move(path), false, {}, 0};
    frame.keys = walker.on_object ? walker.on_object(node, frame.pointer, frame.path) : all_keys(node);
    stack.push_back(std::move(frame));
  } else if (node.is_array()) {
    stack.push_back(Frame{std::move(pointer), std::move(path), true, {}, 0});
  }
}

}  // namespace

std::string child_path(const std::string& path, const std::string& key) {
  if (path.empty()) return key;
  std::string out = path;
  out.push_back('.');
  out += key;
  return out;
}

void walk(Json& root, const JsonPointer& start, const std::string& start_path, const Walker& walker) {
  std::vector<Frame> stack;
  Json* first = resolve_pointer(root, start);
  if (!first) return;
  enter(*first, start, start_path, walker, stack);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    Json* node = resolve_pointer(root, frame.pointer);
    if (frame.is_array) {
      if (!node || !node->is_array() || frame.next >= node->size()) {
        stack.pop_back();
        continue;
      }
      std::size_t i = frame.next++;
      std::string path = frame.path;
      path.append("[").append(std::to_string(i)).append("]");
      JsonPointer pointer = frame.pointer / i;
      enter((*node)[i], std::move(pointer), std::move(path), walker, stack);  // may invalidate `frame`
      continue;
    }
    if (!node || !node->is_object() || frame.next >= frame.keys.size()) {
      stack.pop_back();
      continue;
    }
    std::string key = frame.keys[frame.next++];
    Json* value = find(*node, key);
    if (!value) continue;
    JsonPointer parent_pointer = frame.pointer;
    std::string path = child_path(frame.path, key);
    bool descend = walker.on_member(MemberVisit{*node, parent_pointer, key, path, *value});
    if (!descend) continue;
    // The callback may have rewritten the member: look it up again.
    Json* parent = resolve_pointer(root, parent_pointer);
    Json* fresh = parent ? find(*parent, key) : nullptr;
    if (fresh) enter(*fresh, parent_pointer / key, std::move(path), walker, stack);
  }
}

}  // namespace ravok_object_model::core::font_walk_detail
