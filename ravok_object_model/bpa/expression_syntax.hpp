#pragma once
// Tokens and syntax tree of the rule expression language, shared by the
// tokenizer, the parser, the evaluator and compiled expressions only.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/bpa/rule_value.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::bpa {

/// The 31 token kinds, numbered 1 to 31. Messages show only their names
/// (`token_type_name`); `NULL_` and `EOF_` carry a trailing underscore
/// because NULL and EOF are macros of the C library.
enum class TokenType {
  NUMBER = 1, STRING, BOOLEAN, NULL_, IDENTIFIER,
  EQ, NEQ, LT, GT, LTE, GTE,
  PLUS, MINUS, STAR, SLASH,
  AND, OR, NOT,
  IN, CONTAINS, STARTSWITH, ENDSWITH, MATCHES,
  LPAREN, RPAREN, LBRACKET, RBRACKET, COMMA, DOT,
  PARAM, EOF_,
};

/// "NUMBER", ..., "NULL", ..., "EOF".
std::string_view token_type_name(TokenType type) noexcept;

struct Token {
  TokenType type;
  /// Null, boolean, integer, real or string.
  RuleValue value;
  /// 0-based position of the token's first character, in code points.
  std::size_t pos;
};

struct KeywordEntry {
  std::string_view word;  // lower case
  TokenType type;
};

/// The twelve keywords. A BOOLEAN keyword's value is its word == "true"; a
/// NULL_ keyword's value is null; every other keyword's value is its word.
inline constexpr std::array<KeywordEntry, 12> kKeywords{{
    {"true", TokenType::BOOLEAN},       {"false", TokenType::BOOLEAN},
    {"null", TokenType::NULL_},         {"none", TokenType::NULL_},
    {"and", TokenType::AND},            {"or", TokenType::OR},
    {"not", TokenType::NOT},            {"in", TokenType::IN},
    {"contains", TokenType::CONTAINS},  {"startswith", TokenType::STARTSWITH},
    {"endswith", TokenType::ENDSWITH},  {"matches", TokenType::MATCHES},
}};

/// A rule expression that cannot be read. Its own branch of failures: it is no
/// ValueError. The message names the position in code points; the fields say
/// where as well, with line and column (1-based) once `locate` has been given
/// the expression text.
class SyntaxError : public core::Exception {
public:
  SyntaxError(std::string message, std::size_t position, std::string offending);
  const char* type_name() const noexcept override { return "SyntaxError"; }

  /// Sets `line` and `column` from `position` in `source`.
  void locate(std::string_view source);

  std::size_t position;
  std::string offending;
  std::size_t line = 0;
  std::size_t column = 0;
};

// ---- syntax tree -------------------------------------------------------------

struct AstNode;
using AstNodePtr = std::unique_ptr<AstNode>;

struct LiteralNode {
  RuleValue value;
};
struct IdentifierNode {
  std::string name;
};
struct DotAccessNode {
  AstNodePtr object;
  std::string attribute;
};
struct ParamNode {
  std::string name;
};
/// op: "or", "and", "==", "!=", "<", ">", "<=", ">=".
struct BinaryOpNode {
  std::string op;
  AstNodePtr left;
  AstNodePtr right;
};
/// op: "not" or "-".
struct UnaryOpNode {
  std::string op;
  AstNodePtr operand;
};
struct FunctionCallNode {
  std::string name;  // as written
  std::vector<AstNodePtr> args;
};
struct InNode {
  AstNodePtr value;
  std::vector<AstNodePtr> collection;
};
/// op: "contains", "startswith", "endswith", "matches".
struct StringOpNode {
  std::string op;
  AstNodePtr left;
  AstNodePtr right;
};
/// op: "+", "-", "*", "/".
struct ArithmeticNode {
  std::string op;
  AstNodePtr left;
  AstNodePtr right;
};
struct ListNode {
  std::vector<AstNodePtr> elements;
};

/// One node of the tree; every node owns its children.
struct AstNode
    : std::variant<LiteralNode, IdentifierNode, DotAccessNode, ParamNode, BinaryOpNode,
                   UnaryOpNode, FunctionCallNode, InNode, StringOpNode, ArithmeticNode, ListNode> {
  using variant::variant;
};

namespace detail {
/// Visitor made of lambdas, for std::visit over the nodes.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace detail

template <typename Node>
AstNodePtr make_node(Node node) {
  return std::make_unique<AstNode>(std::move(node));
}

/// The node's class name ("BinaryOpNode").
std::string_view node_class_name(const AstNode& node) noexcept;

/// Structural equality: same classes, same fields, children equal in turn.
bool nodes_equal(const AstNode& left, const AstNode& right);

/// A readable form such as
/// BinaryOpNode(op='==', left=IdentifierNode(name='a'), right=LiteralNode(value=1)).
std::string node_repr(const AstNode& node);

}  // namespace ravok_object_model::bpa
