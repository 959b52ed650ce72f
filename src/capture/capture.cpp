// intro-capture: the show rendered offscreen frame by frame under an ideal
// clock (frame n at show time 40 n ms) into a video and/or PNG frames.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "capture/abandon_video.h"
#include "capture/child_process.h"
#include "capture/encoder.h"
#include "capture/exit_status.h"
#include "capture/offscreen.h"
#include "capture/options.h"
#include "capture/output_paths.h"
#include "capture/frame_writer.h"
#include "capture/progress.h"
#include "capture/render_loop.h"
#include "capture/sdl_platform.h"
#include "capture/stop_signals.h"
#include "common/standard_streams.h"
#include "intro/data_files.h"
#include "intro/intro.h"
#include "common/init_gl.h"
#include "common/renderer_limits.h"
#include "particles/particle_random.h"

namespace {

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
                       offscreen.layout);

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
        report_timings(timings, writer, last_shown_frame(options) + 1, written_frames,
                       seconds_since(started));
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
