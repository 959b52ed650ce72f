#pragma once

// The show at another frame rate, as a screen refreshing fps times a second
// shows it: output frame k, at k / fps s, shows the latest show frame whose
// time (a multiple of frame_ms) is at or before then. At 50 frames a second
// each show frame comes twice, at 60 three times, twice, three times...

#include "common/show_facts.h"

// The show frame that output frame k shows at fps frames a second.
inline constexpr int show_frame_at(int k, int fps)
{
    return static_cast<int>(static_cast<long long>(k) * frames_per_second / fps);
}

// The first output frame at fps frames a second that shows show frame n or a
// later one (a rate below the show's skips some show frames).
inline constexpr int first_output_showing(int n, int fps)
{
    return static_cast<int>((static_cast<long long>(n) * fps + frames_per_second - 1) / frames_per_second);
}

// The show's last output frame at fps frames a second: the last one that
// still shows the show's last frame, so the video lasts as long as the show.
inline constexpr int last_output_frame(int fps)
{
    return first_output_showing(show_last_frame + 1, fps) - 1;
}
