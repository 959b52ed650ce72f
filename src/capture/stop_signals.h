#pragma once

#include <sys/types.h>

#include <csignal>

// The signal that asked the capture to stop (SIGINT, SIGTERM, SIGHUP), or 0.
extern volatile std::sig_atomic_t stop_signal;

// Notes stop requests in stop_signal, for the frame loop to act on between
// frames, and ignores SIGPIPE so that a dead encoder shows as a failed write.
void catch_stop_signals();

// While a partial video exists: a crash removes it and ends the encoder
// before the process dies. An empty path forgets it again.
void clean_up_on_crash(const char* partial_path, pid_t encoder);
