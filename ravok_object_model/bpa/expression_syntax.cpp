#include "ravok_object_model/bpa/expression_syntax.hpp"

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::bpa {

std::string_view token_type_name(TokenType type) noexcept {
  static constexpr std::array<std::string_view, 31> kNames{
      "NUMBER",     "STRING",   "BOOLEAN",  "NULL",   "IDENTIFIER", "EQ",       "NEQ",
      "LT",         "GT",       "LTE",      "GTE",    "PLUS",       "MINUS",    "STAR",
      "SLASH",      "AND",      "OR",       "NOT",    "IN",         "CONTAINS", "STARTSWITH",
      "ENDSWITH",   "MATCHES",  "LPAREN",   "RPAREN", "LBRACKET",   "RBRACKET", "COMMA",
      "DOT",        "PARAM",    "EOF"};
  auto index = static_cast<std::size_t>(type) - 1;
  return index < kNames.size() ? kNames[index] : std::string_view("UNKNOWN");
}

SyntaxError::SyntaxError(std::string message, std::size_t position, std::string offending)
    : core::Exception(std::move(message)), position(position), offending(std::move(offending)) {}

void SyntaxError::locate(std::string_view source) {
  line = 1;
  column = 1;
  std::size_t byte = 0;
  for (std::size_t index = 0; index < position && byte < source.size(); ++index) {
    char32_t cp = core::utf8_next(source, byte);
    if (cp == U'\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

std::string_view node_class_name(const AstNode& node) noexcept {
  static constexpr std::array<std::string_view, 11> kNames{
      "LiteralNode",      "IdentifierNode", "DotAccessNode", "ParamNode",
      "BinaryOpNode",     "UnaryOpNode",    "FunctionCallNode", "InNode",
      "StringOpNode",     "ArithmeticNode", "ListNode"};
  return kNames[node.index()];
}

namespace {

bool children_equal(const AstNodePtr& a, const AstNodePtr& b) {
  if (!a || !b) return !a && !b;
  return nodes_equal(*a, *b);
}

bool lists_equal(const std::vector<AstNodePtr>& a, const std::vector<AstNodePtr>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!children_equal(a[i], b[i])) return false;
  }
  return true;
}

template <typename Node>
bool operations_equal(const Node& a, const Node& b) {
  return a.op == b.op && children_equal(a.left, b.left) && children_equal(a.right, b.right);
}

// Literals compare by kind as well: LiteralNode(1) and LiteralNode(1.0) are
// different trees even though the values are equal in the language.
bool literals_equal(const RuleValue& a, const RuleValue& b) {
  return a.kind() == b.kind() && values_equal(a, b);
}

std::string child_repr(const AstNodePtr& node) { return node ? node_repr(*node) : "None"; }

std::string list_repr(const std::vector<AstNodePtr>& nodes) {
  std::string out = "[";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ", ";
    out += child_repr(nodes[i]);
  }
  return out + "]";
}

std::string triple_repr(std::string_view cls, const std::string& op, const AstNodePtr& left,
                        const AstNodePtr& right) {
  return std::string(cls) + "(op=" + core::py_repr(op) + ", left=" + child_repr(left) +
         ", right=" + child_repr(right) + ")";
}

}  // namespace

bool nodes_equal(const AstNode& left, const AstNode& right) {
  if (left.index() != right.index()) return false;
  return std::visit(
      detail::Overloaded{
          [&](const LiteralNode& a) {
            return literals_equal(a.value, std::get<LiteralNode>(right).value);
          },
          [&](const IdentifierNode& a) { return a.name == std::get<IdentifierNode>(right).name; },
          [&](const DotAccessNode& a) {
            const auto& b = std::get<DotAccessNode>(right);
            return a.attribute == b.attribute && children_equal(a.object, b.object);
          },
          [&](const ParamNode& a) { return a.name == std::get<ParamNode>(right).name; },
          [&](const BinaryOpNode& a) { return operations_equal(a, std::get<BinaryOpNode>(right)); },
          [&](const UnaryOpNode& a) {
            const auto& b = std::get<UnaryOpNode>(right);
            return a.op == b.op && children_equal(a.operand, b.operand);
          },
          [&](const FunctionCallNode& a) {
            const auto& b = std::get<FunctionCallNode>(right);
            return a.name == b.name && lists_equal(a.args, b.args);
          },
          [&](const InNode& a) {
            const auto& b = std::get<InNode>(right);
            return children_equal(a.value, b.value) && lists_equal(a.collection, b.collection);
          },
          [&](const StringOpNode& a) { return operations_equal(a, std::get<StringOpNode>(right)); },
          [&](const ArithmeticNode& a) { return operations_equal(a, std::get<ArithmeticNode>(right)); },
          [&](const ListNode& a) { return lists_equal(a.elements, std::get<ListNode>(right).elements); },
      },
      static_cast<const AstNode::variant&>(left));
}

std::string node_repr(const AstNode& node) {
  return std::visit(
      detail::Overloaded{
          [](const LiteralNode& n) { return "LiteralNode(value=" + literal_form(n.value) + ")"; },
          [](const IdentifierNode& n) { return "IdentifierNode(name=" + core::py_repr(n.name) + ")"; },
          [](const DotAccessNode& n) {
            return "DotAccessNode(object=" + child_repr(n.object) +
                   ", attribute=" + core::py_repr(n.attribute) + ")";
          },
          [](const ParamNode& n) { return "ParamNode(name=" + core::py_repr(n.name) + ")"; },
          [](const BinaryOpNode& n) { return triple_repr("BinaryOpNode", n.op, n.left, n.right); },
          [](const UnaryOpNode& n) {
            return "UnaryOpNode(op=" + core::py_repr(n.op) + ", operand=" + child_repr(n.operand) + ")";
          },
          [](const FunctionCallNode& n) {
            return "FunctionCallNode(name=" + core::py_repr(n.name) + ", args=" + list_repr(n.args) + ")";
          },
          [](const InNode& n) {
            return "InNode(value=" + child_repr(n.value) + ", collection=" + list_repr(n.collection) + ")";
          },
          [](const StringOpNode& n) { return triple_repr("StringOpNode", n.op, n.left, n.right); },
          [](const ArithmeticNode& n) { return triple_repr("ArithmeticNode", n.op, n.left, n.right); },
          [](const ListNode& n) { return "ListNode(elements=" + list_repr(n.elements) + ")"; },
      },
      static_cast<const AstNode::variant&>(node));
}

}  // namespace ravok_object_model::bpa
