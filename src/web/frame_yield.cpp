// The show's loop blocks; in a browser it must hand control back at least once
// a frame, or the browser neither shows the frame nor delivers keys. The
// frame limiter's SDL_Delay yields (emscripten's Asyncify unwinds the loop
// into a timer), but a late frame does not sleep at all. So the swap yields
// itself whenever nothing slept since the swap before: late frames are shown
// too, and Esc still arrives. After every hand-over the canvas is seen to
// (canvas.cpp): the browser may have resized it or lost its context.
#include <SDL.h>
#include <emscripten.h>

#include "web/canvas.h"
#include "web/layer_state.h"

namespace {

bool slept_since_swap = true;

} // namespace

extern "C" {

void web_SDL_Delay(Uint32 ms)
{
    slept_since_swap = true;
    SDL_Delay(ms);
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
