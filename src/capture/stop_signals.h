#pragma once

#include <sys/types.h>

#include <csignal>
#include <stdexcept>

// The signal that asked the capture to stop (SIGINT, SIGTERM, SIGHUP), or 0.
extern volatile std::sig_atomic_t stop_signal;

// Thrown where a wait gave up because a stop was asked for.
class CaptureStopped : public std::runtime_error {
  public:
    CaptureStopped() : std::runtime_error("stopped") {}
};

// Notes stop requests in stop_signal, for every wait of the capture to act
// on, and ignores SIGPIPE so that a dead encoder shows as a failed write.
// A stop signal that we were started with ignored stays ignored.
void catch_stop_signals();

// A crash (or Ctrl-\) ends the child process given here before we die; 0
// forgets it again. Children also die with us by their parent-death signal;
// this ends them before the core is written.
void kill_on_crash(pid_t child);

// While a named partial file exists, a crash removes it: `name` in the folder
// open as `folder`. Returns the slot to forget it with, -1 when none is free.
int remove_on_crash(int folder, const char* name);
void forget_on_crash(int slot);
