#include <unistd.h>

#include <climits>
#include <initializer_list>
#include <cstring>

#include "capture/stop_signals.h"

volatile std::sig_atomic_t stop_signal = 0;

namespace {

const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction crash_actions_before[sizeof crash_signals / sizeof crash_signals[0]];
char crash_partial_path[PATH_MAX];
volatile pid_t crash_encoder = 0;

// Records the request; the frame loop ends the capture cleanly.
void note_stop(int signal)
{
    stop_signal = signal;
}

// Removes what a crash would leave, then hands the signal on to whatever
// handled it before (the default: end with a core dump).
void clean_up_and_fall_through(int signal)
{
    if (crash_encoder > 0)
        kill(crash_encoder, SIGKILL);
    if (crash_partial_path[0])
        unlink(crash_partial_path);
    for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i)
        if (crash_signals[i] == signal)
            sigaction(signal, &crash_actions_before[i], nullptr);
    raise(signal);
}

} // namespace

void catch_stop_signals()
{
    struct sigaction stop = {};
    stop.sa_handler = note_stop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void clean_up_on_crash(const char* partial_path, pid_t encoder)
{
    std::strncpy(crash_partial_path, partial_path, sizeof crash_partial_path - 1);
    crash_encoder = encoder;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction crash = {};
    crash.sa_handler = clean_up_and_fall_through;
    sigemptyset(&crash.sa_mask);
    for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i)
        sigaction(crash_signals[i], &crash, &crash_actions_before[i]);
}
