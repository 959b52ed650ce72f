// The writing thread: each frame made RGB, handed to ffmpeg and written as a PNG file, off the render loop.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "capture/frame_writer.h"
#include "capture/partial_file.h"
#include "png_writer/png_writer.h"
#include "capture/progress.h"

namespace {

// The PNG file name of frame n: frame_NNNNN.png.
std::string frame_name(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", n);
    return name;
}

// The path of a file in the frames directory, for messages.
std::string shown_path(const std::string& dir, const std::string& name)
{
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

// Writes a frame's PNG file, which appears under its name only once complete.
void write_frame_file(int folder, const std::string& dir, int n, const std::vector<unsigned char>& png)
{
    const std::string name = frame_name(n);
    PartialFile file = create_partial(folder, name, shown_path(dir, name));
    try {
        write_all(file, png.data(), png.size());
    } catch (...) {
        discard(file);
        throw;
    }
    put_in_place(file);
}

} // namespace

int open_frames_folder(const std::string& dir, int first, int last, bool& made)
{
    made = mkdir(dir.c_str(), 0777) == 0;
    if (!made && errno != EEXIST)
        throw std::runtime_error("cannot make the frames directory " + dir + ": " + std::strerror(errno));
    int folder = -1;
    try {
        folder = open_folder(dir, dir);
        PartialFile probe = create_partial(folder, frame_name(first), shown_path(dir, frame_name(first)));
        discard(probe);
        for (int n = first; n <= last; ++n)
            check_destination(folder, frame_name(n), shown_path(dir, frame_name(n)));
    } catch (...) {
        if (folder >= 0)
            close(folder);
        if (made)
            rmdir(dir.c_str());
        throw;
    }
    return folder;
}

// Starts the writing thread.
FrameWriter::FrameWriter(VideoEncoder* video, const std::string& dir, int folder, const FrameLayout& shape)
    : encoder(video), frames_dir(dir), frames_folder(folder), layout(shape)
{
    try {
        thread = std::thread([this] { write_frames(); });
    } catch (const std::system_error& error) { // no memory or no process left for a thread
        throw std::runtime_error(std::string("cannot start the thread that writes frames: ") + error.what());
    }
}

// Stops the thread if still running.
FrameWriter::~FrameWriter()
{
    stop();
    if (frames_folder >= 0)
        close(frames_folder);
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

// Whether a frame handed over now would wait: the last one is still being
// written.
bool FrameWriter::busy()
{
    std::lock_guard<std::mutex> hold(lock);
    return frame_number >= 0;
}

// Hands a frame over for writing as output frames number to number + count
// - 1: as read out of the renderer, or already made RGB; the buffer given
// gets back one to reuse. Waits while the previous frame is still being
// written, and passes on its failure.
void FrameWriter::put(std::vector<unsigned char>& given, bool is_rgb, int number, int count)
{
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return frame_number < 0 || failure; });
    if (failure)
        std::rethrow_exception(failure);
    // Each kind has a buffer of its own, so that no buffer of the drawn
    // frame's size ends up holding an RGB one beside two that hold drawn ones.
    (is_rgb ? rgb : frame).swap(given);
    frame_is_rgb = is_rgb;
    frame_number = number;
    frame_count = count;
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
            write(frame_number, frame_count);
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

// Makes the frame handed over RGB unless it is, and writes it to the encoder
// and as a PNG file, count times in a row (the PNG file made once, written
// under each number).
void FrameWriter::write(int number, int count)
{
    Clock::time_point step = Clock::now();
    if (!frame_is_rgb)
        drawn_to_rgb(layout, frame, rgb, sums);
    rgb_s += seconds_since(step);
    step = Clock::now();
    for (int i = 0; encoder && i < count; ++i)
        encoder->write_frame(rgb);
    video_s += seconds_since(step);
    step = Clock::now();
    if (frames_folder >= 0) {
        const std::vector<unsigned char> png = png_file(rgb.data(), layout.width, layout.height);
        for (int i = 0; i < count; ++i)
            write_frame_file(frames_folder, frames_dir, number + i, png);
    }
    png_s += seconds_since(step);
}
