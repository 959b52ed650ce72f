#pragma once

// The frame limiter: at least 40 ms a frame.
#include <SDL.h>

// Paces the frame loop: every frame lasts at least 40 ms (25 frames a second).
class FPS_Limiter {
  public:
    Sint32 last_ticks; // tick at the end of the latest Limit (or at construction)

    FPS_Limiter();
    void Limit();
};
