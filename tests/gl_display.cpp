#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>

#include "gl_display.h"

void InitStuff();

namespace {

// Closes the audio device and shuts SDL down before the libraries are torn
// down at exit: where SDL 1.2 runs over SDL2, the device's own thread would
// otherwise go on calling the mixer while exit() unloads it.
void close_show_display()
{
    Mix_CloseAudio();
    SDL_Quit();
}

} // namespace

void open_show_display()
{
    static bool open = false;
    if (open)
        return;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    InitStuff();
    std::atexit(close_show_display);
    open = true;
}
