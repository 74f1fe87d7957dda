#include "ravok_object_model/filterpane.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model {

using core::find;

namespace {

constexpr const char* kDirtyField = "objects.outspacePane";

// Reads never fail: a level that is missing or of another kind is absent.
const Json* member(const Json* object, std::string_view key) {
  return object != nullptr && object->is_object() ? find(*object, key) : nullptr;
}

bool empty_or_null(const Json* value) {
  return value == nullptr || value->is_null() || (value->is_object() && value->empty());
}

Json literal_flag(bool value) { return Json{{"expr", {{"Literal", {{"Value", value ? "true" : "false"}}}}}}; }

const char* py_bool(bool value) { return value ? "True" : "False"; }

}  // namespace

FilterPane::FilterPane(Json& report_json, std::shared_ptr<core::DirtyTracker> owner)
    : json_(&report_json), owner_(owner) {
  if (json_->is_object() && !json_->contains("objects")) (*json_)["objects"] = Json::object();
}

bool FilterPane::read_flag(const char* key) const {
  const Json* pane = member(member(json_, "objects"), "outspacePane");
  if (pane == nullptr || !pane->is_array() || pane->empty()) return true;
  const Json* properties = member(&pane->front(), "properties");
  if (empty_or_null(properties)) return true;
  const Json* flag = member(properties, key);
  if (empty_or_null(flag)) return true;
  const Json* literal = member(member(member(flag, "expr"), "Literal"), "Value");
  return literal != nullptr && literal->is_string() && literal->get<std::string>() == "true";
}

void FilterPane::write_flag(const char* key, bool value) {
  Json* objects = json_->is_object() ? find(*json_, "objects") : nullptr;
  if (objects == nullptr) throw core::KeyError(core::py_repr("objects"));
  if (!objects->is_object()) throw core::TypeError("'objects' must be a dict, not " + core::py_type_name(*objects));
  Json* pane = find(*objects, "outspacePane");
  if (pane == nullptr) {
    (*objects)["outspacePane"] = Json::array({Json{{"properties", Json::object()}}});
    pane = find(*objects, "outspacePane");
  }
  if (!pane->is_array()) throw core::TypeError("'outspacePane' must be a list, not " + core::py_type_name(*pane));
  if (pane->empty()) throw core::IndexError("list index out of range");
  Json* properties = pane->front().is_object() ? find(pane->front(), "properties") : nullptr;
  if (properties == nullptr) throw core::KeyError(core::py_repr("properties"));
  if (!properties->is_object()) {
    throw core::TypeError("'properties' must be a dict, not " + core::py_type_name(*properties));
  }
  (*properties)[key] = literal_flag(value);
  if (auto owner = owner_.lock()) owner->mark_dirty(kDirtyField);
}

bool FilterPane::visible() const { return read_flag("visible"); }
bool FilterPane::expanded() const { return read_flag("expanded"); }
void FilterPane::set_visible(bool value) { write_flag("visible", value); }
void FilterPane::set_expanded(bool value) { write_flag("expanded", value); }

Json& FilterPane::getConfig() {
  Json* objects = json_->is_object() ? find(*json_, "objects") : nullptr;
  Json* pane = objects != nullptr && objects->is_object() ? find(*objects, "outspacePane") : nullptr;
  if (pane == nullptr) {
    unlinked_config_ = Json::object();
    return unlinked_config_;
  }
  if (!pane->is_array()) throw core::TypeError("'outspacePane' must be a list, not " + core::py_type_name(*pane));
  if (pane->empty()) throw core::IndexError("list index out of range");
  return pane->front();
}

std::string FilterPane::repr() const {
  return std::string("FilterPane(visible=") + py_bool(visible()) + ", expanded=" + py_bool(expanded()) + ")";
}

}  // namespace ravok_object_model
