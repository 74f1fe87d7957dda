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

struct ValueCase {
  std::string expr;
  std::string literal;  // of the value, as eval_literal gives it
};

struct ErrorCase {
  std::string expr;
  std::string message;
};

inline void check_value(const ValueCase& c, const bpa::RuleMap& context,
                        const bpa::RuleMap* params) {
  EXPECT_EQ(eval_literal(c.expr, context, params), c.literal) << c.expr;
}

template <typename E>
void check_error(const ErrorCase& c, const bpa::RuleMap& context, const bpa::RuleMap* params) {
  SCOPED_TRACE(c.expr);
  expect_throw_msg<E>([&] { eval(c.expr, context, params); }, c.message);
}

}  // namespace bpa_test
