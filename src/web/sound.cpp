// The sound device and the music in the browser. Emscripten's SDL_mixer
// plays the music through Web Audio, but says it opened the device even
// where the browser has no Web Audio, has no Mix_QuerySpec, and starts the
// music only once the browser has decoded the whole file, some time after
// Mix_PlayMusic returns. Here the device fails to open without Web Audio (the
// show then plays silently, as on a desktop without sound), Mix_QuerySpec
// answers from what was opened, and Mix_PlayMusic returns once the music
// plays, so the show's clock, started right after, is in step with it.
#include <SDL.h>
#include <SDL_mixer.h>
#include <emscripten.h>

#include <cstdio>

namespace {

// What Mix_OpenAudio opened; frequency 0 while nothing is open.
int open_frequency = 0;
Uint16 open_format = 0;
int open_channels = 0;

// Decoding the minute of music takes well under a second; a browser that
// never finishes (an undecodable file) leaves the show silent after this.
const int decode_wait_ms = 10000;
const int decode_poll_ms = 10;

} // namespace

extern "C" {

int web_Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunk_size)
{
    const int has_web_audio = EM_ASM_INT(
        { return typeof AudioContext != 'undefined' || typeof webkitAudioContext != 'undefined'; });
    if (!has_web_audio) {
        SDL_SetError("this browser has no Web Audio");
        return -1;
    }
    const int result = Mix_OpenAudio(frequency, format, channels, chunk_size);
    if (result == 0) {
        open_frequency = frequency;
        open_format = format;
        open_channels = channels;
    }
    return result;
}

int web_Mix_QuerySpec(int* frequency, Uint16* format, int* channels)
{
    if (frequency)
        *frequency = open_frequency;
    if (format)
        *format = open_format;
    if (channels)
        *channels = open_channels;
    return open_frequency ? 1 : 0;
}

int web_Mix_PlayMusic(Mix_Music* music, int loops)
{
    const int result = Mix_PlayMusic(music, loops);
    if (result != 0)
        return result;
    for (int waited = 0; waited < decode_wait_ms; waited += decode_poll_ms) {
        const int playing = EM_ASM_INT({
            var audio = SDL.music.audio;
            return audio && (audio.webAudioNode || !audio.resource || !audio.resource.webAudio) ? 1 : 0;
        });
        if (playing)
            return 0;
        emscripten_sleep(decode_poll_ms);
    }
    std::fprintf(stderr, "intro: warning: the browser did not decode the music; playing without it\n");
    return 0;
}

} // extern "C"
