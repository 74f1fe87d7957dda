#pragma once
// Page cloning and identity remapping: a detached copy of a page, built in
// memory, whose page id, visual ids, page and visual filter names, drillthrough
// binding name and binding parameter names are all drawn anew, and whose
// interactions, group links and bound filters point at the new identities.
// The source is collected and checked before any id is drawn; every id is
// drawn before the copy is built. Nothing is written.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Page;
class Visual;
}  // namespace ravok_object_model

namespace ravok_object_model::_page::cloning {

/// The checked source material of one clone. The JSON pointers refer to the
/// source page's and visuals' own documents, which the clone never changes.
/// `reserved` is the working set the identity allocation adds to.
struct CloneSource {
  std::vector<std::shared_ptr<Visual>> visuals;
  /// Visual name to its document, in the order of `visuals`.
  std::vector<std::pair<std::string, const Json*>> visual_data;
  std::vector<const Json*> page_filters;
  /// Visual name to its filter entries, one element per visual.
  std::vector<std::pair<std::string, std::vector<const Json*>>> visual_filters;
  std::vector<std::string> page_filter_names;
  std::optional<std::string> binding_name;
  std::vector<const Json*> parameters;
  std::unordered_set<std::string> reserved;
};

/// Every identity of the clone, drawn before the copy is built.
struct CloneIdentities {
  std::string page;
  /// Source visual name to new visual name, in source order.
  std::vector<std::pair<std::string, std::string>> visuals;
  std::optional<std::string> binding;
  std::vector<std::string> page_filters;
  /// Source page-filter name to its new name, only for names the page's
  /// filters hold once.
  std::vector<std::pair<std::string, std::string>> bound_page_filters;
  /// Source visual name to one new name per filter of that visual.
  std::vector<std::pair<std::string, std::vector<std::string>>> visual_filters;
  std::vector<std::string> parameters;
};

/// The id sources of a page clone; the defaults draw from the secure source.
struct PageCloneGenerators {
  std::function<Json()> page_id;
  std::function<Json()> visual_id;
  std::function<Json()> filter_id;
};
/// `generate_page_id`, `generate_visual_id` and `generate_filter_id`.
PageCloneGenerators default_page_clone_generators();

/// A detached page (no folder, no parent) over the rewritten copy of the
/// page's document, its cloned visuals waiting in its pending visuals.
/// `new_display_name` given and not empty is used verbatim; otherwise the
/// source's display name followed by " (Copy)". ValueError for a source that
/// fails the checks (nothing drawn) or an id that cannot be drawn.
std::shared_ptr<Page> clone(Page& page, const std::optional<std::string>& new_display_name = std::nullopt,
                            const PageCloneGenerators& generators = default_page_clone_generators());

// ---- collection and checks ----------------------------------------------------------------

CloneSource _collect_source(Page& page);
/// The page's filter entries after shape checks; the label begins every
/// message. Entries are the document's own.
std::vector<const Json*> _clone_filter_objects(const Json& data, const std::string& label);
std::vector<Json*> _clone_filter_objects(Json& data, const std::string& label);
std::vector<const Json*> _clone_binding_parameters(const Json& binding, const std::string& label);
std::vector<Json*> _clone_binding_parameters(Json& binding, const std::string& label);
/// The value's text when it is non-empty text; ValueError
/// "<label> must be a non-empty string" otherwise.
std::string _require_identity(const Json* value, const std::string& label);
/// Adds the names that are non-empty text of the document's filters.
void _add_filter_names(const Json& data, const std::string& label, std::unordered_set<std::string>& reserved);
/// Adds every identity of the page's report: report filters, and each page's
/// name, binding, parameter, filter and visual names.
void _add_report_identities(Page& page, std::unordered_set<std::string>& reserved);
/// The names of the document's filters that are non-empty text, without
/// checks; what another clone reserves of a page.
std::vector<std::string> _usable_filter_names(const Json& data);

// ---- allocation and building --------------------------------------------------------------

/// One candidate of `generator` that is non-empty text and not reserved,
/// added to `reserved`; at most 100 draws, then ValueError
/// "Unable to generate a unique <label> ID".
std::string _allocate(const std::function<Json()>& generator, std::unordered_set<std::string>& reserved,
                      const std::string& label);
CloneIdentities _allocate_identities(CloneSource& source, const PageCloneGenerators& generators);
Json _clone_page_json(const Page& page, const CloneSource& source, const CloneIdentities& identities,
                      const std::optional<std::string>& new_display_name);
std::vector<std::shared_ptr<Visual>> _clone_visuals(const CloneSource& source, const CloneIdentities& identities);

}  // namespace ravok_object_model::_page::cloning
