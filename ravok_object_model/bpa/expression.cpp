#include "ravok_object_model/bpa/expression.hpp"

#include "ravok_object_model/bpa/expression_evaluator.hpp"
#include "ravok_object_model/bpa/expression_parser.hpp"
#include "ravok_object_model/bpa/expression_tokenizer.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::bpa {

CompiledExpression::CompiledExpression(std::string source, AstNodePtr ast)
    : source(std::move(source)), ast(std::move(ast)) {}

bool CompiledExpression::evaluate(const RuleMap& context, const RuleMap* params) const {
  return is_truthy(Evaluator(context, params).evaluate(*ast));
}

bool CompiledExpression::operator==(const CompiledExpression& other) const {
  return source == other.source && nodes_equal(*ast, *other.ast);
}

std::string CompiledExpression::repr() const {
  return "CompiledExpression(source=" + core::py_repr(source) + ", ast=" + node_repr(*ast) + ")";
}

CompiledExpression compile_expression(std::string_view expr) {
  try {
    std::vector<Token> tokens = tokenize(expr);
    Parser parser(tokens);
    return CompiledExpression(std::string(expr), parser.parse());
  } catch (SyntaxError& error) {
    error.locate(expr);
    throw;
  }
}

bool evaluate_expression(std::string_view expr, const RuleMap& context, const RuleMap* params) {
  return compile_expression(expr).evaluate(context, params);
}

}  // namespace ravok_object_model::bpa
