// A capture that fails or is stopped gives up its video: ffmpeg first, then the writing thread.
#include "capture/abandon_video.h"

// Kills ffmpeg, ends the writing thread and drops the partial video; returns
// how ffmpeg ended, in words.
std::string abandon_video(VideoEncoder& encoder, FrameWriter& writer)
{
    encoder.stop_process();
    writer.stop();
    return encoder.abandon();
}
