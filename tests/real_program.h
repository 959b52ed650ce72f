#pragma once

// Helpers for the tests that run the real programs: a virtual X display of
// the test's own, a program started in the background, and build/intro run
// to its end with a deadline.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/show_facts.h"
#include "ideal_clock_script.h"
#include "scratch_dir.h"

extern char** environ;

// An Xvfb server of the test's own, so that no other program's window or key
// presses meet ours: SDL's full-screen window grabs the keyboard, and a second
// full-screen program on the same display waits until the first lets go. The
// server picks a free display number itself.
class PrivateDisplay {
  public:
    PrivateDisplay()
    {
        // The show's frame size in 24-bit colour, as every display it runs on.
        const std::string screen = std::to_string(frame_width) + "x" + std::to_string(frame_height) + "x24";
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            setsid();
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-noreset",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name = ":" + number;
    }
    ~PrivateDisplay()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string name; // empty when the server did not start
    pid_t pid = -1;
};

// The environment for a program that a test starts: this process's, less what
// would change the program's behaviour unasked (a display, a video driver, a
// preloaded library, the fake clock's settings), with sound through SDL's dummy
// driver and the sanitizer build accepting the show's lifelong surfaces and a
// preloaded clock; then `set` on top. NAME=value entries.
inline std::vector<std::string> program_environment(const std::map<std::string, std::string>& set)
{
    std::map<std::string, std::string> vars;
    for (char** at = environ; *at; ++at) {
        const std::string entry = *at;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_VIDEO_X11_VIDMODE", "LD_PRELOAD",
          "FAKE_CLOCK_START_MS", "FAKE_CLOCK_BUILD_MS", "FAKE_CLOCK_FRAME_MS", "FAKE_CLOCK_FRAMES",
          "FAKE_CLOCK_TIME", "FAKE_CLOCK_DIR", "FAKE_CLOCK_LOG"})
        vars.erase(name);
    vars["SDL_AUDIODRIVER"] = "dummy";
    vars["ASAN_OPTIONS"] +=
        (vars["ASAN_OPTIONS"].empty() ? "" : ":") + std::string("detect_leaks=0:verify_asan_link_order=0");
    for (const auto& [name, value] : set)
        vars[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : vars)
        entries.push_back(name + "=" + value);
    return entries;
}

// A program started in the background (arguments[0] is its path) in the
// directory `cwd`, with program_environment(env), its output and errors going
// to files in `scratch` (its output to `output` and its errors to `errors`
// instead when those are given, a pipe for instance). Its input is
// /dev/null, or `terminal`, which then becomes the controlling terminal of
// the program's own session. The descriptors in `closed` (1 for `>&-`) it
// starts without. A program still running when the object goes is killed.
class Child {
  public:
    pid_t pid = -1;
    std::string out_path, err_path;

    Child(const std::vector<std::string>& arguments, const std::string& scratch,
          const std::map<std::string, std::string>& env = {}, const std::string& cwd = SOURCE_DIR,
          int terminal = -1, int output = -1, const std::vector<int>& closed = {}, int errors = -1)
        : out_path(scratch + "/stdout"), err_path(scratch + "/stderr")
    {
        std::vector<std::string> entries = program_environment(env);
        std::vector<char*> envp, argv;
        for (std::string& entry : entries)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            const rlimit no_core_files = {0, 0}; // a crash on purpose leaves no core file in the tree
            setrlimit(RLIMIT_CORE, &no_core_files);
            setsid(); // no terminal of ours for the program to draw into
            if (terminal >= 0) {
                ioctl(terminal, TIOCSCTTY, 0);
                dup2(terminal, 0);
            } else {
                dup2(open("/dev/null", O_RDONLY), 0);
            }
            dup2(output >= 0 ? output : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(errors >= 0 ? errors : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            for (int fd : closed)
                close(fd);
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the end, calling `tick` every 20 ms meanwhile; a program still
    // running after `timeout` is killed and the test fails. Returns the exit
    // code, or 128 + the signal that ended it.
    int wait(std::chrono::steady_clock::duration timeout = std::chrono::minutes(10),
             const std::function<void()>& tick = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (tick)
                tick();
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program did not end in time";
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out() const { return read_file(out_path); }
    std::string err() const { return read_file(err_path); }
};

// Looks every 20 ms, for up to `timeout`, whether `done` holds yet.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::seconds timeout = std::chrono::seconds(120))
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A pipe filled to the brim that the test does not read: a program writing
// into it waits until the test reads or the program is stopped.
class FullPipe {
  public:
    int read_end = -1, write_end = -1;
    FullPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        read_end = ends[0];
        write_end = ends[1];
        fill();
    }
    ~FullPipe()
    {
        close(read_end);
        close(write_end);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
    // Writes into it until it takes no more.
    void fill()
    {
        const int flags = fcntl(write_end, F_GETFL);
        fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
        const std::string page(4096, 'x');
        while (write(write_end, page.data(), page.size()) > 0) {
        }
        while (write(write_end, "x", 1) > 0) {
        }
        fcntl(write_end, F_SETFL, flags);
    }
    // What has come through it so far, without waiting.
    std::string take()
    {
        std::string text;
        char buffer[4096];
        const int flags = fcntl(read_end, F_GETFL);
        fcntl(read_end, F_SETFL, flags | O_NONBLOCK);
        ssize_t got;
        while ((got = read(read_end, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        fcntl(read_end, F_SETFL, flags);
        return text;
    }
};

// Whether a process's main thread waits in a write into a pipe (as the
// kernel names the wait: pipe_write, anon_pipe_write).
inline bool waits_writing_into_a_pipe(pid_t pid)
{
    return read_file("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
}

// A stop ends either program within a second, whatever it was doing; this
// leaves room for a loaded machine, and says how long it took.
inline void
expect_stopped_in_time(std::chrono::steady_clock::time_point signalled,
                       std::chrono::steady_clock::time_point ended = std::chrono::steady_clock::now())
{
    const double seconds = std::chrono::duration<double>(ended - signalled).count();
    std::printf("stopped %.3f s after the signal\n", seconds);
    EXPECT_LT(seconds, 1.5) << "the stop took too long";
}

// The user that a program under a process limit runs as when the tests run
// as root: the kernel does not hold root to that limit, and it counts every
// process of the user, so the user is one of this test process's own that
// runs nothing else. One user for all would not do: ctest runs the tests of
// several programs side by side, and their limited programs would count
// each other's threads. It needs no account, and lies far above the ids
// Debian gives accounts and containers' subordinate users.
inline int limited_user()
{
    return 2000000000 + static_cast<int>(getpid() % 100000);
}

// Whether limited_user may run the program `command` names and read what it
// reads (`also`): a tree under /root, say, is closed to it.
inline bool reachable_by_limited_user(const std::vector<std::string>& paths)
{
    const int user = limited_user(); // the parent's, not the child's
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(1);
        for (const std::string& path : paths)
            if (access(path.c_str(), R_OK) != 0)
                _exit(1);
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A command that runs `command` under the limits of prlimit (as
// "--nproc=8", "--as=419430400"); under a process limit, as limited_user. Empty when it
// cannot be done here: a process limit needs root, for a user whose other
// processes do not count, and both need util-linux's prlimit and setpriv;
// the program, the data and the ideal clock must then be open to that user.
inline std::vector<std::string> under_limits(const std::vector<std::string>& limits,
                                             const std::vector<std::string>& command)
{
    bool processes = false;
    for (const std::string& limit : limits)
        processes = processes || limit.rfind("--nproc", 0) == 0;
    std::vector<std::string> run;
    if (access("/usr/bin/prlimit", X_OK) != 0 || (processes && getuid() != 0))
        return {};
    if (processes) {
        if (access("/usr/bin/setpriv", X_OK) != 0 ||
            !reachable_by_limited_user({command[0], std::string(SOURCE_DIR) + "/" + picture_file,
                                        std::string(SOURCE_DIR) + "/" + music_file, FAKE_CLOCK_LIBRARY}))
            return {};
        const std::string id = std::to_string(limited_user());
        run = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    run.push_back("/usr/bin/prlimit");
    run.insert(run.end(), limits.begin(), limits.end());
    run.push_back("--");
    run.insert(run.end(), command.begin(), command.end());
    return run;
}

// Whether this build has AddressSanitizer, whose shadow memory takes far
// more address space than any limit leaves.
inline bool address_sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// How the program is started, and what to do to it while it runs.
struct Launch {
    std::string program = INTRO_BINARY;     // the executable to run
    std::string display;                    // DISPLAY for the program; empty: none
    std::string cwd = SOURCE_DIR;           // where data/ is looked for
    std::map<std::string, std::string> env; // further variables
    bool fake_clock = true;                 // preload fake_clock.so and log the frames
    bool terminal = false;                  // a pseudo-terminal as controlling terminal and stdin
    bool piped_output = false;              // standard output into a pipe that the test reads
    bool full_output = false;               // standard output into a full pipe that nobody reads
    bool output_closed = false;             // started with standard output closed (>&-)
    bool output_reader_gone = false;        // standard output into a pipe with no reader (| true)
    long act_after_frames = -1;             // once this many frames are logged...
    std::function<void(pid_t)> act;         // ...do this
    std::chrono::seconds timeout{600};
};

// What a run of build/intro left behind.
struct Outcome {
    int exit_code = -1; // or 128 + the signal that ended it
    double seconds = 0; // wall time from start to end
    std::chrono::steady_clock::time_point ended;
    std::string out, err, terminal;
    std::string out_when_acted; // what had come through the pipe when the test acted
    std::vector<Frame> frames;
};

// Moves whatever the program wrote to its terminal into `seen`.
inline void drain(int master, std::string& seen)
{
    char buffer[4096];
    ssize_t got;
    while (master >= 0 && (got = read(master, buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<size_t>(got));
}

// Runs build/intro (or launch.program) to its end and collects what it wrote.
inline Outcome run_program(const Launch& launch)
{
    const ScratchDir scratch;
    const std::string log_path = scratch.path + "/frames";
    std::map<std::string, std::string> env = {{"TERM", "xterm"}};
    if (!launch.display.empty())
        env["DISPLAY"] = launch.display;
    if (launch.fake_clock) {
        env["LD_PRELOAD"] = FAKE_CLOCK_LIBRARY;
        env["FAKE_CLOCK_LOG"] = log_path;
    }
    for (const auto& [name, value] : launch.env)
        env[name] = value;

    int master = -1, slave = -1;
    if (launch.terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        ADD_FAILURE() << "no pseudo-terminal";
    int output[2] = {-1, -1};
    if (launch.piped_output && pipe2(output, O_CLOEXEC) != 0)
        ADD_FAILURE() << "no pipe";
    std::unique_ptr<FullPipe> full;
    if (launch.full_output) {
        full = std::make_unique<FullPipe>();
        output[1] = fcntl(full->write_end, F_DUPFD_CLOEXEC, 0);
    }
    if (launch.output_reader_gone) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipe";
        close(ends[0]);
        output[1] = ends[1];
    }
    const auto start = std::chrono::steady_clock::now();
    Child program({launch.program}, scratch.path, env, launch.cwd, slave, output[1],
                  launch.output_closed ? std::vector<int>{1} : std::vector<int>{});
    if (slave >= 0)
        close(slave);
    if (master >= 0)
        fcntl(master, F_SETFL, O_NONBLOCK);
    if (output[1] >= 0)
        close(output[1]);
    if (output[0] >= 0)
        fcntl(output[0], F_SETFL, O_NONBLOCK);

    Outcome outcome;
    bool acted = false;
    outcome.exit_code = program.wait(launch.timeout, [&] {
        drain(master, outcome.terminal);
        drain(output[0], outcome.out);
        if (launch.act && !acted && line_count(read_file(log_path)) >= launch.act_after_frames) {
            outcome.out_when_acted = outcome.out;
            launch.act(program.pid);
            acted = true;
        }
    });
    outcome.ended = std::chrono::steady_clock::now();
    outcome.seconds = std::chrono::duration<double>(outcome.ended - start).count();
    drain(master, outcome.terminal);
    drain(output[0], outcome.out);
    if (master >= 0)
        close(master);
    if (output[0] >= 0)
        close(output[0]);
    if (launch.act) {
        EXPECT_TRUE(acted) << "the program ended before it could be acted on";
    }
    if (!launch.piped_output && !launch.full_output && !launch.output_reader_gone)
        outcome.out = program.out();
    outcome.err = program.err();
    outcome.frames = read_frames(log_path);
    return outcome;
}
