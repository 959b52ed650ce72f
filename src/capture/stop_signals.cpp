// The capture's stops: the signals that ask for one, and the waits that give up on them.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "capture/exit_status.h"
#include "capture/stop_signals.h"

namespace {

// SIGQUIT (Ctrl-\) counts as a crash: it ends the program with a core dump.
const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
const size_t crash_signal_count = sizeof crash_signals / sizeof crash_signals[0];
struct sigaction crash_actions_before[crash_signal_count];

// A named partial file that a crash removes. `in_use` is set only once the
// name is complete and cleared before it changes, so the handler never reads
// half a name.
class CrashFile {
  public:
    volatile std::sig_atomic_t in_use = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

// One for the video and one for the frame being written, with room to spare.
CrashFile crash_files[4];
std::mutex crash_files_lock; // taken by the threads that claim a slot, never by the handler
volatile pid_t crash_child = 0;

// Ends the child and removes the partial files: what a crash or a stuck
// stop would leave. Only async-signal-safe calls.
void clean_up()
{
    if (crash_child > 0)
        kill(-crash_child, SIGKILL); // its whole process group
    for (CrashFile& file : crash_files)
        if (file.in_use)
            unlinkat(file.folder, file.name, 0);
}

// Removes what a crash would leave, then hands the signal on to whatever
// handled it before (the default: end with a core dump).
void clean_up_and_fall_through(int signal)
{
    clean_up();
    for (size_t i = 0; i < crash_signal_count; ++i)
        if (crash_signals[i] == signal)
            sigaction(signal, &crash_actions_before[i], nullptr);
    raise(signal);
}

// Whether we were started with the signal ignored: `nohup` ignores SIGHUP, a
// shell ignores SIGINT and SIGQUIT in background jobs. Such a signal was
// meant not to reach us, so it stays ignored.
bool ignored_from_start(int signal)
{
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Installs the crash handler the first time it is needed.
void catch_crashes()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction crash = {};
        crash.sa_handler = clean_up_and_fall_through;
        sigemptyset(&crash.sa_mask);
        for (size_t i = 0; i < crash_signal_count; ++i)
            if (!ignored_from_start(crash_signals[i]))
                sigaction(crash_signals[i], &crash, &crash_actions_before[i]);
    });
}

// The stop lines, written before any stop can come, for the watchdog to
// write() as they are: one for each stop signal.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
char stop_lines[3][160];

// The watchdog's end of a stop that the capture did not finish in time; one
// whose end was already settled keeps its status.
int end_stuck_stop(int signal)
{
    clean_up();
    if (ended_with >= 0)
        return ended_with;
    for (size_t i = 0; i < 3; ++i)
        if (stop_signals[i] == signal)
            (void)!write(2, stop_lines[i], std::strlen(stop_lines[i]));
    return 128 + signal;
}

} // namespace

void catch_stop_signals(bool video)
{
    for (size_t i = 0; i < 3; ++i) {
        const std::string line = stop_line(stop_signals[i], video) + "\n";
        std::strncpy(stop_lines[i], line.c_str(), sizeof stop_lines[i] - 1);
    }
    catch_stop_requests({SIGINT, SIGTERM, SIGHUP}, end_stuck_stop);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void kill_on_crash(pid_t child)
{
    catch_crashes();
    crash_child = child;
}

int remove_on_crash(int folder, const char* name)
{
    catch_crashes();
    std::lock_guard<std::mutex> hold(crash_files_lock);
    for (CrashFile& file : crash_files) {
        if (file.in_use)
            continue;
        file.folder = folder;
        std::strncpy(file.name, name, sizeof file.name - 1);
        file.in_use = 1;
        return static_cast<int>(&file - crash_files);
    }
    return -1;
}

void forget_on_crash(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> hold(crash_files_lock);
    crash_files[slot].in_use = 0;
}
