#pragma once
// Reading a batch specification: the batch validation error, the field
// checks, the predicate and assertion tree grammar, the op vocabulary, the
// packaged schema and examples, and the specification parser.
//
// An absent key is a null `const Json*` throughout: a present null member is
// a non-null pointer to a null value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/batch/models.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"

namespace ravok_object_model::batch {

/// The failure of the batch subsystem for a bad specification, target or
/// execution source. A value error, not a `RavokError`.
RAVOK_DECLARE_EXCEPTION(BatchValidationError, core::ValueError);

/// The one version of the batch specification and of its schema.
inline constexpr std::int64_t SUPPORTED_VERSION = 2;

// ---- field checks ---------------------------------------------------------------
// Each names the value by `field_name` in its message: "'{field_name}' must be ...".

const Json& _ensure_dict(const Json* value, std::string_view field_name);
bool _ensure_bool(const Json* value, std::string_view field_name);
/// An integer stored as one: booleans and 5.0 are refused.
std::int64_t _ensure_int(const Json* value, std::string_view field_name);
/// A string that is not blank; returned trimmed.
std::string _ensure_str(const Json* value, std::string_view field_name);
/// A string (one item) or an array of strings, each trimmed; items are named
/// "{field_name}[{index}]".
std::vector<std::string> _ensure_string_list(const Json* value, std::string_view field_name);

// ---- vocabulary -------------------------------------------------------------------

/// One op of the vocabulary: its own fields, those that must be present and
/// those of which at least one must be present, each sorted.
struct OpSpec {
  std::string_view op;
  std::vector<std::string_view> fields;
  std::vector<std::string_view> required = {};
  std::vector<std::string_view> one_of = {};
};

/// The 40 ops, in vocabulary order.
const std::vector<OpSpec>& op_table();
/// The op named `op` exactly, or nullptr.
const OpSpec* find_op(std::string_view op);

/// The keys every step accepts.
const std::vector<std::string_view>& COMMON_STEP_FIELDS();
/// The target fields a predicate leaf may name.
const std::vector<std::string_view>& SELECTOR_FIELDS();
/// The fourteen operators; assertions use the same set.
const std::vector<std::string_view>& PREDICATE_OPERATORS();
inline const std::vector<std::string_view>& ASSERT_OPERATORS() { return PREDICATE_OPERATORS(); }

// ---- trees ------------------------------------------------------------------------

/// Parses a predicate tree (or, with `assertion`, an assertion tree) under
/// `field_name`. No tree for an absent key; a present null is refused.
std::optional<SelectorPredicateTree> _parse_selector_tree(const Json* raw, std::string_view field_name,
                                                          bool assertion = false);
/// The same, but an absent node is refused: the children of all, any and not.
SelectorPredicateTree _parse_required_selector_tree(const Json* raw, std::string_view field_name,
                                                    bool assertion = false);
/// Checks and returns the operand `operand_name` ("value" or "right") of the
/// leaf object `data` for the trimmed operator `op`.
Json _validate_operator_operand(std::string_view op, const Json& data, std::string_view field_name,
                                std::string_view operand_name);

// ---- schema and examples ----------------------------------------------------------

/// The packaged draft-7 schema of the specification, read anew at each call.
Json load_batch_schema(std::int64_t version = SUPPORTED_VERSION);
/// One packaged example exactly as stored. "Unknown batch example: {name}"
/// when there is no such file directly in the examples folder.
Json load_batch_example(std::string_view name);
/// The example names, sorted by code point.
std::vector<std::string> list_batch_examples();

// ---- specification ----------------------------------------------------------------

/// Parses one decoded specification, or raises `BatchValidationError` for the
/// first problem: the parser's own checks first, then the packaged schema.
BatchSpec parse_batch_spec(const Json& payload);
/// `raw` is the `defaults` member, or nullptr when absent.
BatchDefaults _parse_defaults(const Json* raw);
BatchStep _parse_step(std::size_t index, const Json& raw);
void _validate_against_schema(const Json& payload);
/// "spec" for the empty path; "steps[2].select[0]" for steps, 2, select, 0.
std::string _format_schema_path(const schemas::json_schema::Path& path);
/// The error that best explains a failed validation: the one highest in the
/// document, a combinator giving way to any other keyword at the same level,
/// and within a winning combinator the deepest of its alternatives' errors.
/// Nullopt when `errors` is empty.
std::optional<schemas::json_schema::ValidationError> best_match(
    const std::vector<schemas::json_schema::ValidationError>& errors);

}  // namespace ravok_object_model::batch
