// The page's side of the undo history's visual replay.

#include "ravok_object_model/page.hpp"

namespace ravok_object_model {

void Page::_recreate_child(core::ChildKind kind, const Json& snapshot) {
  if (kind != core::ChildKind::Visual) {
    DirtyTracker::_recreate_child(kind, snapshot);
    return;
  }
  std::shared_ptr<Visual> visual =
      Visual::_from_snapshot(snapshot, std::static_pointer_cast<core::DirtyTracker>(shared_from_this()));
  _add_visual_from_snapshot(visual);
}

}  // namespace ravok_object_model
