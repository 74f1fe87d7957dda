#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/_visual/layout.hpp"
#include "ravok_object_model/_visual/persistence.hpp"
#include "ravok_object_model/_visual/query_state.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model {

namespace persist = _visual::persistence;

std::shared_ptr<Visual> Visual::load(const std::filesystem::path& path, const persist::LoadOptions& options,
                                     core::source_location where) {
  return persist::load(path, options, where);
}

void Visual::save(const std::optional<std::filesystem::path>& path, const persist::SaveOptions& options) {
  persist::save(*this, path, options);
}

Json Visual::to_dict(const core::ToDictOptions& options) { return persist::to_dict(*this, options); }

Json Visual::get_changes(const core::ChangesOptions& options) { return persist::get_changes(*this, options); }

void Visual::unsafe(const std::function<void(Json&)>& body, core::source_location where) {
  core::warn(core::DeprecationWarning,
             "unsafe() provides unvalidated access to internal data. Prefer API methods like clear_bindings(), "
             "set_property(), etc. See documentation for available methods.",
             where);
  persist::unsafe(*this, body);
}

Json Visual::_create_snapshot_data(bool include_children) {
  return persist::create_snapshot_data(*this, include_children);
}

void Visual::_restore_from_snapshot(const Json& snap) { persist::restore_from_snapshot(*this, snap); }

std::shared_ptr<Visual> Visual::_from_snapshot(const Json& snapshot, const std::shared_ptr<core::DirtyTracker>& parent) {
  return persist::from_snapshot(snapshot, parent);
}

Json Visual::_compute_value_diffs() { return persist::compute_value_diffs(*this); }

bool Visual::_history_set_field(std::string_view field, const Json& value) {
  // Position writes record the whole object, which goes back as stored.
  if (field == "position") {
    _visual::layout::restore_position(*this, value);
    return true;
  }
  if (field == "query") {
    _visual::binding_store::restore_query(*this, value);
    return true;
  }
  if (field == "sortDefinition") {
    _visual::query_state::restore_sort_definition(*this, value);
    return true;
  }
  // The tab order is recorded under its JSON key and the flag under its
  // stored name; both go back through their setters so that the position
  // record follows and a shown visual loses "isHidden" instead of keeping
  // false.
  if (field == "tabOrder") {
    set_tab_order(value);
    return true;
  }
  if (field == "isHidden") {
    set_is_hidden(core::py_truthy(value));
    return true;
  }
  // A recorded "" means the key was removed, not stored empty.
  if (field == "parentGroupName") {
    set_parent_group_name(value.is_null() ? std::nullopt : std::optional<Json>(value));
    return true;
  }
  return false;
}

}  // namespace ravok_object_model
