// The music's fall to silence at every end of the show.
#pragma once

// The music's fall to silence at every end of the show: the last frame, Esc,
// the window closed, a stop signal. A device closed while the music plays at
// full level steps from it to nothing, a click through any loudspeaker.

// Readies the fall for the audio device just opened; nothing to do without one.
void prepare_music_fade();

// Lets everything the mixer plays fall to silence over music_fade_ms and
// waits, a bounded time, until the device has played the fall and a little
// silence after it, so that the device closes on silence.
void fade_out_music();
