// The capture's command line: parsed, checked, and turned into frames to render and write.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/encoder.h"
#include "capture/frame_rate.h"
#include "capture/options.h"

namespace {

// Refuses the command line, saying why; main reports it.
[[noreturn]] void bad_argument(const std::string& why)
{
    // Callers rely on this never coming back: the parsers below go straight on after a call,
    // without an else or a return, as if the value had passed.
    throw BadArgument(why);
}

// The value that follows an option, which must be there and not be empty
// (a script's unset variable, which would otherwise drop the option).
const char* option_value(int argc, char** argv, int& at)
{
    // `at` is the option's own index, and is moved only once both checks have passed, so the
    // messages can still name the option by it.
    if (at + 1 >= argc)
        bad_argument(std::string(argv[at]) + " needs a value");
    if (argv[at + 1][0] == '\0')
        bad_argument(std::string(argv[at]) + " needs a value, not an empty one");
    // Leaves `at` on the value, so that the loop in parse_options steps over it: with "--fps 60"
    // at 1 and 2, this returns argv[2] and the loop goes on at 3.
    return argv[++at];
}

// Whether text is a plain decimal number: digits, with one point among them
// where allowed. strtod and strtoll alone would also take a sign, leading
// space, an exponent, "inf" and hexadecimal ("0x10" for 16).
bool plain_decimal(const char* text, bool point_allowed)
{
    // At least one digit has to turn up, so an empty text or a lone "." is refused, while "5." and
    // ".5" pass where a point is allowed.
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
    // -1 stands for text that is not a plain number; no accepted text can give it, since a sign is
    // refused, so the range check below catches both cases with one message.
    const double seconds = plain_decimal(text, true) ? std::strtod(text, nullptr) : -1;
    // The upper bound also catches digit strings so long that strtod returns infinity. It keeps
    // the result to 1,000,000,000 ms, which fits even a 32-bit long.
    if (seconds < 0 || seconds > 1e6)
        bad_argument(std::string(option) + " wants a time in seconds (0 or more), not \"" + text + "\"");
    // Rounded, not cut off: a decimal fraction is seldom exact in binary, and a product that came
    // out just under a whole millisecond would lose that millisecond.
    return std::lround(seconds * 1000.0);
}

// The most a frame may draw, in words.
const std::string drawn_limit =
    std::to_string(largest_drawn_width) + "x" + std::to_string(largest_drawn_height);

// A frame size, WxH, each side a plain whole number.
void parse_size(const char* text, int& width, int& height)
{
    // Split at the first x: "1920x1080" gives "1920" and "1080". Without an x the first part is
    // the whole text and the second is empty. A further x stays in the second part, so "1x2x3"
    // fails there as no plain number.
    const std::string size = text;
    const size_t x = size.find('x');
    const std::string w = size.substr(0, x), h = x == std::string::npos ? "" : size.substr(x + 1);
    const bool plain =
        x != std::string::npos && plain_decimal(w.c_str(), false) && plain_decimal(h.c_str(), false);
    // At most nine characters are converted, so the largest side is 999999999, which fits the int
    // it ends up in. Leading zeros count towards the nine. Anything else becomes -1, which no
    // plain number gives.
    const long long wide = plain && w.size() < 10 ? std::atoll(w.c_str()) : -1;
    const long long high = plain && h.size() < 10 ? std::atoll(h.c_str()) : -1;
    if (wide < 0 || high < 0)
        bad_argument(std::string("--size wants WIDTHxHEIGHT in pixels, such as 1920x1080, not \"") + text +
                     "\"");
    // Only the lower limit is checked here. The upper one depends on the supersampling too, which
    // may come later on the command line, so parse_options checks it after its loop.
    if (wide < smallest_side || high < smallest_side)
        bad_argument("--size " + size + ": each side must be " + std::to_string(smallest_side) +
                     " pixels or more");
    // Written only after every check, so a refused size leaves the caller's width and height as
    // they were.
    width = static_cast<int>(wide);
    height = static_cast<int>(high);
}

// A seed: a whole number that fits the random generator's unsigned seed.
unsigned parse_seed(const char* text)
{
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good seed look bad.
    errno = 0;
    const long long seed = plain_decimal(text, false) ? std::strtoll(text, nullptr, 10) : -1;
    if (errno != 0 || seed < 0 || seed > 4294967295LL)
        bad_argument(std::string("--seed wants a whole number from 0 to 4294967295, not \"") + text + "\"");
    return static_cast<unsigned>(seed);
}

// Output frames a second: a whole number from 1 to most_output_fps.
int parse_fps(const char* text)
{
    // Text that is not plain or has ten characters or more becomes 0, which the lower limit
    // refuses. The length limit keeps atol within its range, outside which its result is
    // undefined.
    const long fps = plain_decimal(text, false) && std::strlen(text) < 10 ? std::atol(text) : 0;
    if (fps < 1 || fps > most_output_fps)
        bad_argument("--fps wants a whole number of frames a second from 1 to " +
                     std::to_string(most_output_fps) + ", not \"" + text + "\"");
    return static_cast<int>(fps);
}

// Seconds as short as they go: 59 or 59.0333.
std::string seconds_words(double seconds)
{
    // %g keeps six significant digits and drops trailing zeros: 1000.0 / 60 becomes 16.6667, and
    // 40.0 becomes 40.
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

void print_usage(std::FILE* out)
{
    // The values after the text must keep the order and types of its conversions: %g takes a
    // double, which the division by 1000.0 gives, and the last, %s, takes drawn_limit. A percent
    // sign meant as text would have to be doubled.
    std::fprintf(out,
                 "usage: intro-capture [--video FILE] [--frames DIR] [--from S] [--to S] [--seed N]\n"
                 "                     [--size WxH] [--supersample N] [--quality Q] [--fps N]\n"
                 "                     [--timings]\n"
                 "\n"
                 "Renders the show offscreen, with no display, frame by frame at %d frames a second\n"
                 "(frame n at show time %d n ms, 0 to %d as the live program draws them), and writes:\n"
                 "  --video FILE   a video with the music, as .mp4, .m4v, .mov or .mkv (by FILE's\n"
                 "                 extension), encoded as --quality says\n"
                 "  --frames DIR   PNG frames DIR/frame_NNNNN.png, NNNNN the frame number at --fps\n"
                 "                 (at the default rate: show time / %d ms)\n"
                 "Each file appears under its name only once it is complete; an earlier regular\n"
                 "file of that name is replaced and keeps its permissions, anything else there\n"
                 "(a symlink, a directory, a FIFO, a device) is refused before rendering.\n"
                 "At least one of the two is needed. Also:\n"
                 "  --from S       write only frames from S seconds of show time on (default 0); the\n"
                 "                 frames before are still rendered, the show builds on them; a\n"
                 "                 video's music starts there too, as the show plays it then\n"
                 "  --to S         write and render frames up to S seconds (default: to the end, %g)\n"
                 "  --seed N       seed of the random generator (default 1); the live program seeds\n"
                 "                 with the calendar time in seconds\n"
                 "  --size WxH     the frames' size (default %dx%d, the live program's window); the\n"
                 "                 show's 4:3 picture is drawn as large as fits, centred, with black\n"
                 "                 bars beside or above and below it; at least %d pixels a side\n"
                 "  --supersample N  draw each frame N times larger each way (1 to %d, default 1)\n"
                 "                 and reduce it by the mean of each N x N square: smoother edges\n"
                 "  --quality Q    fast (default): H.264, x264 ultrafast at CRF 23, AAC 192 kb/s;\n"
                 "                 archive: H.264 High, x264 slow at CRF 16, AAC 320 kb/s;\n"
                 "                 lossless: FFV1 with the exact RGB of every frame and FLAC, .mkv only\n"
                 "  --fps N        output frames a second, 1 to %d (default %d), as a screen of that\n"
                 "                 rate shows the show: frame k shows the latest show frame at or\n"
                 "                 before k / N s (at 60: three, two, three, two... times each);\n"
                 "                 each show frame is drawn once; the video lasts as long as the show\n"
                 "  --timings      say at the end, on stderr, where the time went and the memory taken\n"
                 "  --help         this text\n"
                 "A frame may draw at most %s pixels' worth (size times supersampling), and\n"
                 "videos other than lossless ones need an even width and height.\n"
                 "It reads data/ in the working directory, or else data/ beside the program.\n"
                 "--video needs ffmpeg and ffprobe on PATH and the music: a missing music file or\n"
                 "one that does not decode stops the capture with status 1 before rendering\n"
                 "(--frames does not use the music). The finished video is read back with ffprobe\n"
                 "and put in place only when it holds every frame and the music. ffmpeg or\n"
                 "ffprobe showing no sign of work for 60 s (INTRO_CAPTURE_PATIENCE seconds when\n"
                 "that is set, 1 to 3600) is taken as hung: it is ended, and the capture fails.\n"
                 "Times and seeds are plain decimal numbers.\n"
                 "Exit status: 0 done, 1 failure, 2 bad arguments, 128 + the signal when stopped by\n"
                 "SIGINT, SIGTERM or SIGHUP (an unfinished file is dropped); a signal ignored when\n"
                 "the capture starts (SIGHUP under nohup) stays ignored.\n",
                 frames_per_second, frame_ms, show_last_frame, frame_ms, show_last_frame * frame_ms / 1000.0,
                 frame_width, frame_height, smallest_side, most_supersample, most_output_fps,
                 frames_per_second, drawn_limit.c_str());
}

// Writes the usage text to standard output; throws when the write fails.
void write_usage()
{
    print_usage(stdout);
    // Output is buffered, so a full disk or a closed pipe may show only when the buffer is
    // flushed. ferror also catches a write that failed earlier, while the text was being printed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw std::runtime_error(std::string("cannot write the help text: ") + std::strerror(errno));
}

// Works in two passes: the loop takes the options in any order, a repeated one replacing the
// earlier, and checks each value by itself; what depends on several options is checked after it,
// when all are known. Any refusal leaves by exception, so no half-checked options are returned.
CaptureOptions parse_options(int argc, char** argv)
{
    CaptureOptions options;
    options.seed = 1;
    options.width = frame_width;
    options.height = frame_height;
    options.supersample = 1;
    options.quality = Quality::fast;
    options.fps = frames_per_second;
    options.timings = false;
    options.help = false;
    long from_ms = 0;
    // parse_seconds gives 0 or more, so -1 cannot be mistaken for a time asked for, not even for
    // "--to 0".
    long to_ms = -1; // none: to the end of the show
    for (int at = 1; at < argc; ++at) {
        const std::string option = argv[at];
        if (option == "--help" || option == "-h") {
            // The loop goes on after this, so a bad argument after --help is still refused.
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
        } else if (option == "--size") {
            parse_size(option_value(argc, argv, at), options.width, options.height);
        } else if (option == "--supersample") {
            const std::string n = option_value(argc, argv, at);
            // One character is compared and turned into its digit, '3' into 3, which works only
            // while most_supersample is 9 or less.
            if (n.size() != 1 || n[0] < '1' || n[0] > '0' + most_supersample)
                bad_argument("--supersample wants 1 to " + std::to_string(most_supersample) + ", not \"" + n +
                             "\"");
            options.supersample = n[0] - '0';
        } else if (option == "--quality") {
            const std::string quality = option_value(argc, argv, at);
            if (quality == "fast")
                options.quality = Quality::fast;
            else if (quality == "archive")
                options.quality = Quality::archive;
            else if (quality == "lossless")
                options.quality = Quality::lossless;
            else
                bad_argument("--quality is fast, archive or lossless, not \"" + quality + "\"");
        } else if (option == "--fps") {
            options.fps = parse_fps(option_value(argc, argv, at));
        } else if (option == "--timings") {
            options.timings = true;
        } else {
            bad_argument("unknown argument \"" + option + "\"");
        }
    }
    // Help needs no output file, so it leaves before the checks that ask for one; the frame range
    // is not worked out in this case.
    if (options.help)
        return options;
    if (options.video.empty() && options.frames.empty())
        bad_argument("nothing to write: give --video FILE, --frames DIR or both");
    if (!options.video.empty() && video_container(options.video).empty())
        bad_argument(
            "--video writes .mp4, .m4v, .mov or .mkv files (or mp4 for a name without an extension), "
            "not \"" +
            options.video + "\"");
    // The factor counts once for each side, so the pixels grow with its square: 1920x1080 drawn 2
    // times larger is 3840x2160, or 8294400 pixels. The limit is on this product, not on either
    // side.
    const long drawn =
        static_cast<long>(options.width) * options.supersample * options.height * options.supersample;
    if (drawn > most_drawn_pixels)
        bad_argument("--size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                     " with --supersample " + std::to_string(options.supersample) + " draws " +
                     std::to_string(drawn) + " pixels a frame, more than the " +
                     std::to_string(most_drawn_pixels) + " (" + drawn_limit + ") a frame may take");
    // PNG frames alone and lossless videos may have odd sides.
    if (!options.video.empty() && options.quality != Quality::lossless &&
        (options.width % 2 != 0 || options.height % 2 != 0))
        bad_argument("--video needs an even width and height (its colour is stored at half size), not " +
                     std::to_string(options.width) + "x" + std::to_string(options.height));
    if (!options.video.empty() && options.quality == Quality::lossless &&
        video_container(options.video) != "matroska")
        bad_argument("--quality lossless writes .mkv files, not \"" + options.video + "\"");
    // Output frames whose time lies in [from, to]; the end is the show's end.
    const long long fps = options.fps;
    const int last_output = last_output_frame(options.fps);
    // Rounded up, to the first frame at or after --from: at 60 frames a second, 10 ms gives (600 +
    // 999) / 1000 = 1, the frame at 16.7 ms, as frame 0 lies before.
    options.first_frame = static_cast<int>((from_ms * fps + 999) / 1000);
    // Rounded down, to the last frame at or before --to: at 60 frames a second, 40 ms gives 2400 /
    // 1000 = 2, the frame at 33.3 ms. A time past the end is no error but means the last frame.
    options.last_frame =
        to_ms < 0 ? last_output : static_cast<int>(std::min<long long>(to_ms * fps / 1000, last_output));
    // The three range checks go from the most particular reason to the most general: the first two
    // cases would often fail the last test too, with a less helpful message.
    if (options.first_frame > last_output)
        bad_argument("--from lies after the end of the show, at " +
                     seconds_words(static_cast<double>(last_output) / fps) + " s");
    // Equal times are allowed, and give one frame when one falls exactly there: 0 and 0 give frame
    // 0.
    if (to_ms >= 0 && from_ms > to_ms)
        bad_argument("--from lies after --to");
    // Both times can be in order and still fall between two frames: at 60 frames a second, 10 ms
    // to 15 ms gives first frame 1 and last frame 0.
    if (options.first_frame > options.last_frame)
        bad_argument("no frame between --from and --to (one frame every " + seconds_words(1000.0 / fps) +
                     " ms)");
    // From here on 0 <= first_frame <= last_frame <= last_output holds, so there is at least one
    // frame to write.
    return options;
}
