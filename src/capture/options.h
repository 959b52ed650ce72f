#pragma once

// The capture's command line: parsed, checked, and turned into frames to render and write.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/show_facts.h"

// A command line that the capture refuses (exit status 2); what() says why.
class BadArgument : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a video is encoded: today's quick encode, one fit for an archive or a
// video site, or lossless for those who encode again themselves.
enum class Quality { fast, archive, lossless };

// The frames' size limits: at least this much on each side, and at most the
// pixels of a largest_drawn frame drawn for one frame (its size times the
// supersampling, squared), which bounds the memory a frame takes to render,
// read back and hand on (at 3840x2160 supersampled twice, about 600 MiB of
// ours; the encoder takes what its quality needs, 2.6 GiB for archive).
inline constexpr int smallest_side = 16;
inline constexpr int largest_drawn_width = 7680;
inline constexpr int largest_drawn_height = 4320;
inline constexpr long most_drawn_pixels = static_cast<long>(largest_drawn_width) * largest_drawn_height;
inline constexpr int most_supersample = 4;

// The most output frames a second (--fps): the fastest screens refresh 240
// times a second.
inline constexpr int most_output_fps = 240;

// What one capture run renders and where it goes.
class CaptureOptions {
  public:
    std::string video;  // video file to write, or empty
    std::string frames; // directory for numbered PNG frames, or empty
    int width;          // the frames' size; the show's 4:3 picture is centred in it
    int height;
    int supersample; // each frame drawn this many times larger each way, then reduced
    Quality quality;
    int fps;         // output frames a second (see frame_rate.h); the show's own rate by default
    int first_frame; // first output frame written (frame k at k / fps s)
    int last_frame;  // last output frame written; show frames are rendered up to the one it shows
    unsigned seed;   // what the random generator is seeded with
    bool timings;    // say at the end where the time went
    bool help;
};

// Reads the command line; throws BadArgument, saying why, when it is wrong.
CaptureOptions parse_options(int argc, char** argv);

// Writes the usage text to the given stream.
void print_usage(std::FILE* out);

// Writes the usage text to standard output; a write that fails (a full
// disk, /dev/full) is a failure like any other.
void write_usage();
