#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/encoder.h"
#include "capture/options.h"

namespace {

// Reports a bad command line the same way for every mistake.
[[noreturn]] void bad_argument(const std::string& why)
{
    std::fprintf(stderr, "intro-capture: %s (see intro-capture --help)\n", why.c_str());
    std::exit(2);
}

// The value that follows an option, which must be there.
const char* option_value(int argc, char** argv, int& at)
{
    if (at + 1 >= argc)
        bad_argument(std::string(argv[at]) + " needs a value");
    return argv[++at];
}

// Whether text is a plain decimal number: digits, with one point among them
// where allowed. strtod and strtoll alone would also take a sign, leading
// space, an exponent, "inf" and hexadecimal ("0x10" for 16).
bool plain_decimal(const char* text, bool point_allowed)
{
    bool digits = false, point = false;
    for (const char* c = text; *c; ++c) {
        if (*c >= '0' && *c <= '9')
            digits = true;
        else if (*c == '.' && point_allowed && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// A time in seconds, 0 or more, as whole milliseconds (rounded, so 12.04 is 12040).
long parse_seconds(const char* option, const char* text)
{
    const double seconds = plain_decimal(text, true) ? std::strtod(text, nullptr) : -1;
    if (seconds < 0 || seconds > 1e6)
        bad_argument(std::string(option) + " wants a time in seconds (0 or more), not \"" + text + "\"");
    return std::lround(seconds * 1000.0);
}

// A seed: a whole number that fits the random generator's unsigned seed.
unsigned parse_seed(const char* text)
{
    errno = 0;
    const long long seed = plain_decimal(text, false) ? std::strtoll(text, nullptr, 10) : -1;
    if (errno != 0 || seed < 0 || seed > 4294967295LL)
        bad_argument(std::string("--seed wants a whole number from 0 to 4294967295, not \"") + text + "\"");
    return static_cast<unsigned>(seed);
}

} // namespace

void print_usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: intro-capture [--video FILE] [--frames DIR] [--from S] [--to S] [--seed N]\n"
                 "                     [--timings]\n"
                 "\n"
                 "Renders the show offscreen, with no display, frame by frame at %d frames a second\n"
                 "(frame n at show time %d n ms, 0 to %d as the live program draws them), and writes:\n"
                 "  --video FILE   an H.264 video (%dx%d, %d fps, x264 ultrafast at CRF 23) with\n"
                 "                 the music, AAC, as .mp4, .m4v, .mov or .mkv (by FILE's extension)\n"
                 "  --frames DIR   PNG frames DIR/frame_NNNNN.png, NNNNN the frame number\n"
                 "Each file appears under its name only once it is complete; an earlier regular\n"
                 "file of that name is replaced and keeps its permissions, anything else there\n"
                 "(a symlink, a directory, a FIFO, a device) is refused before rendering.\n"
                 "At least one of the two is needed. Also:\n"
                 "  --from S       write only frames from S seconds of show time on (default 0); the\n"
                 "                 frames before are still rendered, the show builds on them\n"
                 "  --to S         write and render frames up to S seconds (default: to the end, %g)\n"
                 "  --seed N       seed of the random generator (default 1); the live program seeds\n"
                 "                 with the calendar time in seconds\n"
                 "  --timings      say at the end, on stderr, where the time went\n"
                 "  --help         this text\n"
                 "It reads data/ in the working directory, or else data/ beside the program.\n"
                 "--video needs ffmpeg and ffprobe on PATH and the music: a missing music file or\n"
                 "one that does not decode stops the capture with status 1 before rendering\n"
                 "(--frames does not use the music). The finished video is read back with ffprobe\n"
                 "and put in place only when it holds every frame and the music.\n"
                 "Times and seeds are plain decimal numbers.\n"
                 "Exit status: 0 done, 1 failure, 2 bad arguments, 128 + the signal when stopped by\n"
                 "SIGINT, SIGTERM or SIGHUP (an unfinished file is dropped); a signal ignored when\n"
                 "the capture starts (SIGHUP under nohup) stays ignored.\n",
                 frames_per_second, frame_ms, show_last_frame, frame_width, frame_height, frames_per_second,
                 show_last_frame * frame_ms / 1000.0);
}

CaptureOptions parse_options(int argc, char** argv)
{
    CaptureOptions options;
    options.seed = 1;
    options.timings = false;
    options.help = false;
    long from_ms = 0;
    long to_ms = static_cast<long>(show_last_frame) * frame_ms;
    for (int at = 1; at < argc; ++at) {
        const std::string option = argv[at];
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--video") {
            options.video = option_value(argc, argv, at);
        } else if (option == "--frames") {
            options.frames = option_value(argc, argv, at);
        } else if (option == "--from") {
            from_ms = parse_seconds("--from", option_value(argc, argv, at));
        } else if (option == "--to") {
            to_ms = parse_seconds("--to", option_value(argc, argv, at));
        } else if (option == "--seed") {
            options.seed = parse_seed(option_value(argc, argv, at));
        } else if (option == "--timings") {
            options.timings = true;
        } else {
            bad_argument("unknown argument \"" + option + "\"");
        }
    }
    if (options.help)
        return options;
    if (options.video.empty() && options.frames.empty())
        bad_argument("nothing to write: give --video FILE, --frames DIR or both");
    if (!options.video.empty() && video_container(options.video).empty())
        bad_argument(
            "--video writes .mp4, .m4v, .mov or .mkv files (or mp4 for a name without an extension), "
            "not \"" +
            options.video + "\"");
    const long show_end_ms = static_cast<long>(show_last_frame) * frame_ms;
    if (from_ms > show_end_ms)
        bad_argument("--from lies after the end of the show, at " + std::to_string(show_end_ms / 1000) +
                     " s");
    if (from_ms > to_ms)
        bad_argument("--from lies after --to");
    // Frames whose show time lies in [from, to]; the end is the show's end.
    options.first_frame = static_cast<int>((from_ms + frame_ms - 1) / frame_ms);
    options.last_frame = static_cast<int>(std::min<long>(to_ms / frame_ms, show_last_frame));
    if (options.first_frame > options.last_frame)
        bad_argument("no frame between --from and --to (one frame every " + std::to_string(frame_ms) +
                     " ms)");
    return options;
}
