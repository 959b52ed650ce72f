#pragma once

// Stops asked for by a signal, noted for both programs' loops and waits.
#include <csignal>
#include <initializer_list>

// The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP), or 0.
extern volatile std::sig_atomic_t stop_signal;

// What a program does when a stop has not ended it in time (see
// catch_stop_requests): called with the stop's signal, inside a signal
// handler on whichever thread, so only async-signal-safe calls (end the
// children, remove partial files, write() the stop line). Returns the exit
// status.
using OverdueStop = int (*)(int signal);

// How long after a stop the program may still run on its own before the
// watchdog ends it: the loops and waits of ours notice a stop within a tenth
// of a second, so this is time for a clean stop to finish, and the rest of
// the second for the watchdog's own end.
inline constexpr int stop_watchdog_ms = 700;

// Notes a stop asked for by any of these signals in stop_signal, for the
// program's loops and waits to act on. A signal that we were started with
// ignored stays ignored (SIGHUP under nohup, SIGINT in a background job).
// A standard stream that cannot take a byte when the stop comes (a full pipe
// that nobody reads) is given up, /dev/null put in its place: a write waiting
// there returns, interrupted or restarted onto /dev/null (SDL 1.2 installs
// our handler again with signal(), which restarts), and what goes there
// afterwards is discarded, so no write can hold the stop up.
//
// The first stop also starts a watchdog: when the process still runs
// stop_watchdog_ms later (its main thread stuck inside the renderer, a
// library or a wait that does not look at stop_signal), `overdue` is called
// and the process ends at once with the status it returns. The watchdog is a
// timer of the kernel's, not a thread, so that it works where no thread can
// be started (a process limit) and whatever every thread is doing. Does
// nothing on Windows; the web build has no signals to catch.
void catch_stop_requests(std::initializer_list<int> signals, OverdueStop overdue);
