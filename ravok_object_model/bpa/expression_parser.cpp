#include "ravok_object_model/bpa/expression_parser.hpp"

#include <algorithm>
#include <string>

namespace ravok_object_model::bpa {

namespace {

std::string token_text(const Token& token) { return text_form(token.value); }

[[noreturn]] void too_deep(const Token& at) {
  throw SyntaxError("Expression nested too deeply at position " + std::to_string(at.pos), at.pos,
                    token_text(at));
}

bool is_comparison(TokenType type) {
  switch (type) {
    case TokenType::EQ:
    case TokenType::NEQ:
    case TokenType::LT:
    case TokenType::GT:
    case TokenType::LTE:
    case TokenType::GTE: return true;
    default: return false;
  }
}

bool is_string_test(TokenType type) {
  return type == TokenType::CONTAINS || type == TokenType::STARTSWITH ||
         type == TokenType::ENDSWITH || type == TokenType::MATCHES;
}

}  // namespace

class Parser::NestingGuard {
public:
  NestingGuard(Parser& parser, const Token& at) : parser_(parser) {
    if (++parser_.nesting_ > kMaxExpressionNesting) too_deep(at);
  }
  ~NestingGuard() { --parser_.nesting_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

private:
  Parser& parser_;
};

Parser::Parser(const std::vector<Token>& tokens) : tokens(tokens) {}

const Token& Parser::peek() const { return tokens[pos]; }

const Token& Parser::advance() {
  const Token& token = tokens[pos];
  if (token.type != TokenType::EOF_) ++pos;
  return token;
}

const Token& Parser::expect(TokenType type) {
  const Token& token = peek();
  if (token.type != type) {
    throw SyntaxError("Expected " + std::string(token_type_name(type)) + ", got " +
                          std::string(token_type_name(token.type)) + " at position " +
                          std::to_string(token.pos),
                      token.pos, token_text(token));
  }
  return advance();
}

void Parser::unexpected(const Token& token) const {
  throw SyntaxError("Unexpected token " + std::string(token_type_name(token.type)) + " ('" +
                        token_text(token) + "') at position " + std::to_string(token.pos),
                    token.pos, token_text(token));
}

void Parser::set_height(int height, const Token& at) {
  if (height > kMaxExpressionHeight) too_deep(at);
  height_ = height;
}

AstNodePtr Parser::parse() {
  AstNodePtr node = parse_or();
  if (peek().type != TokenType::EOF_) unexpected(peek());
  return node;
}

AstNodePtr Parser::parse_or() {
  return parse_left_grouped<BinaryOpNode>(TokenType::OR, TokenType::OR, &Parser::parse_and);
}

AstNodePtr Parser::parse_and() {
  return parse_left_grouped<BinaryOpNode>(TokenType::AND, TokenType::AND, &Parser::parse_not);
}

template <typename Node>
AstNodePtr Parser::parse_left_grouped(TokenType first, TokenType second,
                                      AstNodePtr (Parser::*operand)()) {
  AstNodePtr left = (this->*operand)();
  while (peek().type == first || peek().type == second) {
    const Token& op = advance();
    int left_height = height_;
    AstNodePtr right = (this->*operand)();
    set_height(std::max(left_height, height_) + 1, op);
    // A keyword's value is its lower-case word, an operator's its text.
    left = make_node(Node{op.value.as_string(), std::move(left), std::move(right)});
  }
  return left;
}

AstNodePtr Parser::parse_not() {
  if (peek().type == TokenType::NOT) {
    NestingGuard guard(*this, peek());
    const Token& op = advance();
    AstNodePtr operand = parse_not();
    set_height(height_ + 1, op);
    return make_node(UnaryOpNode{"not", std::move(operand)});
  }
  return parse_comparison();
}

AstNodePtr Parser::parse_comparison() {
  AstNodePtr left = parse_addition();
  int left_height = height_;
  const Token& current = peek();
  if (is_comparison(current.type)) {
    const Token& op = advance();
    AstNodePtr right = parse_addition();
    set_height(std::max(left_height, height_) + 1, op);
    return make_node(BinaryOpNode{op.value.as_string(), std::move(left), std::move(right)});
  }
  bool negated = current.type == TokenType::NOT && tokens[pos + 1].type == TokenType::IN;
  if (negated || current.type == TokenType::IN) {
    const Token& op = advance();
    if (negated) advance();
    NestingGuard guard(*this, op);
    expect(TokenType::LBRACKET);
    std::vector<AstNodePtr> elements = _parse_list_elements();
    expect(TokenType::RBRACKET);
    set_height(std::max(left_height, height_) + (negated ? 2 : 1), op);
    AstNodePtr in = make_node(InNode{std::move(left), std::move(elements)});
    if (negated) return make_node(UnaryOpNode{"not", std::move(in)});
    return in;
  }
  if (is_string_test(current.type)) {
    const Token& op = advance();
    AstNodePtr right = parse_addition();
    set_height(std::max(left_height, height_) + 1, op);
    return make_node(StringOpNode{op.value.as_string(), std::move(left), std::move(right)});
  }
  return left;
}

AstNodePtr Parser::parse_addition() {
  return parse_left_grouped<ArithmeticNode>(TokenType::PLUS, TokenType::MINUS,
                                            &Parser::parse_multiplication);
}

AstNodePtr Parser::parse_multiplication() {
  return parse_left_grouped<ArithmeticNode>(TokenType::STAR, TokenType::SLASH,
                                            &Parser::parse_primary);
}

std::vector<AstNodePtr> Parser::_parse_list_elements() {
  return parse_sequence(TokenType::RBRACKET);
}

std::vector<AstNodePtr> Parser::parse_sequence(TokenType close) {
  std::vector<AstNodePtr> elements;
  int height = 0;
  if (peek().type != close) {
    elements.push_back(parse_or());
    height = height_;
    while (peek().type == TokenType::COMMA) {
      advance();
      elements.push_back(parse_or());
      height = std::max(height, height_);
    }
  }
  height_ = height;
  return elements;
}

AstNodePtr Parser::parse_primary() {
  const Token& token = peek();
  switch (token.type) {
    case TokenType::MINUS: {
      NestingGuard guard(*this, token);
      advance();
      AstNodePtr operand = parse_primary();
      set_height(height_ + 1, token);
      return make_node(UnaryOpNode{"-", std::move(operand)});
    }
    case TokenType::NUMBER:
    case TokenType::STRING:
    case TokenType::BOOLEAN:
    case TokenType::NULL_:
      advance();
      height_ = 1;
      return make_node(LiteralNode{token.value});
    case TokenType::PARAM:
      advance();
      height_ = 1;
      return make_node(ParamNode{token.value.as_string()});
    case TokenType::LPAREN: {
      NestingGuard guard(*this, token);
      advance();
      AstNodePtr inner = parse_or();
      expect(TokenType::RPAREN);
      return inner;
    }
    case TokenType::LBRACKET: {
      NestingGuard guard(*this, token);
      advance();
      std::vector<AstNodePtr> elements = _parse_list_elements();
      expect(TokenType::RBRACKET);
      set_height(height_ + 1, token);
      return make_node(ListNode{std::move(elements)});
    }
    case TokenType::IDENTIFIER: {
      advance();
      if (peek().type == TokenType::LPAREN) {
        NestingGuard guard(*this, peek());
        advance();
        std::vector<AstNodePtr> args = parse_sequence(TokenType::RPAREN);
        expect(TokenType::RPAREN);
        set_height(height_ + 1, token);
        return make_node(FunctionCallNode{token.value.as_string(), std::move(args)});
      }
      AstNodePtr node = make_node(IdentifierNode{token.value.as_string()});
      int height = 1;
      while (peek().type == TokenType::DOT) {
        const Token& dot = advance();
        const Token& name = expect(TokenType::IDENTIFIER);
        if (++height > kMaxExpressionHeight) too_deep(dot);
        node = make_node(DotAccessNode{std::move(node), name.value.as_string()});
      }
      height_ = height;
      return node;
    }
    default: unexpected(token);
  }
}

}  // namespace ravok_object_model::bpa
