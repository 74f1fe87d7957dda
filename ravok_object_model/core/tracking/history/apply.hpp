#pragma once
// Helpers of undo and redo playback shared by the manager's restorers and the
// field restore handlers. The playback itself is part of HistoryManager
// (manager.hpp).

#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core::history {

/// The object member `key` of `owner`, added as an empty object when absent.
/// A member that holds anything else raises TypeError: recorded values are
/// never written over malformed report JSON.
Json& object_member(Json& owner, std::string_view key);

/// Sets `key` of the object `owner` to `value`, or removes it when `value` is
/// null (an absent key is no error).
void set_or_remove(Json& owner, std::string_view key, const Json& value);

}  // namespace ravok_object_model::core::history
