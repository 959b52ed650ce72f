#pragma once

// The video encoder: ffmpeg started with the frames and the music, and supervised to its end.
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/child_process.h"
#include "capture/options.h"
#include "capture/partial_file.h"

// ffmpeg stopped taking frames before the video was complete.
class EncoderStopped : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ffmpeg's name for the kind of video a destination's name asks for (by its
// extension; none is mp4), or "" when it names no kind we write.
std::string video_container(const std::string& destination);

// ffmpeg, run as a child, turning raw RGB frames on its standard input into a
// video with the music, encoded as `quality` says. It writes into a partial file of ours, handed
// to it by descriptor, that is put in place only once the video is complete.
class VideoEncoder {
  public:
    std::string destination;
    std::string music;
    int folder = -1;   // the destination's folder
    PartialFile video; // what ffmpeg writes into
    pid_t pid = 0;     // ffmpeg while it runs
    int input = -1;    // write end of ffmpeg's standard input
    int width = 0;     // what the video must hold: frames of width x height
    int height = 0;
    int frames = 0;
    int fps = frames_per_second; // frames a second
    Quality quality = Quality::fast;
    // The latest signs of work seen (a frame taken, the video growing or
    // touched, processor time used), and when they last changed.
    WorkWatch watch;
    off_t output_size = 0;
    timespec output_time = {};

    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    void prepare(const std::string& destination, const std::string& music);
    void start(int width, int height, int frames, double first_s);
    void write_frame(const std::vector<unsigned char>& rgb);
    void finish();
    void check_working(pid_t ffmpeg);
    void stop_process();
    std::string abandon();
};
