// SDL_Quit in the browser. Emscripten's stops the sound but prints a notice
// to the console and keeps its audio context and its listeners on the page,
// which also keep the whole finished program alive. The page starts a fresh
// program for each play, so here the program lets go of the page when it
// quits: nothing of a finished show listens, plays or stays in memory.
#include <SDL.h>
#include <emscripten.h>

namespace {

// Takes off the listeners that emscripten's SDL_Init and SDL_SetVideoMode
// put on the page, and closes the audio context.
EM_JS(void, let_go_of_page, (), {
    var receive = SDL.receiveEvent;
    var keys = Module.keyboardListeningElement || document;
    [ 'keydown', 'keyup', 'keypress' ].forEach(function(type) { keys.removeEventListener(type, receive); });
    window.removeEventListener('focus', receive);
    window.removeEventListener('blur', receive);
    window.removeEventListener('unload', receive);
    document.removeEventListener('visibilitychange', receive);
    [
        'touchstart', 'touchend', 'touchmove', 'mousedown', 'mouseup', 'mousemove', 'DOMMouseScroll',
        'mousewheel', 'wheel', 'mouseout'
    ]
        .forEach(function(type) { Module.canvas.removeEventListener(type, receive, true); });
    if (SDL.audioContext) {
        SDL.audioContext.close();
        SDL.audioContext = undefined;
    }
});

} // namespace

extern "C" {

void web_SDL_Quit(void)
{
    SDL_AudioQuit();
    let_go_of_page();
}

} // extern "C"
