// The rule language's `matches` stays linear in the length of the text, even
// for patterns that make backtracking engines slow: \w+\w+\w+x on a run of
// letters without an x is cubic for them. Google Benchmark fits the
// complexity; expect O(N).

#include <benchmark/benchmark.h>

#include <string>

#include "ravok_object_model/bpa/expression.hpp"
#include "ravok_object_model/bpa/safe_regex.hpp"

namespace bpa = ravok_object_model::bpa;

namespace {

void BM_SafeRegexSearch(benchmark::State& state) {
  auto pattern = bpa::_compile_safe_regex(R"(\w+\w+\w+x)");
  std::string subject(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(bpa::regex_search(*pattern, subject));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SafeRegexSearch)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

// The same through a compiled rule expression, as the analyzer runs it.
void BM_MatchesExpression(benchmark::State& state) {
  auto compiled = bpa::compile_expression(R"(name matches '\w+\w+\w+x')");
  bpa::RuleMap facts{{"name", std::string(static_cast<std::size_t>(state.range(0)), 'a')}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(compiled.evaluate(facts));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MatchesExpression)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

}  // namespace

namespace {

// Worst cases of the plain scans behind `contains` and the pattern checks:
// a needle that almost matches everywhere, and patterns of many openings.
void BM_ContainsNearMiss(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  bpa::RuleMap facts{{"text", std::string(n, 'a')}, {"needle", std::string(n / 2, 'a') + "b"}};
  auto compiled = bpa::compile_expression("text contains needle");
  for (auto _ : state) benchmark::DoNotOptimize(compiled.evaluate(facts));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ContainsNearMiss)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

// "(?P=" openings with no ")" after them, and groups followed by "{" with no
// "}" anywhere: each used to send a scan to the end of the pattern.
void BM_ValidatePatternOfManyOpenings(benchmark::State& state) {
  std::string named, braces;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    named += "(?P=";
    braces += "(){";
  }
  for (auto _ : state) {
    bpa::_validate_regex_pattern(named);
    bpa::_validate_regex_pattern(braces);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ValidatePatternOfManyOpenings)->RangeMultiplier(4)->Range(1 << 8, 1 << 17)->Complexity();

}  // namespace
