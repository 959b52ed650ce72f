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

#ifdef __cplusplus
}
#endif

// A WebAssembly program is one copy for every processor: the attribute that
// asks for a copy per instruction set is dropped (it leaves an empty
// __attribute__(())).
#define target_clones(...)
