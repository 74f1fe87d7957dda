#include "ravok_object_model/model/field_replacement.hpp"

#include <set>
#include <vector>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/model/field_references.hpp"

namespace ravok_object_model::model {

using core::find;
using detail::same_lower;
using detail::text_member;

// Pointer safety: the walks below write only below the field object they
// rewrite (its kind object and source reference) and append to "From" arrays.
// Neither moves a node that the walk or a binding still points to: bound
// "From" arrays are members of the rewritten object or of its ancestors,
// whose own member lists never change.

namespace {

Json* object_child(Json& obj, std::string_view key) {
  Json* member = find(obj, key);
  return member != nullptr && member->is_object() ? member : nullptr;
}

/// The object at the end of a member chain, or nullptr when a step is
/// missing or no object.
Json* object_path(Json& obj, std::initializer_list<std::string_view> keys) {
  Json* current = &obj;
  for (std::string_view key : keys) {
    current = object_child(*current, key);
    if (current == nullptr) return nullptr;
  }
  return current;
}

void set_member(Json& obj, std::string_view key, std::string_view value) {
  obj[std::string(key)] = std::string(value);
}

void set_schema(Json& source_ref, bool is_extension) {
  if (is_extension) {
    source_ref["Schema"] = "extension";
  } else {
    source_ref.erase("Schema");
  }
}

/// The column or measure object of a field object whose "Property" names the
/// field, and the kind that holds it; nullptr for hierarchies and others.
Json* named_field_node(Json& field_dict, std::string_view& kind) {
  if (find(field_dict, "Column") != nullptr) {
    kind = "Column";
    return object_child(field_dict, "Column");
  }
  if (find(field_dict, "Measure") != nullptr) {
    kind = "Measure";
    return object_child(field_dict, "Measure");
  }
  if (find(field_dict, "Aggregation") != nullptr) {
    kind = "Aggregation";
    return object_path(field_dict, {"Aggregation", "Expression", "Column"});
  }
  kind = {};
  return nullptr;
}

/// The shared walk: tests each object (pre-order) and then its members;
/// arrays are entered only as member values, and only their object items.
template <class Visit>
bool walk_objects(Json& node, const Visit& visit) {
  if (!node.is_object()) return false;
  bool matched = visit(node);
  for (auto& [key, value] : node.items()) {
    if (value.is_object()) {
      matched = walk_objects(value, visit) || matched;
    } else if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i].is_object()) matched = walk_objects(value[i], visit) || matched;
      }
    }
  }
  return matched;
}

void bind_from(AliasBindings& bindings, Json& holder) {
  Json* from = find(holder, "From");
  if (from == nullptr || !from->is_array()) return;
  for (const Json& entry : *from) {
    if (!entry.is_object()) continue;
    const std::string name = text_member(entry, "Name");
    const std::string entity = text_member(entry, "Entity");
    if (!name.empty() && !entity.empty()) bindings[name] = {entity, from};
  }
}

/// Per code point folding keeps a map from folded bytes back to characters;
/// full case folding is context-free, so this equals folding the whole text.
struct FoldedText {
  std::string folded;
  std::vector<std::size_t> source_begin;  // per folded byte: start byte of its character in the source
  std::vector<std::size_t> source_end;    // per folded byte: end byte of its character in the source
};

FoldedText fold_with_map(std::string_view text) {
  FoldedText out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    core::utf8_next(text, pos);
    const std::string folded = core::casefold(text.substr(begin, pos - begin));
    out.folded += folded;
    out.source_begin.insert(out.source_begin.end(), folded.size(), begin);
    out.source_end.insert(out.source_end.end(), folded.size(), pos);
  }
  return out;
}

}  // namespace

Json rewrite_projection_reference(const Json& value, std::string_view old_table, std::string_view old_field,
                                  std::string_view new_table, std::string_view new_field, bool qualified) {
  if (!value.is_string()) return value;
  auto reference = [qualified](std::string_view table, std::string_view field) {
    return qualified ? std::string(table) + "." + std::string(field) : std::string(field);
  };
  const std::string& text = value.get_ref<const std::string&>();
  const std::string old_ref = core::casefold(reference(old_table, old_field));
  const FoldedText folded = fold_with_map(text);
  const std::size_t at = folded.folded.rfind(old_ref);
  if (at == std::string::npos) return value;
  // Widen to whole source characters when the match starts or ends inside
  // the expansion of one (a search for "s" inside the "ss" of "ß").
  std::size_t begin = text.size(), end = text.size();
  if (!old_ref.empty()) {
    begin = folded.source_begin[at];
    end = folded.source_end[at + old_ref.size() - 1];
  } else if (at < folded.source_begin.size()) {
    begin = end = folded.source_begin[at];
  }
  return text.substr(0, begin) + reference(new_table, new_field) + text.substr(end);
}

void replace_field_in_dict(Json& field_dict, std::string_view new_table, std::string_view new_field,
                           bool is_extension) {
  if (!field_dict.is_object()) return;
  std::string_view kind;
  if (Json* node = named_field_node(field_dict, kind)) {
    Json* source_ref = object_path(*node, {"Expression", "SourceRef"});
    if (source_ref != nullptr) set_member(*source_ref, "Entity", new_table);
    set_member(*node, "Property", new_field);
    if (kind == "Measure" && source_ref != nullptr) set_schema(*source_ref, is_extension);
    return;
  }
  if (!kind.empty()) return;  // a kind member of the wrong shape
  if (find(field_dict, "HierarchyLevel") != nullptr || find(field_dict, "Hierarchy") != nullptr) {
    Json* source_ref = _field_source_ref(field_dict);
    if (source_ref != nullptr && find(*source_ref, "Entity") != nullptr) set_member(*source_ref, "Entity", new_table);
  }
}

bool replace_in_expression(Json& expr, std::string_view old_table, std::string_view old_field,
                           std::string_view new_table, std::string_view new_field, bool is_extension) {
  return walk_objects(expr, [&](Json& node) {
    if (!field_matches(node, old_table, old_field)) return false;
    replace_field_in_dict(node, new_table, new_field, is_extension);
    return true;
  });
}

bool _field_matches_with_aliases(const Json& field_dict, std::string_view table, std::string_view field_name,
                                 const AliasBindings& alias_bindings) {
  return detail::field_matches_by(field_dict, table, field_name, [&](const Json& source_ref) -> std::string {
    if (const Json* entity = find(source_ref, "Entity"); entity != nullptr && entity->is_string()) {
      return entity->get<std::string>();
    }
    if (const Json* source = find(source_ref, "Source"); source != nullptr && source->is_string()) {
      auto it = alias_bindings.find(source->get_ref<const std::string&>());
      if (it != alias_bindings.end()) return it->second.first;
    }
    return {};
  });
}

std::string _replacement_alias(const std::string& source_alias, std::string_view new_table,
                               const AliasBindings& alias_bindings) {
  const auto& [table, from] = alias_bindings.at(source_alias);
  if (same_lower(table, new_table)) return source_alias;
  std::set<std::string, std::less<>> taken;
  for (const Json& entry : *from) {
    if (!entry.is_object()) continue;
    if (const Json* name = find(entry, "Name"); name != nullptr && name->is_string()) {
      taken.insert(name->get<std::string>());
    }
  }
  for (const auto& binding : alias_bindings) taken.insert(binding.first);
  std::string candidate = source_alias + "_replacement";
  for (int counter = 2; taken.contains(candidate); ++counter) {
    candidate = source_alias + "_replacement_" + std::to_string(counter);
  }
  from->push_back(Json{{"Name", candidate}, {"Entity", std::string(new_table)}});
  return candidate;
}

void _replace_field_in_dict_preserving_alias(Json& field_dict, std::string_view new_table,
                                             std::string_view new_field, bool is_extension,
                                             const AliasBindings& alias_bindings) {
  Json* source_ref = _field_source_ref(field_dict);
  const Json* source = source_ref == nullptr ? nullptr : find(*source_ref, "Source");
  if (source == nullptr || !source->is_string() || source->get_ref<const std::string&>().empty() ||
      !alias_bindings.contains(source->get_ref<const std::string&>())) {
    replace_field_in_dict(field_dict, new_table, new_field, is_extension);
    return;
  }
  const std::string alias = _replacement_alias(source->get<std::string>(), new_table, alias_bindings);
  set_member(*source_ref, "Source", alias);
  source_ref->erase("Entity");
  std::string_view kind;
  if (Json* node = named_field_node(field_dict, kind)) {
    set_member(*node, "Property", new_field);
    if (kind == "Measure") set_schema(*source_ref, is_extension);
  }
}

bool _replace_field_in_expression_with_aliases(Json& expr, std::string_view old_table, std::string_view old_field,
                                               std::string_view new_table, std::string_view new_field,
                                               bool is_extension, const AliasBindings& alias_bindings) {
  if (!expr.is_object()) return false;
  AliasBindings local = alias_bindings;
  bind_from(local, expr);
  bool matched = false;
  if (_field_matches_with_aliases(expr, old_table, old_field, local)) {
    _replace_field_in_dict_preserving_alias(expr, new_table, new_field, is_extension, local);
    matched = true;
  }
  for (auto& [key, value] : expr.items()) {
    if (value.is_object()) {
      matched = _replace_field_in_expression_with_aliases(value, old_table, old_field, new_table, new_field,
                                                          is_extension, local) ||
                matched;
    } else if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_object()) continue;
        matched = _replace_field_in_expression_with_aliases(value[i], old_table, old_field, new_table, new_field,
                                                            is_extension, local) ||
                  matched;
      }
    }
  }
  return matched;
}

bool replace_field_in_filter_item(Json& filter_item, std::string_view old_table, std::string_view old_field,
                                  std::string_view new_table, std::string_view new_field, bool is_extension) {
  if (!filter_item.is_object()) return false;
  AliasBindings bindings;
  Json* filter = object_child(filter_item, "filter");
  if (filter != nullptr) bind_from(bindings, *filter);
  bool changed = false;
  if (Json* field = find(filter_item, "field")) {
    changed = _replace_field_in_expression_with_aliases(*field, old_table, old_field, new_table, new_field,
                                                        is_extension, bindings);
  }
  if (filter != nullptr) {
    changed = _replace_field_in_expression_with_aliases(*filter, old_table, old_field, new_table, new_field,
                                                        is_extension, bindings) ||
              changed;
  }
  return changed;
}

bool replace_table_in_dict(Json& field_dict, std::string_view new_table) {
  Json* source_ref = _field_source_ref(field_dict);
  if (source_ref == nullptr || find(*source_ref, "Entity") == nullptr) return false;
  set_member(*source_ref, "Entity", new_table);
  return true;
}

bool replace_table_in_expression(Json& expr, std::string_view old_table, std::string_view new_table) {
  return walk_objects(expr,
                      [&](Json& node) { return table_matches(node, old_table) && replace_table_in_dict(node, new_table); });
}

bool replace_table_in_filter_item(Json& filter_item, std::string_view old_table, std::string_view new_table) {
  if (!filter_item.is_object()) return false;
  bool changed = false;
  if (Json* field = find(filter_item, "field")) changed = replace_table_in_expression(*field, old_table, new_table);
  if (Json* filter = object_child(filter_item, "filter")) {
    if (Json* from = find(*filter, "From"); from != nullptr && from->is_array()) {
      for (Json& entry : *from) {
        if (!entry.is_object()) continue;
        const Json* entity = find(entry, "Entity");
        if (entity != nullptr && entity->is_string() && same_lower(entity->get<std::string>(), old_table)) {
          set_member(entry, "Entity", new_table);
          changed = true;
        }
      }
    }
    changed = replace_table_in_expression(*filter, old_table, new_table) || changed;
  }
  return changed;
}

}  // namespace ravok_object_model::model
