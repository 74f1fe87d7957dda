#pragma once
// The face of the rule expression language that the rest of the system uses:
// compile an expression once, evaluate it against many objects.

#include <memory>
#include <string>
#include <string_view>

#include "ravok_object_model/bpa/expression_syntax.hpp"
#include "ravok_object_model/bpa/rule_value.hpp"

namespace ravok_object_model::bpa {

/// An expression text and its syntax tree. Evaluation only reads the tree, so
/// one compiled expression serves any number of evaluations and threads.
struct CompiledExpression {
  CompiledExpression(std::string source, AstNodePtr ast);

  /// True when the expression's value is truthy for these facts: a violation.
  /// `params` null means none. Raises the evaluator's ValueError and
  /// TypeError unchanged.
  bool evaluate(const RuleMap& context, const RuleMap* params = nullptr) const;

  /// Same source and structurally equal trees.
  bool operator==(const CompiledExpression& other) const;

  /// CompiledExpression(source='...', ast=BinaryOpNode(...)).
  std::string repr() const;

  std::string source;
  AstNodePtr ast;
};

/// Tokenizes and parses `expr` anew (nothing is memoised). Raises SyntaxError,
/// located by line and column in `expr`.
CompiledExpression compile_expression(std::string_view expr);

/// compile_expression(expr).evaluate(context, params).
bool evaluate_expression(std::string_view expr, const RuleMap& context,
                         const RuleMap* params = nullptr);

}  // namespace ravok_object_model::bpa
