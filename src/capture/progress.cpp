// The capture's progress on standard error: a bar on a terminal, a line a second otherwise.
#include <unistd.h>

#include <cstdio>

#include "capture/progress.h"

Progress::Progress(int total_frames, const std::string& frame_size)
    : total(total_frames), size(frame_size), terminal(isatty(STDERR_FILENO)), started(Clock::now()),
      shown(started)
{
}

// Reports done frames of total, the rate so far and the time left at that rate.
void Progress::update(int done)
{
    const Clock::time_point now = Clock::now();
    const double since_shown = seconds_since(shown, now);
    const double redraw_s = terminal ? 0.2 : 1.0;
    // The last frame is reported however soon it comes, so the output ends on the full count.
    if (since_shown < redraw_s && done < total)
        return;
    shown = now;
    const double elapsed = seconds_since(started, now);
    const double rate = elapsed > 0 ? done / elapsed : 0;
    // Rounds to the nearest second: 60 frames left at 16 a second is 3.75, shown as 4.
    const int left_s = rate > 0 ? static_cast<int>((total - done) / rate + 0.5) : 0;
    if (!terminal) {
        std::fprintf(stderr, "intro-capture: %d/%d frames at %s, %.1f frames/s, %d s left\n", done, total,
                     size.c_str(), rate, left_s);
        return;
    }
    const int bar_width = 30;
    // Rounds down, so 50 of 200 fills 7 of 30 places.
    const int filled = total > 0 ? done * bar_width / total : bar_width;
    char bar[bar_width + 1];
    for (int i = 0; i < bar_width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[bar_width] = '\0';
    std::fprintf(stderr, "\r[%s] %d/%d frames at %s  %.1f frames/s  %d:%02d left ", bar, done, total,
                 size.c_str(), rate, left_s / 60, left_s % 60);
    std::fflush(stderr);
}

// Ends the bar's line on a terminal.
void Progress::finish()
{
    if (terminal)
        std::fputc('\n', stderr);
}
