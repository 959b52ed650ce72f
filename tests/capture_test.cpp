// intro-capture end to end: the frames it renders offscreen against the live
// program under the ideal clock and against committed reference frames, the
// seed, the video with its music, and the ways a capture can fail or be cut
// short without leaving a broken file behind.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_compare.h"
#include "gl_display.h"
#include "real_program.h"
#include "intro/intro.h"
#include "intro/show_facts.h"
#include "common/init_gl.h"
#include "particles/particle_random.h"

namespace {

const int width = frame_width;
const int height = frame_height;
const std::string start_line = std::string(start_text) + "\n";

// The capture program sits beside the live one in the build directory.
std::string capture_binary()
{
    const std::string intro = INTRO_BINARY;
    return intro.substr(0, intro.rfind('/') + 1) + "intro-capture";
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

long file_size(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// The names in a directory, "." and ".." left out, sorted.
std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, ".."))
                names.push_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs intro-capture with these arguments to the end; returns its exit code.
int capture(const std::vector<std::string>& arguments, const ScratchDir& scratch, std::string* err = nullptr,
            const std::map<std::string, std::string>& env = {})
{
    std::vector<std::string> command = {capture_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Child run(command, scratch.path, env);
    const int code = run.wait();
    if (err)
        *err = run.err();
    return code;
}

// Pixels, of all, whose channels differ by more than max_step.
long pixels_apart(const Image& a, const Image& b, int max_step)
{
    long apart = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > max_step) {
                ++apart;
                break;
            }
    return apart;
}

std::string golden_path(int n)
{
    return std::string(SOURCE_DIR) + "/tests/golden/" + frame_file(n);
}

#define SKIP_WITHOUT_CAPTURE()                                                                               \
    if (!exists(capture_binary()))                                                                           \
    GTEST_SKIP() << "intro-capture was not built (no EGL)"

// --- the reference frames -----------------------------------------------------------------------------

struct GoldenCase {
    const char* at;   // --from/--to, seconds of show time
    int frame;        // frame number: show time / 40 ms
    const char* what; // what the frame shows
};

// Names the case in test output.
void PrintTo(const GoldenCase& golden, std::ostream* out)
{
    *out << golden.at << " s, frame " << golden.frame;
}

class GoldenFrame : public testing::TestWithParam<GoldenCase> {};

// Each reference frame comes out the same, and its neighbours 40 ms before
// and after (the same scenes, a frame's motion apart) do not pass for it.
TEST_P(GoldenFrame, MatchesTheReferenceAndNotItsNeighbours)
{
    SKIP_WITHOUT_CAPTURE();
    const GoldenCase& golden = GetParam();
    const Image reference = load_image(golden_path(golden.frame));
    ASSERT_EQ(reference.w, width) << "missing or unreadable " << golden_path(golden.frame)
                                  << " (tools/make_golden.sh makes it)";
    ScratchDir scratch;
    const double at = std::atof(golden.at);
    const std::string before = std::to_string(at - 0.04), after = std::to_string(at + 0.04);
    std::string err;
    ASSERT_EQ(
        capture({"--seed", "1", "--frames", scratch.path, "--from", before, "--to", after}, scratch, &err), 0)
        << err;
    const Image frame = load_image(scratch.path + "/" + frame_file(golden.frame));
    EXPECT_LE(worst_block_difference(frame, reference), same_frame_tolerance) << golden.what;
    if (golden.frame == 125)
        return; // the black opening: its neighbours are black as well
    for (int neighbour : {golden.frame - 1, golden.frame + 1})
        EXPECT_FALSE(same_frame(load_image(scratch.path + "/" + frame_file(neighbour)), reference))
            << "frame " << neighbour << " passes for " << golden.frame;
}

INSTANTIATE_TEST_SUITE_P(Capture, GoldenFrame,
                         testing::Values(GoldenCase{"5", 125,
                                                    "the black opening: everything beyond the far plane"},
                                         GoldenCase{"12.04", 301, "the first frame of scenes 4 and 2"},
                                         GoldenCase{"20", 500, "scenes 4 and 2, third stretch"},
                                         GoldenCase{"45", 1125, "scenes 4 and 2, late in the show"}),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                             return "Frame" + std::to_string(info.param.frame);
                         });

// Changes a frame the way a fault in the show or the capture would.
struct Fault {
    const char* name;
    void (*apply)(Image&);
};

// Each fault, applied to a reference frame, fails the comparison; rounding
// noise over the whole frame and a scatter of odd pixels does not.
TEST(Capture, ComparisonRejectsFaultsAndAcceptsRounding)
{
    const Image reference = load_image(golden_path(301));
    const Image elsewhere = load_image(golden_path(500));
    ASSERT_EQ(reference.w, width) << "missing " << golden_path(301);
    ASSERT_EQ(elsewhere.w, width) << "missing " << golden_path(500);

    static Image other_time;
    other_time = elsewhere;
    const Fault faults[] = {
        {"panels and fountains moved 3 pixels right",
         [](Image& image) {
             for (int y = 0; y < image.h; ++y)
                 std::memmove(image.at(3, y), image.at(0, y), (image.w - 3) * 3);
         }},
        {"panels and fountains moved 2 pixels down",
         [](Image& image) {
             for (int y = image.h - 1; y >= 2; --y)
                 std::memcpy(image.at(0, y), image.at(0, y - 2), image.w * 3);
         }},
        {"red and blue swapped",
         [](Image& image) {
             for (size_t i = 0; i < image.rgb.size(); i += 3)
                 std::swap(image.rgb[i], image.rgb[i + 2]);
         }},
        {"colours a quarter darker",
         [](Image& image) {
             for (unsigned char& channel : image.rgb)
                 channel = static_cast<unsigned char>(channel * 3 / 4);
         }},
        {"the rightmost fountain missing",
         [](Image& image) {
             // Its emitter: eye-space (1.5, 2, -15) through the 45-degree 4:3 projection.
             const int emitter_x = 605, emitter_y = 260, reach = 20;
             for (int y = emitter_y - reach; y <= emitter_y + reach; ++y)
                 std::memset(image.at(emitter_x - reach, y), 0, (2 * reach + 1) * 3);
         }},
        {"the frame of another time", [](Image& image) { image = other_time; }},
    };
    for (const Fault& fault : faults) {
        Image faulty = reference;
        fault.apply(faulty);
        EXPECT_FALSE(same_frame(faulty, reference))
            << fault.name << " passes, worst block " << worst_block_difference(faulty, reference);
    }

    Image rounded = reference;
    srand(5);
    for (unsigned char& channel : rounded.rgb)
        channel = static_cast<unsigned char>(std::clamp(channel + rand() % 5 - 2, 0, 255));
    for (size_t pixel = 0; pixel < rounded.rgb.size() / 3; pixel += 997)
        for (int c = 0; c < 3; ++c)
            rounded.rgb[pixel * 3 + c] = static_cast<unsigned char>(255 - rounded.rgb[pixel * 3 + c]);
    EXPECT_TRUE(same_frame(rounded, reference))
        << "rounding fails the comparison, worst block " << worst_block_difference(rounded, reference);
}

// --- the live program ---------------------------------------------------------------------------------

// Under the ideal clock the live program draws frame n at show time 40 n ms;
// with its calendar time fixed at 7 it seeds as --seed 7 does. The capture's
// frames are the ones it draws: textured scenes 4 and 2, and scene 3's flat
// panels on their way in. The live program starts with an empty shader cache,
// as on a new machine, where Mesa draws random numbers to create its cache
// files; the captures then find the cache filled.
TEST(Capture, FramesAreTheLiveProgramsUnderTheIdealClock)
{
    SKIP_WITHOUT_CAPTURE();
    PrivateDisplay display;
    ASSERT_FALSE(display.name.empty()) << "cannot start Xvfb for the live program";
    ScratchDir live_dir, capture_dir, shader_cache;
    const int frames[] = {301, 375};
    const long ppm_bytes = 16 + static_cast<long>(width) * height * 3;
    {
        Child live({INTRO_BINARY}, live_dir.path,
                   {{"DISPLAY", display.name},
                    {"LD_PRELOAD", FAKE_CLOCK_LIBRARY},
                    {"FAKE_CLOCK_TIME", "7"},
                    {"FAKE_CLOCK_FRAMES", "301,375"},
                    {"FAKE_CLOCK_DIR", live_dir.path},
                    {"MESA_SHADER_CACHE_DIR", shader_cache.path}});
        const std::string last = live_dir.path + "/frame_00375.ppm";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (file_size(last) < ppm_bytes && std::chrono::steady_clock::now() < give_up &&
               waitpid(live.pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(file_size(last), ppm_bytes) << "the live program saved no frame 375: " << live.err();
    }
    for (int n : frames) {
        const std::string at = std::to_string(n * 0.04);
        std::string err;
        ASSERT_EQ(capture({"--seed", "7", "--frames", capture_dir.path, "--from", at, "--to", at},
                          capture_dir, &err, {{"MESA_SHADER_CACHE_DIR", shader_cache.path}}),
                  0)
            << err;
        char live_name[32];
        std::snprintf(live_name, sizeof live_name, "/frame_%05d.ppm", n);
        const Image live = load_image(live_dir.path + live_name);
        const Image captured = load_image(capture_dir.path + "/" + frame_file(n));
        ASSERT_EQ(live.w, width);
        ASSERT_EQ(captured.w, width);
        EXPECT_LE(pixels_apart(live, captured, 2), width * height / 1000) << "frame " << n;
        EXPECT_LE(worst_block_difference(live, captured), 1.0) << "frame " << n;
    }
}

// Where the time went is said only when asked for with --timings.
TEST(Capture, TimingsOnlyWhenAsked)
{
    SKIP_WITHOUT_CAPTURE();
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--timings" : "no --timings");
        ScratchDir scratch;
        std::vector<std::string> arguments = {"--frames", scratch.path, "--to", "0"};
        if (asked)
            arguments.push_back("--timings");
        std::string err;
        ASSERT_EQ(capture(arguments, scratch, &err), 0) << err;
        EXPECT_EQ(err.find("intro-capture: main thread: render") != std::string::npos, asked) << err;
    }
}

// --- the seed -----------------------------------------------------------------------------------------

// The same seed gives the same frames, byte for byte, the first time on a
// new machine (an empty shader cache) as later; another seed gives other
// particles, and so other frames: the fountains, and the panels that take
// the last particle's colour.
TEST(Capture, SeedDecidesTheFrames)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir first, again, other, shader_cache;
    for (const auto& [dir, seed] : {std::pair{&first, "3"}, {&again, "3"}, {&other, "4"}}) {
        std::string err;
        ASSERT_EQ(capture({"--seed", seed, "--frames", dir->path, "--from", "12.04", "--to", "12.16"}, *dir,
                          &err, {{"MESA_SHADER_CACHE_DIR", shader_cache.path}}),
                  0)
            << err;
    }
    for (int n = 301; n <= 304; ++n) {
        const std::string name = "/" + frame_file(n);
        ASSERT_TRUE(exists(first.path + name)) << name;
        EXPECT_EQ(read_file(first.path + name), read_file(again.path + name)) << name;
        const Image one = load_image(first.path + name), another = load_image(other.path + name);
        EXPECT_FALSE(same_frame(one, another)) << name;
        EXPECT_GT(pixels_apart(one, another, 8), 10000) << name;
    }
}

// Frames before the range are rendered all the same, since the canvas and
// the particles carry their history: a range that starts late gives the
// frames that a capture from the start gives.
TEST(Capture, FramesDoNotDependOnWhereTheRangeStarts)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir from_start, late;
    std::string err;
    ASSERT_EQ(capture({"--frames", from_start.path, "--to", "12.08"}, from_start, &err), 0) << err;
    ASSERT_EQ(capture({"--frames", late.path, "--from", "12", "--to", "12.08"}, late, &err), 0) << err;
    EXPECT_TRUE(exists(from_start.path + "/" + frame_file(0)));
    EXPECT_FALSE(exists(late.path + "/" + frame_file(299)));
    for (int n = 300; n <= 302; ++n) {
        const std::string name = "/" + frame_file(n);
        ASSERT_TRUE(exists(late.path + name)) << name;
        EXPECT_EQ(read_file(from_start.path + name), read_file(late.path + name)) << name;
    }
}

// What the seed changes is the particles alone: the canvas, drawn frame by
// frame through every scene, comes out the same under two seeds while the
// fountains differ. (Checked on the show itself, which the capture runs.)
TEST(Capture, SeedChangesTheParticlesNotTheCanvas)
{
    open_show_display();
    std::vector<Uint32> canvases[2];
    std::vector<float> last_particles[2];
    const unsigned seeds[2] = {3, 4};
    for (int run = 0; run < 2; ++run) {
        seed_particle_random(seeds[run]);
        intro show;
        for (Sint32 ms = 11000; ms <= 13400; ms += 40) {
            StartFrame();
            show.elapsed_ms = ms;
            show.draw_frame();
        }
        for (int y = 0; y < show.canvas->h; ++y) {
            const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<Uint8*>(show.canvas->pixels) +
                                                                y * show.canvas->pitch);
            canvases[run].insert(canvases[run].end(), row, row + show.canvas->w);
        }
        for (const GravityParticle& particle : show.fountains[3])
            last_particles[run].insert(last_particles[run].end(), particle.location, particle.location + 3);
    }
    EXPECT_TRUE(canvases[0] == canvases[1]) << "the canvas depends on the seed";
    EXPECT_FALSE(last_particles[0] == last_particles[1]) << "the particles do not depend on the seed";
    EXPECT_NE(std::count(canvases[0].begin(), canvases[0].end(), 0u), static_cast<long>(canvases[0].size()))
        << "nothing was drawn into the canvas";
}

// --- the video ----------------------------------------------------------------------------------------

// The probe's "key=value" lines for one stream or the format.
std::map<std::string, std::string> probe(const std::string& file, const std::string& what,
                                         const ScratchDir& scratch)
{
    const std::string out = scratch.path + "/probe";
    const std::string command =
        "ffprobe -v error " + what + " -of default=noprint_wrappers=1 '" + file + "' > '" + out + "'";
    std::map<std::string, std::string> values;
    if (std::system(command.c_str()) != 0)
        return values;
    std::istringstream lines(read_file(out));
    for (std::string line; std::getline(lines, line);)
        if (line.find('=') != std::string::npos)
            values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return values;
}

// Mean loudness in dB of the audio of a file, over its first seconds.
double mean_volume(const std::string& file, double seconds, const ScratchDir& scratch)
{
    const std::string out = scratch.path + "/volume";
    const std::string command = "ffmpeg -hide_banner -nostdin -t " + std::to_string(seconds) + " -i '" +
                                file + "' -map 0:a -af volumedetect -f null - 2> '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return -1000;
    const std::string text = read_file(out);
    const size_t at = text.find("mean_volume:");
    return at == std::string::npos ? -1000 : std::atof(text.c_str() + at + 12);
}

// The whole show as a video: every frame the live program draws, 25 a second,
// 1024x768 H.264, with the music playing all through; the frame at 12.04 s is
// the reference frame. Only the finished file is left in the directory.
TEST(Capture, WholeShowVideoHasEveryFrameAndTheMusic)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    const std::string video = scratch.path + "/show.mp4";
    Child run({capture_binary(), "--video", video}, scratch.path);
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), start_line);
    EXPECT_EQ(list_dir(scratch.path), (std::vector<std::string>{"show.mp4", "stderr", "stdout"}));

    auto picture = probe(video,
                         "-select_streams v:0 -count_frames -show_entries "
                         "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames",
                         scratch);
    EXPECT_EQ(picture["codec_name"], "h264");
    EXPECT_EQ(picture["width"], "1024");
    EXPECT_EQ(picture["height"], "768");
    EXPECT_EQ(picture["pix_fmt"], "yuv420p");
    EXPECT_EQ(picture["r_frame_rate"], "25/1");
    EXPECT_EQ(picture["nb_read_frames"], "1476"); // frames 0 to 1475, show time 0 to 59 s

    auto sound = probe(video, "-select_streams a:0 -show_entries stream=codec_name,duration", scratch);
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_NEAR(std::atof(sound["duration"].c_str()), 59.04, 0.1);
    auto whole = probe(video, "-show_entries format=duration", scratch);
    EXPECT_NEAR(std::atof(whole["duration"].c_str()), 59.04, 0.1);

    // The music, not silence: as loud as the track itself, at the start and
    // across the loop point of the repeated track.
    const std::string track = std::string(SOURCE_DIR) + "/" + music_file;
    const double track_db = mean_volume(track, 20, scratch);
    EXPECT_GT(track_db, -40) << "the track itself is silent?";
    EXPECT_NEAR(mean_volume(video, 20, scratch), track_db, 1.5);
    EXPECT_GT(mean_volume(video, 59, scratch), -40);

    const std::string still = scratch.path + "/still.png";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -i '" + video +
                           "' -vf 'select=eq(n\\,301)' -frames:v 1 '" + still + "'")
                              .c_str()),
              0);
    const Image reference = load_image(golden_path(301));
    const Image decoded = load_image(still);
    ASSERT_EQ(decoded.w, width);
    // Lossy, so only near the reference; the frame of another time is far off.
    EXPECT_LT(worst_block_difference(decoded, reference), 40.0);
    EXPECT_LT(worst_block_difference(decoded, reference),
              worst_block_difference(decoded, load_image(golden_path(500))) / 2);
}

// --- failures -----------------------------------------------------------------------------------------

struct BadArguments {
    std::vector<std::string> arguments;
    const char* says; // part of the message
};

// A wrong command line: a message on stderr that says what is wrong, nothing
// on stdout, exit status 2, and no show started.
TEST(Capture, BadArgumentsAreRefusedWithStatus2)
{
    SKIP_WITHOUT_CAPTURE();
    const BadArguments cases[] = {
        {{"--frobnicate"}, "unknown argument"},
        {{"--video"}, "needs a value"},
        {{}, "nothing to write"},
        {{"--frames", "x", "--from", "soon"}, "--from"},
        {{"--frames", "x", "--to", "-3"}, "--to"},
        {{"--frames", "x", "--seed", "1.5"}, "--seed"},
        {{"--frames", "x", "--seed", "-1"}, "--seed"},
        {{"--frames", "x", "--from", "30", "--to", "20"}, "after --to"},
        {{"--frames", "x", "--from", "59.01"}, "end of the show"},
        {{"--frames", "x", "--from", "5.01", "--to", "5.02"}, "no frame"},
        {{"--video", "show.nosuchformat"}, "--video writes .mp4, .m4v, .mov or .mkv"},
        // Numbers are plain decimals, not whatever strtod would read.
        {{"--frames", "x", "--to", "0x10"}, "--to"},
        {{"--frames", "x", "--to", "1e1"}, "--to"},
        {{"--frames", "x", "--to", "inf"}, "--to"},
        {{"--frames", "x", "--from", " 5"}, "--from"},
        {{"--frames", "x", "--from", "+5"}, "--from"},
        {{"--frames", "x", "--from", "."}, "--from"},
        {{"--frames", "x", "--to", "1.2.3"}, "--to"},
        {{"--frames", "x", "--seed", "0x10"}, "--seed"},
        {{"--frames", "x", "--seed", "+7"}, "--seed"},
        {{"--frames", "x", "--seed", " 7"}, "--seed"},
    };
    for (const BadArguments& bad : cases) {
        ScratchDir scratch;
        std::vector<std::string> command = {capture_binary()};
        command.insert(command.end(), bad.arguments.begin(), bad.arguments.end());
        Child run(command, scratch.path, {}, scratch.path); // nothing lands in the tree if it runs after all
        EXPECT_EQ(run.wait(), 2) << bad.says;
        EXPECT_NE(run.err().find(bad.says), std::string::npos) << run.err();
        EXPECT_EQ(run.out(), "") << bad.says;
    }
    ScratchDir scratch;
    Child help({capture_binary(), "--help"}, scratch.path);
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.out().find("--video FILE"), std::string::npos);
}

// --- files written safely -----------------------------------------------------------------------------

// Looks every 20 ms, for up to `timeout`, whether `done` holds yet.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(120))
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string symlink_target(const std::string& path)
{
    char target[4096];
    const ssize_t size = readlink(path.c_str(), target, sizeof target);
    return size < 0 ? "" : std::string(target, static_cast<size_t>(size));
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> children;
    for (const std::string& name : list_dir("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_file("/proc/" + name + "/stat");
        const size_t comm_end = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (comm_end != std::string::npos &&
            std::sscanf(stat.c_str() + comm_end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

// The capture's video encoder (ffmpeg, or what stands in for it): its child
// that reads frames from a pipe and holds the video as descriptor 3. -1
// while there is none.
pid_t encoder_of(pid_t capture)
{
    for (pid_t child : children_of(capture)) {
        const std::string fds = "/proc/" + std::to_string(child) + "/fd/";
        if (symlink_target(fds + "0").rfind("pipe:", 0) == 0 && exists(fds + "3"))
            return child;
    }
    return -1;
}

// How much of the video the encoder has written so far.
long encoder_output(pid_t encoder)
{
    return file_size("/proc/" + std::to_string(encoder) + "/fd/3");
}

// Whether a process has ended (a zombie has ended too).
bool ended(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t comm_end = stat.rfind(')');
    return comm_end == std::string::npos || stat.compare(comm_end, 4, ") Z ") == 0;
}

long line_count(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// Every line of a program's errors starts with the capture's name.
bool every_line_names_the_capture(const std::string& err)
{
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("intro-capture: ", 0) != 0)
            return false;
    return true;
}

// Whether a file is a whole PNG file: it ends with the end chunk.
bool whole_png(const std::string& path)
{
    const std::string bytes = read_file(path);
    const std::string end_chunk("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return bytes.size() > 8 + end_chunk.size() && bytes.rfind("\x89PNG", 0) == 0 &&
           bytes.compare(bytes.size() - end_chunk.size(), end_chunk.size(), end_chunk) == 0;
}

std::string file_type(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "symlink";
    if (S_ISFIFO(info.st_mode))
        return "FIFO";
    if (S_ISCHR(info.st_mode))
        return "device";
    if (S_ISDIR(info.st_mode))
        return "directory";
    return "file";
}

// The number of frames of a video's picture, as ffprobe counts them; "" when
// it has no readable picture.
std::string video_frames(const std::string& video, const ScratchDir& scratch)
{
    return probe(video, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames",
                 scratch)["nb_read_frames"];
}

struct NotRegular {
    const char* what;
    const char* option;                                     // --video or --frames
    const char* destination;                                // the name given, in the output directory
    std::function<void(const std::string& out)> make;       // puts things there beforehand
    int status;                                             // the exit status
    const char* says;                                       // part of the message, for a refusal
    std::function<void(const std::string& out)> afterwards; // checks what is there after
};

// A destination that exists and is not a regular file, a symlink, a FIFO or a
// device, is refused before anything is rendered, and stays as it was; a
// symlink where a partial file used to be made is not followed; a regular
// file is replaced and keeps its permissions.
TEST(Capture, OnlyRegularFilesAreReplacedAndNothingIsFollowed)
{
    SKIP_WITHOUT_CAPTURE();
    const std::string victim_text = "a file somebody else cares about";
    auto victim_untouched = [&](const std::string& out) {
        EXPECT_EQ(read_file(out + "/victim.txt"), victim_text);
    };
    const bool root = geteuid() == 0;
    std::vector<NotRegular> cases = {
        {"a symlink at the destination", "--video", "show.mp4",
         [](const std::string& out) { EXPECT_EQ(symlink("victim.txt", (out + "/show.mp4").c_str()), 0); }, 1,
         "is a symbolic link",
         [&](const std::string& out) {
             victim_untouched(out);
             EXPECT_EQ(symlink_target(out + "/show.mp4"), "victim.txt");
         }},
        {"a symlink where the partial video used to be", "--video", "show.mp4",
         [](const std::string& out) {
             EXPECT_EQ(symlink("victim.txt", (out + "/.show.partial.mp4").c_str()), 0);
         },
         0, nullptr,
         [&](const std::string& out) {
             victim_untouched(out);
             EXPECT_EQ(file_type(out + "/show.mp4"), "file");
             EXPECT_EQ(symlink_target(out + "/.show.partial.mp4"), "victim.txt");
         }},
        {"a FIFO at the destination", "--video", "show.mp4",
         [](const std::string& out) { EXPECT_EQ(mkfifo((out + "/show.mp4").c_str(), 0644), 0); }, 1,
         "is a FIFO", [](const std::string& out) { EXPECT_EQ(file_type(out + "/show.mp4"), "FIFO"); }},
        {"a regular file of mode 0600", "--video", "show.mp4",
         [](const std::string& out) {
             write_file(out + "/show.mp4", "an earlier video");
             chmod((out + "/show.mp4").c_str(), 0600);
         },
         0, nullptr,
         [](const std::string& out) {
             struct stat info;
             ASSERT_EQ(stat((out + "/show.mp4").c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0600u);
             EXPECT_GT(info.st_size, 1000);
         }},
        {"a symlink under a frame's name", "--frames", "frames",
         [](const std::string& out) {
             mkdir((out + "/frames").c_str(), 0755);
             EXPECT_EQ(symlink("../victim.txt", (out + "/frames/frame_00003.png").c_str()), 0);
         },
         1, "frame_00003.png: it exists and is a symbolic link",
         [&](const std::string& out) {
             victim_untouched(out);
             EXPECT_EQ(list_dir(out + "/frames"), (std::vector<std::string>{"frame_00003.png"}));
         }},
        {"a FIFO under a frame's name", "--frames", "frames",
         [](const std::string& out) {
             mkdir((out + "/frames").c_str(), 0755);
             EXPECT_EQ(mkfifo((out + "/frames/frame_00005.png").c_str(), 0644), 0);
         },
         1, "frame_00005.png: it exists and is a FIFO",
         [](const std::string& out) { EXPECT_EQ(file_type(out + "/frames/frame_00005.png"), "FIFO"); }},
    };
    if (root) // a device of our own, the null device's numbers, where replacing it would harm nothing
        cases.push_back({"a device at the destination", "--video", "show.mp4",
                         [](const std::string& out) {
                             EXPECT_EQ(mknod((out + "/show.mp4").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                         },
                         1, "is a device",
                         [](const std::string& out) { EXPECT_EQ(file_type(out + "/show.mp4"), "device"); }});
    else
        std::printf("not root: the device case is left out\n");
    for (const NotRegular& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const std::string out = scratch.path + "/out";
        mkdir(out.c_str(), 0755);
        write_file(out + "/victim.txt", victim_text);
        c.make(out);
        Child run({capture_binary(), c.option, out + "/" + c.destination, "--to", "0.2"}, scratch.path);
        EXPECT_EQ(run.wait(std::chrono::seconds(120)), c.status) << run.err();
        if (c.says) {
            EXPECT_NE(run.err().find(c.says), std::string::npos) << run.err();
            EXPECT_TRUE(every_line_names_the_capture(run.err())) << run.err();
            EXPECT_EQ(run.out(), "") << "refused after the show was started";
        }
        c.afterwards(out);
    }
}

// Two captures to one destination at once: each writes a file of its own and
// puts it in place whole, so the destination ends up as one of the two
// videos, complete, and nothing else is left.
TEST(Capture, ConcurrentCapturesToOneDestinationLeaveOneWholeVideo)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir first_logs, second_logs, out;
    const std::string video = out.path + "/show.mp4";
    Child first({capture_binary(), "--video", video, "--to", "3"}, first_logs.path);
    ASSERT_TRUE(wait_until([&] { return encoder_output(encoder_of(first.pid)) > 0; })) << first.err();
    Child second({capture_binary(), "--video", video, "--to", "1", "--seed", "2"}, second_logs.path);
    EXPECT_EQ(second.wait(), 0) << second.err();
    EXPECT_EQ(first.wait(), 0) << first.err();
    EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
    const std::string frames = video_frames(video, out);
    EXPECT_TRUE(frames == "76" || frames == "26") << "frames: \"" << frames << "\"";
    EXPECT_EQ(probe(video, "-select_streams a:0 -show_entries stream=codec_name", out)["codec_name"], "aac");
}

// A file system of a given size at a directory while the object lives
// (root only; `mounted` says whether it worked).
class SmallFileSystem {
  public:
    std::string path;
    bool mounted = false;
    SmallFileSystem(const std::string& at, const std::string& options) : path(at)
    {
        mkdir(path.c_str(), 0755);
        mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
};

struct FullCase {
    const char* what;
    std::vector<std::string> arguments; // "@" stands for the small file system
};

// A file system that fills up: the capture stops with status 1 and says why,
// every frame under a frame's name is whole, and an earlier video is left as
// it was with nothing beside it.
TEST(Capture, FullFileSystemLeavesNothingBroken)
{
    SKIP_WITHOUT_CAPTURE();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // Frames from 12 s on are about 1 MB each as PNG; the video grows by
    // about 1 MB a second there.
    const FullCase cases[] = {
        {"frames", {"--frames", "@", "--from", "12", "--to", "12.2"}},
        {"video", {"--video", "@/show.mp4", "--from", "12", "--to", "14"}},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        SmallFileSystem small(scratch.path + "/small", "size=2500k");
        ASSERT_TRUE(small.mounted) << "cannot mount a tmpfs: " << std::strerror(errno);
        const bool video = c.arguments[0] == "--video";
        if (video)
            write_file(small.path + "/show.mp4", "an earlier video");
        std::vector<std::string> command = {capture_binary()};
        for (const std::string& argument : c.arguments)
            command.push_back(argument[0] == '@' ? small.path + argument.substr(1) : argument);
        Child run(command, scratch.path);
        EXPECT_EQ(run.wait(), 1) << run.err();
        EXPECT_NE(run.err().find("No space left on device"), std::string::npos) << run.err();
        const std::vector<std::string> left = list_dir(small.path);
        if (video) {
            EXPECT_EQ(left, (std::vector<std::string>{"show.mp4"}));
            EXPECT_EQ(read_file(small.path + "/show.mp4"), "an earlier video");
            continue;
        }
        EXPECT_GE(left.size(), 1u);
        EXPECT_LT(left.size(), 6u) << "the file system did not fill up";
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind("frame_00", 0), 0u) << name;
            EXPECT_TRUE(whole_png(small.path + "/" + name)) << name;
        }
    }
}

// A folder that cannot be written into is found before anything is rendered,
// even when the first frame to write lies late in the show.
TEST(Capture, UnwritableFoldersAreFoundBeforeRendering)
{
    SKIP_WITHOUT_CAPTURE();
    for (const char* option : {"--frames", "--video"}) {
        SCOPED_TRACE(option);
        ScratchDir scratch;
        // Root writes anywhere a mode allows nothing: a read-only file system then.
        SmallFileSystem read_only(scratch.path + "/locked", "size=64k,mode=0555");
        if (read_only.mounted)
            mount("tmpfs", read_only.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
        else
            chmod(read_only.path.c_str(), 0555);
        const std::string target = read_only.path + (option == std::string("--video") ? "/show.mp4" : "");
        Child run({capture_binary(), option, target, "--from", "50"}, scratch.path);
        EXPECT_EQ(run.wait(), 1) << run.err();
        EXPECT_NE(run.err().find(read_only.mounted ? "Read-only file system" : "Permission denied"),
                  std::string::npos)
            << run.err();
        EXPECT_EQ(run.err().find("rendering with"), std::string::npos) << "found only after rendering began";
        EXPECT_TRUE(every_line_names_the_capture(run.err())) << run.err();
        EXPECT_EQ(list_dir(read_only.path), std::vector<std::string>{});
    }
}

// A working directory with data/ holding the picture and the given music
// file (none when `music` is null), for runs that use relative names.
void make_work_dir(const std::string& dir, const std::string* music)
{
    mkdir((dir + "/data").c_str(), 0755);
    EXPECT_EQ(
        symlink((std::string(SOURCE_DIR) + "/" + picture_file).c_str(), (dir + "/" + picture_file).c_str()),
        0);
    if (music)
        write_file(dir + "/" + music_file, *music);
}

struct NameCase {
    const char* what;
    const char* folder;      // a folder to make in the working directory first, or null
    const char* destination; // --video, relative to the working directory
    int status;
    const char* container; // for a video made: ffprobe's format name
};

// File names reach ffmpeg as no option and no protocol: a folder named -d, a
// name that looks like ffmpeg's pipe: or file: protocol, all give a file in
// the working directory (and only the start line on standard output), or a
// clear failure when the folder does not exist.
TEST(Capture, NamesAreNeverReadAsOptionsOrProtocols)
{
    SKIP_WITHOUT_CAPTURE();
    const NameCase cases[] = {
        {"a folder named -d", "-d", "-d/x.mp4", 0, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"a folder named pipe:1", "pipe:1", "pipe:1/x.mkv", 0, "matroska,webm"},
        {"a file named pipe:1", nullptr, "pipe:1", 0, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"a file named file:x.mov", nullptr, "file:x.mov", 0, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"pipe:1 as a folder that does not exist", nullptr, "pipe:1/x.mkv", 1, nullptr},
    };
    const std::string music = read_file(std::string(SOURCE_DIR) + "/" + music_file);
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir logs, work;
        make_work_dir(work.path, &music);
        if (c.folder)
            mkdir((work.path + "/" + c.folder).c_str(), 0755);
        Child run({capture_binary(), "--video", c.destination, "--to", "0.4"}, logs.path, {}, work.path);
        EXPECT_EQ(run.wait(), c.status) << run.err();
        if (c.status != 0) {
            EXPECT_NE(run.err().find("No such file or directory"), std::string::npos) << run.err();
            EXPECT_EQ(run.out(), "");
            EXPECT_EQ(list_dir(work.path), std::vector<std::string>{"data"});
            continue;
        }
        EXPECT_EQ(run.out(), start_line) << "the video went to standard output";
        const std::string video = work.path + "/" + c.destination;
        EXPECT_EQ(probe(video, "-show_entries format=format_name", logs)["format_name"], c.container);
        EXPECT_EQ(video_frames(video, logs), "11");
        EXPECT_EQ(list_dir(work.path).size(), 2u) << "more than data/ and the video";
    }
}

struct MusicCase {
    const char* what;
    std::function<std::string(const std::string& track)> music; // the file from the real track
    bool present;
};

// The one rule for the music: a video is made with its music or not at all.
// Missing or not decoding, it stops the capture with status 1 and one
// message, before anything is rendered; frames alone do not need it.
TEST(Capture, MusicThatIsMissingOrDoesNotDecodeStopsTheVideoBeforeRendering)
{
    SKIP_WITHOUT_CAPTURE();
    const MusicCase cases[] = {
        {"missing", [](const std::string&) { return std::string(); }, false},
        {"not music", [](const std::string&) { return std::string("not music at all"); }, true},
        {"damaged in the middle",
         [](std::string track) {
             for (size_t i = 200000; i < 200400; ++i)
                 track[i] = static_cast<char>(track[i] ^ 0x5a);
             return track;
         },
         true},
    };
    const std::string track = read_file(std::string(SOURCE_DIR) + "/" + music_file);
    ASSERT_GT(track.size(), 200400u);
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir logs, work;
        const std::string music = c.music(track);
        make_work_dir(work.path, c.present ? &music : nullptr);
        write_file(work.path + "/show.mp4", "an earlier video");
        Child run({capture_binary(), "--video", "show.mp4", "--to", "0.2"}, logs.path, {}, work.path);
        EXPECT_EQ(run.wait(), 1) << run.err();
        EXPECT_EQ(line_count(run.err()), 1) << run.err();
        EXPECT_NE(run.err().find("intro-capture: "), std::string::npos) << run.err();
        EXPECT_NE(run.err().find(music_file), std::string::npos) << run.err();
        EXPECT_EQ(run.out(), "") << "the show was started";
        EXPECT_EQ(read_file(work.path + "/show.mp4"), "an earlier video");
        EXPECT_EQ(list_dir(work.path), (std::vector<std::string>{"data", "show.mp4"}));
    }
    ScratchDir logs, work;
    make_work_dir(work.path, nullptr);
    Child frames({capture_binary(), "--frames", "out", "--from", "0.2", "--to", "0.2"}, logs.path, {},
                 work.path);
    EXPECT_EQ(frames.wait(), 0) << frames.err();
    EXPECT_TRUE(every_line_names_the_capture(frames.err())) << frames.err();
    EXPECT_TRUE(whole_png(work.path + "/out/" + frame_file(5)));
}

struct BadDestination {
    const char* name;
    std::vector<std::string> arguments; // "@" stands for the scratch directory
    std::map<std::string, std::string> env;
    const char* says;
};

// Every way the output cannot be made ends with one clear message, a status
// that is not 0, the earlier video untouched and no partial file left over.
TEST(Capture, FailuresLeaveNoBrokenFile)
{
    SKIP_WITHOUT_CAPTURE();
    const BadDestination cases[] = {
        {"no ffmpeg on PATH", {"--video", "@/show.mp4"}, {{"PATH", "/nonexistent"}}, "cannot run ffmpeg"},
        {"directory that does not exist", {"--video", "@/missing/show.mp4"}, {}, "No such file or directory"},
        {"a file where the directory should be", {"--video", "@/stdout/show.mp4"}, {}, "Not a directory"},
        {"the destination is a directory", {"--video", "@"}, {}, "is a directory"},
        {"the destination names a directory", {"--video", "@/"}, {}, "is a directory"},
        {"frames under a file", {"--frames", "@/stdout/frames"}, {}, "cannot make the frames directory"},
    };
    for (const BadDestination& bad : cases) {
        ScratchDir scratch;
        write_file(scratch.path + "/show.mp4", "an earlier video");
        std::vector<std::string> arguments;
        for (const std::string& argument : bad.arguments)
            arguments.push_back(argument[0] == '@' ? scratch.path + argument.substr(1) : argument);
        arguments.insert(arguments.end(), {"--to", "0.2"});
        std::string err;
        EXPECT_EQ(capture(arguments, scratch, &err, bad.env), 1) << bad.name;
        EXPECT_NE(err.find(bad.says), std::string::npos) << bad.name << ": " << err;
        EXPECT_EQ(read_file(scratch.path + "/show.mp4"), "an earlier video") << bad.name;
        EXPECT_EQ(list_dir(scratch.path), (std::vector<std::string>{"show.mp4", "stderr", "stdout"}))
            << bad.name;
    }
}

// A stop (SIGTERM, SIGINT, SIGHUP) in the middle of a capture: it stops, says
// so, and leaves the earlier video as it was with nothing beside it. A crash
// (here a SIGSEGV from outside), Ctrl-\ (SIGQUIT) and even SIGKILL leave
// nothing either, and ffmpeg dies with the capture.
TEST(Capture, InterruptedCaptureKeepsTheEarlierVideo)
{
    SKIP_WITHOUT_CAPTURE();
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir scratch, out;
        const std::string video = out.path + "/show.mp4";
        write_file(video, "an earlier video");
        Child run({capture_binary(), "--video", video, "--to", "30"}, scratch.path);
        // Once ffmpeg has written some of the video, the capture is under way.
        pid_t encoder = -1;
        ASSERT_TRUE(wait_until([&] { return encoder_output(encoder = encoder_of(run.pid)) > 0; }))
            << run.err();
        kill(run.pid, signal);
        const int code = run.wait(std::chrono::seconds(30));
        if (signal == SIGSEGV) { // the sanitizer build reports it and exits with 1
            EXPECT_NE(code, 0) << run.err();
        } else {
            EXPECT_EQ(code, 128 + signal) << run.err();
        }
        if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
            EXPECT_NE(run.err().find("stopped by"), std::string::npos) << run.err();
        }
        EXPECT_EQ(read_file(video), "an earlier video");
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
        EXPECT_TRUE(wait_until([&] { return ended(encoder); }, std::chrono::seconds(10)))
            << "ffmpeg lives on";
        kill(encoder, SIGKILL);
    }
}

// Where the capture finds ffmpeg: a stand-in that runs the real one for
// everything but the video, and for the video the shell commands `instead`,
// with the real one as "$REAL".
std::string stand_in_ffmpeg(const std::string& dir, const std::string& instead)
{
    std::string real;
    std::istringstream path(std::getenv("PATH"));
    for (std::string folder; real.empty() && std::getline(path, folder, ':');)
        if (access((folder + "/ffmpeg").c_str(), X_OK) == 0)
            real = folder + "/ffmpeg";
    EXPECT_FALSE(real.empty()) << "no ffmpeg on PATH";
    mkdir((dir + "/bin").c_str(), 0755);
    write_file(dir + "/bin/ffmpeg", "#!/bin/sh\nREAL='" + real + "'\ncase \"$*\" in *libx264*) " + instead +
                                        ";; esac\nexec \"$REAL\" \"$@\"\n");
    chmod((dir + "/bin/ffmpeg").c_str(), 0755);
    return dir + "/bin:" + std::getenv("PATH");
}

// A stand-in for the video that stalls, either taking no frames at all or,
// having made the video, never ending.
std::string stalling_ffmpeg(const std::string& dir, bool after_encoding)
{
    return stand_in_ffmpeg(dir,
                           std::string(after_encoding ? "\"$REAL\" \"$@\" || exit; " : "") + "exec sleep 60");
}

enum class Stall { takes_no_frames, stopped_by_sigstop, never_ends };

struct StallCase {
    const char* what;
    Stall stall;
    int signal;
};

// A stop is honoured while ffmpeg stalls, in the rendering phase (an encoder
// that takes no frames, or ffmpeg stopped by SIGSTOP) and in the finishing
// phase (an encoder that never ends): the capture ends within seconds with
// 128 + the signal, the earlier video untouched, nothing beside it, and the
// encoder gone.
TEST(Capture, StopsAreHonouredWhileTheEncoderStalls)
{
    SKIP_WITHOUT_CAPTURE();
    const StallCase cases[] = {
        {"rendering, the encoder takes no frames", Stall::takes_no_frames, SIGINT},
        {"rendering, the encoder takes no frames", Stall::takes_no_frames, SIGTERM},
        {"rendering, ffmpeg stopped", Stall::stopped_by_sigstop, SIGINT},
        {"rendering, ffmpeg stopped", Stall::stopped_by_sigstop, SIGHUP},
        {"finishing, the encoder never ends", Stall::never_ends, SIGINT},
        {"finishing, the encoder never ends", Stall::never_ends, SIGTERM},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
        ScratchDir scratch, out;
        const std::string video = out.path + "/show.mp4";
        write_file(video, "an earlier video");
        std::map<std::string, std::string> env;
        if (c.stall != Stall::stopped_by_sigstop)
            env["PATH"] = stalling_ffmpeg(scratch.path, c.stall == Stall::never_ends);
        const std::string to = c.stall == Stall::never_ends ? "1.96" : "20"; // 50 frames
        Child run({capture_binary(), "--video", video, "--to", to}, scratch.path, env);
        pid_t encoder = -1;
        ASSERT_TRUE(wait_until([&] { return (encoder = encoder_of(run.pid)) > 0; })) << run.err();
        if (c.stall == Stall::stopped_by_sigstop) {
            ASSERT_TRUE(wait_until([&] { return encoder_output(encoder) > 0; })) << run.err();
            kill(encoder, SIGSTOP);
        } else if (c.stall == Stall::never_ends) {
            ASSERT_TRUE(wait_until([&] { return run.err().find("50/50 frames") != std::string::npos; }))
                << run.err();
            ASSERT_TRUE(wait_until([&] {
                return read_file("/proc/" + std::to_string(encoder) + "/cmdline").rfind("sleep", 0) == 0;
            })) << "the stand-in did not finish the video";
        }
        // Long enough for the frames in flight to fill the pipe to the encoder.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kill(run.pid, c.signal);
        EXPECT_EQ(run.wait(std::chrono::seconds(15)), 128 + c.signal) << run.err();
        EXPECT_NE(run.err().find("stopped by"), std::string::npos) << run.err();
        EXPECT_EQ(read_file(video), "an earlier video");
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
        EXPECT_TRUE(wait_until([&] { return ended(encoder); }, std::chrono::seconds(10)))
            << "the encoder lives on";
        kill(encoder, SIGKILL);
    }
}

// Shell commands that run the real encoder with every argument `from` made `to`.
#define SWAP_ARGUMENT(from, to)                                                                              \
    "for a; do shift; [ \"$a\" = '" from "' ] && a='" to                                                     \
    "'; set -- \"$@\" \"$a\"; done; exec \"$REAL\" \"$@\""

struct LyingEncoder {
    const char* what;
    const char* instead; // what the stand-in does for the video
    const char* says;
};

// An encoder that reports success without having made the video asked for
// (nothing written, something that is no video, too few frames, no music) is
// caught before its file is put in place: status 1, one clear line, and the
// earlier video as it was, with nothing beside it.
TEST(Capture, AnEncoderThatLiesIsCaught)
{
    SKIP_WITHOUT_CAPTURE();
    const LyingEncoder cases[] = {
        {"writes nothing", "cat >/dev/null; exit 0", "no readable video"},
        {"writes text", "cat >/dev/null; echo not a video >&3; exit 0", "no readable video"},
        // The real encoder with one argument changed: the length (26
        // frames, 1.040 s) cut to 10 frames, the music mapped as a picture.
        {"drops frames", SWAP_ARGUMENT("1.040", "0.400"), "10 frames, not 26"},
        {"leaves out the music", SWAP_ARGUMENT("1:a", "0:v"), "2 picture and 0 sound streams"},
    };
    for (const LyingEncoder& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch, out;
        const std::string video = out.path + "/show.mkv";
        write_file(video, "an earlier video");
        std::string err;
        EXPECT_EQ(capture({"--video", video, "--to", "1"}, scratch, &err,
                          {{"PATH", stand_in_ffmpeg(scratch.path, c.instead)}}),
                  1);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_TRUE(every_line_names_the_capture(err)) << err;
        EXPECT_EQ(read_file(video), "an earlier video");
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mkv"}));
    }
}

// --- how the capture is started -----------------------------------------------------------------------

// Started with standard output and standard error closed (as some service
// managers and cron set-ups do), the capture writes the video that it writes
// otherwise, byte for byte: neither its own lines nor ffmpeg's land in it.
TEST(Capture, ClosedStandardStreamsLeaveTheVideoAlone)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch, out;
    const std::vector<std::string> command = {capture_binary(), "--to", "2", "--seed", "5", "--video"};
    std::vector<std::string> normal = command, closed = command;
    normal.push_back(out.path + "/normal.mkv");
    closed.push_back(out.path + "/closed.mkv");
    Child with_streams(normal, scratch.path);
    ASSERT_EQ(with_streams.wait(), 0) << with_streams.err();
    Child without(closed, scratch.path, {}, SOURCE_DIR, -1, -1, {1, 2});
    EXPECT_EQ(without.wait(), 0);
    const std::string video = read_file(out.path + "/normal.mkv");
    EXPECT_GT(video.size(), 10000u);
    EXPECT_TRUE(read_file(out.path + "/closed.mkv") == video) << "the videos differ";
}

// Signals that the capture was started with ignored stay ignored: SIGHUP
// under nohup, SIGINT and SIGQUIT in a background job. Sent mid-capture they
// change nothing, and the video comes out whole; SIGTERM still stops it.
TEST(Capture, SignalsIgnoredFromTheStartStayIgnored)
{
    SKIP_WITHOUT_CAPTURE();
    for (const bool stop_too : {false, true}) {
        SCOPED_TRACE(stop_too ? "then SIGTERM" : "only ignored signals");
        ScratchDir scratch, out;
        const std::string video = out.path + "/show.mp4";
        write_file(video, "an earlier video");
        Child run({"/bin/sh", "-c", "trap '' HUP INT QUIT; exec \"$0\" \"$@\"", capture_binary(), "--video",
                   video, "--to", "8"},
                  scratch.path);
        ASSERT_TRUE(wait_until([&] { return encoder_output(encoder_of(run.pid)) > 0; })) << run.err();
        for (int signal : {SIGHUP, SIGINT, SIGQUIT})
            kill(run.pid, signal);
        if (stop_too) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(run.pid, SIGTERM);
            EXPECT_EQ(run.wait(std::chrono::seconds(30)), 128 + SIGTERM) << run.err();
            EXPECT_EQ(read_file(video), "an earlier video");
        } else {
            EXPECT_EQ(run.wait(), 0) << run.err();
            EXPECT_EQ(video_frames(video, scratch), "201");
        }
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
    }
}

// A start-up check that fails after the frames folder was made (here the
// picture, which is loaded last) takes the folder away again; a folder that
// was there before stays.
TEST(Capture, AFailedStartLeavesNoNewFolder)
{
    SKIP_WITHOUT_CAPTURE();
    for (const bool was_there : {false, true}) {
        SCOPED_TRACE(was_there ? "an existing folder" : "a new folder");
        ScratchDir logs, work;
        mkdir((work.path + "/data").c_str(), 0755); // no picture in it
        if (was_there)
            mkdir((work.path + "/out").c_str(), 0755);
        Child run({capture_binary(), "--frames", "out", "--to", "0.2"}, logs.path, {}, work.path);
        EXPECT_EQ(run.wait(), 1) << run.err();
        EXPECT_NE(run.err().find(picture_file), std::string::npos) << run.err();
        EXPECT_EQ(list_dir(work.path),
                  was_there ? (std::vector<std::string>{"data", "out"}) : (std::vector<std::string>{"data"}));
    }
}

} // namespace
