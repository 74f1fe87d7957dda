#pragma once
// Small helpers shared by the rule-language tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ravok_object_model/bpa/expression.hpp"
#include "ravok_object_model/bpa/expression_evaluator.hpp"

namespace bpa_test {

namespace bpa = ravok_object_model::bpa;

/// Runs `f`, expecting a failure of exactly type `E` (or a subclass) with
/// exactly `message`.
template <typename E, typename F>
void expect_throw_msg(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected a failure with message: " << message;
  } catch (const E& error) {
    EXPECT_EQ(error.what(), message);
  }
}

/// The raw value of an expression (not reduced to a boolean).
inline bpa::RuleValue eval(std::string_view expr, const bpa::RuleMap& context = {},
                           const bpa::RuleMap* params = nullptr) {
  bpa::CompiledExpression compiled = bpa::compile_expression(expr);
  return bpa::Evaluator(context, params).evaluate(*compiled.ast);
}

/// The literal form of that value, which tells 2 from 2.0 and 'x' from x.
inline std::string eval_literal(std::string_view expr, const bpa::RuleMap& context = {},
                                const bpa::RuleMap* params = nullptr) {
  return bpa::literal_form(eval(expr, context, params));
}

}  // namespace bpa_test
