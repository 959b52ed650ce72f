// The live program's entry point: the show plays from SDL_main (shell.cpp).
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/standard_streams.h"
#include "main/shell.h"
#include "main/windows_console.h"

// On Windows SDL.h renames main to SDL_main, for an entry point of SDL's own
// (SDLmain) that would send standard output into a file. The program does
// without it there too: its own main calls SDL_main on every platform.
#undef main
int main(int argc, char** argv)
{
    if (!open_standard_streams()) {
        std::fprintf(stderr, "intro: cannot open /dev/null for a closed standard stream: %s\n",
                     std::strerror(errno));
        return 1;
    }
#ifdef _WIN32
    use_parent_console();
#endif
    return SDL_main(argc, argv);
}
