// SDL_Quit in the browser. Emscripten's stops the sound but prints a notice
// to the console and keeps its audio context open. The page starts a fresh
// program for each play, and browsers allow only so many audio contexts, so
// here the program closes its own when it quits, quietly. (The page takes
// off the listeners the program put on it.)
#include <SDL.h>
#include <emscripten.h>

namespace {

// Closes the audio context that emscripten's SDL opened, if any.
EM_JS(void, close_audio_context, (), {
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
    close_audio_context();
}

} // extern "C"
