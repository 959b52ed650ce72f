#pragma once

// The capture's progress on standard error: a bar on a terminal, a line a second otherwise.
#include <chrono>
#include <string>

using Clock = std::chrono::steady_clock;

// Seconds from one point of the steady clock to another, by default now.
inline double seconds_since(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double>(to - from).count();
}

// Shows how far the rendering is on stderr: a bar redrawn in place on a
// terminal, otherwise a plain line about once a second.
class Progress {
  public:
    int total;
    std::string size; // the frames' size, in words
    bool terminal;
    Clock::time_point started;
    Clock::time_point shown; // when the latest report went out

    Progress(int total_frames, const std::string& size);
    void update(int done);
    void finish();
};
