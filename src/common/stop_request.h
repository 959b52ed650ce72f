#pragma once

// Stops asked for by a signal, noted for both programs' loops and waits.
#include <csignal>
#include <initializer_list>

// The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP), or 0.
extern volatile std::sig_atomic_t stop_signal;

// Notes a stop asked for by any of these signals in stop_signal, for the
// program's loops and waits to act on. A signal that we were started with
// ignored stays ignored (SIGHUP under nohup, SIGINT in a background job).
// A standard stream that cannot take a byte when the stop comes (a full pipe
// that nobody reads) is given up, /dev/null put in its place: a write waiting
// there returns, interrupted or restarted onto /dev/null (SDL 1.2 installs
// our handler again with signal(), which restarts), and what goes there
// afterwards is discarded, so no write can hold the stop up. Does nothing
// on Windows.
void catch_stop_requests(std::initializer_list<int> signals);
