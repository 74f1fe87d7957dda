// libFuzzer target: compiles any text as a rule expression and evaluates what
// compiles against a fixed set of facts and parameters. Only the language's
// own failures may come out; anything else (a crash, a hang, a sanitizer
// report, a foreign exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ravok_object_model/bpa/expression.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace bpa = ravok_object_model::bpa;
namespace core = ravok_object_model::core;

namespace {

const bpa::RuleMap& facts() {
  static const int theme = 0;
  static const bpa::RuleMap instance{
      {"name", "Sales Page"},
      {"visual_type", "card"},
      {"is_hidden", false},
      {"width", 320},
      {"height", 240.5},
      {"big", 9223372036854775807LL},
      {"nothing", nullptr},
      {"title", bpa::RuleMap{{"show", true}, {"font_size", 14}, {"text", "Total"}}},
      {"tags", bpa::RuleList{"a", "b", "Sales Amount"}},
      {"visuals", bpa::RuleList{bpa::RuleMap{{"is_hidden", true}, {"name", "v1"}},
                                bpa::RuleMap{{"is_hidden", false}, {"it", 3}}, 7, "x"}},
      {"bpa_ignore", bpa::RuleSet{"rule_a", "rule_b"}},
      {"theme", bpa::ThemeHandle{&theme}},
  };
  return instance;
}

const bpa::RuleMap& params() {
  static const bpa::RuleMap instance{{"max", 15}, {"pattern", "^Sales"}, {"list", bpa::RuleList{1, 2}}};
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    bpa::CompiledExpression compiled = bpa::compile_expression(text);
    (void)compiled.repr();
    (void)compiled.evaluate(facts(), &params());
  } catch (const bpa::SyntaxError&) {
  } catch (const core::ValueError&) {
  } catch (const core::TypeError&) {
  }
  return 0;
}
