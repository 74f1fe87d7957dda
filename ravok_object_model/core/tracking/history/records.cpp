#include "ravok_object_model/core/tracking/history/records.hpp"

#include <chrono>

#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core::history {

std::string_view change_type_value(ChangeType type) noexcept {
  switch (type) {
    case ChangeType::Property: return "property";
    case ChangeType::AddChild: return "add_child";
    case ChangeType::DeleteChild: break;
  }
  return "delete_child";
}

double current_timestamp() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string to_string(const Change& change) {
  switch (change.change_type) {
    case ChangeType::Property:
      return "Change(" + change.target_path + "." + change.field.value_or("None") + ": " +
             py_literal(change.old_value) + " -> " + py_literal(change.new_value) + ")";
    case ChangeType::AddChild: return "Change(ADD " + change.target_path + ")";
    case ChangeType::DeleteChild: break;
  }
  return "Change(DELETE " + change.target_path + ")";
}

std::string to_string(const CompoundChange& change) {
  if (change.description && !change.description->empty()) {
    return "CompoundChange(" + *change.description + ")";
  }
  return "CompoundChange(" + std::to_string(change.changes.size()) + " changes)";
}

std::string to_string(const HistoryEntry& entry) {
  return std::visit([](const auto& record) { return to_string(record); }, entry);
}

}  // namespace ravok_object_model::core::history
