#pragma once
// Small operations shared by the conditional-formatting code: whether entries
// of a container must name their column, the selector of a new entry for one
// concrete visual, matching a stored selector against an asked one, and the
// expression inside a property value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/conditional_formatting/selectors.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::_utils {

/// The data roles in which the column of a column-scoped entry is looked up.
inline const std::vector<std::string> COLUMN_SCOPE_ROLES{"Values"};

/// Power BI Desktop ignores conditional formatting of table and matrix value
/// cells unless the selector names the column's query ref.
bool is_column_scoped(std::optional<std::string_view> visual_type, std::string_view container);
bool is_column_scoped(const Visual& visual, std::string_view container);

struct CfSelectorOptions {
  /// The formatted field; looked up among the Values bindings of a
  /// column-scoped container, its plain Table.Field text when not bound.
  std::optional<Field> field;
  /// Written only where no rule table names the target.
  int matching_option = selectors::MATCH_POINT;
  std::optional<std::string> prop;
  /// A Table.Field reference that must be bound; wins over `field`.
  std::optional<std::string> target_field;
};

/// The selector of a new entry of `container` on this visual. ValueError when
/// `target_field` is not bound, or when a field must be named and cannot be
/// inferred; may warn as `selectors::resolve` does.
Json build_cf_selector(const Visual& visual, std::string_view container, const CfSelectorOptions& options = {},
                       core::source_location where = core::source_location::current());

/// Whether a stored selector answers an asked one: equal JSON values, or an
/// asked short form {"metadata": ref} with the same stored "metadata".
/// Null pointers stand for absent selectors.
bool cf_selector_matches(const Json* entry_selector, const Json* query_selector);

/// The expression of a property value (solid.color.expr, value.expr or
/// expr), or nullptr; points into `prop_value`.
const Json* extract_cf_expr(const Json& prop_value);

}  // namespace ravok_object_model::conditional_formatting::_utils
