// Stops asked for by a signal, noted for both programs' loops and waits.
#include "common/stop_request.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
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

// Records the request; the program's loops and waits end it cleanly.
void note_stop(int signal)
{
    const int saved_errno = errno;
    stop_signal = signal;
    give_up_blocked_streams();
    errno = saved_errno;
}

// Whether we were started with the signal ignored.
bool ignored_from_start(int signal)
{
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void catch_stop_requests(std::initializer_list<int> signals)
{
    struct sigaction stop = {};
    stop.sa_handler = note_stop;
    stop.sa_flags = 0; // no SA_RESTART: an interrupted wait returns to be acted on
    sigemptyset(&stop.sa_mask);
    for (int signal : signals)
        if (!ignored_from_start(signal))
            sigaction(signal, &stop, nullptr);
}
#else
void catch_stop_requests(std::initializer_list<int>) {}
#endif
