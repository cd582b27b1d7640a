#include "platform/threads.h"

#if defined(__linux__) && !defined(__ANDROID__)
#include <pthread.h>
#include <sched.h>
#endif

namespace px {

void runsBesideFrames() {
#if defined(__linux__) && !defined(__ANDROID__)
  const sched_param none{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);   // best effort: unchanged if refused
#endif
}

}  // namespace px
