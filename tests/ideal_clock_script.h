#pragma once

// What build/intro must do under the ideal clock of fake_clock.so, worked out
// from how the frame limiter waits and when the status lines are due: the text
// on standard output and the tick of every buffer swap. Shared by the shell test and by
// the check of a release on another system (release_check).
#include <SDL.h>

#include <fstream>
#include <string>
#include <vector>

#include "intro/show_facts.h"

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

// What the program must write and when it must swap, under the ideal clock:
// building the show takes `build_ms`, every frame's work `work_ms`, the first
// swap comes at `first_swap` (the run's start tick). The run ends by the
// time limit, or after `frames` frames when something else stopped it.
struct Expected {
    std::string out;
    std::vector<Uint32> swaps;
};

inline Expected expected_run(Uint32 build_ms, Uint32 work_ms, Uint32 first_swap, long frames = -1)
{
    const Uint32 run_start = first_swap, limiter_start = first_swap - build_ms;
    Uint32 report = limiter_start, limiter_last = limiter_start, now = first_swap;
    int count = 0;
    Expected expected{start_text, {}};
    for (long frame = 0;; ++frame) {
        expected.swaps.push_back(now);
        now += work_ms;
        const Sint32 elapsed = static_cast<Sint32>(now - limiter_last);
        if (elapsed < frame_ms)
            now += frame_ms - elapsed;
        limiter_last = now;
        if (now - report > 1000) {
            expected.out +=
                "FPS: " + std::to_string(count) + "\nSeconds: " + std::to_string(now / 1000) + "\n";
            count = 0;
            report = now;
        }
        ++count;
        if (frames >= 0 ? frame + 1 == frames : now - run_start > static_cast<Uint32>(show_length_ms))
            return expected;
    }
}
