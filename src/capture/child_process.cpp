// The capture's child processes (ffmpeg, ffprobe): started, fed, waited for within bounds, stopped.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "capture/child_process.h"
#include "capture/options.h"
#include "capture/stop_signals.h"

namespace {

// How long a killed child is waited for before we go on without it (one that
// hangs in the kernel, on a stuck disk, dies whenever it can).
const std::chrono::seconds killed_child_wait(2);
const std::chrono::milliseconds child_poll(10);

// How often a helper's pipes are looked at for a stop asked for meanwhile.
const int stop_poll_ms = 100;

// How much of a helper's output or errors is kept.
const size_t tool_text_limit = 64 * 1024;

// Whether the child has ended, without reaping it, so that its pid cannot be
// taken by another process while we may still kill it.
bool has_ended(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reaps a child that has ended.
int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Waits up to killed_child_wait for a killed child; true once it is reaped.
bool reap_killed(pid_t pid, int& status)
{
    const auto give_up = std::chrono::steady_clock::now() + killed_child_wait;
    while (!has_ended(pid)) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(child_poll);
    }
    status = reap(pid);
    return true;
}

// Processor time that a process and the children it reaped have used, in
// clock ticks; -1 when it cannot be read.
long processor_ticks(pid_t pid)
{
    char stat[1024];
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (got <= 0)
        return -1;
    stat[got] = '\0';
    // After the name in parentheses: state, then 10 numbers, then user and
    // system time, then those of reaped children.
    const char* after_name = std::strrchr(stat, ')');
    long user = 0, system = 0, children_user = 0, children_system = 0;
    if (!after_name ||
        std::sscanf(after_name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld %ld %ld", &user,
                    &system, &children_user, &children_system) != 4)
        return -1;
    return user + system + children_user + children_system;
}

// Thrown from a wait for a helper that hangs.
[[noreturn]] void give_up_hung(const std::string& helper, const std::string& purpose)
{
    throw std::runtime_error(helper + " (" + purpose + ") wrote nothing and did no work for " +
                             std::to_string(helper_patience.count()) + " s: it hangs, and was ended");
}

} // namespace

std::chrono::seconds helper_patience(60);

void read_helper_patience()
{
    const char* text = std::getenv("INTRO_CAPTURE_PATIENCE");
    if (!text)
        return;
    const long longest = 3600;
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || *end || errno || seconds < 1 || seconds > longest)
        throw BadArgument(std::string("INTRO_CAPTURE_PATIENCE=") + text +
                          " is no whole number of seconds from 1 to " + std::to_string(longest));
    helper_patience = std::chrono::seconds(seconds);
}

bool WorkWatch::hangs(pid_t pid)
{
    const long ticks = processor_ticks(pid);
    if (ticks != cpu_ticks) {
        cpu_ticks = ticks;
        saw_work();
        return false;
    }
    return std::chrono::steady_clock::now() - worked > helper_patience;
}

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::pair<int, int>>& descriptors)
{
    int exec_error[2];
    if (pipe2(exec_error, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(errno));
    if (pid == 0) {
        setpgid(0, 0);
        // Dies with the thread that started it, our main thread, even by SIGKILL.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // Children take what the renderer leaves: it is what every frame waits for.
        const int child_niceness = 10;
        setpriority(PRIO_PROCESS, 0, child_niceness);
        std::signal(SIGPIPE, SIG_DFL);
        // Out of the way first, so that no descriptor handed on lands on
        // another before that one is handed on itself.
        int moved[8];
        const size_t handed = descriptors.size() < 8 ? descriptors.size() : 8;
        for (size_t i = 0; i < handed; ++i)
            moved[i] = fcntl(descriptors[i].second, F_DUPFD_CLOEXEC, 100);
        for (size_t i = 0; i < handed; ++i)
            dup2(moved[i], descriptors[i].first);
        execvp(argv[0], argv.data());
        const int error = errno;
        (void)!write(exec_error[1], &error, sizeof error);
        _exit(127);
    }
    // Set here too, so that the group exists before we may kill it.
    setpgid(pid, pid);
    close(exec_error[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(exec_error[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(exec_error[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        reap(pid);
        throw std::runtime_error(
            "cannot run " + arguments[0] + ": " + std::strerror(error) +
            (error == ENOENT ? " (is " + arguments[0] + " installed and on PATH?)" : ""));
    }
    return pid;
}

int wait_child(pid_t pid, const std::function<void()>& watch)
{
    while (!has_ended(pid)) {
        try {
            if (stop_signal)
                throw CaptureStopped();
            if (watch)
                watch();
        } catch (...) {
            end_child(pid);
            throw;
        }
        std::this_thread::sleep_for(child_poll);
    }
    return reap(pid);
}

std::string end_child(pid_t pid)
{
    // The whole group: what a wrapper script started dies with it.
    kill(-pid, SIGKILL);
    int status = 0;
    if (!reap_killed(pid, status))
        return "killed, and not yet ended";
    return exit_text(status);
}

ToolRun run_to_end(const std::vector<std::string>& arguments, std::vector<std::pair<int, int>> descriptors,
                   const std::string& purpose)
{
    int pipes[2][2];
    if (pipe2(pipes[0], O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    if (pipe2(pipes[1], O_CLOEXEC) != 0) {
        close(pipes[0][0]);
        close(pipes[0][1]);
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    descriptors.insert(descriptors.end(), {{0, nothing}, {1, pipes[0][1]}, {2, pipes[1][1]}});
    ToolRun run;
    pid_t child = 0;
    try {
        child = spawn(arguments, descriptors);
    } catch (...) {
        for (int fd : {nothing, pipes[0][0], pipes[0][1], pipes[1][0], pipes[1][1]})
            close(fd);
        throw;
    }
    for (int fd : {nothing, pipes[0][1], pipes[1][1]})
        close(fd);
    kill_on_crash(child);
    WorkWatch watch;
    std::string* texts[2] = {&run.output, &run.errors};
    pollfd open_ends[2] = {{pipes[0][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}};
    try {
        char buffer[4096];
        while (open_ends[0].fd >= 0 || open_ends[1].fd >= 0) {
            if (stop_signal) {
                end_child(child);
                throw CaptureStopped();
            }
            if (poll(open_ends, 2, stop_poll_ms) <= 0) {
                if (watch.hangs(child)) {
                    end_child(child);
                    give_up_hung(arguments[0], purpose);
                }
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (open_ends[i].fd < 0 || !open_ends[i].revents)
                    continue;
                const ssize_t got = read(open_ends[i].fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    close(open_ends[i].fd);
                    open_ends[i].fd = -1; // poll passes over it from now on
                } else {
                    watch.saw_work();
                    if (texts[i]->size() < tool_text_limit)
                        texts[i]->append(buffer, static_cast<size_t>(got));
                }
            }
        }
        // It may still hang with both pipes closed.
        run.status = wait_child(child, [&] {
            if (watch.hangs(child))
                give_up_hung(arguments[0], purpose);
        });
    } catch (...) {
        kill_on_crash(0);
        for (const pollfd& end : open_ends)
            if (end.fd >= 0)
                close(end.fd);
        throw;
    }
    kill_on_crash(0);
    return run;
}

std::string last_line(const std::string& text)
{
    const size_t end = text.find_last_not_of("\r\n\t ");
    if (end == std::string::npos)
        return "";
    const size_t newline = text.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(start, end + 1 - start);
}

std::string exit_text(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "stopped";
}
