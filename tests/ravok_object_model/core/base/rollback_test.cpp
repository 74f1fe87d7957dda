#include "ravok_object_model/core/base/rollback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;

namespace {

std::exception_ptr failure_of(const auto& thrower) {
  try {
    thrower();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

TEST(RollbackTest, CleanRollbackRaisesTheOriginalAfterEveryStep) {
  std::vector<int> order;
  auto original = failure_of([] { throw core::ValueError("bad input"); });
  try {
    core::rethrow_after_rollback(original, {[&] { order.push_back(1); }, [&] { order.push_back(2); }});
  } catch (const core::ValueError& error) {
    EXPECT_EQ(error.message(), "bad input");
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    return;
  }
  FAIL() << "the original did not come back";
}

TEST(RollbackTest, FirstFailingStepReplacesTheOriginalAndLaterOnesBecomeNotes) {
  bool steps_in_section = true;
  auto original = failure_of([] { throw core::ValueError("bad input"); });
  try {
    core::rethrow_after_rollback(
        original, {[&] {
                     steps_in_section = steps_in_section && core::in_critical_section();
                     throw core::PermissionError("locked");
                   },
                   [] { throw core::FileNotFoundError("gone"); },
                   [&] { steps_in_section = steps_in_section && core::in_critical_section(); }});
  } catch (const core::PermissionError& error) {
    EXPECT_EQ(error.message(), "locked");
    EXPECT_EQ(error.notes(), (std::vector<std::string>{"also failed to clean up: FileNotFoundError('gone')"}));
    ASSERT_TRUE(error.context());
    EXPECT_EQ(core::exception_repr(error.context()), "ValueError('bad input')");
    EXPECT_TRUE(steps_in_section);
    EXPECT_FALSE(core::in_critical_section());
    return;
  }
  FAIL() << "the rollback failure did not surface";
}

namespace {
int g_deferred_runs = 0;
void count_deferred() { ++g_deferred_runs; }
}  // namespace

TEST(RollbackTest, InterruptInsideASectionWaitsForTheOutermostEnd) {
  core::set_deferred_interrupt_handler(&count_deferred);
  g_deferred_runs = 0;
  EXPECT_FALSE(core::defer_interrupt());
  {
    core::CriticalSection outer;
    {
      core::CriticalSection inner;
      EXPECT_TRUE(core::defer_interrupt());
    }
    EXPECT_EQ(g_deferred_runs, 0);
  }
  EXPECT_EQ(g_deferred_runs, 1);
  { core::CriticalSection again; }
  EXPECT_EQ(g_deferred_runs, 1);
  core::set_deferred_interrupt_handler(nullptr);
}
