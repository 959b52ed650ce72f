// The video encoder: ffmpeg started with the frames and the music, and supervised to its end.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "capture/child_process.h"
#include "capture/encoder.h"
#include "capture/stop_signals.h"
#include "capture/video_check.h"
#include "common/show_facts.h"
#include "intro/data_files.h"

namespace {

// How often a wait for ffmpeg looks whether a stop was asked for.
const int stop_poll_ms = 100;

// The encoders' settings for each quality.
std::vector<std::string> encoding(Quality quality)
{
    switch (quality) {
    case Quality::archive:
        // What a video site or an archive takes in: High profile at a CRF
        // that keeps the particle clouds clean, and the music at a rate
        // that loses nothing one can hear.
        return {"-c:a", "aac",  "-b:a", "320k",       "-c:v", "libx264",  "-preset",
                "slow", "-crf", "16",   "-profile:v", "high", "-pix_fmt", "yuv420p"};
    case Quality::lossless:
        // Every frame's RGB exactly (FFV1 on 8-bit RGB, each frame whole on
        // its own) and the music as FLAC, for those who encode again.
        return {"-c:a", "flac", "-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "4", "-pix_fmt", "bgr0"};
    case Quality::fast: break;
    }
    // The renderer keeps most of a two-core machine busy, so the encoder
    // takes the fastest preset; CRF 23 keeps this show's pictures as close to
    // the frames as a slower preset at a lower CRF would, for less work.
    return {"-c:a",    "aac",       "-b:a", "192k", "-c:v",     "libx264",
            "-preset", "ultrafast", "-crf", "23",   "-pix_fmt", "yuv420p"};
}

// ffmpeg's command line: raw frames at fps a second from standard input,
// the track from show time first_s on and repeated without end, both cut to
// the frames' length, into the partial file.
std::vector<std::string> ffmpeg_arguments(const std::string& container, Quality quality, int width,
                                          int height, int frames, int fps, double first_s,
                                          const std::string& music)
{
    const std::string frame_rate = std::to_string(fps);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> arguments = {"ffmpeg",   "-hide_banner", "-nostdin",
                                          "-nostats", "-loglevel",    "error"};
    // Up to 16 frames wait in ffmpeg while the encoder is behind.
    const std::vector<std::string> frames_input = {
        "-f",         "rawvideo", "-pix_fmt",           "rgb24", "-video_size", size,
        "-framerate", frame_rate, "-thread_queue_size", "16",    "-i",          "pipe:0"};
    arguments.insert(arguments.end(), frames_input.begin(), frames_input.end());
    arguments.insert(arguments.end(),
                     {"-stream_loop", "-1", "-i", "file:" + music, "-map", "0:v", "-map", "1:a"});
    // The music falls to silence over the video's last music_fade_ms, as the
    // live program's does when it ends. The fade goes by time stamps, so they
    // are first made the count of samples: as decoded, the track's first
    // stamp lies 9 ms after zero.
    const double length_s = static_cast<double>(frames) / fps, fade_s = music_fade_ms / 1000.0;
    std::string sound =
        "asetpts=N/SR/TB,afade=type=out:start_time=" + seconds_text(std::max(0.0, length_s - fade_s)) +
        ":duration=" + seconds_text(std::min(fade_s, length_s));
    if (first_s > 0)
        sound = "atrim=start=" + seconds_text(first_s) + "," + sound;
    arguments.insert(arguments.end(), {"-af", sound});
    const std::vector<std::string> codecs = encoding(quality);
    arguments.insert(arguments.end(), codecs.begin(), codecs.end());
    arguments.insert(arguments.end(), {"-r", frame_rate});
    arguments.insert(arguments.end(), {"-t", seconds_text(length_s)});
    if (container == "mp4" || container == "mov")
        arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    // The same capture gives the same file, byte for byte: Matroska's
    // identifiers would otherwise be random.
    arguments.insert(arguments.end(), {"-fflags", "+bitexact"});
    arguments.insert(arguments.end(),
                     {"-f", container, "-y", "file:/proc/self/fd/" + std::to_string(video_descriptor)});
    return arguments;
}

// Whether ffprobe reads the file as a media file that has no audio stream
// (a picture, a video without sound).
bool readable_without_sound(const std::string& file)
{
    const ToolRun probe = run_to_end(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", "file:" + file},
        {}, "reading the music");
    return WIFEXITED(probe.status) && WEXITSTATUS(probe.status) == 0 &&
           probe.output.find("audio") == std::string::npos;
}

// Makes sure, before anything is rendered, that ffmpeg runs and decodes the
// whole of the music (a video is made with its music or not at all), and
// that ffprobe runs, which checks the video at the end.
void check_tools(const std::string& music)
{
    const std::string refused = not_a_data_file(music);
    if (!refused.empty())
        throw std::runtime_error("the music " + music + " is " + refused);
    // Opened without waiting, in case it became a FIFO since.
    const int readable = open(music.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readable < 0)
        throw std::runtime_error("cannot read the music " + music + ": " + std::strerror(errno));
    close(readable);
    const ToolRun decode = run_to_end({"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
                                       "-i", "file:" + music, "-map", "0:a:0", "-f", "null", "-"},
                                      {}, "checking the music");
    const std::string error = last_line(decode.errors);
    if (!WIFEXITED(decode.status) || WEXITSTATUS(decode.status) != 0 || !error.empty()) {
        // ffmpeg's last line would then only say how to ignore the missing stream.
        if (readable_without_sound(music))
            throw std::runtime_error("the music " + music + " has no audio stream");
        throw std::runtime_error("the music " + music + " does not decode (ffmpeg: " +
                                 (error.empty() ? exit_text(decode.status) : error) + ")");
    }
    const ToolRun probe = run_to_end({"ffprobe", "-version"}, {}, "checking that it runs");
    if (!WIFEXITED(probe.status) || WEXITSTATUS(probe.status) != 0)
        throw std::runtime_error("ffprobe does not run (" + exit_text(probe.status) + ")");
}

} // namespace

std::string video_container(const std::string& destination)
{
    const std::string name = name_of(destination);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "mp4";
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "mp4" || extension == "m4v")
        return "mp4";
    if (extension == "mov")
        return "mov";
    if (extension == "mkv")
        return "matroska";
    return "";
}

// Gives up the video if it is still unfinished.
VideoEncoder::~VideoEncoder()
{
    abandon();
    if (folder >= 0)
        close(folder);
}

// Everything that can fail before rendering: the destination (no symlink,
// device, FIFO or directory), a partial file of our own beside it, and the
// music, which must decode.
void VideoEncoder::prepare(const std::string& destination_path, const std::string& music_path)
{
    destination = destination_path;
    music = music_path;
    folder = open_folder(folder_of(destination), destination);
    video = create_partial(folder, name_of(destination), destination);
    check_tools(music);
}

// Starts ffmpeg for `count` frames of w x h at fps a second, from show time first_s.
void VideoEncoder::start(int w, int h, int count, double first_s)
{
    width = w;
    height = h;
    frames = count;
    int frames_pipe[2];
    if (pipe2(frames_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno));
    try {
        pid = spawn(ffmpeg_arguments(video_container(destination), quality, width, height, frames, fps,
                                     first_s, music),
                    {{0, frames_pipe[0]}, {video_descriptor, video.fd}});
    } catch (...) {
        close(frames_pipe[0]);
        close(frames_pipe[1]);
        throw;
    }
    kill_on_crash(pid);
    watch = WorkWatch();
    close(frames_pipe[0]);
    // A bigger pipe lets a whole frame's rows go through with fewer wake-ups.
    const int pipe_bytes = 1 << 20;
    fcntl(frames_pipe[1], F_SETPIPE_SZ, pipe_bytes);
    // Never blocked in a write: a stop is noticed even while ffmpeg stalls.
    fcntl(frames_pipe[1], F_SETFL, O_NONBLOCK);
    input = frames_pipe[1];
}

// Hands one frame to ffmpeg, waiting while it is busy encoding earlier ones.
// Changes nothing else but the signs of work, which nothing else reads
// until the writing thread has ended, so that thread may call it.
void VideoEncoder::write_frame(const std::vector<unsigned char>& rgb)
{
    size_t done = 0;
    while (done < rgb.size()) {
        const ssize_t wrote = write(input, rgb.data() + done, rgb.size() - done);
        if (wrote >= 0) {
            done += static_cast<size_t>(wrote);
            watch.saw_work();
        } else if (errno == EAGAIN) {
            // Until ffmpeg takes more; a stop, or ffmpeg hung, ends the wait.
            if (stop_signal)
                throw CaptureStopped();
            pollfd writable = {input, POLLOUT, 0};
            if (poll(&writable, 1, stop_poll_ms) == 0)
                check_working(pid);
        } else if (errno == EPIPE)
            throw EncoderStopped("ffmpeg stopped before the video was complete");
        else if (errno != EINTR)
            throw std::runtime_error(std::string("cannot hand frames to ffmpeg: ") + std::strerror(errno));
    }
}

// Ends ffmpeg's input, waits for it to finish the file, and puts the file in
// place. A stop asked for until then ends ffmpeg and throws CaptureStopped.
void VideoEncoder::finish()
{
    close(input);
    input = -1;
    const pid_t ffmpeg = pid;
    pid = 0; // wait_child reaps it or, on a stop or once it hangs, kills it
    const int status = wait_child(ffmpeg, [this, ffmpeg] { check_working(ffmpeg); });
    kill_on_crash(0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed to finish the video (" + exit_text(status) +
                                 "); its messages, if any, are above");
    check_video(video.fd, width, height, fps, frames);
    if (stop_signal) // the last moment a stop keeps the earlier video
        throw CaptureStopped();
    put_in_place(video);
}

// Throws when ffmpeg has shown no sign of work for helper_patience: no
// frame taken, nothing written into the video, no processor time used. Any
// of them, however slow, keeps it going.
void VideoEncoder::check_working(pid_t ffmpeg)
{
    struct stat output;
    if (fstat(video.fd, &output) == 0 &&
        (output.st_size != output_size || output.st_mtim.tv_sec != output_time.tv_sec ||
         output.st_mtim.tv_nsec != output_time.tv_nsec)) {
        watch.saw_work();
        output_size = output.st_size;
        output_time = output.st_mtim;
    }
    if (watch.hangs(ffmpeg))
        throw std::runtime_error("ffmpeg took no frame, wrote nothing and did no work for " +
                                 std::to_string(helper_patience.count()) +
                                 " s: it hangs, and was ended; its messages, if any, are above");
}

// Kills ffmpeg and its process group if it still runs, so that it takes no
// more frames. It is reaped later, by abandon, which sees how it ended.
void VideoEncoder::stop_process()
{
    if (pid > 0)
        kill(-pid, SIGKILL);
}

// Ends ffmpeg and drops the partial file: an earlier video at the
// destination stays as it was. Returns how ffmpeg ended, in words.
std::string VideoEncoder::abandon()
{
    std::string ended = "not running";
    if (input >= 0)
        close(input);
    input = -1;
    if (pid > 0)
        ended = end_child(pid);
    pid = 0;
    kill_on_crash(0);
    discard(video);
    return ended;
}
