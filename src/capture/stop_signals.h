#pragma once

// The capture's stops: the signals that ask for one, and the waits that give up on them.
#include <sys/types.h>

#include <csignal>
#include <stdexcept>

#include "common/stop_request.h"

// Thrown where a wait gave up because a stop was asked for.
class CaptureStopped : public std::runtime_error {
  public:
    CaptureStopped() : std::runtime_error("stopped") {}
};

// Notes stop requests (SIGINT, SIGTERM, SIGHUP) in stop_signal, for every
// wait of the capture to act on (see catch_stop_requests). Ignores SIGPIPE,
// so that a dead encoder shows as a failed write, and SIGXFSZ, so that a
// file-size limit (ulimit -f) shows as a failed write (EFBIG), as a full
// disk does, and not as a sudden death that says nothing. A stop that the
// capture has not ended within stop_watchdog_ms is ended by the watchdog: the
// child killed with its process group, the partial files a crash would leave
// removed, the stop line (as report_end gives it, `video` saying whether a
// video was asked for) and 128 + the signal.
void catch_stop_signals(bool video);

// A crash (or Ctrl-\) ends the child process given here before we die; 0
// forgets it again. Children also die with us by their parent-death signal;
// this ends them before the core is written.
void kill_on_crash(pid_t child);

// While a named partial file exists, a crash removes it: `name` in the folder
// open as `folder`. Returns the slot to forget it with, -1 when none is free.
int remove_on_crash(int folder, const char* name);
void forget_on_crash(int slot);
