// The show's loop blocks; in a browser it must hand control back at least once
// a frame, or the browser neither shows the frame nor delivers keys. The
// frame limiter's SDL_Delay yields (emscripten's Asyncify unwinds the loop
// into a timer), but a late frame does not sleep at all. So the swap yields
// itself whenever nothing slept since the swap before: late frames are shown
// too, and Esc still arrives. After every hand-over the canvas is seen to
// (canvas.cpp): the browser may have resized it or lost its context.
//
// A browser's timers fire late, by a fraction of a millisecond on a fast
// machine and by 2 ms or more on a slow phone, where that lateness alone
// took the show from 25 frames a second to 23. So each sleep is asked of the
// browser shorter by how late its timers have lately fired, as the show's
// clock saw it, and the show wakes when it asked to, on average. Under an
// ideal clock, which moves by each sleep exactly, nothing changes.
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>

#include "web/canvas.h"
#include "web/layer_state.h"

namespace {

bool slept_since_swap = true;

// How much later than asked the browser's timers have fired (ms): a running
// mean, leaving out the longer waits of a page in the background or frozen.
double timer_lateness = 0;
const int most_lateness_ms = 10;

} // namespace

extern "C" {

// show_clock.cpp: the show's clock, as SDL_GetTicks gives it to the show.
Uint32 web_SDL_GetTicks(void);

void web_SDL_Delay(Uint32 ms)
{
    slept_since_swap = true;
    const Uint32 early = std::min(ms / 2, static_cast<Uint32>(timer_lateness + 0.5));
    const Uint32 asked = ms - early;
    const Uint32 before = web_SDL_GetTicks();
    SDL_Delay(asked);
    const Sint32 late = static_cast<Sint32>(web_SDL_GetTicks() - before) - static_cast<Sint32>(asked);
    if (late >= 0 && late <= most_lateness_ms)
        timer_lateness += (late - timer_lateness) / 8;
    canvas_between_frames();
}

void web_SDL_GL_SwapBuffers(void)
{
    draw_batch();
    SDL_GL_SwapBuffers();
    if (!slept_since_swap) {
        emscripten_sleep(0);
        canvas_between_frames();
    }
    slept_since_swap = false;
}

} // extern "C"
