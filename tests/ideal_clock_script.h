#pragma once

// What build/intro must do under the ideal clock of fake_clock.so, worked out
// by hand from how the frame limiter waits and when the status lines are due:
// the text on standard output and the tick of every buffer swap. Shared by
// the shell test and by the check of a release on another system
// (release_check).
#include <SDL.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/show_facts.h"

struct Frame {
    long number;
    Uint32 tick; // the fake clock at the frame's buffer swap
};

// The frames fake_clock.so logged to FAKE_CLOCK_LOG, in order.
inline std::vector<Frame> read_frames(const std::string& path)
{
    std::vector<Frame> frames;
    std::ifstream in(path);
    Frame frame;
    while (in >> frame.number >> frame.tick)
        frames.push_back(frame);
    return frames;
}

// A run under the ideal clock worked out by hand from how the limiter waits
// and when reports fall due (each run's working is beside it): when frame n
// swaps and ends, counted from the first swap, and which frames report.
// Report k is written in frame first_report + every * k, with a count of
// first_count for k = 0 and of every after that, and says the seconds of the
// tick at which its frame ends.
class HandWorkedRun {
  public:
    std::function<Uint32(long)> swap; // frame n's swap, after the first swap
    std::function<Uint32(long)> end;  // frame n's end (after the limiter), after the first swap
    long first_report;
    int first_count;
    long every;

    // The swap ticks of the first `frames` frames, the first at first_swap.
    std::vector<Uint32> swaps(Uint32 first_swap, long frames) const
    {
        std::vector<Uint32> ticks;
        for (long n = 0; n < frames; ++n)
            ticks.push_back(first_swap + swap(n));
        return ticks;
    }

    // Standard output of a run of `frames` frames: the start-up text and the
    // reports written in them.
    std::string out(Uint32 first_swap, long frames) const
    {
        std::string text = start_text;
        for (long k = 0, frame = first_report; frame < frames; ++k, frame += every)
            text += "FPS: " + std::to_string(k == 0 ? first_count : every) +
                    "\nSeconds: " + std::to_string((first_swap + end(frame)) / 1000) + "\n";
        return text;
    }
};

// Frames that take no time, the picture 500 ms to load. The limiter started
// before the load, so frame 0 gets no wait; every later frame waits out its
// 40 ms: frame n > 0 swaps at 40 (n - 1) and ends at 40 n. The reports'
// interval also began 500 ms before the first swap: frame 13 ends 520 + 500
// = 1020 ms into it, the first report, counting frames 0 to 12; then every
// 26 frames (1040 ms) with 26. The whole show is frames 0 to 1476: frame
// 1476 is the first to end more than 59000 ms after the first swap.
inline HandWorkedRun run_with_500_ms_load()
{
    return {[](long n) { return n == 0 ? 0u : static_cast<Uint32>(40 * (n - 1)); },
            [](long n) { return static_cast<Uint32>(40 * n); }, 13, 13, 26};
}
inline constexpr long whole_show_frames = 1477;
