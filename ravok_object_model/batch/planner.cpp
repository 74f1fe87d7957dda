#include "ravok_object_model/batch/planner.hpp"

#include <optional>
#include <string>

#include "ravok_object_model/batch/interpolation.hpp"
#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::batch {

namespace {

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

enum class Order { Less, Equal, Greater };

template <class T>
Order order_of(const T& a, const T& b) {
  if (a < b) return Order::Less;
  if (b < a) return Order::Greater;
  return Order::Equal;
}

// Ordering of two values, or nullopt when they cannot be ordered. Lists are
// decided by their first pair of unequal items, else by their lengths.
std::optional<Order> compare(const Json& a, const Json& b) {
  if (core::py_is_number(a) && core::py_is_number(b)) {
    return order_of(core::py_number_value(a), core::py_number_value(b));
  }
  if (a.is_string() && b.is_string()) {
    // Byte order of UTF-8 is code-point order.
    return order_of(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
  }
  if (a.is_array() && b.is_array()) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!core::py_equal(a[i], b[i])) return compare(a[i], b[i]);
    }
    return order_of(a.size(), b.size());
  }
  return std::nullopt;
}

bool ordered(const Json& left, const Json& right, bool (*accept)(Order)) {
  if (left.is_null() || right.is_null()) return false;
  std::optional<Order> order = compare(left, right);
  return order && accept(*order);
}

std::string lowered_text(const Json& value) { return core::to_lower(core::py_str(value)); }

std::string lowered_left(const Json& left) { return core::py_truthy(left) ? lowered_text(left) : std::string(); }

bool contains_item(const Json& list, const Json& item) {
  if (!list.is_array()) return false;
  for (const auto& candidate : list) {
    if (core::py_equal(candidate, item)) return true;
  }
  return false;
}

template <class Leaf>
bool evaluate_tree(const SelectorPredicateTree* tree, const Leaf& leaf_result) {
  if (tree == nullptr) return true;
  if (tree->leaf) return leaf_result(*tree->leaf);
  if (tree->all) {
    for (const auto& child : *tree->all) {
      if (!evaluate_tree(&child, leaf_result)) return false;
    }
    return true;
  }
  if (tree->any) {
    for (const auto& child : *tree->any) {
      if (evaluate_tree(&child, leaf_result)) return true;
    }
    return false;
  }
  if (tree->not_) return !evaluate_tree(&**tree->not_, leaf_result);
  return true;
}

}  // namespace

Json _target_value(const PlannedTarget& target, std::string_view field_name) {
  if (field_name == "raw") return target.raw;
  if (field_name == "path_type") return target.path_type;
  if (field_name == "report_name") return optional_json(target.report_name);
  if (field_name == "page_name") return optional_json(target.page_name);
  if (field_name == "visual_name") return optional_json(target.visual_name);
  if (field_name == "filter_name") return optional_json(target.filter_name);
  if (field_name == "bookmark_name") return optional_json(target.bookmark_name);
  if (field_name == "visual_type") return optional_json(target.visual_type);
  if (field_name == "x") return optional_json(target.x);
  if (field_name == "y") return optional_json(target.y);
  if (field_name == "width") return optional_json(target.width);
  if (field_name == "height") return optional_json(target.height);
  if (field_name == "z") return optional_json(target.z);
  if (field_name == "has_bindings") return optional_json(target.has_bindings);
  if (field_name == "has_conditional_formatting") return optional_json(target.has_conditional_formatting);
  return nullptr;
}

bool _evaluate_operator(const Json& left, std::string_view op, const Json& right) {
  if (op == "eq") return core::py_equal(left, right);
  if (op == "ne") return !core::py_equal(left, right);
  if (op == "contains") return lowered_left(left).find(lowered_text(right)) != std::string::npos;
  if (op == "starts_with") return core::starts_with(lowered_left(left), lowered_text(right));
  if (op == "ends_with") return core::ends_with(lowered_left(left), lowered_text(right));
  if (op == "in") return core::py_truthy(right) && contains_item(right, left);
  if (op == "not_in") return !(core::py_truthy(right) && contains_item(right, left));
  if (op == "gt") return ordered(left, right, [](Order o) { return o == Order::Greater; });
  if (op == "gte") return ordered(left, right, [](Order o) { return o != Order::Less; });
  if (op == "lt") return ordered(left, right, [](Order o) { return o == Order::Less; });
  if (op == "lte") return ordered(left, right, [](Order o) { return o != Order::Greater; });
  if (op == "between") {
    if (!right.is_array() || right.size() != 2) throw BatchValidationError("'between' expects a two-item list");
    const Json& lower = right[0];
    const Json& upper = right[1];
    auto at_most = [](Order o) { return o != Order::Greater; };
    if (left.is_null() || lower.is_null() || upper.is_null()) return false;
    return ordered(lower, left, at_most) && ordered(left, upper, at_most);
  }
  if (op == "is_true") return core::py_truthy(left);
  if (op == "is_false") return !core::py_truthy(left);
  throw BatchValidationError("Unsupported operator '" + std::string(op) + "'");
}

bool _evaluate_target_predicate(const PlannedTarget& target, const SelectorPredicateTree* tree) {
  return evaluate_tree(tree, [&](const SelectorPredicate& leaf) {
    return _evaluate_operator(_target_value(target, leaf.field), leaf.op, leaf.value);
  });
}

bool _evaluate_assertion_tree(const SelectorPredicateTree* tree, const Json& context) {
  return evaluate_tree(tree, [&](const SelectorPredicate& leaf) {
    static const Json kEmpty = Json::object();
    const Json& payload = core::py_truthy(leaf.value) ? leaf.value : kEmpty;
    Json left = interpolate_value(core::get_or_null(payload, "left"), context);
    Json right = interpolate_value(core::get_or_null(payload, "right"), context);
    return _evaluate_operator(left, leaf.op, right);
  });
}

}  // namespace ravok_object_model::batch
