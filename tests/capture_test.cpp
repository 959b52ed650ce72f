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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_compare.h"
#include "gl_display.h"
#include "real_program.h"
#include "intro/intro.h"
#include "main/init_gl.h"

namespace {

const int width = 1024;
const int height = 768;
const std::string start_line = "HMM MENEEKO TAA EES TANNE\n";

// The capture program sits beside the live one in the build directory.
std::string capture_binary()
{
    const std::string intro = INTRO_BINARY;
    return intro.substr(0, intro.rfind('/') + 1) + "intro-capture";
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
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

// A fresh directory for one test, removed with everything in it afterwards.
class ScratchDir {
  public:
    std::string path;
    ScratchDir()
    {
        char name[] = "/tmp/capture_test.XXXXXX";
        path = mkdtemp(name);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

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
// panels on their way in.
TEST(Capture, FramesAreTheLiveProgramsUnderTheIdealClock)
{
    SKIP_WITHOUT_CAPTURE();
    PrivateDisplay display;
    ASSERT_FALSE(display.name.empty()) << "cannot start Xvfb for the live program";
    ScratchDir live_dir, capture_dir;
    const int frames[] = {301, 375};
    const long ppm_bytes = 16 + static_cast<long>(width) * height * 3;
    {
        Child live({INTRO_BINARY}, live_dir.path,
                   {{"DISPLAY", display.name},
                    {"LD_PRELOAD", FAKE_CLOCK_LIBRARY},
                    {"FAKE_CLOCK_TIME", "7"},
                    {"FAKE_CLOCK_FRAMES", "301,375"},
                    {"FAKE_CLOCK_DIR", live_dir.path}});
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
                          capture_dir, &err),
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

// --- the seed -----------------------------------------------------------------------------------------

// The same seed gives the same frames, byte for byte; another seed gives
// other particles, and so other frames: the fountains, and the panels that
// take the last particle's colour.
TEST(Capture, SeedDecidesTheFrames)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir first, again, other;
    for (const auto& [dir, seed] : {std::pair{&first, "3"}, {&again, "3"}, {&other, "4"}}) {
        std::string err;
        ASSERT_EQ(
            capture({"--seed", seed, "--frames", dir->path, "--from", "12.04", "--to", "12.16"}, *dir, &err),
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
        srand(seeds[run]);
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
    const std::string track = std::string(SOURCE_DIR) + "/data/korrun(velmi).ogg";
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
    };
    for (const BadArguments& bad : cases) {
        ScratchDir scratch;
        std::vector<std::string> command = {capture_binary()};
        command.insert(command.end(), bad.arguments.begin(), bad.arguments.end());
        Child run(command, scratch.path);
        EXPECT_EQ(run.wait(), 2) << bad.says;
        EXPECT_NE(run.err().find(bad.says), std::string::npos) << run.err();
        EXPECT_EQ(run.out(), "") << bad.says;
    }
    ScratchDir scratch;
    Child help({capture_binary(), "--help"}, scratch.path);
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.out().find("--video FILE"), std::string::npos);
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
        {"a container ffmpeg does not know", {"--video", "@/show.nosuchformat"}, {}, "ffmpeg"},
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

// SIGTERM or SIGINT in the middle of a capture: it stops, says so, removes
// its partial video and leaves the earlier video as it was. A crash (here a
// SIGSEGV from outside) also takes the partial video and ffmpeg with it.
TEST(Capture, InterruptedCaptureKeepsTheEarlierVideo)
{
    SKIP_WITHOUT_CAPTURE();
    for (int signal : {SIGTERM, SIGINT, SIGSEGV}) {
        ScratchDir scratch;
        const std::string video = scratch.path + "/show.mp4";
        write_file(video, "an earlier video");
        Child run({capture_binary(), "--video", video, "--to", "30"}, scratch.path);
        // Once ffmpeg has written some of the partial video, the capture is under way.
        const std::string partial = scratch.path + "/.show.partial.mp4";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (file_size(partial) <= 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GT(file_size(partial), 0) << run.err();
        kill(run.pid, signal);
        const int code = run.wait();
        if (signal == SIGSEGV) {
            EXPECT_NE(code, 0) << strsignal(signal);
        } else {
            EXPECT_EQ(code, 128 + signal) << run.err();
            EXPECT_NE(run.err().find("stopped by"), std::string::npos) << run.err();
        }
        EXPECT_EQ(read_file(video), "an earlier video") << strsignal(signal);
        EXPECT_EQ(list_dir(scratch.path), (std::vector<std::string>{"show.mp4", "stderr", "stdout"}))
            << strsignal(signal);
    }
}

} // namespace
