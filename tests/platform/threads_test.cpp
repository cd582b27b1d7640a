#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "platform/threads.h"

// A process pinned to fewer processors than the machine has (taskset, a container) counts only
// those; the machine's count would start workers that take the frame's processor.
TEST(Threads, UsableCoresAreTheOnesTheThreadMayRunOn) {
  const int all = px::usableCores();
  EXPECT_GE(all, 1);
  EXPECT_LE(all, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  int pinned = 0;
  std::thread([&] {
    cpu_set_t mine, one;
    CPU_ZERO(&one);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &mine)) {
        CPU_SET(c, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    pinned = px::usableCores();
  }).join();
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(px::usableCores(), all) << "another thread's pinning is not this one's";
}
