// Stops asked for by a signal, noted for both programs' loops and waits.
#include "common/stop_request.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

volatile std::sig_atomic_t stop_signal = 0;

#ifndef _WIN32
namespace {

// Puts /dev/null in place of standard output or error where they cannot take
// a byte now: a write blocked there fails with EINTR once the handler returns,
// or, restarted, goes to /dev/null, and nothing written later waits for a
// reader that is not there. Only async-signal-safe calls.
void give_up_blocked_streams()
{
    for (int fd = 1; fd <= 2; ++fd) {
        pollfd stream = {fd, POLLOUT, 0};
        if (poll(&stream, 1, 0) != 0)
            continue; // writable, or failing at once (a closed reader): no wait there
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, fd);
            close(null);
        }
    }
}

#ifndef __EMSCRIPTEN__
// The watchdog's signal: one of the real-time signals, which no library of
// ours uses (SIGALRM is left to whoever wants alarm()).
int watchdog_signal()
{
    return SIGRTMIN + 1;
}

OverdueStop overdue_stop = nullptr;
timer_t watchdog;
bool watchdog_made = false;
volatile std::sig_atomic_t watchdog_started = 0;

// The stop was not over in time: the program's last words, then the end.
void end_overdue_stop(int)
{
    _exit(overdue_stop ? overdue_stop(stop_signal) : 0);
}

// Makes the watchdog's timer, its handler installed and its signal let
// through (a blocked signal is inherited across exec).
void make_watchdog(OverdueStop overdue)
{
    overdue_stop = overdue;
    struct sigaction expired = {};
    expired.sa_handler = end_overdue_stop;
    sigemptyset(&expired.sa_mask);
    sigaction(watchdog_signal(), &expired, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, watchdog_signal());
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    sigevent expiry = {};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = watchdog_signal();
    watchdog_made = watchdog_made || timer_create(CLOCK_MONOTONIC, &expiry, &watchdog) == 0;
}

// Starts the watchdog's one shot, once. Async-signal-safe (timer_settime).
void start_watchdog()
{
    if (!watchdog_made || watchdog_started)
        return;
    watchdog_started = 1;
    itimerspec once = {};
    once.it_value.tv_sec = stop_watchdog_ms / 1000;
    once.it_value.tv_nsec = (stop_watchdog_ms % 1000) * 1000000L;
    timer_settime(watchdog, 0, &once, nullptr);
}
#else
// A page has no signals to watch over.
void make_watchdog(OverdueStop) {}
void start_watchdog() {}
#endif

// Records the request; the program's loops and waits end it cleanly, or
// the watchdog does.
void note_stop(int signal)
{
    const int saved_errno = errno;
    stop_signal = signal;
    give_up_blocked_streams();
    start_watchdog();
    errno = saved_errno;
}

// Whether we were started with the signal ignored.
bool ignored_from_start(int signal)
{
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void catch_stop_requests(std::initializer_list<int> signals, OverdueStop overdue)
{
    make_watchdog(overdue);
    struct sigaction stop = {};
    stop.sa_handler = note_stop;
    stop.sa_flags = 0; // no SA_RESTART: an interrupted wait returns to be acted on
    sigemptyset(&stop.sa_mask);
    for (int signal : signals)
        if (!ignored_from_start(signal))
            sigaction(signal, &stop, nullptr);
}
#else
void catch_stop_requests(std::initializer_list<int>, OverdueStop) {}
#endif
