// intro-capture: the show rendered offscreen frame by frame under an ideal
// clock (frame n at show time 40 n ms) into a video and/or PNG frames.
#include <SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/child_process.h"
#include "capture/encoder.h"
#include "capture/exit_status.h"
#include "capture/frame_rate.h"
#include "capture/offscreen.h"
#include "capture/options.h"
#include "capture/partial_file.h"
#include "capture/frame_writer.h"
#include "capture/progress.h"
#include "capture/stop_signals.h"
#include "common/standard_streams.h"
#include "intro/data_files.h"
#include "intro/intro.h"
#include "common/init_gl.h"
#include "common/renderer_limits.h"
#include "particles/particle_random.h"

namespace {

// Where the time of a capture goes, in seconds.
class Timings {
  public:
    double render = 0;    // handing the show's frames to the renderer
    double read_back = 0; // waiting for each frame to be finished, reading it back as RGB rows
    double waiting = 0;   // waiting for the writing thread to take the frame
    double finishing = 0; // waiting for the last frames and for ffmpeg to end
};

// SDL for the show's construction (its clock and surfaces), shut down on every
// way out of the capture. No audio device is opened: the video takes its sound
// from the music file, the show then skips the track, and no mixing thread can
// still be running while a failing exit tears the libraries down.
class Platform {
  public:
    Platform()
    {
        if (SDL_Init(SDL_INIT_NOPARACHUTE) < 0)
            throw std::runtime_error(std::string("cannot start SDL: ") + SDL_GetError());
    }
    ~Platform() { SDL_Quit(); }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
};

// A directory made by this run, removed again when the run ends with it
// empty: a capture that fails at a later start-up check, or is stopped before
// its first frame, leaves no folder behind. One that holds frames stays.
class MadeFolder {
  public:
    std::string path;
    bool made = false;
    ~MadeFolder()
    {
        if (made)
            rmdir(path.c_str());
    }
};

// Draws frame n exactly as the live loop does: clear, the eye one unit back,
// then the show at show time 40 n ms.
void draw_show_frame(intro& show, int n)
{
    StartFrame();
    show.elapsed_ms = n * frame_ms;
    show.draw_frame();
}

// Processor time, user and system, of the given rusage target in seconds.
double cpu_seconds(int who)
{
    struct rusage usage;
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The largest resident memory of the given rusage target, in MiB.
long peak_mebibytes(int who)
{
    struct rusage usage;
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

// Prints where the time went, and how it compares with the show's own length.
void report_timings(const Timings& timings, const FrameWriter& writer, int rendered, int written,
                    double total_s)
{
    const double show_s = rendered * frame_ms / 1000.0;
    std::fprintf(
        stderr,
        "intro-capture: %d frames rendered (%.2f s of show), %d written, in %.2f s: %.2fx the "
        "show's time\n"
        "intro-capture: main thread: render %.2f s, read back %.2f s, waiting for the writer %.2f s, "
        "finishing %.2f s\n"
        "intro-capture: writing thread: handing frames to ffmpeg %.2f s, PNG files %.2f s\n"
        "intro-capture: processor time: main thread %.2f s, all our threads %.2f s, ffmpeg %.2f s\n"
        "intro-capture: the most memory taken at once: ours %ld MiB, ffmpeg's %ld MiB\n",
        rendered, show_s, written, total_s, show_s > 0 ? total_s / show_s : 0, timings.render,
        timings.read_back, timings.waiting, timings.finishing, writer.video_s, writer.png_s,
        cpu_seconds(RUSAGE_THREAD), cpu_seconds(RUSAGE_SELF), cpu_seconds(RUSAGE_CHILDREN),
        peak_mebibytes(RUSAGE_SELF), peak_mebibytes(RUSAGE_CHILDREN));
}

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
OutputFrames outputs_showing(int n, const CaptureOptions& options)
{
    const int first = std::max(first_output_showing(n, options.fps), options.first_frame);
    const int last = std::min(first_output_showing(n + 1, options.fps) - 1, options.last_frame);
    return {first, std::max(0, last - first + 1)};
}

// Takes the frame read back last out of the offscreen buffer and hands it
// to the writer as the given output frames.
void hand_over(Offscreen& offscreen, FrameWriter& writer, OutputFrames outputs,
               std::vector<unsigned char>& rgb, Timings& timings)
{
    Clock::time_point step = Clock::now();
    offscreen.take_rgb(rgb);
    timings.read_back += seconds_since(step);
    step = Clock::now();
    writer.put(rgb, outputs.first, outputs.count);
    timings.waiting += seconds_since(step);
}

// Renders show frames 0 to the one the last output frame shows, each once,
// and hands those that output frames in the range show to the writer, as
// all of those output frames. Returns 0, or the signal that stopped it
// between two frames; a stop while it waits for the writer throws
// CaptureStopped. Each frame read back is handed over only once the next
// one has been given to the renderer, which draws it meanwhile on threads of
// its own.
int render_frames(intro& show, Offscreen& offscreen, FrameWriter& writer, const CaptureOptions& options,
                  Timings& timings)
{
    const int last_shown = show_frame_at(options.last_frame, options.fps);
    Progress progress(last_shown + 1,
                      std::to_string(options.width) + "x" + std::to_string(options.height) +
                          (options.supersample > 1 ? " from " + std::to_string(offscreen.drawn_width) + "x" +
                                                         std::to_string(offscreen.drawn_height)
                                                   : ""));
    std::vector<unsigned char> rgb;
    OutputFrames read; // what the frame read back and not yet handed over shows
    // Frames that no output frame shows (those before the range, and those a
    // slow rate skips) are drawn, since the canvas and the particles carry
    // their history, but into a single pixel: nobody sees them, and the
    // viewport is no state the show hands from one frame to the next.
    bool full_size = false;
    glViewport(0, 0, 1, 1);
    for (int n = 0; n <= last_shown && !stop_signal; ++n) {
        Clock::time_point step = Clock::now();
        const OutputFrames shown = outputs_showing(n, options);
        if ((shown.count > 0) != full_size) {
            full_size = shown.count > 0;
            glViewport(0, 0, full_size ? offscreen.drawn_width : 1, full_size ? offscreen.drawn_height : 1);
        }
        draw_show_frame(show, n);
        glFlush();
        timings.render += seconds_since(step);
        if (read.count > 0)
            hand_over(offscreen, writer, read, rgb, timings);
        read = shown;
        if (shown.count > 0) {
            step = Clock::now();
            offscreen.read_back();
            timings.read_back += seconds_since(step);
        }
        progress.update(n + 1);
    }
    if (read.count > 0 && !stop_signal)
        hand_over(offscreen, writer, read, rgb, timings);
    progress.finish();
    return stop_signal;
}

// Gives up the capture: ffmpeg is killed first, so that it takes no more
// frames, then the writing thread ends and the partial video goes. Returns
// how ffmpeg ended, in words.
std::string abandon_video(VideoEncoder& encoder, FrameWriter& writer)
{
    encoder.stop_process();
    writer.stop();
    return encoder.abandon();
}

// Refuses a video that would be put in place onto the frames folder itself,
// however the two paths are spelt. (A frame's name, frame_NNNNN.png, is no
// video's.)
void refuse_one_path_for_both(const VideoEncoder& encoder, int frames_folder, const CaptureOptions& options)
{
    struct stat frames, video;
    if (fstat(frames_folder, &frames) == 0 &&
        fstatat(encoder.folder, name_of(options.video).c_str(), &video, AT_SYMLINK_NOFOLLOW) == 0 &&
        video.st_dev == frames.st_dev && video.st_ino == frames.st_ino)
        throw BadArgument("--video " + options.video + " and --frames " + options.frames +
                          " name the same path");
}

// Renders the show and writes what the options ask for. Throws on failure,
// CaptureStopped on a stop.
void capture(const CaptureOptions& options)
{
    const Clock::time_point started = Clock::now();
    // Whatever can fail is found out before anything is rendered, first
    // whether the renderer can draw frames of the size asked for.
    const std::string unfit = fit_renderer_to_limits("intro-capture", options.width * options.supersample,
                                                     options.height * options.supersample);
    if (!unfit.empty())
        throw std::runtime_error(unfit);
    Offscreen offscreen(options.width, options.height, options.supersample);
    VideoEncoder encoder;
    encoder.quality = options.quality;
    if (!options.video.empty())
        encoder.prepare(options.video, data_path(music_file));
    MadeFolder made_folder{options.frames};
    const int frames_folder =
        options.frames.empty()
            ? -1
            : open_frames_folder(options.frames, options.first_frame, options.last_frame, made_folder.made);
    if (!options.video.empty() && frames_folder >= 0)
        refuse_one_path_for_both(encoder, frames_folder, options);
    seed_particle_random(options.seed);
    Platform platform;
    InitGL();
    std::fprintf(stderr, "intro-capture: rendering with %s, seed %u, frames %d to %d at %dx%d, %d a second\n",
                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)), options.seed, options.first_frame,
                 options.last_frame, options.width, options.height, options.fps);

    intro show;
    // The start-up text stays the only thing on standard output; end its line.
    std::printf("\n");
    std::fflush(stdout);
    if (stop_signal) // while the show was built, or its line waited for a full pipe
        throw CaptureStopped();

    const int written_frames = options.last_frame - options.first_frame + 1;
    encoder.fps = options.fps;
    if (!options.video.empty())
        encoder.start(options.width, options.height, written_frames,
                      static_cast<double>(options.first_frame) / options.fps);
    FrameWriter writer(options.video.empty() ? nullptr : &encoder, options.frames, frames_folder,
                       options.width, options.height);

    Timings timings;
    try {
        if (render_frames(show, offscreen, writer, options, timings))
            throw CaptureStopped();
        const Clock::time_point step = Clock::now();
        writer.finish();
        if (!options.video.empty())
            encoder.finish();
        timings.finishing = seconds_since(step);
    } catch (const EncoderStopped& error) {
        const std::string ended = abandon_video(encoder, writer);
        if (stop_signal)
            throw CaptureStopped();
        throw std::runtime_error(std::string(error.what()) + " (" + ended +
                                 "); its messages, if any, are above");
    } catch (...) {
        abandon_video(encoder, writer);
        if (stop_signal)
            throw CaptureStopped();
        throw;
    }
    if (options.timings)
        report_timings(timings, writer, show_frame_at(options.last_frame, options.fps) + 1, written_frames,
                       seconds_since(started));
}

// Writes the usage text to standard output; a write that fails (a full
// disk, /dev/full) is a failure like any other.
void write_usage()
{
    print_usage(stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw std::runtime_error(std::string("cannot write the help text: ") + std::strerror(errno));
}

} // namespace

// Every way out goes through report_end, which says how it ended and gives
// the exit status.
int main(int argc, char** argv)
{
    CaptureOptions options;
    try {
        if (!open_standard_streams())
            throw std::runtime_error(std::string("cannot open /dev/null for a closed standard stream: ") +
                                     std::strerror(errno));
        options = parse_options(argc, argv);
        read_helper_patience();
        if (options.help) {
            write_usage();
            return 0;
        }
        catch_stop_signals(!options.video.empty());
        capture(options);
        ended_with = 0;
        return 0;
    } catch (...) {
        return report_end(std::current_exception(), !options.video.empty());
    }
}
