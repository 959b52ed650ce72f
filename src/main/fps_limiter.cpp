// The frame limiter: at least 40 ms a frame.
#include "common/show_facts.h"
#include "main/fps_limiter.h"

FPS_Limiter::FPS_Limiter() : last_ticks(SDL_GetTicks()) {}

// Sleeps for what is left of a frame's 40 ms since the end of the previous Limit.
void FPS_Limiter::Limit()
{
    const double min_frame_ms = frame_ms;
    Uint32 now = SDL_GetTicks();
    Sint32 elapsed = static_cast<Sint32>(now - static_cast<Uint32>(last_ticks));
    if (elapsed < min_frame_ms)
        SDL_Delay(static_cast<Uint32>(min_frame_ms - elapsed));
    // Re-read after the wait: an oversleep is not made up later.
    last_ticks = SDL_GetTicks();
}
