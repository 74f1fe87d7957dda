#pragma once
// The report-level filter pane: "visible" and "expanded" of the first
// "outspacePane" entry under the report document's "objects". A pane is a
// short-lived view over the report's own document; it holds no state.

#include <memory>
#include <string>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"

namespace ravok_object_model {

class FilterPane {
public:
  /// Adds "objects" as an empty object when the document lacks it, without
  /// marking the owner. `report_json` must outlive the pane.
  explicit FilterPane(Json& report_json, std::shared_ptr<core::DirtyTracker> owner = nullptr);

  /// True unless the stored literal says otherwise; missing pieces read true.
  bool visible() const;
  bool expanded() const;
  /// Write on every call and mark the owner with "objects.outspacePane".
  /// An "outspacePane" without a first entry holding "properties" fails
  /// (IndexError, KeyError) and changes nothing.
  void set_visible(bool value);
  void set_expanded(bool value);

  void show() { set_visible(true); }
  void hide() { set_visible(false); }
  void expand() { set_expanded(true); }
  void collapse() { set_expanded(false); }

  /// The first "outspacePane" entry itself; a new empty object, linked to
  /// nothing, when "objects" or "outspacePane" is missing. IndexError on an
  /// empty array.
  Json& getConfig();

  /// FilterPane(visible=True, expanded=False)
  std::string repr() const;

private:
  bool read_flag(const char* key) const;
  void write_flag(const char* key, bool value);

  Json* json_;
  std::weak_ptr<core::DirtyTracker> owner_;
  Json unlinked_config_;
};

}  // namespace ravok_object_model
