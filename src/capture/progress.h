#pragma once

#include <chrono>

// Shows how far the rendering is on stderr: a bar redrawn in place on a
// terminal, otherwise a plain line about once a second.
class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    int total;
    bool terminal;
    Clock::time_point started;
    Clock::time_point shown; // when the latest report went out

    explicit Progress(int total_frames);
    void update(int done);
    void finish();
};
