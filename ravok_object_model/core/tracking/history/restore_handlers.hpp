#pragma once
// Field restore handlers: undo and redo of changes recorded under the
// whole-structure names of HistoryFields go through the handler registered for
// the field before any general rule.

#include <map>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {
class DirtyTracker;
}

namespace ravok_object_model::core::history {

class HistoryManager;

/// Puts `value` back into `target` for `field`. True when the handler took
/// the value; false hands it on to the general rules.
using RestoreHandler = bool (*)(HistoryManager& hm, DirtyTracker& target, std::string_view field,
                                const Json& value);

/// The process-wide registry, filled with the built-in handlers on first use.
const std::map<std::string, RestoreHandler, std::less<>>& restore_handlers();

/// The handler registered for exactly `field`, or nullptr.
RestoreHandler find_restore_handler(std::string_view field);

/// Registers `handler` for `field`, replacing an earlier one, and returns it.
RestoreHandler register_restore_handler(std::string_view field, RestoreHandler handler);

/// Puts the registry back to the built-in handlers (for tests).
void reset_restore_handlers_for_testing();

/// Sets `key` of `owner` to a copy of the mapping `value`, or removes it for
/// null, then marks `dirty_field` on `target`. False (nothing changed) when
/// `value` is neither null nor an object.
bool _restore_owned_mapping(DirtyTracker& target, Json& owner, std::string_view key,
                            const Json& value, std::string_view dirty_field);

bool _handle_filter_restore(HistoryManager& hm, DirtyTracker& target, std::string_view field,
                            const Json& value);
bool _handle_annotation_restore(HistoryManager& hm, DirtyTracker& target, std::string_view field,
                                const Json& value);
bool _handle_visual_query_state_restore(HistoryManager& hm, DirtyTracker& target,
                                        std::string_view field, const Json& value);
bool _handle_pages_order_restore(HistoryManager& hm, DirtyTracker& target, std::string_view field,
                                 const Json& value);
bool _handle_active_page_restore(HistoryManager& hm, DirtyTracker& target, std::string_view field,
                                 const Json& value);
bool _handle_visual_objects_restore(HistoryManager& hm, DirtyTracker& target,
                                    std::string_view field, const Json& value);
bool _handle_visual_container_objects_restore(HistoryManager& hm, DirtyTracker& target,
                                              std::string_view field, const Json& value);
bool _handle_page_objects_restore(HistoryManager& hm, DirtyTracker& target, std::string_view field,
                                  const Json& value);
bool _handle_theme_visual_styles_restore(HistoryManager& hm, DirtyTracker& target,
                                         std::string_view field, const Json& value);

}  // namespace ravok_object_model::core::history
