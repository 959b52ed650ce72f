#pragma once

#include <string>

#include "intro/show_facts.h"

// What one capture run renders and where it goes.
class CaptureOptions {
  public:
    std::string video;  // H.264 file to write, or empty
    std::string frames; // directory for numbered PNG frames, or empty
    int first_frame;    // first frame written (frame n is show time 40 n ms)
    int last_frame;     // last frame written, and rendered
    unsigned seed;      // what the random generator is seeded with
    bool timings;       // say at the end where the time went
    bool help;
};

// The last frame the live program draws under an ideal clock (frame n at
// show time n * frame_ms): its loop stops after the first frame whose end,
// a frame's time after its start, lies past the show's length.
const int show_last_frame = show_length_ms / frame_ms;

// Reads the command line; on a bad argument says why on stderr and exits with 2.
CaptureOptions parse_options(int argc, char** argv);

// Writes the usage text to the given stream.
void print_usage(std::FILE* out);
