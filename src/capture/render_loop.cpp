// The capture's render loop: every show frame drawn once, read out, and written while the next one is drawn.
#include "capture/render_loop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "capture/frame_rate.h"
#include "capture/progress.h"
#include "capture/stop_signals.h"
#include "common/init_gl.h"
#include "common/show_facts.h"

namespace {

// Draws frame n exactly as the live loop does: clear, the eye one unit back,
// then the show at show time 40 n ms.
void draw_show_frame(intro& show, int n)
{
    StartFrame();
    show.elapsed_ms = n * frame_ms;
    show.draw_frame();
}

} // namespace

// The output frames within the range asked for that show show frame n.
OutputFrames outputs_showing(int n, const CaptureOptions& options)
{
    const int first = std::max(first_output_showing(n, options.fps), options.first_frame);
    const int last = std::min(first_output_showing(n + 1, options.fps) - 1, options.last_frame);
    return {first, std::max(0, last - first + 1)};
}

// The last show frame the capture draws: the one its last output frame shows.
int last_shown_frame(const CaptureOptions& options)
{
    return show_frame_at(options.last_frame, options.fps);
}

// Renders the show frames and hands those shown over as soon as they are
// read out of the renderer, for the writing thread to write while the main
// thread goes on with the next frame.
int render_frames(intro& show, Offscreen& offscreen, FrameWriter& writer, const CaptureOptions& options,
                  Timings& timings)
{
    const FrameLayout& layout = offscreen.layout;
    const int last_shown = last_shown_frame(options);
    Progress progress(last_shown + 1,
                      std::to_string(options.width) + "x" + std::to_string(options.height) +
                          (options.supersample > 1 ? " from " + std::to_string(layout.drawn_width) + "x" +
                                                         std::to_string(layout.drawn_height)
                                                   : ""));
    std::vector<unsigned char> drawn, rgb;
    std::vector<unsigned> sums;
    // Frames that no output frame shows (those before the range, and those a
    // slow rate skips) are drawn, since the canvas and the particles carry
    // their history, but into a single pixel: nobody sees them, and the
    // viewport is no state the show hands from one frame to the next.
    bool full_size = false;
    glViewport(0, 0, 1, 1);
    for (int n = 0; n <= last_shown && !stop_signal; ++n) {
        Clock::time_point step = Clock::now();
        const OutputFrames shown = outputs_showing(n, options);
        if ((shown.count > 0) != full_size) {
            full_size = shown.count > 0;
            glViewport(0, 0, full_size ? layout.drawn_width : 1, full_size ? layout.drawn_height : 1);
        }
        draw_show_frame(show, n);
        glFlush();
        timings.render += seconds_since(step);
        if (shown.count > 0) {
            step = Clock::now();
            offscreen.read_frame(drawn);
            timings.read_back += seconds_since(step);
            // The writing thread makes the frame RGB, unless it is still busy
            // with the last one: then this thread does, rather than wait idle
            // (with PNG files, the writing thread is the slower).
            step = Clock::now();
            const bool make_rgb = writer.busy();
            if (make_rgb) {
                drawn_to_rgb(layout, drawn, rgb, sums);
                timings.making_rgb += seconds_since(step);
                step = Clock::now();
            }
            writer.put(make_rgb ? rgb : drawn, make_rgb, shown.first, shown.count);
            timings.waiting += seconds_since(step);
        }
        progress.update(n + 1);
    }
    progress.finish();
    return stop_signal;
}
