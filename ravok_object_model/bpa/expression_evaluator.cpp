#include "ravok_object_model/bpa/expression_evaluator.hpp"

#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "ravok_object_model/bpa/rule_numbers.hpp"
#include "ravok_object_model/bpa/safe_regex.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::bpa {

namespace {

const RuleMap& empty_map() {
  static const RuleMap instance;
  return instance;
}

[[noreturn]] void unsupported(std::string_view op, const RuleValue& left, const RuleValue& right) {
  throw core::TypeError("unsupported operand type(s) for " + std::string(op) + ": '" +
                        type_name(left) + "' and '" + type_name(right) + "'");
}

[[noreturn]] void overflow(std::string_view where) {
  throw core::ValueError("Integer overflow in " + std::string(where));
}

RuleNumber add(const RuleNumber& a, const RuleNumber& b, std::string_view where) {
  if (a.is_integer && b.is_integer) {
    std::int64_t out;
    if (__builtin_add_overflow(a.integer, b.integer, &out)) overflow(where);
    return {true, out, 0.0};
  }
  return {false, 0, a.as_double() + b.as_double()};
}

RuleNumber subtract(const RuleNumber& a, const RuleNumber& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t out;
    if (__builtin_sub_overflow(a.integer, b.integer, &out)) overflow("-");
    return {true, out, 0.0};
  }
  return {false, 0, a.as_double() - b.as_double()};
}

RuleNumber multiply(const RuleNumber& a, const RuleNumber& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t out;
    if (__builtin_mul_overflow(a.integer, b.integer, &out)) overflow("*");
    return {true, out, 0.0};
  }
  return {false, 0, a.as_double() * b.as_double()};
}

bool is_count(const RuleValue& value) {
  return value.kind() == RuleValueKind::Integer || value.kind() == RuleValueKind::Boolean;
}

RuleValue repeat(const RuleValue& sequence, std::int64_t count) {
  bool text = sequence.kind() == RuleValueKind::String;
  std::size_t size = value_size(sequence, kMaxRepeatSize);
  // An empty sequence stays empty however often it is repeated: no loop of
  // a count that may be near 2**63.
  if (count <= 0 || size == 0) return text ? RuleValue(std::string()) : RuleValue(RuleList{});
  auto times = static_cast<std::uint64_t>(count);
  if (size > 0 && times > kMaxRepeatSize / size) {
    throw core::ValueError(text ? "Repeated string would exceed 1000000 characters"
                                : "Repeated list would exceed 1000000 elements");
  }
  if (text) {
    const std::string& part = sequence.as_string();
    std::string out;
    out.reserve(part.size() * times);
    for (std::uint64_t i = 0; i < times; ++i) out += part;
    return out;
  }
  const RuleList& part = sequence.as_list();
  RuleList out;
  out.reserve(part.size() * times);
  for (std::uint64_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

RuleValue arithmetic(const std::string& op, const RuleValue& left, const RuleValue& right) {
  if (left.is_null() || right.is_null()) return {};
  bool numbers = left.is_number() && right.is_number();
  if (op == "+") {
    if (numbers) return add(to_number(left), to_number(right), "+").value();
    if (left.kind() == RuleValueKind::String && right.kind() == RuleValueKind::String) {
      return left.as_string() + right.as_string();
    }
    if (left.kind() == RuleValueKind::List && right.kind() == RuleValueKind::List) {
      RuleList out = left.as_list();
      out.insert(out.end(), right.as_list().begin(), right.as_list().end());
      return out;
    }
    unsupported(op, left, right);
  }
  if (op == "-") {
    if (numbers) return subtract(to_number(left), to_number(right)).value();
    unsupported(op, left, right);
  }
  if (op == "*") {
    if (numbers) return multiply(to_number(left), to_number(right)).value();
    auto sequence = [](const RuleValue& v) {
      return v.kind() == RuleValueKind::String || v.kind() == RuleValueKind::List;
    };
    if (sequence(left) && is_count(right)) return repeat(left, to_number(right).integer);
    if (is_count(left) && sequence(right)) return repeat(right, to_number(left).integer);
    unsupported(op, left, right);
  }
  if (op == "/") {
    if (values_equal(right, RuleValue(0))) return {};
    if (numbers) return to_number(left).as_double() / to_number(right).as_double();
    unsupported(op, left, right);
  }
  throw core::ValueError("Unknown arithmetic operator: " + op);
}

// Calls `visit` with each element of a walkable value until it returns false.
template <typename F>
void walk(const RuleValue& value, F visit) {
  switch (value.kind()) {
    case RuleValueKind::List:
      for (const auto& item : value.as_list()) {
        if (!visit(item)) return;
      }
      return;
    case RuleValueKind::Map:
      for (const auto& [key, item] : value.as_map()) {
        if (!visit(RuleValue(key))) return;
      }
      return;
    case RuleValueKind::Set:
      for (const auto& item : value.as_set()) {
        if (!visit(RuleValue(item))) return;
      }
      return;
    case RuleValueKind::String: {
      const std::string& text = value.as_string();
      std::size_t pos = 0;
      while (pos < text.size()) {
        std::size_t start = pos;
        core::utf8_next(text, pos);
        if (!visit(RuleValue(text.substr(start, pos - start)))) return;
      }
      return;
    }
    default:
      throw core::TypeError("'" + std::string(type_name(value)) + "' object is not iterable");
  }
}

std::int64_t length_of(const RuleValue& value) {
  switch (value.kind()) {
    case RuleValueKind::Null: return 0;
    case RuleValueKind::String: return static_cast<std::int64_t>(core::utf8_length(value.as_string()));
    case RuleValueKind::List: return static_cast<std::int64_t>(value.as_list().size());
    case RuleValueKind::Map: return static_cast<std::int64_t>(value.as_map().size());
    case RuleValueKind::Set: return static_cast<std::int64_t>(value.as_set().size());
    default:
      throw core::TypeError("object of type '" + std::string(type_name(value)) + "' has no len()");
  }
}

RuleValue sum_of(const RuleValue& value) {
  if (value.is_null()) return 0;
  RuleNumber total;
  walk(value, [&](const RuleValue& item) {
    if (!item.is_number()) unsupported("+", total.value(), item);
    total = add(total, to_number(item), "sum()");
    return true;
  });
  return total.value();
}

RuleValue abs_of(const RuleValue& value) {
  if (!value.is_number()) {
    throw core::TypeError("bad operand type for abs(): '" + std::string(type_name(value)) + "'");
  }
  RuleNumber n = to_number(value);
  if (!n.is_integer) return std::fabs(n.real);
  if (n.integer == std::numeric_limits<std::int64_t>::min()) overflow("abs()");
  return n.integer < 0 ? -n.integer : n.integer;
}

bool is_empty_value(const RuleValue& value) {
  switch (value.kind()) {
    case RuleValueKind::Null: return true;
    case RuleValueKind::String: return core::is_blank(value.as_string());
    case RuleValueKind::List: return value.as_list().empty();
    case RuleValueKind::Map: return value.as_map().empty();
    case RuleValueKind::Set: return value.as_set().empty();
    default: return false;
  }
}

void require_count(const FunctionCallNode& node, std::string_view name) {
  if (node.args.size() != 1) {
    throw core::ValueError(std::string(name) + "() takes exactly 1 argument");
  }
}

std::string available_functions() {
  std::string out;
  for (std::string_view name : kBuiltinFunctions) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

bool _safe_compare(const RuleValue& left, const RuleValue& right, std::string_view op) {
  return ordered_compare(left, right, op).value_or(false);
}

Evaluator::Evaluator(const RuleMap& context, const RuleMap* params, const RuleValue* current_item)
    : context(context), params(params ? *params : empty_map()), current_item(current_item) {}

RuleValue Evaluator::evaluate(const AstNode& node) const {
  return std::visit(
      detail::Overloaded{
          [](const LiteralNode& n) { return n.value; },
          [this](const IdentifierNode& n) { return _resolve_identifier(n.name); },
          [this](const ParamNode& n) { return eval_param(n); },
          [this](const DotAccessNode& n) { return _eval_dot_access(n); },
          [this](const BinaryOpNode& n) { return RuleValue(_eval_binary(n)); },
          [this](const UnaryOpNode& n) { return _eval_unary(n); },
          [this](const FunctionCallNode& n) { return _eval_function(n); },
          [this](const InNode& n) { return RuleValue(_eval_in(n)); },
          [this](const StringOpNode& n) { return RuleValue(_eval_string_op(n)); },
          [this](const ArithmeticNode& n) { return _eval_arithmetic(n); },
          [this](const ListNode& n) {
            RuleList values;
            values.reserve(n.elements.size());
            for (const auto& element : n.elements) values.push_back(evaluate(*element));
            return RuleValue(std::move(values));
          },
      },
      static_cast<const AstNode::variant&>(node));
}

RuleValue Evaluator::_resolve_identifier(const std::string& name) const {
  if (const RuleValue* value = context.find(name)) return *value;
  if (current_item != nullptr && current_item->kind() == RuleValueKind::Map) {
    if (const RuleValue* value = current_item->as_map().find(name)) return *value;
  }
  return {};
}

RuleValue Evaluator::eval_param(const ParamNode& node) const {
  if (const RuleValue* value = params.find(node.name)) return *value;
  throw core::ValueError("Unknown parameter '{" + node.name + "}'");
}

RuleValue Evaluator::_eval_dot_access(const DotAccessNode& node) const {
  RuleValue object = evaluate(*node.object);
  if (object.kind() != RuleValueKind::Map) return {};
  const RuleValue* value = object.as_map().find(node.attribute);
  return value ? *value : RuleValue();
}

bool Evaluator::_eval_binary(const BinaryOpNode& node) const {
  if (node.op == "and") return is_truthy(evaluate(*node.left)) && is_truthy(evaluate(*node.right));
  if (node.op == "or") return is_truthy(evaluate(*node.left)) || is_truthy(evaluate(*node.right));
  RuleValue left = evaluate(*node.left);
  RuleValue right = evaluate(*node.right);
  if (node.op == "==") return values_equal(left, right);
  if (node.op == "!=") return !values_equal(left, right);
  if (node.op == "<" || node.op == ">" || node.op == "<=" || node.op == ">=") {
    return _safe_compare(left, right, node.op);
  }
  throw core::ValueError("Unknown binary operator: " + node.op);
}

RuleValue Evaluator::_eval_unary(const UnaryOpNode& node) const {
  if (node.op == "not") return !is_truthy(evaluate(*node.operand));
  if (node.op == "-") {
    RuleValue value = evaluate(*node.operand);
    if (!value.is_number()) {
      throw core::TypeError("Cannot negate non-numeric value: " + literal_form(value));
    }
    RuleNumber n = to_number(value);
    if (!n.is_integer) return -n.real;
    if (n.integer == std::numeric_limits<std::int64_t>::min()) overflow("negation");
    return -n.integer;
  }
  throw core::ValueError("Unknown unary operator: " + node.op);
}

RuleValue Evaluator::_eval_arithmetic(const ArithmeticNode& node) const {
  RuleValue left = evaluate(*node.left);
  RuleValue right = evaluate(*node.right);
  return arithmetic(node.op, left, right);
}

bool Evaluator::_eval_in(const InNode& node) const {
  RuleValue value = evaluate(*node.value);
  std::vector<RuleValue> elements;
  elements.reserve(node.collection.size());
  for (const auto& element : node.collection) elements.push_back(evaluate(*element));
  for (const auto& element : elements) {
    if (values_equal(element, value)) return true;
  }
  return false;
}

bool Evaluator::_eval_string_op(const StringOpNode& node) const {
  RuleValue left = evaluate(*node.left);
  RuleValue right = evaluate(*node.right);
  if (left.is_null()) return false;
  std::string text = text_form(left);
  std::string other = text_form(right);
  if (node.op == "contains") {
    // glibc's memmem is linear in both lengths; std::string::find is not, and
    // both texts may be a million characters long.
    return other.empty() ||
           memmem(text.data(), text.size(), other.data(), other.size()) != nullptr;
  }
  if (node.op == "startswith") return text.starts_with(other);
  if (node.op == "endswith") return text.ends_with(other);
  if (node.op == "matches") return regex_search(*_compile_safe_regex(other), text);
  throw core::ValueError("Unknown string operation: " + node.op);
}

RuleValue Evaluator::_eval_function(const FunctionCallNode& node) const {
  std::string name = core::to_lower(node.name);
  auto single = [&]() { return evaluate(*node.args.front()); };
  if (name == "len" || name == "count") {
    require_count(node, name);
    return length_of(single());
  }
  if (name == "any") return _eval_aggregate(node, true);
  if (name == "all") return _eval_aggregate(node, false);
  if (name == "abs") {
    require_count(node, name);
    return abs_of(single());
  }
  if (name == "sum") {
    require_count(node, name);
    return sum_of(single());
  }
  if (name == "min") return eval_min_max(node, true);
  if (name == "max") return eval_min_max(node, false);
  if (name == "isnull") {
    require_count(node, name);
    return single().is_null();
  }
  if (name == "isempty") {
    require_count(node, name);
    return is_empty_value(single());
  }
  if (name == "lower" || name == "upper") {
    require_count(node, name);
    RuleValue value = single();
    if (value.is_null()) return {};
    return name == "lower" ? core::to_lower(text_form(value)) : core::to_upper(text_form(value));
  }
  throw core::ValueError("Unknown function '" + name + "'. Available: " + available_functions());
}

RuleValue Evaluator::eval_min_max(const FunctionCallNode& node, bool min_mode) const {
  const char* name = min_mode ? "min" : "max";
  if (node.args.empty()) throw core::ValueError(std::string(name) + "() requires at least 1 argument");
  RuleList values;
  values.reserve(node.args.size());
  for (const auto& arg : node.args) values.push_back(evaluate(*arg));
  if (values.size() == 1 && values.front().kind() == RuleValueKind::List) {
    RuleList items = values.front().as_list();
    values = std::move(items);
    if (values.empty()) return {};
  }
  const char* op = min_mode ? "<" : ">";
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    auto better = ordered_compare(values[i], values[best], op);
    if (!better) {
      throw core::TypeError("'" + std::string(op) + "' not supported between instances of '" +
                            type_name(values[i]) + "' and '" + type_name(values[best]) + "'");
    }
    if (*better) best = i;
  }
  return values[best];
}

bool Evaluator::_eval_aggregate(const FunctionCallNode& node, bool any_mode) const {
  const std::string name = any_mode ? "any" : "all";
  if (node.args.empty()) throw core::ValueError(name + "() requires at least 1 argument");
  if (node.args.size() > 2) throw core::ValueError(name + "() takes at most 2 arguments");
  RuleValue collection = evaluate(*node.args[0]);
  if (!is_truthy(collection)) return !any_mode;
  bool decided = false;
  if (node.args.size() == 1) {
    walk(collection, [&](const RuleValue& item) {
      decided = is_truthy(item) == any_mode;
      return !decided;
    });
  } else {
    const AstNode& predicate = *node.args[1];
    walk(collection, [&](const RuleValue& item) {
      RuleMap facts;
      facts.set("it", item);
      if (item.kind() == RuleValueKind::Map) {
        for (const auto& [key, value] : item.as_map()) facts.set(key, value);
      }
      Evaluator inner(facts, &params, &item);
      decided = is_truthy(inner.evaluate(predicate)) == any_mode;
      return !decided;
    });
  }
  return decided ? any_mode : !any_mode;
}

}  // namespace ravok_object_model::bpa
