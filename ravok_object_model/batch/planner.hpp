#pragma once
// The planner: a parsed specification becomes a plan, step by step, against
// the candidate targets listed once from the execution source, with a digest
// that fingerprints the specification, the root and every step's set of
// targets. Also the evaluation of predicate trees on planned targets and of
// assertion trees against a context. Planning reads reports, never writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/batch/batch.hpp"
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

// ---- planning -------------------------------------------------------------------------

/// The ops whose visual targets are grouped by page.
inline constexpr std::string_view GROUPED_OPS[] = {"layout_grid", "move", "zorder", "align", "distribute", "resize"};

/// The trimmed override when it is not blank, else the specification's root.
std::optional<std::string> _normalize_root(const std::optional<std::string>& root,
                                           const std::optional<std::string>& root_override);

/// "." and "./" stand for the root; a selector holding ".Report" or ending in
/// ".pbix", or any selector without a root, stays as written; any other is
/// put below the root.
std::string _qualify_selector(const std::string& selector, const std::optional<std::string>& root);

/// Whether the text holds "*", "?" or "[".
bool _has_glob(std::string_view pattern) noexcept;

/// Wildcard match of the whole target path, ignoring case and reading "/" as
/// "" on every platform so that plans do not depend on it.
bool _match_pattern(std::string_view pattern, std::string_view target);

/// The candidates one selector names, in candidate order.
std::vector<PlannedTarget> _resolve_selector_targets(const std::string& selector, const std::optional<std::string>& root,
                                                     const std::vector<PlannedTarget>& candidates);

/// Both trees under "all" (defaults first), else the one given, else none.
std::optional<SelectorPredicateTree> _merge_selector_tree(const std::optional<SelectorPredicateTree>& default_tree,
                                                          const std::optional<SelectorPredicateTree>& step_tree);

/// {"target_count", "path_types", "targets"} of a target list.
Json _targets_context(const std::vector<PlannedTarget>& targets);

/// For a grouped op, the raw paths of the visual targets per page, pages in
/// the order of their first visual; empty for any other op.
std::vector<std::vector<std::string>> _compute_page_groups(std::string_view step_op,
                                                           const std::vector<PlannedTarget>& targets);

/// The canonical JSON text (sorted keys, compact, ASCII) of
/// {"spec", "root", "targets"} that the plan digest hashes.
std::string _normalize_plan_payload(const BatchSpec& spec, const std::optional<std::string>& root,
                                    const std::vector<PlannedStep>& steps);

/// Plans the step at `step_index` against `candidates`; reads the targets
/// contexts of earlier steps from `step_context` ({"steps": {...}}) and adds
/// this step's.
PlannedStep _plan_step(const BatchSpec& spec, std::size_t step_index, const std::optional<std::string>& root,
                       const std::vector<PlannedTarget>& candidates, Json& step_context);

}  // namespace ravok_object_model::batch
