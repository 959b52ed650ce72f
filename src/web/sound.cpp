// The sound device and the music in the browser. Emscripten's SDL_mixer
// plays the music through Web Audio, but says it opened the device even
// where the browser has no Web Audio, has no Mix_QuerySpec, and starts the
// music only once the browser has decoded the whole file, some time after
// Mix_PlayMusic returns. Here the device fails to open without Web Audio (the
// show then plays silently, as on a desktop without sound), Mix_QuerySpec
// answers from what was opened, and Mix_PlayMusic returns once the music
// plays, so the show's clock, started right after, is in step with it;
// Module.music then holds that moment in the show's ticks (from which the
// tests count show time), the audio context and the music's last node.
#include <SDL.h>
#include <SDL_mixer.h>
#include <emscripten.h>

#include <cstdio>

extern "C" Uint32 web_SDL_GetTicks(void);

namespace {

// What Mix_OpenAudio opened; frequency 0 while nothing is open.
int open_frequency = 0;
Uint16 open_format = 0;
int open_channels = 0;

// Decoding the minute of music takes well under a second; a browser that
// never finishes (an undecodable file) leaves the show silent after this.
const int decode_wait_ms = 10000;

// Waits, yielding to the browser, until the music that Mix_PlayMusic started
// plays: the decoded file's handlers run in order, so once ours runs, the
// one that starts the music has run. 1 when it plays (or needs no decoding),
// 0 after the timeout. Waiting on the decoder, not on a timer, takes no time
// of a browser's virtual clock.
EM_ASYNC_JS(int, wait_for_music, (int timeout_ms), {
    var audio = SDL.music.audio;
    var decoding = audio && audio.resource && audio.resource.webAudio;
    if (!decoding || decoding.decodedBuffer || !decoding.onDecodeComplete)
        return 1;
    return await new Promise(function(resolve) {
        decoding.onDecodeComplete.push(function() { resolve(1); });
        setTimeout(
            function() { resolve(0); }, timeout_ms);
    });
});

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

// The music as loaded, given the decoded sound that page.js prepared while
// the page loaded (Module.decodedMusic, by file), so that it can play at once.
Mix_Music* web_Mix_LoadMUS(const char* file)
{
    Mix_Music* music = Mix_LoadMUS(file);
    if (music)
        EM_ASM(
            {
                var info = SDL.audios[$0];
                var ready = Module.decodedMusic && Module.decodedMusic[info.source];
                if (ready && info.webAudio) {
                    info.webAudio.decodedBuffer = ready;
                    // The decoder started by Mix_LoadMUS finds nothing left to start.
                    info.webAudio.onDecodeComplete = [];
                }
            },
            music);
    return music;
}

int web_Mix_PlayMusic(Mix_Music* music, int loops)
{
    const int result = Mix_PlayMusic(music, loops);
    if (result != 0)
        return result;
    if (wait_for_music(decode_wait_ms))
        EM_ASM(
            {
                var music = Module.music = new Object();
                music.started = $0;
                music.context = SDL.audioContext;
                music.output = SDL.music.audio && SDL.music.audio.webAudioGainNode;
            },
            web_SDL_GetTicks());
    else
        std::fprintf(stderr, "intro: warning: the browser did not decode the music; playing without it\n");
    return 0;
}

} // extern "C"
