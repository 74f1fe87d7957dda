#include "ravok_object_model/batch/interpolation.hpp"

#include <vector>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::batch {

namespace {

struct Reference {
  std::size_t begin;  // of "${"
  std::size_t end;    // one past "}"
  std::string path;
};

// The matches of "\$\{([^}]+)\}", left to right and never overlapping: a
// reference runs to the first closing brace, and "${}" is no reference.
std::vector<Reference> find_references(std::string_view text) {
  std::vector<Reference> out;
  std::size_t pos = 0;
  while (pos + 1 < text.size()) {
    std::size_t open = text.find("${", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    if (close == open + 2) {
      pos = open + 1;
      continue;
    }
    out.push_back({open, close + 1, std::string(text.substr(open + 2, close - open - 2))});
    pos = close + 1;
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

void collect_step_ids(const Json& value, std::set<std::string>& out) {
  if (value.is_string()) {
    for (const auto& ref : find_references(value.get_ref<const std::string&>())) {
      std::vector<std::string> parts = core::split(ref.path, '.');
      if (parts.size() >= 2 && parts[0] == "steps") out.insert(parts[1]);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) collect_step_ids(item, out);
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) collect_step_ids(item, out);
  }
}

}  // namespace

UnresolvedInterpolationError::UnresolvedInterpolationError(std::string path)
    : core::KeyError("Unresolved interpolation '${" + path + "}'"), path_(std::move(path)) {}

std::set<std::string> referenced_step_ids(const Json& value) {
  std::set<std::string> out;
  collect_step_ids(value, out);
  return out;
}

const Json& _lookup_path(const Json& context, std::string_view path) {
  const Json* current = &context;
  for (const auto& part : core::split(path, '.')) {
    const Json* next = current->is_object() ? core::find(*current, part) : nullptr;
    if (next == nullptr) throw UnresolvedInterpolationError(std::string(path));
    current = next;
  }
  return *current;
}

Json interpolate_string(std::string_view value, const Json& context) {
  std::vector<Reference> refs = find_references(value);
  if (refs.empty()) return Json(std::string(value));
  if (refs.size() == 1 && refs[0].begin == 0 && refs[0].end == value.size()) {
    return _lookup_path(context, refs[0].path);
  }
  std::string out(value);
  for (const auto& ref : refs) {
    const Json& found = _lookup_path(context, ref.path);
    out = replace_all(std::move(out), "${" + ref.path + "}", core::py_str(found));
  }
  return Json(std::move(out));
}

Json interpolate_value(const Json& value, const Json& context) {
  if (value.is_string()) return interpolate_string(value.get_ref<const std::string&>(), context);
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(interpolate_value(item, context));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = interpolate_value(item, context);
    return out;
  }
  return value;
}

}  // namespace ravok_object_model::batch
