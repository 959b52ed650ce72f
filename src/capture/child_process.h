#pragma once

// The capture's child processes (ffmpeg, ffprobe): started, fed, waited for within bounds, stopped.
#include <sys/types.h>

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
// throws CaptureStopped; a program that cannot be run throws as spawn does.
ToolRun run_to_end(const std::vector<std::string>& arguments, std::vector<std::pair<int, int>> descriptors);

// The last line of a program's messages that says something, "" for none.
std::string last_line(const std::string& text);

// How a finished child ended, in words.
std::string exit_text(int status);
