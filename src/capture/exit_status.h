#pragma once

// Every way the capture ends, said in one line on standard error, with its exit status.
#include <csignal>
#include <exception>
#include <string>

// Says on standard error, in one line that starts with "intro-capture: ",
// how the capture ended by `failure`, and returns its exit status: 2 for a
// bad argument (BadArgument), 128 + the signal for a stop (CaptureStopped),
// 1 for any other failure. `video` says whether a video was asked for, which
// a stop's line mentions.
int report_end(std::exception_ptr failure, bool video);

// The line (without its end) that says the capture was stopped by `signal`:
// what report_end says for a stop, and what the stop watchdog writes.
std::string stop_line(int signal, bool video);

// The exit status once the capture's end is settled (said by report_end, or
// a success), -1 before: the stop watchdog, ending a capture that is slow to
// exit, then keeps it and says nothing twice.
extern volatile std::sig_atomic_t ended_with;
