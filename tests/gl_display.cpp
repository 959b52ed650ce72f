#include <cstdlib>

#include "gl_display.h"

void InitStuff();

void open_show_display()
{
    static bool open = false;
    if (open)
        return;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    InitStuff();
    open = true;
}
