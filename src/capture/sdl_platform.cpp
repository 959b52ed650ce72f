// SDL started for the show's construction, without sound, and shut down on every way out.
#include "capture/sdl_platform.h"

#include <SDL.h>

#include <stdexcept>
#include <string>

// Starts SDL with no subsystem of its own; throws, saying why, when it cannot.
Platform::Platform()
{
    if (SDL_Init(SDL_INIT_NOPARACHUTE) < 0)
        throw std::runtime_error(std::string("cannot start SDL: ") + SDL_GetError());
}

// Shuts SDL down again.
Platform::~Platform()
{
    SDL_Quit();
}
