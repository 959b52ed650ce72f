#pragma once

// Included ahead of every source of the show and of the program in the web
// build (the compiler's -include), so that they compile there unchanged: it
// declares what the browser's SDL has but does not declare, and routes the
// OpenGL calls that WebGL lacks, or that emscripten's fixed-function
// emulation gets wrong, to this layer (gl_layer.h).

#include "web/gl_layer.h"
#include "web/sound.h"

#include <SDL.h>

#ifdef __cplusplus
extern "C" {
#endif

// SDL 1.2's keyboard state: emscripten's SDL provides it without declaring
// it. Indexed by key symbol; 1 while the key is held.
Uint8* SDL_GetKeyState(int* numkeys);

// The show's clock, which keeps in step with the music (show_clock.cpp), and
// SDL_Quit, which lets go of the page (sdl_quit.cpp).
Uint32 web_SDL_GetTicks(void);
void web_SDL_Quit(void);

#ifdef __cplusplus
}
#endif

#define SDL_GetTicks web_SDL_GetTicks
#define SDL_Quit web_SDL_Quit

// A WebAssembly program is one copy for every processor: the attribute that
// asks for a copy per instruction set is dropped (it leaves an empty
// __attribute__(())).
#define target_clones(...)
