#include "platform/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace px::signals {
namespace {

// Only what a signal handler may touch: a lock-free atomic and a pipe's write end.
std::atomic<int> g_signal{0};
int g_wake[2] = {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int sig) {
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, sig)) _exit(128 + none);   // asked twice
  const char byte = 1;
  // Nothing to do if the pipe is full: the watchdog is awake already.
  [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
}

void watch(std::chrono::duration<double> grace) {
  char byte = 0;
  while (::read(g_wake[0], &byte, 1) < 0 && errno == EINTR) {
  }
  std::this_thread::sleep_for(grace);
  // The loops had their time.
  static const char kLine[] = "Stopped by signal: the main loop did not end in time\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(128 + g_signal.load());
}

}  // namespace

void install(double graceSeconds) {
#if defined(__EMSCRIPTEN__)
  // A page is stopped by its browser, not by signals.
  (void)graceSeconds;
  return;
#endif
  static bool installed = false;
  if (installed) return;
  if (::pipe2(g_wake, O_CLOEXEC) != 0) return;
  installed = true;
  // The watchdog starts with the stop signals blocked, so it never takes one from the main loop.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  std::thread(watch, std::chrono::duration<double>(graceSeconds)).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read of the script is interrupted, and the driver sees the stop.
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool stopRequested() { return g_signal.load(std::memory_order_relaxed) != 0; }

int received() { return g_signal.load(); }

int exitStatus(int normal) {
  const int sig = received();
  return sig ? 128 + sig : normal;
}

}  // namespace px::signals
