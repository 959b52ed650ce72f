#pragma once

#include "common/show_facts.h"

// The last frame the live program draws under an ideal clock (frame n at
// show time n * frame_ms): its loop (shell.cpp) stops after the first frame
// whose end, a frame's time after its start, lies past the show's length.
// The capture renders the show up to this frame.
inline constexpr int show_last_frame = show_length_ms / frame_ms;
