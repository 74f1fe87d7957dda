#pragma once
// Dispatch behind `.cf` property paths: reading a conditional format at the
// depth a path addresses, writing one scalar leaf of an existing entry,
// rebinding its driving measure, and wiping an entry.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ravok_object_model/conditional_formatting/dotpath/parser.hpp"
#include "ravok_object_model/conditional_formatting/dotpath/projection.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::dotpath {

/// No conditional-format entry at the addressed location.
RAVOK_DECLARE_EXCEPTION(CfNotFoundError, core::ValueError);
/// The path names one kind and the entry is of another.
RAVOK_DECLARE_EXCEPTION(CfKindMismatchError, core::ValueError);

/// Absent (monostate), a whole projection, or one value (text, number, ...).
using CfReadResult = std::variant<std::monostate, CfProjection, Json>;

/// Never changes the visual; absent when there is no entry.
CfReadResult resolve_cf_read(const Visual& visual, std::string_view container, std::string_view prop,
                             const std::optional<Json>& selector, const CfPathSpec& cf_spec);

/// Wipes the entry (both stores); a leaf path is refused before any lookup.
/// CfNotFoundError when nothing was removed. Always true when it returns.
bool remove_cf(Visual& visual, std::string_view container, std::string_view prop,
               const std::optional<Json>& selector, const CfPathSpec& cf_spec);

bool _projection_matches_kind(const CfProjection& projection, std::string_view kind);
/// The `visuals cf` flag (without dashes) that builds `kind`.
std::string _kind_cli_flag(std::string_view kind);
/// The leaf value (null Json for absent) of a projection matching the path's kind.
Json _read_leaf(const CfProjection& projection, const CfPathSpec& cf_spec);
/// The segments after the first one starting with "case[", or all of them.
std::vector<std::string> _tail_after_case(const std::vector<std::string>& leaf);

// ---- writes ----------------------------------------------------------------------------------

/// Writes the leaf `cf_spec` addresses on an existing entry of the kind it
/// names. `value` is a text or a number. Every refusal comes before any change;
/// the change is one undo step over the store that holds the entry.
void apply_cf_scalar(Visual& visual, std::string_view container, std::string_view prop,
                     const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value);

void _write_gradient_leaf(Visual& visual, std::string_view container, std::string_view prop,
                          const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value);
void _write_rules_leaf(Visual& visual, std::string_view container, std::string_view prop,
                       const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value);
void _write_measure_leaf(Visual& visual, std::string_view container, std::string_view prop,
                         const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value);

/// Live view of the first matching gradient entry; CfNotFoundError without one.
core::FillRuleExpression _load_fill_rule(Visual& visual, std::string_view container, std::string_view prop,
                                         const std::optional<Json>& selector);
/// Live view of the first matching rules entry; CfNotFoundError without one.
core::ConditionalExpression _load_conditional(Visual& visual, std::string_view container, std::string_view prop,
                                              const std::optional<Json>& selector);

// ---- measure rebinding ----------------------------------------------------------------------

struct MeasureRef {
  std::string entity;
  std::string property;
  bool is_extension = false;

  friend bool operator==(const MeasureRef&, const MeasureRef&) = default;
};

/// "Table.Measure" split at the last "." with an optional "+ext" suffix; an
/// empty table or measure name is refused like a missing dot.
MeasureRef _parse_measure_ref(std::string_view ref);

/// Replaces the measure driving a gradient or measure-driven entry.
void rebind_measure(Visual& visual, std::string_view container, std::string_view prop,
                    const std::optional<Json>& selector, std::string_view measure_ref);

}  // namespace ravok_object_model::conditional_formatting::dotpath
