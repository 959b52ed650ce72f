#include <SDL.h>
#include <SDL_mixer.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>

#include "intro/intro.h"
#include "common/show_facts.h"
#include "main/fps_limiter.h"
#include "main/music_fade.h"
#include "common/init_gl.h"
#include "common/stop_request.h"
#include "main/shell.h"
#include "particles/particle_random.h"

bool running;
SDL_Event event;
Uint8* pressed_key;

// Says what could not be brought up, shuts SDL down and ends with status 1.
[[noreturn]] static void fail(const char* what)
{
    std::fprintf(stderr, "intro: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    std::exit(1);
}

// Without a usable X display SDL would fall back to text-mode drivers that
// draw into the terminal and have no OpenGL. So, unless a driver was chosen,
// a missing DISPLAY is refused up front and an unreachable one fails in X11.
// Windows always has its one display, which SDL's default driver opens.
static bool choose_video_driver()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver)
        return true;
#ifdef _WIN32
    return true;
#else
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
#endif
}

// Brings up SDL, the full-screen OpenGL display, the audio device and the
// projection and fixed OpenGL state that the whole show relies on.
void InitStuff()
{
    running = true;
    seed_particle_random(static_cast<unsigned>(std::time(nullptr)));
    if (!choose_video_driver()) {
        std::fprintf(stderr, "intro: no display to open: DISPLAY is not set\n");
        std::exit(1);
    }
    // Ours before SDL's, which then leaves them alone: a stop that comes
    // while a status line waits for a full pipe still ends the show.
    catch_stop_requests({SIGINT, SIGTERM});
    if (SDL_Init(0) < 0)
        fail("cannot start SDL");
    SDL_Surface* screen = SDL_SetVideoMode(frame_width, frame_height, 32, SDL_FULLSCREEN | SDL_OPENGL);
    if (!screen)
        fail(("cannot open the " + std::to_string(frame_width) + "x" + std::to_string(frame_height) +
              " full-screen OpenGL display")
                 .c_str());
    if (!(screen->flags & SDL_OPENGL))
        fail("the display has no OpenGL");
    SDL_ShowCursor(0);
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) < 0)
        std::fprintf(stderr, "intro: warning: cannot open the audio device (%s); playing without sound\n",
                     Mix_GetError());
    else
        prepare_music_fade();

    InitGL();
}

// Takes one event off the queue and reads Esc from the keyboard state. The
// event record keeps an old event when none was pending; only a quit, or a
// stop signal, counts.
void Events()
{
    SDL_PollEvent(&event);
    if (event.type == SDL_QUIT || stop_signal)
        running = false;
    pressed_key = SDL_GetKeyState(nullptr);
    if (pressed_key[SDLK_ESCAPE])
        running = false;
}

// Builds the show, plays it frame by frame for 59 s, then shuts down.
int SDL_main(int, char**)
{
    const Uint32 report_interval_ms = 1000;

    InitStuff();
    FPS_Limiter limiter;
    Uint32 report_ticks = SDL_GetTicks();
    int frame_count = 0;
    try {
        intro show;
        Uint32 run_start_ticks = SDL_GetTicks();
        while (running) {
            StartFrame();
            show.run();
            Events();
            SDL_GL_SwapBuffers();
            limiter.Limit();
            // The report interval starts before the show is built, and the
            // reference is re-read rather than advanced: lateness adds up.
            if (SDL_GetTicks() - report_ticks > report_interval_ms) {
                std::cout << "FPS: " << frame_count << "\n";
                frame_count = 0;
                report_ticks = SDL_GetTicks();
                std::printf("Seconds: %d\n", static_cast<int>(SDL_GetTicks() / 1000));
                // Sent now, not when a pipe's or a file's buffer fills up.
                std::fflush(stdout);
            }
            frame_count += 1;
            if (SDL_GetTicks() - run_start_ticks > static_cast<Uint32>(show_length_ms))
                running = false;
        }
        fade_out_music();
        SDL_Quit();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "intro: %s\n", error.what());
        SDL_Quit();
        return 1;
    }
    return 0;
}
