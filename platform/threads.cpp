#include "platform/threads.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif
#if (defined(__unix__) || defined(__APPLE__)) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <signal.h>
#define PELLIX_STOP_SIGNALS 1
#endif

namespace px {

void runsBesideFrames() {
#ifdef PELLIX_STOP_SIGNALS
  // A stop signal taken here would interrupt a read or a write instead of the main loop, which
  // alone knows how to end the game.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
#endif
#if defined(__linux__) && !defined(__ANDROID__)
  const sched_param none{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);   // best effort: unchanged if refused
#endif
}

int usableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool threadsAvailable() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return false;
#else
  return true;
#endif
}

}  // namespace px
