// What a viewer sees: frames read back from the real program (build/intro)
// at chosen show times, under the ideal clock of fake_clock.so (frame n is
// drawn at show time 40n ms, the random seed fixed), checked pixel by pixel;
// and one run of the whole show in real time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "real_program.h"

namespace {

const int screen_w = 1024, screen_h = 768;

struct Outcome {
    int exit_code = -1; // or 128 + the signal that ended it
    std::string out, err;
    double seconds = 0; // wall time
};

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Runs build/intro from the repository root with the test environment plus
// `extra`. When `stop_when` names a file, the program gets SIGTERM once that
// file exists (SDL makes it a quit).
Outcome run_program(const std::map<std::string, std::string>& extra, const std::string& scratch,
                    const std::string& stop_when = "")
{
    const auto start = std::chrono::steady_clock::now();
    Child program({INTRO_BINARY}, scratch, extra);
    bool stopped = false;
    Outcome outcome;
    outcome.exit_code = program.wait(std::chrono::minutes(8), [&] {
        if (!stop_when.empty() && !stopped && exists(stop_when)) {
            kill(program.pid, SIGTERM);
            stopped = true;
        }
    });
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.out = program.out();
    outcome.err = program.err();
    return outcome;
}

struct Rgb {
    int r, g, b;
    int low() const { return std::min({r, g, b}); }
    int high() const { return std::max({r, g, b}); }
    bool black() const { return high() == 0; }
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

// A saved frame: 1024x768 RGB, top row first, as fake_clock.so writes it.
struct Picture {
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const
    {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * screen_w + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture read_ppm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    Picture picture;
    if (magic != "P6" || w != screen_w || h != screen_h || max != 255) {
        ADD_FAILURE() << path << " is not a 1024x768 frame";
        picture.rgb.assign(screen_w * screen_h * 3, 0);
        return picture;
    }
    picture.rgb.resize(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return picture;
}

// Window column and row (from the top) of a point in eye space.
std::pair<int, int> on_screen(double x, double y, double z)
{
    const double cotangent = 1 / std::tan(22.5 * 3.14159265358979323846 / 180);
    const double aspect = 4.0 / 3.0;
    return {static_cast<int>((cotangent / aspect * x / -z + 1) * screen_w / 2),
            static_cast<int>(screen_h - (cotangent * y / -z + 1) * screen_h / 2)};
}

// A rectangle of window pixels, columns x0..x1-1 and rows y0..y1-1.
struct Area {
    int x0, y0, x1, y1;
};

// Every colour found in an area, with how often.
std::map<Rgb, int> colours_in(const Picture& picture, Area a, Area except = {0, 0, 0, 0})
{
    std::map<Rgb, int> found;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x)
            if (!(x >= except.x0 && x < except.x1 && y >= except.y0 && y < except.y1))
                ++found[picture.at(x, y)];
    return found;
}

// The brightest pixel (by its weakest channel) within `radius` of a point.
int brightest_near(const Picture& picture, std::pair<int, int> point, int radius)
{
    int best = 0;
    for (int y = point.second - radius; y <= point.second + radius; ++y)
        for (int x = point.first - radius; x <= point.first + radius; ++x)
            best = std::max(best, picture.at(x, y).low());
    return best;
}

// The four emitters stand at x = -1.5, -0.5, 0.5, 1.5, y = 2 and 15 units away.
void expect_four_bright_emitters(const Picture& picture)
{
    for (double x : {-1.5, -0.5, 0.5, 1.5}) {
        const auto point = on_screen(x, 2.0, -15.0);
        EXPECT_GE(brightest_near(picture, point, 3), 200) << "emitter at x = " << x;
    }
}

// Scene 4's panel spans columns 49 to 882 over the whole height; the pair's
// outer ends show beside it, in rows 75 to 692.
const Area scene4_panel = {60, 0, 870, screen_h};
const Area pair_rows = {0, 80, screen_w, 686};
const Area above_pair = {0, 0, screen_w, 70};
const Area below_pair = {0, 698, screen_w, screen_h};
const Area left_end = {0, 80, 45, 686}, right_end = {890, 80, screen_w, 686};
const Area left_corner = {0, 0, 45, 70}, right_corner = {890, 698, screen_w, screen_h};
// Where the fountains spray, left alone by the flat-panel checks.
const Area fountains = {340, 200, 690, 520};

void expect_textured_panels(const Picture& picture)
{
    // Textured: scene 4's panel and both outer ends of the pair show many colours.
    EXPECT_GT(colours_in(picture, scene4_panel, fountains).size(), 1000u);
    for (Area end : {left_end, right_end}) {
        EXPECT_GT(colours_in(picture, end).size(), 100u);
    }
    for (Area corner : {left_corner, right_corner})
        EXPECT_EQ(colours_in(picture, corner).size(), 1u)
            << "beside scene 4's panel, outside the pair: black";
    EXPECT_TRUE(colours_in(picture, left_corner).count(Rgb{0, 0, 0}) == 1);
}

void expect_flat_panels(const Picture& picture)
{
    // Flat and additive: away from the fountains the pair holds one colour
    // where the strip covers it once and one, brighter, where twice.
    const std::map<Rgb, int> found = colours_in(picture, pair_rows, fountains);
    ASSERT_LE(found.size(), 2u);
    const Rgb twice = std::max_element(found.begin(), found.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first;
    EXPECT_FALSE(twice.black()) << "the panels are visible in this frame";
    for (const auto& [colour, count] : found) {
        EXPECT_LE(colour.r, twice.r);
        EXPECT_LE(colour.g, twice.g);
        EXPECT_LE(colour.b, twice.b);
    }
    for (Area outside : {above_pair, below_pair}) {
        const std::map<Rgb, int> there = colours_in(picture, outside);
        EXPECT_EQ(there.size(), 1u);
        EXPECT_TRUE(there.count(Rgb{0, 0, 0})) << "above and below the pair: black";
    }
}

// Pixels with a clear colour (channels apart by more than 60).
int coloured_pixels(const Picture& picture)
{
    int count = 0;
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x)
            count += picture.at(x, y).high() - picture.at(x, y).low() > 60 ? 1 : 0;
    return count;
}

TEST(Frames, TheShowLooksAsItShouldAtChosenMoments)
{
    char scratch_name[] = "/tmp/intro-frames-XXXXXX";
    const std::string scratch = mkdtemp(scratch_name);
    const PrivateDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    // 5 s, 12.04 s, 19 s, 20 s, 30 s: frame n is drawn at 40n ms of show time.
    const Outcome run = run_program({{"DISPLAY", display.name},
                                     {"LD_PRELOAD", FAKE_CLOCK_LIBRARY},
                                     {"FAKE_CLOCK_TIME", "1000"},
                                     {"FAKE_CLOCK_FRAMES", "125,301,475,500,750"},
                                     {"FAKE_CLOCK_DIR", scratch}},
                                    scratch, scratch + "/frame_00750.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("HMM MENEEKO TAA EES TANNEFPS: ", 0), 0u);

    {
        SCOPED_TRACE("5 s: black while everything lies beyond the far plane");
        const Picture picture = read_ppm(scratch + "/frame_00125.ppm");
        const std::map<Rgb, int> found = colours_in(picture, {0, 0, screen_w, screen_h});
        EXPECT_EQ(found.size(), 1u);
        EXPECT_TRUE(found.count(Rgb{0, 0, 0}));
    }
    for (const char* name : {"frame_00301", "frame_00500"}) {
        SCOPED_TRACE(std::string(name) + ": scenes 4 and 2, textured panels and fountains");
        const Picture picture = read_ppm(scratch + "/" + name + ".ppm");
        expect_textured_panels(picture);
        expect_four_bright_emitters(picture);
        EXPECT_GT(coloured_pixels(picture), 10000);
    }
    for (const char* name : {"frame_00475", "frame_00750"}) {
        SCOPED_TRACE(std::string(name) + ": scene 3 after 18 s, flat panels and fountains");
        const Picture picture = read_ppm(scratch + "/" + name + ".ppm");
        expect_flat_panels(picture);
        expect_four_bright_emitters(picture);
        EXPECT_GT(coloured_pixels(picture), 100);
    }
    for (const char* frame : {"125", "301", "475", "500", "750"})
        std::remove((scratch + "/frame_00" + std::string(3 - std::string(frame).size(), '0') + frame + ".ppm")
                        .c_str());
    for (const char* file : {"stdout", "stderr"})
        std::remove((scratch + "/" + file).c_str());
    rmdir(scratch.c_str());
}

TEST(Frames, OneRealTimeRunPlaysTheWholeShow)
{
    // The only run of the suite on the real clock: about 59 s, a report
    // about once a second, exit status 0.
    char scratch_name[] = "/tmp/intro-realtime-XXXXXX";
    const std::string scratch = mkdtemp(scratch_name);
    const PrivateDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const Outcome run = run_program({{"DISPLAY", display.name}}, scratch);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_GE(run.seconds, 59.0);
    EXPECT_LT(run.seconds, 90.0);

    const std::string start_text = "HMM MENEEKO TAA EES TANNE";
    ASSERT_EQ(run.out.rfind(start_text, 0), 0u) << run.out;
    const std::regex report("FPS: (\\d+)\nSeconds: (\\d+)\n");
    const std::string reports = run.out.substr(start_text.size());
    int count = 0, first_second = -1, last_second = -1;
    auto it = std::sregex_iterator(reports.begin(), reports.end(), report);
    size_t covered = 0;
    for (; it != std::sregex_iterator(); ++it, ++count) {
        EXPECT_EQ(static_cast<size_t>(it->position()), covered) << "only status lines follow";
        covered = static_cast<size_t>(it->position() + it->length());
        const int frames = std::stoi((*it)[1]), second = std::stoi((*it)[2]);
        EXPECT_GE(frames, 1);
        EXPECT_LE(frames, 26) << "at most one frame per 40 ms";
        EXPECT_GT(second, last_second);
        if (first_second < 0)
            first_second = second;
        last_second = second;
    }
    EXPECT_EQ(covered, reports.size());
    EXPECT_GE(last_second - first_second, 57) << "the show runs 59 s from its first frame";
    EXPECT_GE(count, 50);
    EXPECT_LE(count, 62);
    std::printf("real-time run: %d reports in %.1f s\n%s", count, run.seconds, run.out.c_str());
    std::remove((scratch + "/stdout").c_str());
    std::remove((scratch + "/stderr").c_str());
    rmdir(scratch.c_str());
}

} // namespace
