#pragma once
// Rewriting the field objects of report JSON in place: re-pointing them from
// one model field to another, or renaming a table they cite. Only field
// objects that match change; everything else stays as it was.
//
// Names are compared whole after Unicode lower-casing and written exactly as
// the caller gives them. A filter's condition usually cites its tables through
// the aliases of its "From" list: a field moved to another table gets an alias
// of its own ("s_replacement", "s_replacement_2", ...) appended to the list
// that declared the old one, so other citations of the old alias keep their
// table.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

/// Alias name to (table, the "From" array that declares it). The array is the
/// live one inside the document, so a replacement alias lands in the list
/// that declared the alias it replaces.
using AliasBindings = std::map<std::string, std::pair<std::string, Json*>, std::less<>>;

/// The reference text of a matched projection ("queryRef" when `qualified`,
/// "nativeQueryRef" otherwise) with its last occurrence of the old reference
/// replaced, found without regard to case; what wraps it ("Min(...)") stays.
/// A value that is not text, or holds no occurrence, comes back unchanged.
/// Case folding may change lengths ("ß" folds to "ss"): the occurrence found
/// in the folded text is mapped back onto whole characters of `value`.
Json rewrite_projection_reference(const Json& value, std::string_view old_table, std::string_view old_field,
                                  std::string_view new_table, std::string_view new_field, bool qualified);

/// Points a field object at `new_table`.`new_field`. A measure gains
/// "Schema": "extension" when `is_extension`, and loses it otherwise. A
/// hierarchy or hierarchy level changes only its table. Missing "Expression"
/// or "SourceRef" objects are not created.
void replace_field_in_dict(Json& field_dict, std::string_view new_table, std::string_view new_field,
                           bool is_extension = false);

/// Rewrites every field object in the tree that matches
/// `old_table`.`old_field`; true when one matched.
bool replace_in_expression(Json& expr, std::string_view old_table, std::string_view old_field,
                           std::string_view new_table, std::string_view new_field, bool is_extension = false);

/// Rewrites a filter entry's "field" and the field objects of its "filter"
/// condition, following the aliases of "From" lists.
bool replace_field_in_filter_item(Json& filter_item, std::string_view old_table, std::string_view old_field,
                                  std::string_view new_table, std::string_view new_field,
                                  bool is_extension = false);

/// Sets the "Entity" of a field object's source reference; false when there
/// is none (an alias-form reference follows its "From" entry instead).
bool replace_table_in_dict(Json& field_dict, std::string_view new_table);

/// Renames the table of every field object in the tree that names `old_table`.
bool replace_table_in_expression(Json& expr, std::string_view old_table, std::string_view new_table);

/// Renames the table in a filter entry's "field", in the entries of its
/// "filter"'s own "From" list and in the field objects of the condition.
bool replace_table_in_filter_item(Json& filter_item, std::string_view old_table, std::string_view new_table);

/// `field_matches` with the tables of alias-form references taken from
/// `alias_bindings`.
bool _field_matches_with_aliases(const Json& field_dict, std::string_view table, std::string_view field_name,
                                 const AliasBindings& alias_bindings);

/// The alias a rewritten field object cites: `source_alias` itself when it
/// already stands for `new_table`, else a fresh one appended to the declaring
/// "From" array. `source_alias` must be bound.
std::string _replacement_alias(const std::string& source_alias, std::string_view new_table,
                               const AliasBindings& alias_bindings);

void _replace_field_in_dict_preserving_alias(Json& field_dict, std::string_view new_table,
                                             std::string_view new_field, bool is_extension,
                                             const AliasBindings& alias_bindings);

bool _replace_field_in_expression_with_aliases(Json& expr, std::string_view old_table, std::string_view old_field,
                                               std::string_view new_table, std::string_view new_field,
                                               bool is_extension, const AliasBindings& alias_bindings);

}  // namespace ravok_object_model::model
