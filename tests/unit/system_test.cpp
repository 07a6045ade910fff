/*
 * Checks that a body runs on a thread with at least the requested stack, that a thread which
 * cannot be made is reported as an error, and that random fills give differing buffers.
 */
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <cstddef>

namespace {

TEST(RunWithStack, RunsTheBodyOnAThreadWithThatStackAndReportsCreationFailure) {
  constexpr std::size_t stack = std::size_t{8} * 1024 * 1024;
  std::size_t seen = 0;
  auto ran = halvi::platform::run_with_stack(stack, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(ran) << ran.error();
  // The system may give more than was asked for, so only the lower bound is checked.
  EXPECT_GE(seen, stack);

  // A stack no machine can give: the thread is never made and the body never runs.
  bool body_ran = false;
  auto failed = halvi::platform::run_with_stack(std::size_t{1} << 50, [&] { body_ran = true; });
  ASSERT_FALSE(failed);
  EXPECT_FALSE(body_ran);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
}

TEST(FillRandom, TwoDrawsDiffer) {
  std::array<unsigned char, 32> a{}, b{};
  ASSERT_TRUE(halvi::platform::fill_random(a));
  ASSERT_TRUE(halvi::platform::fill_random(b));
  EXPECT_NE(a, b);
  // A zero first draw would pass the comparison above, so it is ruled out here.
  EXPECT_NE(a, (std::array<unsigned char, 32>{}));
}

}  // namespace
