#pragma once
// Stopping on SIGTERM and SIGINT as on a normal quit. The handler only records the signal; the
// loops (the window's, the automation driver's) see it between frames, end, and the program
// then quits as it always does, writing the settings. When they do not end within the grace
// time (a frame that runs long, a read that waits), a watchdog ends the process: the settings
// on disk are then those every whole frame writes, so a half-done frame is all that is lost.
// A second signal ends the process at once.
namespace px::signals {

// Installs the handlers and the watchdog; once a process, before other threads start, so that
// the main loop is the one a signal interrupts. Later calls change nothing.
void install(double graceSeconds = 0.8);

// A stop signal came: loops end at their next step.
bool stopRequested();

// The signal that came, 0 for none.
int received();

// The process's exit status: 128 + the signal after a stop by signal (as a shell reports a
// signal's end), else `normal`.
int exitStatus(int normal);

}  // namespace px::signals
