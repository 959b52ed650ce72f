// The show's clock in the browser. It runs with the page's clock, as SDL's
// own does, except over a stretch that the music did not play through: a
// frozen page (a phone switching apps, a browser freezing a background tab)
// runs no script and plays no sound, and once it runs again the page's clock
// has jumped by the frozen time while the music goes on where it stopped.
// There the show's clock moves only as far as the music did, so picture and
// music stay together. A hidden tab that still plays, or a slow frame, moves
// both alike and changes nothing.
#include <SDL.h>
#include <emscripten.h>

extern "C" {

// The show's ticks in milliseconds since SDL_Init, never going back. The
// state lives on Module.showClock; Module.showTicks reads the clock too.
EM_JS(double, web_show_clock_ms, (), {
    // More than the music's clock ever lags between two readings while it
    // plays (it moves in steps of its output buffer, a few to tens of
    // milliseconds), and less than a freeze a viewer would hear.
    var gap_ms = 100;
    var clock = Module.showClock;
    if (!clock) {
        clock = Module.showClock = {ticks : 0, page : SDL.startTime || Date.now(), music : undefined};
        Module.showTicks = web_show_clock_ms;
    }
    var page = Date.now();
    var context = SDL.audioContext;
    var audio = SDL.music && SDL.music.audio;
    var music = context && context.state == 'running' && audio && !audio.paused ? context.currentTime * 1000
                                                                                : undefined;
    var step = page - clock.page;
    if (music != undefined && clock.music != undefined && step - (music - clock.music) > gap_ms)
        step = music - clock.music;
    clock.page = page;
    clock.music = music;
    if (step > 0)
        clock.ticks += step;
    return Math.floor(clock.ticks);
});

Uint32 web_SDL_GetTicks(void)
{
    return static_cast<Uint32>(web_show_clock_ms());
}

} // extern "C"
