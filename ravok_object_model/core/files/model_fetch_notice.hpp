#pragma once
// The moment right before the object model fetches a semantic model's
// definition from the service because its local cache has none. The command
// layer registers a notifier to tell the user; the library itself says
// nothing.

#include <functional>
#include <string_view>

namespace ravok_object_model::core {

/// Called with the workspace name and the model name.
using FetchNotifier = std::function<void(std::string_view workspace_name, std::string_view model_name)>;

/// Stores `notifier` for the process; an empty one clears it.
void set_fetch_notifier(FetchNotifier notifier);

/// Empties the slot.
void reset_fetch_notifier();

/// Calls the registered notifier, if any; its error reaches the caller.
void notify_remote_fetch(std::string_view workspace_name, std::string_view model_name);

}  // namespace ravok_object_model::core
