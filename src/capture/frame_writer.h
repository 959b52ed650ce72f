#pragma once

// The writing thread: each frame made RGB, handed to ffmpeg and written as a PNG file, off the render loop.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/encoder.h"
#include "capture/frame_pixels.h"

// Makes the frames directory unless it is there (`made` says whether it was
// made now), and makes sure before anything is rendered that frames first to
// last can be written into it: nothing there under their names but regular
// files. Returns it open; on failure a directory made now is gone again.
int open_frames_folder(const std::string& dir, int first, int last, bool& made);

// Writes finished frames, to the encoder and/or as PNG files, on a thread of
// its own, so that the show renders the next frame meanwhile; a frame handed
// over as read out of the renderer is made RGB there too. It holds one frame
// at a time: handing over the next one waits until the last is written.
// A frame handed over once may stand for several output frames in a row (a
// rate above the show's repeats each show frame): it is written that often.
class FrameWriter {
  public:
    VideoEncoder* encoder;  // null when no video is made
    std::string frames_dir; // empty when no PNG frames are written
    int frames_folder;      // frames_dir, open (see open_frames_folder), or -1
    FrameLayout layout;
    double rgb_s = 0;   // time spent making RGB frames of those drawn
    double video_s = 0; // time spent handing frames to the encoder
    double png_s = 0;   // time spent writing PNG files

    FrameWriter(VideoEncoder* encoder, const std::string& frames_dir, int frames_folder,
                const FrameLayout& layout);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    bool busy();
    void put(std::vector<unsigned char>& given, bool is_rgb, int number, int count);
    void finish();
    void stop();

  private:
    // The hand-over between the rendering thread and the writing thread:
    // only put, finish, stop and the writing thread itself touch these.
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    // The frame to write: as read out of the renderer in `frame`, which the
    // thread makes RGB (rows top first) in `rgb`; or handed over RGB, in `rgb`.
    std::vector<unsigned char> frame;
    std::vector<unsigned char> rgb;
    bool frame_is_rgb = false;
    int frame_number = -1; // the first output frame it is; -1 while there is nothing to write
    int frame_count = 0;   // how many output frames in a row it is
    bool closing = false;
    std::exception_ptr failure;
    std::vector<unsigned> sums; // only the writing thread touches this

    void write_frames();
    void write(int number, int count);
};
