#include "ravok_object_model/batch/interpolation.hpp"

#include <gtest/gtest.h>

#include "batch_test_support.hpp"
#include "ravok_object_model/batch/parser.hpp"

namespace ravok_object_model::batch {
namespace {

using ravok_batch_test::j;
using ravok_batch_test::thrown_message;

const Json& context() {
  static const Json ctx = j(R"({"steps": {"copy": {"target_count": 3, "status": "ok", "timing_ms": 12,
      "result": {"created": true, "share": 0.25, "names": ["a", "b"], "empty": null,
                 "big": 1e16, "tiny": 0.00009, "whole": 2.0, "nested": {"n": 1, "s": "it's"}}}},
      "batch": {"name": "demo", "root": null}})");
  return ctx;
}

struct Resolves {
  const char* input;
  const char* expected;  // JSON
};

TEST(BatchInterpolation, ResolvesReferences) {
  const Resolves cases[] = {
      {R"("${steps.copy.target_count}")", "3"},
      {R"("count=${steps.copy.target_count}")", R"("count=3")"},
      {R"("${steps.copy.target_count} ")", R"("3 ")"},
      {R"("${steps.copy.result.created}")", "true"},
      {R"("done: ${steps.copy.result.created}")", R"("done: True")"},
      {R"("${steps.copy.timing_ms} ms")", R"("12 ms")"},
      {R"("share=${steps.copy.result.share}")", R"("share=0.25")"},
      {R"("${steps.copy.result.names}")", R"(["a", "b"])"},
      {R"("names=${steps.copy.result.names}")", R"("names=['a', 'b']")"},
      {R"("${steps.copy.result}")", R"({"created": true, "share": 0.25, "names": ["a", "b"], "empty": null,
          "big": 1e16, "tiny": 0.00009, "whole": 2.0, "nested": {"n": 1, "s": "it's"}})"},
      {R"("${steps.copy.result.empty}")", "null"},
      {R"("root=${batch.root}")", R"("root=None")"},
      {R"("${steps.copy.status}-${steps.copy.status}")", R"("ok-ok")"},
      {R"("${steps.copy.result.big}/${steps.copy.result.tiny}/${steps.copy.result.whole}")", R"("1e+16/9e-05/2.0")"},
      {R"("n=${steps.copy.result.nested}")", R"("n={'n': 1, 's': \"it's\"}")"},
      {R"(["${steps.copy.status}", 7, null])", R"(["ok", 7, null])"},
      {R"({"${steps.copy.status}": "${steps.copy.status}"})", R"({"${steps.copy.status}": "ok"})"},
      {R"("${}")", R"("${}")"},
      {R"("price: $5")", R"("price: $5")"},
      {R"("$ {steps.copy.status}")", R"("$ {steps.copy.status}")"},
      {R"("${steps.copy.status")", R"("${steps.copy.status")"},
      {"12.5", "12.5"},
  };
  for (const auto& c : cases) {
    Json input = j(c.input);
    Json out = interpolate_value(input, context());
    EXPECT_EQ(out.dump(), j(c.expected).dump()) << c.input;
    EXPECT_EQ(input, j(c.input)) << "input changed: " << c.input;
  }
}

TEST(BatchInterpolation, UnresolvedReferencesNameTheWholePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"${steps.copy.result.names.0}", "steps.copy.result.names.0"},
      {"${Steps.copy.status}", "Steps.copy.status"},
      {"${ steps.copy.status }", " steps.copy.status "},
      {"${steps.copy.status} ${steps.nope.x}", "steps.nope.x"},
      {"${steps.copy.result.empty.more}", "steps.copy.result.empty.more"},
      {"${steps..copy}", "steps..copy"},
      {"${a${b}}", "a${b"},
  };
  for (const auto& [input, path] : cases) {
    try {
      interpolate_value(Json(input), context());
      ADD_FAILURE() << "no error for " << input;
    } catch (const UnresolvedInterpolationError& e) {
      EXPECT_EQ(e.path(), path);
      EXPECT_EQ(std::string(e.what()), "Unresolved interpolation '${" + std::string(path) + "}'");
    }
  }
  // A key error, and no value error.
  EXPECT_EQ(thrown_message<core::KeyError>([] { interpolate_value(j(R"(["${steps.copy.failures}"])"), context()); }),
            "Unresolved interpolation '${steps.copy.failures}'");
  EXPECT_FALSE((std::is_base_of_v<core::ValueError, UnresolvedInterpolationError>));
}

TEST(BatchInterpolation, ReferencedStepIds) {
  EXPECT_EQ(referenced_step_ids(j(R"({"a": ["${steps.a.x}"], "b": {"c": "see ${steps.b}"}, "${steps.c.y}": 1})")),
            (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(referenced_step_ids(Json("${steps. copy.x}")), (std::set<std::string>{" copy"}));
  EXPECT_TRUE(referenced_step_ids(j(R"(["${steps}", "${batch.name}", "${step.target_count}", 3, null])")).empty());
  EXPECT_EQ(referenced_step_ids(Json("${steps.copy.result.count} and ${steps.copy}")), (std::set<std::string>{"copy"}));
}

}  // namespace
}  // namespace ravok_object_model::batch
