// intro-capture's frames: against committed reference frames, against the
// live program under the ideal clock, and as the seed and the range decide.
#include "capture_support.h"

namespace {

// --- the reference frames -----------------------------------------------------------------------------

// Whether every pixel of an image is black.
bool all_black(const Image& image)
{
    return std::all_of(image.rgb.begin(), image.rgb.end(), [](unsigned char v) { return v == 0; });
}

// The reference frames are there: the cases below are made from them.
TEST(Capture, ReferenceFramesAreThere)
{
    const std::vector<int> frames = golden_frames();
    ASSERT_FALSE(frames.empty())
        << "no reference frames in tests/golden/ (tools/data/make_golden.sh makes them)";
    for (int n : frames)
        EXPECT_EQ(load_image(golden_path(n)).w, width) << "unreadable " << golden_path(n);
}

class GoldenFrame : public testing::TestWithParam<int> {};

// Each reference frame (frame n: seed 1, show time n * frame_ms) comes out
// the same, and its neighbours a frame before and after (the same scenes, a
// frame's motion apart) do not pass for it.
TEST_P(GoldenFrame, MatchesTheReferenceAndNotItsNeighbours)
{
    SKIP_WITHOUT_CAPTURE();
    const int n = GetParam();
    const Image reference = load_image(golden_path(n));
    ASSERT_EQ(reference.w, width) << "missing or unreadable " << golden_path(n)
                                  << " (tools/data/make_golden.sh makes it)";
    ScratchDir scratch;
    const auto seconds = [](int frame) { return std::to_string(frame * frame_ms / 1000.0); };
    std::string err;
    ASSERT_EQ(
        capture({"--seed", "1", "--frames", scratch.path, "--from", seconds(n - 1), "--to", seconds(n + 1)},
                scratch, &err),
        0)
        << err;
    const Image frame = load_image(scratch.path + "/" + frame_file(n));
    EXPECT_LE(worst_block_difference(frame, reference), same_frame_tolerance) << "frame " << n;
    if (all_black(reference))
        return; // black while everything lies beyond the far plane: its neighbours are black as well
    for (int neighbour : {n - 1, n + 1})
        EXPECT_FALSE(same_frame(load_image(scratch.path + "/" + frame_file(neighbour)), reference))
            << "frame " << neighbour << " passes for " << n;
}

INSTANTIATE_TEST_SUITE_P(Capture, GoldenFrame, testing::ValuesIn(golden_frames()),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Frame" + std::to_string(info.param);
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
            expect_no_gl_error("a frame");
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

} // namespace
