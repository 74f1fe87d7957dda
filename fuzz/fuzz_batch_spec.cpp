// Bytes through the JSON reader, the batch specification parser, the JSON
// forms and assertion evaluation. Every refusal must be one of the library's
// own failures; anything else (a crash, a foreign exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ravok_object_model/batch/interpolation.hpp"
#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/batch/planner.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace batch = ravok_object_model::batch;
using ravok_object_model::Json;
using ravok_object_model::core::Exception;

namespace {

void exercise_tree(const batch::SelectorPredicateTree* tree, const Json& context) {
  if (tree == nullptr) return;
  Json form = tree->to_dict();
  try {
    batch::_evaluate_assertion_tree(tree, context);
  } catch (const Exception&) {
  }
  try {
    batch::_evaluate_target_predicate(batch::PlannedTarget{.raw = "A.Report", .path_type = "Report", .x = 0}, tree);
  } catch (const Exception&) {
  }
  (void)form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Json payload;
  try {
    payload = ravok_object_model::core::parse_json(text);
  } catch (const Exception&) {
    return 0;
  }
  // Trees are parsed and evaluated even when the whole document is refused.
  Json context = Json{{"steps", payload}, {"step", {{"target_count", 1}}}};
  for (const char* key : {"where", "expect", "assert"}) {
    try {
      auto tree = batch::_parse_selector_tree(&payload, key, std::string_view(key) != "where");
      exercise_tree(tree ? &*tree : nullptr, context);
    } catch (const Exception&) {
    }
  }
  try {
    (void)batch::interpolate_value(payload, context);
    (void)batch::referenced_step_ids(payload);
  } catch (const Exception&) {
  }
  try {
    batch::BatchSpec spec = batch::parse_batch_spec(payload);
    Json form = spec.to_dict();
    (void)batch::_normalize_value(spec);
    for (const auto& step : spec.steps) {
      exercise_tree(step.expect ? &*step.expect : nullptr, context);
      exercise_tree(step.where ? &*step.where : nullptr, context);
      if (const Json* assertion = ravok_object_model::core::find(step.config, "assert")) {
        auto again = batch::_parse_selector_tree(assertion, "assert", true);
        if (!again || again->to_dict() != *assertion) __builtin_trap();
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
