#pragma once
// Evaluating predicate trees on planned targets and assertion trees against a
// context.

#include <string_view>

#include "ravok_object_model/batch/models.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::batch {

/// The target's field of that name as a JSON value (null when unset or when
/// the target has no such field).
Json _target_value(const PlannedTarget& target, std::string_view field_name);

/// Applies one operator. Values that cannot be ordered make an ordering
/// operator false; only an unknown operator and a `between` operand that is
/// not a two-item list raise `BatchValidationError`.
bool _evaluate_operator(const Json& left, std::string_view op, const Json& right);

/// Whether `target` passes `tree`; true for no tree.
bool _evaluate_target_predicate(const PlannedTarget& target, const SelectorPredicateTree* tree);

/// Whether the assertion tree holds, its operands interpolated against
/// `context` (left first). `UnresolvedInterpolationError` passes through.
bool _evaluate_assertion_tree(const SelectorPredicateTree* tree, const Json& context);

}  // namespace ravok_object_model::batch
