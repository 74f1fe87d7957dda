#pragma once
// Resets the process-wide output state around each test.

#include <gtest/gtest.h>

#include <string>

#include "ravok/core/debug_log.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/term/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("NO_COLOR");
    env_.unset("COLUMNS");
    env_.unset("LINES");
    reset();
  }
  void TearDown() override { reset(); }

  static void reset() {
    using namespace ravok::core;
    set_quiet(false);
    set_debug(false);
    set_output_format(OutputFormat::TEXT);
    set_error_format(OutputFormat::TEXT);
    debug_log::enable(false);
    ravok_object_model::core::set_warning_sink(nullptr);
    ravok_object_model::core::reset_warning_registry();
  }

  ScopedEnv env_;
};

/// Segments of a styled text as "text{sgr}" pieces, for compact comparisons.
inline std::string describe(const ravok::core::term::Text& text,
                            ravok::core::term::ColorSystem system = ravok::core::term::ColorSystem::Standard) {
  std::string out;
  for (const auto& seg : text.to_line()) out += seg.text + "{" + seg.style.sgr(system) + "}";
  return out;
}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace ravok_test
