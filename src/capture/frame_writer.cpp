#include <chrono>
#include <cstdio>

#include "capture/frame_writer.h"
#include "capture/png_writer.h"
#include "capture/progress.h"

namespace {

// The PNG path of frame n: DIR/frame_NNNNN.png.
std::string frame_path(const std::string& dir, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.png", n);
    return dir + name;
}

} // namespace

// Starts the writing thread.
FrameWriter::FrameWriter(VideoEncoder* video, const std::string& dir, int w, int h)
    : encoder(video), frames_dir(dir), width(w), height(h)
{
    thread = std::thread([this] { write_frames(); });
}

// Stops the thread if still running.
FrameWriter::~FrameWriter()
{
    stop();
}

// Stops the thread, dropping a frame not yet written (an abandoned capture).
// A write blocked on the encoder returns once the encoder is stopped.
void FrameWriter::stop()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        closing = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

// Hands frame number over for writing; rgb gets back a buffer to reuse. Waits
// while the previous frame is still being written, and passes on its failure.
void FrameWriter::put(std::vector<unsigned char>& rgb, int number)
{
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return frame_number < 0 || failure; });
    if (failure)
        std::rethrow_exception(failure);
    frame.swap(rgb);
    frame_number = number;
    changed.notify_all();
}

// Waits until every frame handed over is written, then ends the thread.
void FrameWriter::finish()
{
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return frame_number < 0 || failure; });
        closing = true;
    }
    changed.notify_all();
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The thread: writes each frame handed over until closed or until a write fails.
void FrameWriter::write_frames()
{
    std::unique_lock<std::mutex> hold(lock);
    while (true) {
        changed.wait(hold, [this] { return frame_number >= 0 || closing; });
        if (closing)
            return;
        hold.unlock();
        std::exception_ptr failed;
        try {
            write(frame, frame_number);
        } catch (...) {
            failed = std::current_exception();
        }
        hold.lock();
        failure = failed;
        frame_number = -1;
        changed.notify_all();
        if (failure)
            return;
    }
}

// Writes one frame to the encoder and as a PNG file.
void FrameWriter::write(const std::vector<unsigned char>& rgb, int number)
{
    Clock::time_point step = Clock::now();
    if (encoder)
        encoder->write_frame(rgb);
    video_s += seconds_since(step);
    step = Clock::now();
    if (!frames_dir.empty())
        write_png(frame_path(frames_dir, number), rgb.data(), width, height);
    png_s += seconds_since(step);
}
