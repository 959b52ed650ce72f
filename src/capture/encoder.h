#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

// ffmpeg stopped taking frames before the video was complete.
class EncoderStopped : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ffmpeg, run as a child, turning raw RGB frames on its standard input into an
// H.264 video with the music. It writes a partial file beside the destination
// that becomes the destination only once the video is complete.
class VideoEncoder {
  public:
    std::string destination;
    std::string partial; // what ffmpeg writes to until finish
    pid_t pid = 0;       // ffmpeg while it runs
    int input = -1;      // write end of ffmpeg's standard input

    void start(const std::string& destination, int width, int height, int frames, long first_ms,
               const std::string& music);
    void write_frame(const std::vector<unsigned char>& rgb);
    void finish();
    void stop_process();
    std::string abandon();
};
