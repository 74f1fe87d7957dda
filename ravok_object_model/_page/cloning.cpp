#include "ravok_object_model/_page/cloning.hpp"

#include <algorithm>

#include "ravok_object_model/_visual/construction.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_page::cloning {

namespace {

constexpr int MAX_ID_DRAWS = 100;

// A value as the messages quote it: None for a missing one.
std::string quoted(const Json* value) { return value == nullptr ? "None" : core::py_literal(*value); }

bool is_usable_name(const Json* value) {
  return value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty();
}

// The entries of `container[key]` after the shape checks shared by the
// filter and parameter lists: missing or null gives none.
template <class J>
std::vector<J*> checked_entries(J* container, std::string_view key, const std::string& list_label,
                                const std::string& entry_label) {
  std::vector<J*> entries;
  J* list = container == nullptr ? nullptr : core::find(*container, key);
  if (list == nullptr || list->is_null()) return entries;
  if (!list->is_array()) throw core::ValueError(list_label + " must be a list");
  for (std::size_t i = 0; i < list->size(); ++i) {
    J& entry = (*list)[i];
    if (!entry.is_object()) {
      throw core::ValueError(entry_label + "[" + std::to_string(i) + "] must be an object");
    }
    entries.push_back(&entry);
  }
  return entries;
}

template <class J>
std::vector<J*> filter_objects(J& data, const std::string& label) {
  J* config = core::find(data, "filterConfig");
  if (config == nullptr || config->is_null()) return {};
  if (!config->is_object()) throw core::ValueError(label + " filterConfig must be an object");
  return checked_entries(config, "filters", label + " filterConfig.filters", label + " filterConfig.filters");
}

template <class J>
std::vector<J*> binding_parameters(J& binding, const std::string& label) {
  return checked_entries(&binding, "parameters", label + " parameters", label + " parameters");
}

template <class Map>
const auto& lookup(const Map& map, const std::string& key) {
  for (const auto& [name, value] : map) {
    if (name == key) return value;
  }
  throw core::KeyError(core::py_repr(key));
}

// Sets each object's "name" to the name at the same place; the two lists must
// be equally long.
void rename_in_order(const std::vector<Json*>& objects, const std::vector<std::string>& names) {
  if (objects.size() != names.size()) {
    throw core::ValueError("Expected " + std::to_string(names.size()) + " objects, found " +
                           std::to_string(objects.size()));
  }
  for (std::size_t i = 0; i < objects.size(); ++i) (*objects[i])["name"] = names[i];
}

void collect_visuals(Page& page, CloneSource& source) {
  source.visuals = page.visuals();
  for (const auto& visual : source.visuals) {
    const Json name_value = visual->name();
    const std::string name = _require_identity(&name_value, "source visual name");
    for (const auto& [known, data] : source.visual_data) {
      if (known == name) throw core::ValueError("Duplicate visual name in source page: " + name);
    }
    source.visual_data.emplace_back(name, &visual->_data());
  }
}

bool names_visual(const CloneSource& source, const Json* value) {
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return std::any_of(source.visual_data.begin(), source.visual_data.end(),
                     [&](const auto& entry) { return entry.first == text; });
}

void validate_visual_references(const Page& page, const CloneSource& source) {
  const Json* interactions = core::find(page._json(), "visualInteractions");
  if (interactions != nullptr && !interactions->is_null()) {
    if (!interactions->is_array()) throw core::ValueError("page visualInteractions must be a list");
    for (std::size_t i = 0; i < interactions->size(); ++i) {
      const Json& entry = (*interactions)[i];
      if (!entry.is_object()) {
        throw core::ValueError("page visualInteractions[" + std::to_string(i) + "] must be an object");
      }
      for (const char* key : {"source", "target"}) {
        const Json* value = core::find(entry, key);
        if (value != nullptr && value->is_null()) value = nullptr;
        if (!names_visual(source, value)) {
          throw core::ValueError(std::string("visualInteractions ") + key +
                                 " references unknown visual: " + quoted(value));
        }
      }
    }
  }
  for (const auto& [name, data] : source.visual_data) {
    const Json* group = core::find(*data, "parentGroupName");
    if (group == nullptr) continue;
    if (!names_visual(source, group->is_null() ? nullptr : group)) {
      throw core::ValueError("Visual " + name + " references unknown parentGroupName: " +
                             quoted(group->is_null() ? nullptr : group));
    }
    const Json* group_data = lookup(source.visual_data, group->get<std::string>());
    if (core::find(*group_data, "visualGroup") == nullptr) {
      throw core::ValueError("Visual " + name + " parentGroupName does not reference a visual group: " +
                             group->get<std::string>());
    }
  }
}

void collect_filters(const Page& page, CloneSource& source) {
  source.page_filters = filter_objects(page._json(), "source page");
  for (const auto& [name, data] : source.visual_data) {
    source.visual_filters.emplace_back(name, filter_objects(*data, "source visual " + name));
  }
  auto take_name = [&](const Json* filter) {
    source.reserved.insert(_require_identity(core::find(*filter, "name"), "source filter name"));
  };
  for (const Json* filter : source.page_filters) {
    take_name(filter);
    source.page_filter_names.push_back(core::find(*filter, "name")->get<std::string>());
  }
  for (const auto& [name, filters] : source.visual_filters) {
    for (const Json* filter : filters) take_name(filter);
  }
}

void collect_binding(const Page& page, CloneSource& source) {
  const Json* binding = core::find(page._json(), "pageBinding");
  if (binding == nullptr || binding->is_null()) return;
  if (!binding->is_object()) throw core::ValueError("pageBinding must be an object");
  source.binding_name = _require_identity(core::find(*binding, "name"), "pageBinding.name");
  source.parameters = _clone_binding_parameters(*binding, "pageBinding");
  for (std::size_t i = 0; i < source.parameters.size(); ++i) {
    const Json& parameter = *source.parameters[i];
    const std::string at = "pageBinding.parameters[" + std::to_string(i) + "]";
    source.reserved.insert(_require_identity(core::find(parameter, "name"), at + ".name"));
    const Json* bound = core::find(parameter, "boundFilter");
    if (bound == nullptr) continue;
    const auto count = bound->is_string() ? std::count(source.page_filter_names.begin(),
                                                       source.page_filter_names.end(), bound->get<std::string>())
                                          : 0;
    const Json* shown = bound->is_null() ? nullptr : bound;
    if (count == 0) throw core::ValueError(at + ".boundFilter references unknown page filter: " + quoted(shown));
    if (count > 1) throw core::ValueError(at + ".boundFilter references an ambiguous page filter: " + quoted(shown));
  }
}

}  // namespace

PageCloneGenerators default_page_clone_generators() {
  return {[] { return Json(core::generate_page_id()); }, [] { return Json(core::generate_visual_id()); },
          [] { return Json(core::generate_filter_id()); }};
}

std::string _require_identity(const Json* value, const std::string& label) {
  if (!is_usable_name(value)) throw core::ValueError(label + " must be a non-empty string");
  return value->get<std::string>();
}

std::vector<const Json*> _clone_filter_objects(const Json& data, const std::string& label) {
  return filter_objects(data, label);
}
std::vector<Json*> _clone_filter_objects(Json& data, const std::string& label) { return filter_objects(data, label); }
std::vector<const Json*> _clone_binding_parameters(const Json& binding, const std::string& label) {
  return binding_parameters(binding, label);
}
std::vector<Json*> _clone_binding_parameters(Json& binding, const std::string& label) {
  return binding_parameters(binding, label);
}

std::vector<std::string> _usable_filter_names(const Json& data) {
  std::vector<std::string> names;
  const Json* config = core::find(data, "filterConfig");
  const Json* filters = config == nullptr ? nullptr : core::find(*config, "filters");
  if (filters == nullptr || !filters->is_array()) return names;
  for (const Json& filter : *filters) {
    const Json* name = core::find(filter, "name");
    if (is_usable_name(name)) names.push_back(name->get<std::string>());
  }
  return names;
}

void _add_filter_names(const Json& data, const std::string& label, std::unordered_set<std::string>& reserved) {
  for (const Json* filter : _clone_filter_objects(data, label)) {
    const Json* name = core::find(*filter, "name");
    if (is_usable_name(name)) reserved.insert(name->get<std::string>());
  }
}

void _add_report_identities(Page& page, std::unordered_set<std::string>& reserved) {
  auto report = std::dynamic_pointer_cast<Report>(page.parent());
  if (!report) return;
  _add_filter_names(report->_json(), "attached report", reserved);
  // A copy: loading a page's visuals must not disturb the walk.
  const std::vector<std::shared_ptr<Page>> pages = report->pages();
  for (const auto& other : pages) {
    const std::string page_name = other->name();
    if (!page_name.empty()) reserved.insert(page_name);
    const Json* binding = core::find(other->_json(), "pageBinding");
    if (binding != nullptr && binding->is_object()) {
      const Json* binding_name = core::find(*binding, "name");
      if (is_usable_name(binding_name)) reserved.insert(binding_name->get<std::string>());
      for (const Json* parameter :
           _clone_binding_parameters(*binding, "attached page " + page_name + " pageBinding")) {
        const Json* name = core::find(*parameter, "name");
        if (is_usable_name(name)) reserved.insert(name->get<std::string>());
      }
    }
    _add_filter_names(other->_json(), "attached page " + page_name, reserved);
    for (const auto& visual : other->visuals()) {
      if (!visual->name().empty()) reserved.insert(visual->name());
      _add_filter_names(visual->_data(), "attached visual " + visual->name(), reserved);
    }
  }
}

CloneSource _collect_source(Page& page) {
  CloneSource source;
  collect_visuals(page, source);
  validate_visual_references(page, source);
  collect_filters(page, source);
  collect_binding(page, source);
  for (const auto& [name, data] : source.visual_data) source.reserved.insert(name);
  if (!page.name().empty()) source.reserved.insert(page.name());
  if (source.binding_name) source.reserved.insert(*source.binding_name);
  _add_report_identities(page, source.reserved);
  return source;
}

std::string _allocate(const std::function<Json()>& generator, std::unordered_set<std::string>& reserved,
                      const std::string& label) {
  for (int attempt = 0; attempt < MAX_ID_DRAWS; ++attempt) {
    const Json candidate = generator();
    if (is_usable_name(&candidate) && reserved.insert(candidate.get<std::string>()).second) {
      return candidate.get<std::string>();
    }
  }
  throw core::ValueError("Unable to generate a unique " + label + " ID");
}

CloneIdentities _allocate_identities(CloneSource& source, const PageCloneGenerators& generators) {
  CloneIdentities ids;
  auto& reserved = source.reserved;
  ids.page = _allocate(generators.page_id, reserved, "page");
  for (const auto& [name, data] : source.visual_data) {
    ids.visuals.emplace_back(name, _allocate(generators.visual_id, reserved, "visual"));
  }
  if (source.binding_name) ids.binding = _allocate(generators.filter_id, reserved, "pageBinding");
  for (std::size_t i = 0; i < source.page_filter_names.size(); ++i) {
    ids.page_filters.push_back(_allocate(generators.filter_id, reserved, "filter"));
  }
  const auto& names = source.page_filter_names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::count(names.begin(), names.end(), names[i]) == 1) {
      ids.bound_page_filters.emplace_back(names[i], ids.page_filters[i]);
    }
  }
  for (const auto& [name, filters] : source.visual_filters) {
    std::vector<std::string> drawn;
    for (std::size_t i = 0; i < filters.size(); ++i) drawn.push_back(_allocate(generators.filter_id, reserved, "filter"));
    ids.visual_filters.emplace_back(name, std::move(drawn));
  }
  for (std::size_t i = 0; i < source.parameters.size(); ++i) {
    ids.parameters.push_back(_allocate(generators.filter_id, reserved, "pageBinding parameter"));
  }
  return ids;
}

Json _clone_page_json(const Page& page, const CloneSource&, const CloneIdentities& identities,
                      const std::optional<std::string>& new_display_name) {
  Json copy = page._json();
  copy["name"] = identities.page;
  copy["displayName"] = new_display_name && !new_display_name->empty() ? *new_display_name
                                                                       : page.display_name() + " (Copy)";
  if (Json* interactions = core::find(copy, "visualInteractions"); interactions != nullptr && interactions->is_array()) {
    for (Json& interaction : *interactions) {
      for (const char* key : {"source", "target"}) {
        if (Json* value = core::find(interaction, key)) *value = lookup(identities.visuals, value->get<std::string>());
      }
    }
  }
  if (Json* binding = core::find(copy, "pageBinding"); binding != nullptr && binding->is_object()) {
    (*binding)["name"] = *identities.binding;
    const std::vector<Json*> parameters = _clone_binding_parameters(*binding, "cloned pageBinding");
    rename_in_order(parameters, identities.parameters);
    for (Json* parameter : parameters) {
      if (Json* bound = core::find(*parameter, "boundFilter")) {
        *bound = lookup(identities.bound_page_filters, bound->get<std::string>());
      }
    }
  }
  rename_in_order(_clone_filter_objects(copy, "cloned page"), identities.page_filters);
  return copy;
}

std::vector<std::shared_ptr<Visual>> _clone_visuals(const CloneSource& source, const CloneIdentities& identities) {
  std::vector<std::shared_ptr<Visual>> copies;
  for (const auto& visual : source.visuals) {
    const std::string& new_name = lookup(identities.visuals, visual->name());
    Json data = visual->_data();
    data["name"] = new_name;
    if (Json* group = core::find(data, "parentGroupName")) *group = lookup(identities.visuals, group->get<std::string>());
    rename_in_order(_clone_filter_objects(data, "cloned visual " + new_name),
                    lookup(identities.visual_filters, visual->name()));
    copies.push_back(_visual::construction::_build_detached_clone(*visual, std::move(data), new_name));
  }
  return copies;
}

std::shared_ptr<Page> clone(Page& page, const std::optional<std::string>& new_display_name,
                            const PageCloneGenerators& generators) {
  CloneSource source = _collect_source(page);
  const CloneIdentities identities = _allocate_identities(source, generators);
  Json page_json = _clone_page_json(page, source, identities, new_display_name);
  auto copy = Page::create(std::move(page_json), ".", ".");
  copy->_pending_visuals() = _clone_visuals(source, identities);
  return copy;
}

}  // namespace ravok_object_model::_page::cloning
