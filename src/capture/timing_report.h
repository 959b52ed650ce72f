#pragma once

// Where the time of a capture went, and the report of it that --timings asks for.
#include "capture/frame_writer.h"

// Where the time of a capture goes, in seconds.
class Timings {
  public:
    double render = 0;     // handing the show's frames to the renderer
    double read_back = 0;  // waiting for each frame to be finished, reading it out as drawn
    double making_rgb = 0; // making RGB frames while the writing thread was busy
    double waiting = 0;    // waiting for the writing thread to take the frame
    double finishing = 0;  // waiting for the last frames and for ffmpeg to end
};

// Prints where the time went, and how it compares with the show's own length.
void report_timings(const Timings& timings, const FrameWriter& writer, int rendered, int written,
                    double total_s);
