#pragma once
// Recursive-descent parser of rule expressions: one method per precedence
// level, loosest first.

#include <cstddef>
#include <vector>

#include "ravok_object_model/bpa/expression_syntax.hpp"

namespace ravok_object_model::bpa {

/// Nesting beyond this many levels of parentheses, lists, calls, `not` and
/// prefix minus is refused: "Expression nested too deeply at position <n>".
inline constexpr int kMaxExpressionNesting = 200;
/// A tree taller than this (long chains of `or`, `+`, dots ...) is refused
/// with the same message, so that evaluating and freeing it stays within the
/// stack.
inline constexpr int kMaxExpressionHeight = 1000;

class Parser {
public:
  /// `tokens` must end with the EOF_ token, as `tokenize` gives them; the
  /// list is read, not copied, and must outlive the parser.
  explicit Parser(const std::vector<Token>& tokens);

  /// The whole expression; tokens left after it are a SyntaxError.
  AstNodePtr parse();

  const Token& peek() const;
  const Token& advance();
  /// Consumes a token of `type` or raises "Expected X, got Y at position n".
  const Token& expect(TokenType type);

  AstNodePtr parse_or();
  AstNodePtr parse_and();
  AstNodePtr parse_not();
  AstNodePtr parse_comparison();
  AstNodePtr parse_addition();
  AstNodePtr parse_multiplication();
  AstNodePtr parse_primary();
  std::vector<AstNodePtr> _parse_list_elements();

  const std::vector<Token>& tokens;
  std::size_t pos = 0;

private:
  class NestingGuard;
  // Operands joined by either token type, grouped from the left.
  template <typename Node>
  AstNodePtr parse_left_grouped(TokenType first, TokenType second, AstNodePtr (Parser::*operand)());
  [[noreturn]] void unexpected(const Token& token) const;
  // The height of the node that the last parse method returned.
  void set_height(int height, const Token& at);
  // Comma-separated whole expressions up to (not including) `close`.
  std::vector<AstNodePtr> parse_sequence(TokenType close);

  int nesting_ = 0;
  int height_ = 0;
};

}  // namespace ravok_object_model::bpa
