#pragma once

// SDL started for the show's construction, without sound, and shut down on every way out.

// SDL for the show's construction (its clock and surfaces), shut down on every
// way out of the capture. No audio device is opened: the video takes its sound
// from the music file, the show then skips the track, and no mixing thread can
// still be running while a failing exit tears the libraries down.
class Platform {
  public:
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
};
