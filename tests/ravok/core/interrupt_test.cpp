#include "ravok/core/interrupt.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace ravok::core;

TEST(InterruptTest, OutsideTheLayerCtrlCPrintsAborted) {
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        InterruptPhase phase(Phase::Outside);
        std::raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(130), "^\nAborted.\n$");
}

TEST(InterruptTest, InsideTheLayerCtrlCIsSilent) {
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        InterruptPhase phase(Phase::Layer);
        std::raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(130), "^$");
}

TEST(InterruptTest, CriticalSectionFinishesFirst) {
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        InterruptPhase phase(Phase::Outside);
        {
          CriticalSection outer;
          {
            CriticalSection inner;
            std::raise(SIGINT);
            ::write(STDERR_FILENO, "inner done\n", 11);
          }
          ::write(STDERR_FILENO, "outer done\n", 11);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(130), "^inner done\nouter done\n\nAborted.\n$");
}

TEST(InterruptTest, PhasesNest) {
  EXPECT_EQ(current_phase(), Phase::Outside);
  {
    InterruptPhase layer(Phase::Layer);
    EXPECT_EQ(current_phase(), Phase::Layer);
    {
      InterruptPhase outside(Phase::Outside);
      EXPECT_EQ(current_phase(), Phase::Outside);
    }
    EXPECT_EQ(current_phase(), Phase::Layer);
  }
  EXPECT_EQ(current_phase(), Phase::Outside);
  EXPECT_STREQ(interrupt_message(Phase::Outside), "\nAborted.\n");
  EXPECT_STREQ(interrupt_message(Phase::Layer), "");
}

TEST(InterruptTest, SigpipeIsIgnored) {
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(3);
        ::close(fds[0]);
        ssize_t n = ::write(fds[1], "x", 1);
        std::_Exit(n < 0 ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
