// What a viewer sees: frames read back from the real program (build/intro)
// at chosen show times, under the ideal clock of fake_clock.so (frame n is
// drawn at show time 40n ms, the random seed fixed), checked pixel by pixel;
// and one run of the whole show in real time.
#include <gtest/gtest.h>

#include <signal.h>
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
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "projection.h"
#include "real_program.h"

namespace {

const int screen_w = frame_width, screen_h = frame_height;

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
    const WindowPoint at = eye_to_window(x, y, z);
    return {static_cast<int>(at.x), static_cast<int>(screen_h - at.y)};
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
    const ScratchDir scratch;
    const PrivateDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    // 5 s, 12.04 s, 19 s, 20 s, 30 s: frame n is drawn at 40n ms of show time.
    // Frame 750 is saved before its swap is logged; the run ends after it.
    Launch launch;
    launch.display = display.name;
    launch.env = {{"FAKE_CLOCK_TIME", "1000"},
                  {"FAKE_CLOCK_FRAMES", "125,301,475,500,750"},
                  {"FAKE_CLOCK_DIR", scratch.path}};
    launch.act_after_frames = 751;
    launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
    const Outcome run = run_program(launch);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind(std::string(start_text) + "FPS: ", 0), 0u);

    {
        SCOPED_TRACE("5 s: black while everything lies beyond the far plane");
        const Picture picture = read_ppm(scratch.path + "/frame_00125.ppm");
        const std::map<Rgb, int> found = colours_in(picture, {0, 0, screen_w, screen_h});
        EXPECT_EQ(found.size(), 1u);
        EXPECT_TRUE(found.count(Rgb{0, 0, 0}));
    }
    for (const char* name : {"frame_00301", "frame_00500"}) {
        SCOPED_TRACE(std::string(name) + ": scenes 4 and 2, textured panels and fountains");
        const Picture picture = read_ppm(scratch.path + "/" + name + ".ppm");
        expect_textured_panels(picture);
        expect_four_bright_emitters(picture);
        EXPECT_GT(coloured_pixels(picture), 10000);
    }
    for (const char* name : {"frame_00475", "frame_00750"}) {
        SCOPED_TRACE(std::string(name) + ": scene 3 after 18 s, flat panels and fountains");
        const Picture picture = read_ppm(scratch.path + "/" + name + ".ppm");
        expect_flat_panels(picture);
        expect_four_bright_emitters(picture);
        EXPECT_GT(coloured_pixels(picture), 100);
    }
}

// The load average over the last minute, or -1 when it cannot be read.
double load_average()
{
    double load = -1;
    std::istringstream(read_file("/proc/loadavg")) >> load;
    return load;
}

TEST(Frames, OneRealTimeRunPlaysTheWholeShow)
{
    // The only run of the suite on the real clock. Whatever the machine's
    // load: exit status 0 after at least 59 s, the start-up text and then
    // only status lines, a report every second or two (a report is due 1 s
    // after the last, at the end of a frame) over the whole show, each with
    // at least one frame and never more than the limiter allows. The first
    // report may count no frame: its second starts before the show is
    // built, which a busy machine can make last over a second.
    const PrivateDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    Launch launch;
    launch.display = display.name;
    launch.fake_clock = false;
    const Outcome run = run_program(launch);
    const double load = load_average();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_GE(run.seconds, show_length_ms / 1000.0);

    ASSERT_EQ(run.out.rfind(start_text, 0), 0u) << run.out;
    const std::regex report("FPS: (\\d+)\nSeconds: (\\d+)\n");
    const std::string reports = run.out.substr(std::string(start_text).size());
    int count = 0, first_second = -1, last_second = -1;
    long frames_after_first = 0;
    auto it = std::sregex_iterator(reports.begin(), reports.end(), report);
    size_t covered = 0;
    for (; it != std::sregex_iterator(); ++it, ++count) {
        EXPECT_EQ(static_cast<size_t>(it->position()), covered) << "only status lines follow";
        covered = static_cast<size_t>(it->position() + it->length());
        const int frames = std::stoi((*it)[1]), second = std::stoi((*it)[2]);
        EXPECT_GE(frames, count == 0 ? 0 : 1) << "report " << count;
        EXPECT_LE(frames, 26) << "at most one frame per 40 ms";
        if (last_second >= 0) {
            EXPECT_GE(second - last_second, 1) << "report " << count;
            EXPECT_LE(second - last_second, 2) << "report " << count;
        }
        if (first_second < 0)
            first_second = second;
        else
            frames_after_first += frames;
        last_second = second;
    }
    EXPECT_EQ(covered, reports.size());
    EXPECT_GE(last_second - first_second, 57) << "the show runs 59 s from its first frame";
    EXPECT_LE(count, static_cast<int>(run.seconds) + 1) << "at most one report a second";
    // Frames against the time they took: the limiter allows 25 a second.
    const int span = std::max(last_second - first_second, 1);
    EXPECT_LE(frames_after_first, static_cast<long>(frames_per_second) * (span + 1));

    // A machine with time to spare also keeps the start short and reports
    // close to once a second; a much busier one stretches both. The load
    // average of the last minute, read at the end, is the run's own.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (load >= 0 && load <= 2 * cores) {
        EXPECT_GE(count, 50);
        EXPECT_LT(run.seconds, 90.0);
    } else {
        std::printf("the report count and the run's length are not judged: load %.1f on %ld cores\n", load,
                    cores);
    }
    std::printf("real-time run: %d reports in %.1f s, load %.1f\n%s", count, run.seconds, load,
                run.out.c_str());
}

} // namespace
