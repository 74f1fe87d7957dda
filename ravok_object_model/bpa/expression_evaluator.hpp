#pragma once
// The interpreter of rule expression trees. It reads only the facts, the
// parameters, the values inside them and the tree; its calls reach only the
// twelve built-in functions.
//
// Failures: ValueError and TypeError with the language's messages. Where the
// language leaves limits open: 64-bit integers whose overflow in +, -, *,
// negation, abs() and sum() is a ValueError, and a repetition (`*`) whose
// result would pass kMaxRepeatSize characters or elements is a ValueError.

#include <array>
#include <cstddef>
#include <string_view>

#include "ravok_object_model/bpa/expression_syntax.hpp"
#include "ravok_object_model/bpa/rule_value.hpp"

namespace ravok_object_model::bpa {

/// Largest result of repeating a string (characters) or a list (elements,
/// counted through nested lists and the characters of strings inside).
inline constexpr std::size_t kMaxRepeatSize = 1'000'000;

/// The built-in functions, in ascending order.
inline constexpr std::array<std::string_view, 12> kBuiltinFunctions{
    "abs", "all", "any", "count", "isempty", "isnull",
    "len", "lower", "max", "min", "sum", "upper"};

/// Applies "<", ">", "<=" or ">=" and gives false for a pair that cannot be
/// ordered (a null, mixed kinds, maps) and for any other operator text.
bool _safe_compare(const RuleValue& left, const RuleValue& right, std::string_view op);

class Evaluator {
public:
  /// `params` null means none. `current_item` is the collection item an
  /// aggregate is testing; names the context lacks are looked up in it when
  /// it is a map. Both maps must outlive the evaluator.
  explicit Evaluator(const RuleMap& context, const RuleMap* params = nullptr,
                     const RuleValue* current_item = nullptr);

  RuleValue evaluate(const AstNode& node) const;

  RuleValue _resolve_identifier(const std::string& name) const;
  RuleValue _eval_dot_access(const DotAccessNode& node) const;
  bool _eval_binary(const BinaryOpNode& node) const;
  RuleValue _eval_unary(const UnaryOpNode& node) const;
  RuleValue _eval_arithmetic(const ArithmeticNode& node) const;
  bool _eval_in(const InNode& node) const;
  bool _eval_string_op(const StringOpNode& node) const;
  RuleValue _eval_function(const FunctionCallNode& node) const;
  bool _eval_aggregate(const FunctionCallNode& node, bool any_mode) const;

  const RuleMap& context;
  const RuleMap& params;
  const RuleValue* current_item;

private:
  RuleValue eval_param(const ParamNode& node) const;
  RuleValue eval_min_max(const FunctionCallNode& node, bool min_mode) const;
};

}  // namespace ravok_object_model::bpa
