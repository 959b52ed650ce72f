#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Starts a program (found on PATH) as our child, with the given descriptors
// of ours as its own (child descriptor, ours), in a process group of its own
// so that a Ctrl-C at the terminal reaches only us, and set to be killed when
// we die. Throws std::runtime_error when it cannot be run.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::pair<int, int>>& descriptors);

// Waits for the child to end and returns its wait status. A stop asked for
// meanwhile kills it; then it is waited for a bounded time at most, and
// CaptureStopped is thrown.
int wait_child(pid_t pid);

// Kills the child and reaps it, waiting a bounded time at most. Returns how
// it ended, in words.
std::string end_child(pid_t pid);

// How a finished child ended, in words.
std::string exit_text(int status);
