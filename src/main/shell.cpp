// The live program's shell: start-up, the frame loop with its status lines, the events.
#include <SDL.h>
#include <SDL_mixer.h>
#include <GL/gl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>

#include "intro/intro.h"
#include "common/show_facts.h"
#include "main/display_wait.h"
#include "main/fps_limiter.h"
#include "main/music_fade.h"
#include "common/init_gl.h"
#include "common/renderer_limits.h"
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
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    // The start-up limit's thread waits inside SDL: it ends before SDL does.
    end_display_wait();
#endif
    SDL_Quit();
    std::exit(1);
}

#ifndef _WIN32
// Whether the SDL 1.2 we run on is sdl12-compat (the SDL 1.2 API over SDL2
// or SDL3, which numbers its releases 1.2.50 and up) rather than the classic
// SDL 1.2, whose last release is 1.2.15 and which has no Wayland driver.
static bool sdl_is_compat()
{
    return SDL_Linked_Version()->patch >= 50;
}

// Whether the environment holds a value for this name.
static bool is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Sets an SDL setting that the user has not set already.
static void default_setting(const char* name, const char* value)
{
    if (!is_set(name))
        setenv(name, value, 1);
}

#endif

// Without a usable display SDL would fall back to text-mode drivers that
// draw into the terminal and have no OpenGL. So, unless a driver was chosen,
// X11 is used where there is an X display (Xwayland too: that keeps what an
// X desktop sees), Wayland where there is only a Wayland one, and neither
// is refused up front; an unreachable display then fails in its driver.
// Windows always has its one display, which SDL's default driver opens.
// Returns the line that says why no display can be opened, or "".
static std::string choose_video_driver()
{
#ifdef _WIN32
    return "";
#else
    if (!is_set("SDL_VIDEODRIVER")) {
        if (is_set("DISPLAY"))
            setenv("SDL_VIDEODRIVER", "x11", 1);
        else if (!is_set("WAYLAND_DISPLAY"))
            return "no display to open: neither WAYLAND_DISPLAY nor DISPLAY is set";
        else if (sdl_is_compat())
            setenv("SDL_VIDEODRIVER", "wayland", 1);
        else
            return "no display to open: this SDL 1.2 has no Wayland driver, and DISPLAY (for Xwayland) is "
                   "not set";
    }
    const std::string driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == "wayland") {
        if (!sdl_is_compat())
            return "this SDL 1.2 has no Wayland driver (SDL_VIDEODRIVER=wayland); without that setting the "
                   "show plays through Xwayland";
        // The full-screen window needs no decorations, and where libdecor
        // has no plugin to draw them (a kiosk such as cage on a minimal
        // system) the window it wraps is never shown at all.
        default_setting("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0");
    }
    // The classic SDL 1.2 fills a screen larger than its picture by
    // switching the screen's mode, which Xwayland only fakes: it stretches
    // the picture over the whole output. Without the switch the picture
    // stays 1024x768, centred on black.
    if (driver == "x11" && is_set("WAYLAND_DISPLAY") && !sdl_is_compat())
        default_setting("SDL_VIDEO_X11_VIDMODE", "0");
    return "";
#endif
}

// Where the user has named no audio driver, SDL's own order of them, but
// with the PulseAudio protocol first (PipeWire's server answers it too):
// under load SDL's PipeWire driver dropped out more, which SDL3 otherwise
// picks first wherever PipeWire runs (bench/README.md has the figures).
// A name this SDL has no driver for is passed over. The classic SDL 1.2
// has no PipeWire driver and tries PulseAudio first by itself.
static void choose_audio_driver()
{
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    if (sdl_is_compat() && !is_set("SDL_AUDIODRIVER") && !is_set("SDL_AUDIO_DRIVER"))
        setenv("SDL_AUDIODRIVER", "pulseaudio,alsa,sndio,jack,pipewire,dsp", 1);
#endif
}

// "the 1024x768 full-screen OpenGL display", for the lines about it.
static std::string show_display()
{
    return "the " + std::to_string(frame_width) + "x" + std::to_string(frame_height) +
           " full-screen OpenGL display";
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// Names what start-up waits for, for the line that says it gave up.
static std::string awaited_display()
{
    const std::string driver = std::getenv("SDL_VIDEODRIVER");
    std::string where = "SDL's video driver " + driver;
    if (driver == "wayland")
        where = std::string("the Wayland display ") +
                (is_set("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0");
    else if (driver == "x11" && is_set("DISPLAY"))
        where = std::string("the X display ") + std::getenv("DISPLAY");
    return where + " to show " + show_display();
}
#endif

// Brings up SDL, the full-screen OpenGL display, the audio device and the
// projection and fixed OpenGL state that the whole show relies on.
void InitStuff()
{
    running = true;
    seed_particle_random(static_cast<unsigned>(std::time(nullptr)));
    choose_audio_driver();
    const std::string no_display = choose_video_driver();
    if (!no_display.empty()) {
        std::fprintf(stderr, "intro: %s\n", no_display.c_str());
        std::exit(1);
    }
    // Ours before SDL's, which then leaves them alone: a stop that comes
    // while a status line waits for a full pipe still ends the show.
    // A stop the show does not come round to in time (stuck in the renderer
    // or a library) still ends it as a stop does: with status 0.
    catch_stop_requests({SIGINT, SIGTERM}, [](int) { return 0; });
#ifdef SIGPIPE
    // A reader of the status lines that has gone (`intro | true`) makes their
    // writes fail, and the show plays on without them, rather than ending it.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::string unfit = fit_renderer_to_limits("intro", frame_width, frame_height);
    if (!unfit.empty()) {
        std::fprintf(stderr, "intro: %s\n", unfit.c_str());
        std::exit(1);
    }
    if (SDL_Init(0) < 0)
        fail("cannot start SDL");
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    start_display_wait(awaited_display());
#endif
    // Video is started before the mode is asked for, not by it: sdl12-compat
    // chooses its scaled full-screen picture (whole, 4:3, centred on the
    // desktop) only once video is up, and otherwise asks the platform for a
    // real 1024x768 mode, which Xwayland and Wayland compositors show
    // unscaled in a corner or stretched over the whole screen.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0)
        fail(("cannot open " + show_display()).c_str());
    SDL_Surface* screen = SDL_SetVideoMode(frame_width, frame_height, 32, SDL_FULLSCREEN | SDL_OPENGL);
    if (!screen)
        fail(("cannot open " + show_display()).c_str());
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
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
            // The first frame got through: the display is up.
            end_display_wait();
#endif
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
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
        end_display_wait();
#endif
        SDL_Quit();
        return 1;
    }
    return 0;
}
