#pragma once

// The outputs' paths at start-up: a frames folder made by this run, and one path named for both outputs.
#include <string>

#include "capture/encoder.h"
#include "capture/options.h"

// A directory made by this run, removed again when the run ends with it
// empty: a capture that fails at a later start-up check, or is stopped before
// its first frame, leaves no folder behind. One that holds frames stays.
class MadeFolder {
  public:
    std::string path;
    bool made = false;
    ~MadeFolder();
};

// Refuses a video that would be put in place onto the frames folder itself,
// however the two paths are spelt. (A frame's name, frame_NNNNN.png, is no
// video's.)
void refuse_one_path_for_both(const VideoEncoder& encoder, int frames_folder, const CaptureOptions& options);
