#pragma once

// The capture's child processes (ffmpeg, ffprobe): started, fed, waited for within bounds, stopped.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Starts a program (found on PATH) as our child, with the given descriptors
// of ours as its own (child descriptor, ours), in a process group of its own
// so that a Ctrl-C at the terminal reaches only us, and set to be killed when
// we die. Throws std::runtime_error when it cannot be run.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::pair<int, int>>& descriptors);

// Waits for the child to end and returns its wait status, calling `watch`
// (when given) every few milliseconds meanwhile. A stop asked for meanwhile,
// or an exception out of `watch`, ends the child (see end_child) and is
// passed on: CaptureStopped for a stop.
int wait_child(pid_t pid, const std::function<void()>& watch = nullptr);

// Kills the child and its whole process group and reaps the child, waiting a
// bounded time at most. Returns how it ended, in words.
std::string end_child(pid_t pid);

// How long a helper (ffmpeg, ffprobe) may go without a sign of work before it
// counts as hung, in every phase: checking the music, encoding, checking the
// video. An honest helper, however slow, shows one every few seconds. 60 s,
// unless read_helper_patience found another figure.
extern std::chrono::seconds helper_patience;

// Takes helper_patience from INTRO_CAPTURE_PATIENCE when it is set (whole
// seconds, 1 to 3600: the tests' hung helpers take seconds, not minutes);
// throws BadArgument for anything else.
void read_helper_patience();

// The signs of work of one running helper: the processor time it uses, which
// this looks at itself, and what its watcher sees and notes (bytes from its
// pipes, frames it took, its output growing).
class WorkWatch {
  public:
    std::chrono::steady_clock::time_point worked = std::chrono::steady_clock::now();
    long cpu_ticks = -1;

    // Notes a sign of work seen now.
    void saw_work() { worked = std::chrono::steady_clock::now(); }
    // Whether the helper `pid` has shown no sign of work for helper_patience.
    bool hangs(pid_t pid);
};

// What a helper program run to its end wrote, and how it ended.
class ToolRun {
  public:
    int status = 0;     // its wait status
    std::string output; // its standard output
    std::string errors; // its standard error
};

// Runs a helper program (ffmpeg, ffprobe) to its end with its standard input
// on /dev/null, its output and errors read back (up to 64 KiB each) and the
// given descriptors of ours as its own. A stop asked for meanwhile ends it and
// throws CaptureStopped; one that shows no sign of work (writes nothing, uses
// no processor time) for helper_patience is ended and throws a
// std::runtime_error that names it and its `purpose` ("checking the music");
// a program that cannot be run throws as spawn does.
ToolRun run_to_end(const std::vector<std::string>& arguments, std::vector<std::pair<int, int>> descriptors,
                   const std::string& purpose);

// The last line of a program's messages that says something, "" for none.
std::string last_line(const std::string& text);

// How a finished child ended, in words.
std::string exit_text(int status);
