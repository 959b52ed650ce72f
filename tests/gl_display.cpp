// The tests' real display: the shell brought up once per test process, and its start-up state restored.
#include <SDL.h>
#include <SDL_mixer.h>
#include <GL/gl.h>

#include <cstdlib>

#include "gl_display.h"
#include "common/init_gl.h"
#include "main/display_wait.h"
#include "main/shell.h"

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
#if !defined(_WIN32)
    // A busy machine running many tests at once can take longer than the
    // program's limit to bring the display up; the tests have deadlines of
    // their own.
    display_wait_limit_s = 600;
#endif
    InitStuff();
#if !defined(_WIN32)
    // The tests draw without the frame loop, whose first swap ends the
    // start-up time limit.
    end_display_wait();
#endif
    std::atexit(close_show_display);
    open = true;
}

void restore_start_up_state()
{
    InitGL();
    glColor4f(1, 1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}
