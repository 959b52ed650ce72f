// The start-up limit: a display that never comes up ends the program, with a line that says so.
#include "main/display_wait.h"

#include <SDL.h>
#include <SDL_thread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int display_wait_limit_s = 15;

namespace {

// The waiting thread and what it shares with start-up.
struct DisplayWait {
    SDL_mutex* lock = nullptr;
    SDL_cond* came_up = nullptr;
    SDL_Thread* thread = nullptr;
    bool done = false;
    std::string what;
};

DisplayWait wait;

// Waits for end_display_wait until the limit; past it, ends the program. The
// start-up thread is stuck inside SDL or the OpenGL driver then, so nothing
// is shut down in order. The limit is in real time, whatever SDL's ticks say.
int watch_display(void*)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::seconds(display_wait_limit_s);
    SDL_mutexP(wait.lock);
    while (!wait.done && clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        SDL_CondWaitTimeout(wait.came_up, wait.lock, static_cast<Uint32>(std::max<long long>(left, 1)));
    }
    if (!wait.done) {
        std::fprintf(stderr, "intro: gave up after %d s waiting for %s\n", display_wait_limit_s,
                     wait.what.c_str());
        std::_Exit(1);
    }
    SDL_mutexV(wait.lock);
    return 0;
}

} // namespace

// Starts the clock on bringing the display up.
void start_display_wait(const std::string& what)
{
    wait.what = what;
    wait.done = false;
    wait.lock = SDL_CreateMutex();
    wait.came_up = SDL_CreateCond();
    if (wait.lock && wait.came_up)
        wait.thread = SDL_CreateThread(watch_display, nullptr);
    if (!wait.thread)
        std::fprintf(stderr, "intro: warning: cannot time the display's start-up (%s)\n", SDL_GetError());
}

// The display came up: stops the clock. Later calls do nothing.
void end_display_wait()
{
    if (!wait.lock)
        return;
    if (wait.thread) {
        SDL_mutexP(wait.lock);
        wait.done = true;
        SDL_CondSignal(wait.came_up);
        SDL_mutexV(wait.lock);
        SDL_WaitThread(wait.thread, nullptr);
        wait.thread = nullptr;
    }
    if (wait.came_up)
        SDL_DestroyCond(wait.came_up);
    if (wait.lock)
        SDL_DestroyMutex(wait.lock);
    wait.came_up = nullptr;
    wait.lock = nullptr;
}
