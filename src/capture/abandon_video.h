#pragma once

// A capture that fails or is stopped gives up its video: ffmpeg first, then the writing thread.
#include <string>

#include "capture/encoder.h"
#include "capture/frame_writer.h"

// Gives up the capture: ffmpeg is killed first, so that it takes no more
// frames, then the writing thread ends and the partial video goes. Returns
// how ffmpeg ended, in words.
std::string abandon_video(VideoEncoder& encoder, FrameWriter& writer);
