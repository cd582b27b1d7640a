// Stop signals in a child process of the test: seen by a loop between its steps, or ended by the
// watchdog when the loop is stuck in one long step, or at once on a second signal.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "platform/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Loop { StepsChecking, OneLongStep };

struct Ended {
  int status = -1;
  double seconds = 0;   // from the first signal to the end
};

// Whether `sig` still waits to be delivered to `pid` (its bit in the pending masks of /proc).
bool pending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::uint64_t bit = std::uint64_t{1} << (sig - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    }
  }
  return false;
}

// A child that installs the handlers (grace `grace`), says it is ready and runs `loop`; the
// parent then sends `first` (and `second`, when not 0) and waits (at most 10 s) for it to end.
Ended runChild(Loop loop, double grace, int first, int second) {
  int ready[2];
  if (pipe(ready) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    px::signals::install(grace);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(90);
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      if (loop == Loop::StepsChecking && px::signals::stopRequested()) _exit(px::signals::exitStatus(0));
      std::this_thread::sleep_for(std::chrono::milliseconds(loop == Loop::StepsChecking ? 5 : 50));
    }
    _exit(91);   // never stopped
  }
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  const auto sent = Clock::now();
  kill(pid, first);
  if (second) {
    // Both pending at once, the kernel would hand over the lower-numbered one first.
    for (int i = 0; i < 500 && pending(pid, first); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, second);
  }
  Ended out;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - sent > std::chrono::seconds(10)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(Signals, AStopEndsTheLoopOrTheWatchdogEndsTheProcessWithinASecond) {
  const struct {
    const char* name;
    Loop loop;
    double grace;
    int first, second;
    int status;
    double within;
  } cases[] = {
      {"SIGTERM seen by the loop", Loop::StepsChecking, 0.8, SIGTERM, 0, 128 + SIGTERM, 0.5},
      {"SIGINT seen by the loop", Loop::StepsChecking, 0.8, SIGINT, 0, 128 + SIGINT, 0.5},
      {"a step that runs long", Loop::OneLongStep, 0.8, SIGTERM, 0, 128 + SIGTERM, 1.0},
      {"asked twice", Loop::OneLongStep, 30, SIGTERM, SIGINT, 128 + SIGTERM, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended e = runChild(c.loop, c.grace, c.first, c.second);
    EXPECT_EQ(e.status, c.status);
    EXPECT_LT(e.seconds, c.within);
    if (c.loop == Loop::OneLongStep && !c.second) {
      EXPECT_GT(e.seconds, 0.7) << "the loop had its grace time";
    }
  }
}

// A thread beside the frames never takes a stop meant for the main loop; the thread that
// started it keeps taking them.
TEST(Signals, AThreadBesideTheFramesHasTheStopSignalsBlocked) {
  sigset_t inThread, here;
  std::thread([&] {
    px::runsBesideFrames();
    pthread_sigmask(SIG_BLOCK, nullptr, &inThread);
  }).join();
  pthread_sigmask(SIG_BLOCK, nullptr, &here);
  EXPECT_EQ(sigismember(&inThread, SIGTERM), 1);
  EXPECT_EQ(sigismember(&inThread, SIGINT), 1);
  EXPECT_EQ(sigismember(&here, SIGTERM), 0);
  EXPECT_EQ(sigismember(&here, SIGINT), 0);
}

TEST(Signals, WithoutASignalNothingStops) {
  EXPECT_FALSE(px::signals::stopRequested());
  EXPECT_EQ(px::signals::received(), 0);
  EXPECT_EQ(px::signals::exitStatus(3), 3);
}

}  // namespace
