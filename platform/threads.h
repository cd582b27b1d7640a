#pragma once
// Threads that work beside the frames (reading pictures, writing files, the network).
namespace px {

// Marks the calling thread as background work. On Linux it is scheduled as a batch thread: it
// keeps its share of the processor, but its waking never takes the processor from a frame that
// is running, as a thread woken after a long sleep otherwise does. Where there are signals it
// blocks SIGTERM and SIGINT, so the stop reaches the main loop's handling (platform/signals.h).
// Every thread beside the frames calls it first.
void runsBesideFrames();

// The processors this process may run on: on Linux its affinity (taskset, a container's cpuset),
// which the count of the machine's processors ignores. At least 1.
int usableCores();

// False in a build without threads (the web page's): work meant for a worker is done where it is
// first needed instead.
bool threadsAvailable();

}  // namespace px
