#pragma once

#include <string>

// What one capture run renders and where it goes.
class CaptureOptions {
  public:
    std::string video;  // H.264 file to write, or empty
    std::string frames; // directory for numbered PNG frames, or empty
    int first_frame;    // first frame written (frame n is show time 40 n ms)
    int last_frame;     // last frame written, and rendered
    unsigned seed;      // what the random generator is seeded with
    bool help;
};

// Frame n of the capture is drawn at show time n * capture_frame_ms.
const int capture_frame_ms = 40;

// The last frame the live program draws under an ideal clock: its loop stops
// after the first frame whose end, 40 ms after its start, lies past 59000 ms.
const int show_last_frame = 59000 / capture_frame_ms;

// Reads the command line; on a bad argument says why on stderr and exits with 2.
CaptureOptions parse_options(int argc, char** argv);

// Writes the usage text to the given stream.
void print_usage(std::FILE* out);
