#pragma once

// The live program's shell: start-up, the frame loop with its status lines, the events.
#include <SDL.h>

// The live program's shell: start-up, the per-frame poll and the frame loop.
// The entry point (main.cpp) calls SDL_main; the tests drive the rest.

extern bool running;       // the frame loop goes on while this holds
extern SDL_Event event;    // the record Events polls into; keeps an old event
extern Uint8* pressed_key; // SDL's keyboard state, read afresh every frame

// Brings up SDL, the full-screen OpenGL display, the audio device and the
// projection and fixed OpenGL state that the whole show relies on.
void InitStuff();

// Takes one event off the queue and reads Esc from the keyboard state.
void Events();

// Builds the show, plays it frame by frame for 59 s, then shuts down.
int SDL_main(int argc, char** argv);
