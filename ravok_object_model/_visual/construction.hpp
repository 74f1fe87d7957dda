#pragma once
// Making visuals in memory: `new_` builds a complete visual of a buildable
// type (size, name, initial document, title, bindings, default sort) and
// `clone` copies one with a fresh visual id and fresh filter ids that no
// visual or filter of its report uses. Both hand back detached visuals: no
// page, no file, nothing written.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::construction {

// ---- creation ------------------------------------------------------------------------

/// Data-role bindings in binding order: a role and its fields, in list order.
using FieldBindings = std::vector<std::pair<std::string, std::vector<Field>>>;

/// The named parameters of `new_`. Coordinates and sizes are JSON numbers so
/// that the geometry check sees what the caller gave.
struct NewVisualOptions {
  Json x = 20;
  Json y = 20;
  /// None: the type's default size.
  std::optional<Json> width = std::nullopt;
  std::optional<Json> height = std::nullopt;
  /// Written as the title and, when it gives a slug, the source of the name.
  std::optional<std::string> title = std::nullopt;
  /// Used unchanged; none: generated.
  std::optional<std::string> name = std::nullopt;
  FieldBindings fields = {};
};

/// A new detached visual. ValueError for a type that cannot be built, a
/// refused geometry or a refused binding (the binding's message). The
/// warning about an unusual name is attributed to `where`.
std::shared_ptr<Visual> new_(std::string_view visual_type, const NewVisualOptions& options = {},
                             core::source_location where = core::source_location::current());

/// The registry row of a buildable type; ValueError otherwise.
const core::VisualType& _resolve_visual_type(std::string_view visual_type);
/// The given sizes, a none replaced by the type's default.
std::pair<Json, Json> _resolve_dimensions(std::string_view visual_type, const std::optional<Json>& width,
                                          const std::optional<Json>& height);
/// The title's slug (lower-cased, letters, digits, "_" and blanks kept, blank
/// runs joined by "-", 30 code points, no trailing "-"); may be empty.
std::string _title_slug(std::string_view title);
/// `name` unchanged; else slug-type-6 hex; else type-8 hex. `visual_type` is
/// the text the caller gave.
std::string _generate_visual_name(std::string_view visual_type, const std::optional<std::string>& title,
                                  const std::optional<std::string>& name);
void _initialize_visual_data(Visual& visual, const Json& x, const Json& y, const Json& width, const Json& height);
/// Shows the title with its text and hides the subtitle; nothing for none or "".
void _set_title(Visual& visual, const std::optional<std::string>& title);
/// Binds one role's fields; the "Entity.Property" of its first measure.
std::optional<std::string> _bind_field_group(Visual& visual, std::string_view role, const std::vector<Field>& fields);
/// Binds every role; the first measure in role and list order.
std::optional<std::string> _bind_fields(Visual& visual, const FieldBindings& fields);

// ---- cloning ---------------------------------------------------------------------------

/// What cloning reads of a page of the report: the names of its own filters
/// and its visuals (loaded when needed). The page entity implements it.
class ClonePageIds {
public:
  virtual ~ClonePageIds();
  virtual std::vector<std::string> _page_filter_names() = 0;
  virtual std::vector<std::shared_ptr<Visual>> _page_visual_list() = 0;
};

/// What cloning reads of the report above a visual's page. The report
/// entity implements it.
class CloneReportIds {
public:
  virtual ~CloneReportIds();
  /// The report document (`report.json`), or nullptr.
  virtual const Json* _report_document() = 0;
  virtual std::vector<std::string> _report_filter_names() = 0;
  /// The report's pages, loaded when needed; nullopt when it offers none.
  virtual std::optional<std::vector<std::shared_ptr<ClonePageIds>>> _report_pages() = 0;
};

/// The id sources of a clone; the defaults draw from the secure source.
struct CloneIdGenerators {
  std::function<std::string()> visual_id;
  std::function<std::string()> filter_id;
};
/// `core::generate_visual_id` and `core::generate_filter_id`.
CloneIdGenerators default_clone_id_generators();

/// A deep, detached, clean copy with a new visual id and new filter names.
/// The filter configuration is checked before any id is drawn; the source is
/// never changed.
std::shared_ptr<Visual> clone(const Visual& visual, const CloneIdGenerators& generators);

/// The copy's filter entries, checked (ValueError for a malformed
/// configuration).
std::vector<Json*> _clone_filter_objects(Json& data);
/// (reserved visual ids, reserved filter ids).
std::pair<std::set<std::string>, std::set<std::string>> _reserved_ids(const Visual& visual,
                                                                      const std::vector<Json*>& cloned_filters);
void _add_report_reserved_ids(CloneReportIds& report, std::set<std::string>& reserved_visual_ids,
                              std::set<std::string>& reserved_filter_ids);
/// At most 100 draws; ValueError `error_message` when none is new.
std::string _allocate_unique(const std::function<std::string()>& generator, std::set<std::string>& reserved,
                             const std::string& error_message);
void _rename_filters(const std::vector<Json*>& cloned_filters, std::set<std::string>& reserved_filter_ids,
                     const std::function<std::string()>& generate_filter_id);
std::shared_ptr<Visual> _build_detached_clone(const Visual& visual, Json cloned_data, const std::string& new_name);

}  // namespace ravok_object_model::_visual::construction
