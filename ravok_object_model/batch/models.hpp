#pragma once
// The records that carry a batch through its life (specification, plan, run)
// and their JSON forms. The forms are contracts: the batch command prints
// them, the plan digest hashes the specification's form, and later steps read
// earlier step results through ${steps...} references.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::batch {

/// An owning pointer that copies its value: the recursive member of a tree
/// record, so that records stay plain copyable values. Never null.
template <class T>
class Box {
public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  // A moved-from box keeps a value, so a box is never null.
  Box(Box&& other) : ptr_(std::make_unique<T>(std::move(*other.ptr_))) {}
  Box& operator=(const Box& other) {
    if (this != &other) *ptr_ = *other.ptr_;
    return *this;
  }
  Box& operator=(Box&& other) {
    if (this != &other) *ptr_ = std::move(*other.ptr_);
    return *this;
  }
  ~Box() = default;

  T& operator*() noexcept { return *ptr_; }
  const T& operator*() const noexcept { return *ptr_; }
  T* operator->() noexcept { return ptr_.get(); }
  const T* operator->() const noexcept { return ptr_.get(); }
  bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

private:
  std::unique_ptr<T> ptr_;
};

/// One failure of a run, as listed in `BatchRunResult::failures`.
struct BatchErrorDetail {
  std::string code;
  std::string message;
  std::optional<std::string> step_id = std::nullopt;
  std::optional<std::string> target_path = std::nullopt;
  std::optional<Json> details = std::nullopt;  // an object

  Json to_dict() const;
  bool operator==(const BatchErrorDetail&) const;
};

/// One leaf of a predicate tree. In an assertion leaf `field` is "left" and
/// `value` an object holding the "left" and "right" operands.
struct SelectorPredicate {
  std::string field;
  std::string op;
  Json value = nullptr;

  Json to_dict() const;
  bool operator==(const SelectorPredicate&) const;
};

/// One node of a predicate tree. The tree parser sets exactly one field; a
/// node built in code may set several, and the tree form writes each.
struct SelectorPredicateTree {
  std::optional<std::vector<SelectorPredicateTree>> all = std::nullopt;
  std::optional<std::vector<SelectorPredicateTree>> any = std::nullopt;
  std::optional<Box<SelectorPredicateTree>> not_ = std::nullopt;
  std::optional<SelectorPredicate> leaf = std::nullopt;

  /// The tree form: the grammar the tree parser reads, at every level, not
  /// normalised ("right": null stays).
  Json to_dict() const;
  bool operator==(const SelectorPredicateTree&) const;
};

/// The specification's `defaults` object.
struct BatchDefaults {
  std::vector<std::string> select = {};
  std::optional<SelectorPredicateTree> where = std::nullopt;
  std::optional<std::int64_t> max_targets = std::nullopt;
  bool require_plan_hash = false;

  /// The record form: `where` is written with the keys "all", "any", "not_"
  /// and "leaf", not in the tree form.
  Json to_dict() const;
  bool operator==(const BatchDefaults&) const = default;
};

/// One step of the specification.
struct BatchStep {
  std::string step_id;
  std::string op;
  std::vector<std::string> select = {};
  std::vector<std::string> exclude = {};
  std::optional<SelectorPredicateTree> where = std::nullopt;
  std::optional<std::int64_t> max_targets = std::nullopt;
  std::optional<SelectorPredicateTree> expect = std::nullopt;
  std::optional<bool> continue_on_error = std::nullopt;
  /// The op's own fields as written; for `assert` the entry "assert" holds
  /// the tree form of the parsed assertion tree. An object.
  Json config = Json::object();

  Json to_dict() const;
  bool operator==(const BatchStep&) const;
};

/// A parsed specification.
struct BatchSpec {
  std::int64_t version;
  std::string name;
  std::optional<std::string> root;
  bool stop_on_error;
  BatchDefaults defaults;
  std::vector<BatchStep> steps;

  Json to_dict() const;
  bool operator==(const BatchSpec&) const = default;
};

/// One object that a step can act on. `raw` is its identity.
struct PlannedTarget {
  std::string raw;
  std::string path_type;
  std::optional<std::string> report_name = std::nullopt;
  std::optional<std::string> page_name = std::nullopt;
  std::optional<std::string> visual_name = std::nullopt;
  std::optional<std::string> filter_name = std::nullopt;
  std::optional<std::string> bookmark_name = std::nullopt;
  std::optional<std::string> visual_type = std::nullopt;
  std::optional<std::int64_t> x = std::nullopt;
  std::optional<std::int64_t> y = std::nullopt;
  std::optional<std::int64_t> width = std::nullopt;
  std::optional<std::int64_t> height = std::nullopt;
  std::optional<std::int64_t> z = std::nullopt;
  std::optional<bool> has_bindings = std::nullopt;
  std::optional<bool> has_conditional_formatting = std::nullopt;

  Json to_dict() const;
  bool operator==(const PlannedTarget&) const = default;
};

/// Options of the plan forms: `include_targets` false leaves the targets out.
struct PlanDictOptions {
  bool include_targets = true;
};

/// One step of a plan.
struct PlannedStep {
  BatchStep step;
  std::vector<std::string> resolved_select = {};
  std::vector<std::string> resolved_exclude = {};
  std::vector<PlannedTarget> targets = {};
  std::vector<std::vector<std::string>> page_groups = {};
  bool expectation_ok = true;
  Json expectation_context = Json::object();

  Json to_dict(const PlanDictOptions& options = {}) const;
  bool operator==(const PlannedStep&) const;
};

/// The plan of a whole specification.
struct BatchPlan {
  std::int64_t version;
  std::string name;
  std::optional<std::string> root;
  bool stop_on_error;
  BatchDefaults defaults;
  std::string plan_digest;
  std::vector<PlannedStep> steps;

  Json to_dict(const PlanDictOptions& options = {}) const;
  bool operator==(const BatchPlan&) const = default;
};

/// A failure while one step ran.
struct StepFailure {
  std::string code;
  std::string message;
  std::string step_id;
  std::optional<std::string> target_path = std::nullopt;
  std::optional<Json> details = std::nullopt;  // an object

  Json to_dict() const;
  bool operator==(const StepFailure&) const;
};

/// The outcome of one step of a run.
struct StepRunResult {
  std::string step_id;
  std::string op;
  std::string status;
  std::int64_t target_count;
  std::int64_t timing_ms;
  Json result = Json::object();
  std::vector<StepFailure> failures = {};

  Json to_dict() const;
  bool operator==(const StepRunResult&) const;
};

/// The outcome of a run.
struct BatchRunResult {
  std::int64_t version;
  std::string name;
  std::optional<std::string> root;
  bool dry_run;
  bool stop_on_error;
  std::string plan_digest_used;
  std::vector<StepRunResult> steps;
  std::vector<BatchErrorDetail> failures = {};

  Json to_dict() const;
  bool operator==(const BatchRunResult&) const = default;
};

/// A copy of `value` without the object members whose value is null or an
/// empty list, at every depth. List items are all kept.
Json _normalize_value(const Json& value);

/// The record forms of the records, before normalising: each field under its
/// own name, in field order, records held by them in record form too.
Json record_fields(const BatchErrorDetail& record);
Json record_fields(const SelectorPredicate& record);
Json record_fields(const SelectorPredicateTree& record);
Json record_fields(const BatchDefaults& record);
Json record_fields(const BatchStep& record);
Json record_fields(const BatchSpec& record);
Json record_fields(const PlannedTarget& record);
Json record_fields(const PlannedStep& record);
Json record_fields(const BatchPlan& record);
Json record_fields(const StepFailure& record);
Json record_fields(const StepRunResult& record);
Json record_fields(const BatchRunResult& record);

/// `_normalize_value` applied to a record: its record form, normalised.
template <class Record>
  requires requires(const Record& record) { record_fields(record); }
Json _normalize_value(const Record& record) {
  return _normalize_value(record_fields(record));
}

}  // namespace ravok_object_model::batch
