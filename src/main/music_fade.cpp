// The music's fall to silence when the show ends: a ramp laid over the mixed sound.
#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "common/show_facts.h"
#include "main/music_fade.h"

#ifndef __EMSCRIPTEN__

namespace {

// Buffers mixed in silence after the fall before the device may close: at
// least as many as a sound server holds queued from the program.
const int silent_buffers_before_closing = 4;
// However the device fares, the wait ends this long after the fall has begun.
const int longest_wait_ms = music_fade_ms + 400;

// Shared with the audio thread, which reads and writes them under SDL_LockAudio.
bool ready = false;     // the post-mix fall is in place (16-bit samples)
bool falling = false;   // the fall has begun
long fall_frames = 0;   // the fall's length in frames at the device's rate
long fallen_frames = 0; // frames of it mixed so far
int silent_buffers = 0; // buffers mixed in silence after it
int device_channels = 2;

// Runs on the audio thread after the mixer: a linear fall from full level to
// nothing, then silence. Until the fall begins the sound passes unchanged.
void fall_to_silence(void*, Uint8* stream, int length)
{
    if (!falling)
        return;
    Sint16* samples = reinterpret_cast<Sint16*>(stream);
    const long frames = length / (2 * device_channels);
    long frame = 0;
    for (; frame < frames && fallen_frames < fall_frames; ++frame, ++fallen_frames) {
        const double gain = static_cast<double>(fall_frames - fallen_frames) / fall_frames;
        for (int c = 0; c < device_channels; ++c) {
            Sint16& sample = samples[frame * device_channels + c];
            sample = static_cast<Sint16>(std::lround(sample * gain));
        }
    }
    if (frame < frames) {
        std::memset(samples + frame * device_channels, 0,
                    static_cast<size_t>((frames - frame) * device_channels) * sizeof(Sint16));
        if (frame == 0)
            ++silent_buffers;
    }
}

} // namespace

// Puts the fall after the mixer, for the 16-bit samples the show asks for.
void prepare_music_fade()
{
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&frequency, &format, &channels))
        return;
    if (format != AUDIO_S16SYS || channels < 1 || frequency < 1)
        return; // fade_out_music falls back on SDL_mixer's own fade
    device_channels = channels;
    fall_frames = static_cast<long>(frequency) * music_fade_ms / 1000;
    Mix_SetPostMix(fall_to_silence, nullptr);
    ready = true;
}

// Starts the fall, then waits for the silent buffers after it, never longer
// than longest_wait_ms of real time (the clock a listener hears).
void fade_out_music()
{
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&frequency, &format, &channels))
        return;
    if (!ready) {
        // Another sample format: SDL_mixer's fade, in steps of one buffer.
        Mix_FadeOutMusic(music_fade_ms);
    } else {
        SDL_LockAudio();
        falling = true;
        SDL_UnlockAudio();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(longest_wait_ms);
    for (;;) {
        SDL_LockAudio();
        const bool done = ready ? silent_buffers >= silent_buffers_before_closing : !Mix_PlayingMusic();
        SDL_UnlockAudio();
        if (done || std::chrono::steady_clock::now() >= deadline)
            break;
        SDL_Delay(2);
    }
}

#else

// In a browser the music plays through Web Audio, which the page ends.
void prepare_music_fade() {}
void fade_out_music() {}

#endif
