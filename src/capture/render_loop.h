#pragma once

// The capture's render loop: which show frames it draws, which output frames
// each one becomes, and the loop that draws them and hands them to the writer.
#include "capture/frame_writer.h"
#include "capture/offscreen.h"
#include "capture/options.h"
#include "capture/timing_report.h"
#include "intro/intro.h"

// The output frames in a row that show one show frame: first to first +
// count - 1, none when count is 0.
class OutputFrames {
  public:
    int first = 0;
    int count = 0;
};

// The output frames within the range asked for that show show frame n:
// none before the range, and none for a show frame that a rate below the
// show's skips.
OutputFrames outputs_showing(int n, const CaptureOptions& options);

// The last show frame the capture draws: the one its last output frame shows.
int last_shown_frame(const CaptureOptions& options);

// Renders show frames 0 to last_shown_frame, each once, and hands those that
// output frames in the range show to the writer, as all of those output
// frames. Returns 0, or the signal that stopped it between two frames; a
// stop while it waits for the writer throws CaptureStopped.
int render_frames(intro& show, Offscreen& offscreen, FrameWriter& writer, const CaptureOptions& options,
                  Timings& timings);
