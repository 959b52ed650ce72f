// The real program end to end: build/intro on its own virtual X display,
// mostly under the ideal clock of fake_clock.so, which makes every frame's
// tick exact so the status lines and the stop rule can be checked to the
// letter. Also the ways it refuses to start.
#include <SDL.h>
#include <SDL_mixer.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gl_display.h"
#include "ideal_clock_script.h"
#include "real_program.h"
#include "main/shell.h"

namespace {

// The FPS counts of the status lines, in order.
std::vector<int> reported_counts(const std::string& out)
{
    std::vector<int> counts;
    for (size_t at = out.find("FPS: "); at != std::string::npos; at = out.find("FPS: ", at + 1))
        counts.push_back(std::atoi(out.c_str() + at + 5));
    return counts;
}

std::vector<Uint32> swap_ticks(const std::vector<Frame>& frames)
{
    std::vector<Uint32> ticks;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].number, static_cast<long>(i));
        ticks.push_back(frames[i].tick);
    }
    return ticks;
}

// Frames that take no time and no picture load: the limiter starts at the
// first swap, so frame 0 waits its whole 40 ms, and frame n swaps at 40 n and
// ends at 40 (n + 1). Frame 25 ends 1040 ms after the reports' interval
// began: the first report, counting frames 0 to 24; then every 26 frames.
HandWorkedRun run_with_no_load()
{
    return {[](long n) { return static_cast<Uint32>(40 * n); },
            [](long n) { return static_cast<Uint32>(40 * (n + 1)); }, 25, 25, 26};
}

// Checks a run the test ended early, after at least `frames` frames and
// before `before`, against the run worked out by hand: exit status 0, nothing
// on standard error, the exact status lines and the tick of every swap.
void expect_ended_as_worked_out(const Outcome& run, const HandWorkedRun& script, size_t frames, size_t before)
{
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_GE(run.frames.size(), frames);
    EXPECT_LT(run.frames.size(), before) << "the show did not end when asked";
    const long drawn = static_cast<long>(run.frames.size());
    EXPECT_EQ(run.out, script.out(run.frames[0].tick, drawn));
    EXPECT_EQ(swap_ticks(run.frames), script.swaps(run.frames[0].tick, drawn));
}

class Program : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(display.name.empty()) << "Xvfb did not start"; }
    PrivateDisplay display;
};

TEST_F(Program, PlaysTheWholeShowAndStopsAfter59Seconds)
{
    Launch launch;
    launch.display = display.name;
    launch.env["FAKE_CLOCK_BUILD_MS"] = "500";
    const Outcome run = run_program(launch);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "") << "a normal run has nothing to complain about";
    ASSERT_FALSE(run.frames.empty());
    const HandWorkedRun script = run_with_500_ms_load();
    EXPECT_EQ(run.out, script.out(run.frames[0].tick, whole_show_frames));
    EXPECT_EQ(swap_ticks(run.frames), script.swaps(run.frames[0].tick, whole_show_frames));

    // The same, worked out by hand: the first report in the 14th frame with a
    // count of 13, right after the start text; then every 26 frames with 26.
    EXPECT_EQ(run.out.rfind(std::string(start_text) + "FPS: 13\nSeconds: 1\nFPS: 26\nSeconds: 2\n", 0), 0u)
        << run.out;
    const std::vector<int> counts = reported_counts(run.out);
    ASSERT_GE(counts.size(), 2u);
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], 26) << "report " << i;
    EXPECT_EQ(run.out.substr(run.out.size() - 12), "Seconds: 59\n");
    // The last frame is the first to end more than 59000 ms after the start:
    // frame n ends 40 n ms after it, so it is frame 1476.
    ASSERT_EQ(run.frames.size(), 1477u);
    const Uint32 run_start = run.frames[0].tick;
    EXPECT_LE(run.frames.back().tick - run_start, 59000u);      // the end of the frame before
    EXPECT_GT(run.frames.back().tick + 40 - run_start, 59000u); // the end of the last one
}

TEST_F(Program, SlowBuildReportsInTheFirstFrameAndSigtermEndsWithZero)
{
    Launch launch;
    launch.display = display.name;
    launch.env["FAKE_CLOCK_BUILD_MS"] = "1500";
    launch.act_after_frames = 40;
    launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
    const Outcome run = run_program(launch);

    // The limiter started 1500 ms before the first swap: frame 0 gets no
    // wait, frame n > 0 swaps at 40 (n - 1) and ends at 40 n. Frame 0 ends
    // 1500 ms into the reports' interval: a report with a count of 0; then
    // every 26 frames (1040 ms) with 26.
    const HandWorkedRun script = {[](long n) { return n == 0 ? 0u : static_cast<Uint32>(40 * (n - 1)); },
                                  [](long n) { return static_cast<Uint32>(40 * n); }, 0, 0, 26};
    expect_ended_as_worked_out(run, script, 40, 200);
    EXPECT_EQ(run.out.rfind(std::string(start_text) + "FPS: 0\nSeconds: 1\nFPS: 26\nSeconds: 2\n", 0), 0u)
        << run.out;
}

TEST_F(Program, HeldEscEndsTheShowEarlyWithZero)
{
    Launch launch;
    launch.display = display.name;
    launch.env["FAKE_CLOCK_FRAME_MS"] = "55"; // frames slower than the limiter's 40 ms
    const std::string xdotool = "DISPLAY=" + display.name + " xdotool key";
    launch.act_after_frames = 45;
    launch.act = [&](pid_t) { EXPECT_EQ(std::system((xdotool + "down Escape").c_str()), 0); };
    const Outcome run = run_program(launch);
    EXPECT_EQ(std::system((xdotool + "up Escape").c_str()), 0);

    // Frames of 55 ms never wait: frame n swaps at 55 n and ends at 55 (n +
    // 1). Frame 18 ends at 1045 ms, the first report (frames 0 to 17); then
    // every 19 frames, 1045 ms apart.
    const HandWorkedRun script = {[](long n) { return static_cast<Uint32>(55 * n); },
                                  [](long n) { return static_cast<Uint32>(55 * (n + 1)); }, 18, 18, 19};
    expect_ended_as_worked_out(run, script, 45, 300);
    // 55 ms frames get no wait: 19 frames to pass the first second, then 19 each.
    EXPECT_EQ(run.out.rfind(std::string(start_text) + "FPS: 18\nSeconds: 1\nFPS: 19\nSeconds: 2\n", 0), 0u)
        << run.out;
}

TEST_F(Program, TicksWrappingAroundMidRunChangeNothing)
{
    Launch launch;
    launch.display = display.name;
    launch.env["FAKE_CLOCK_START_MS"] = std::to_string(0xFFFFFFFFu - 1500); // wraps in the 26th frame
    launch.env["FAKE_CLOCK_BUILD_MS"] = "500";
    launch.act_after_frames = 60;
    launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
    const Outcome run = run_program(launch);

    expect_ended_as_worked_out(run, run_with_500_ms_load(), 60, 300);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].tick, 0xFFFFFFFFu - 1000);
    EXPECT_EQ(run.out.rfind(std::string(start_text) + "FPS: 13\nSeconds: 4294966\nFPS: 26\nSeconds: 0\n", 0),
              0u)
        << run.out;
}

// Sent into a pipe, the status lines arrive when they are written, about
// once a second, not all together when the program ends.
TEST_F(Program, StatusLinesReachAPipeWhenTheyAreWritten)
{
    Launch launch;
    launch.display = display.name;
    launch.piped_output = true;
    launch.act_after_frames = 100;
    launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
    const Outcome run = run_program(launch);

    expect_ended_as_worked_out(run, run_with_no_load(), 100, 300);
    ASSERT_FALSE(run.frames.empty());
    // By the 100th frame's swap the reports of frames 25, 51 and 77 had been
    // written, and so had come through the pipe.
    const std::string by_then =
        std::string(start_text) + "FPS: 25\nSeconds: 1\nFPS: 26\nSeconds: 2\n" + "FPS: 26\nSeconds: 3\n";
    EXPECT_EQ(run.out_when_acted.substr(0, by_then.size()), by_then);
}

// A stop (SIGTERM, SIGINT) ends the show as ever, status 0 and nothing on
// standard error, even while a status line waits for a pipe that is full
// and never read.
TEST_F(Program, StopEndsTheShowWhileAStatusLineWaitsForAFullPipe)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Launch launch;
        launch.display = display.name;
        launch.full_output = true;
        launch.timeout = std::chrono::seconds(60);
        // The first status line is written after frame 25 (see
        // run_with_no_load); the program then waits in the write.
        launch.act_after_frames = 20;
        launch.act = [signal](pid_t pid) {
            EXPECT_TRUE(
                wait_until([pid] { return waits_writing_into_a_pipe(pid); }, std::chrono::seconds(30)))
                << "the program did not come to wait for the pipe";
            kill(pid, signal);
        };
        const Outcome run = run_program(launch);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_GE(run.frames.size(), 26u);
        EXPECT_LT(run.frames.size(), 200u) << "the show did not end when asked";
    }
}

// Started with standard output closed (`intro >&-`), the program plays the
// whole show as if its output were discarded and ends with status 0: no file
// or connection it opens takes the number of standard output, so the status
// lines land nowhere, least of all in its connection to the X server.
TEST_F(Program, ClosedStandardOutputPlaysTheWholeShow)
{
    Launch launch;
    launch.display = display.name;
    launch.output_closed = true;
    launch.env["FAKE_CLOCK_BUILD_MS"] = "500"; // as in the whole show above: 1477 frames
    launch.timeout = std::chrono::seconds(300);
    const Outcome run = run_program(launch);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.frames.size(), 1477u);
}

// Gives a scratch folder a data/ folder of its own.
void make_data_folder(const std::string& folder)
{
    EXPECT_EQ(mkdir((folder + "/data").c_str(), 0755), 0);
}

// Links a data file of the repository (named as the show names it) into a
// scratch folder's data/.
void link_data(const std::string& folder, const char* file)
{
    EXPECT_EQ(symlink((std::string(SOURCE_DIR) + "/" + file).c_str(), (folder + "/" + file).c_str()), 0);
}

// A copy of the program with the show's data/ beside it, as a release
// unpacked somewhere, started from working folders with and without data/
// of their own: the working folder's data/ counts only when it holds the
// show's files (a broken picture there shows that it was read).
TEST_F(Program, FindsItsDataBesideItselfUnlessTheWorkingFolderHoldsThem)
{
    ScratchDir release;
    std::filesystem::copy_file(INTRO_BINARY, release.path + "/intro");
    make_data_folder(release.path);
    link_data(release.path, picture_file);
    link_data(release.path, music_file);

    struct Case {
        const char* what;
        std::vector<std::string> files; // in the working folder; none: no data/ there
        int exit_code;
    };
    const Case cases[] = {
        {"no data/ in the working folder", {}, 0},
        {"an unrelated data/ in the working folder", {"data/notes.txt", "data/photo.png"}, 0},
        {"the show's files in the working folder, the picture broken", {picture_file, music_file}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir here;
        if (!c.files.empty())
            make_data_folder(here.path);
        for (const std::string& file : c.files)
            write_file(here.path + "/" + file, "not the show's");
        Launch launch;
        launch.program = release.path + "/intro";
        launch.display = display.name;
        launch.cwd = here.path;
        if (c.exit_code == 0) {
            launch.act_after_frames = 30;
            launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
        }
        const Outcome run = run_program(launch);

        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        if (c.exit_code == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_GE(run.frames.size(), 30u);
        } else {
            EXPECT_NE(run.err.find(picture_file), std::string::npos) << run.err;
            EXPECT_TRUE(run.frames.empty());
        }
    }
}

TEST_F(Program, WithoutMusicOrSoundDevicePlaysOnWithOneWarning)
{
    struct Case {
        const char* what;
        bool link_music;
        const char* audio_driver;
        const char* warning_names;
    };
    const Case cases[] = {
        {"music file missing", false, "dummy", music_file},
        {"no sound device", true, "no-such-audio-driver", "audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        make_data_folder(dir.path);
        link_data(dir.path, picture_file);
        if (c.link_music)
            link_data(dir.path, music_file);
        Launch launch;
        launch.display = display.name;
        launch.cwd = dir.path;
        launch.env["SDL_AUDIODRIVER"] = c.audio_driver;
        launch.act_after_frames = 30;
        launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
        const Outcome run = run_program(launch);

        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.warning_names), std::string::npos) << run.err;
        ASSERT_FALSE(run.frames.empty());
        EXPECT_EQ(run.out, run_with_no_load().out(run.frames[0].tick, static_cast<long>(run.frames.size())));
    }
}

TEST_F(Program, WithoutAUsablePictureExitsWithOneAndNamesIt)
{
    struct Case {
        const char* what;
        const char* content; // null: no picture file at all
    };
    const Case cases[] = {{"picture missing", nullptr}, {"picture unreadable", "GIF89a but not really"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        make_data_folder(dir.path);
        link_data(dir.path, music_file);
        if (c.content)
            write_file(dir.path + "/" + picture_file, c.content);
        Launch launch;
        launch.display = display.name;
        launch.cwd = dir.path;
        const Outcome run = run_program(launch);

        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "") << "stdout carries only the show's own lines";
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(picture_file), std::string::npos) << run.err;
        EXPECT_TRUE(run.frames.empty()) << "no frame may be drawn";
    }
}

// No display at all, an X or a Wayland display that cannot be reached, and a
// video driver that has no OpenGL: one line on stderr and status 1, with nothing drawn into the
// terminal the program was started from.
TEST(ProgramWithoutDisplay, ExitsWithOneAndLeavesTheTerminalAlone)
{
    struct Case {
        const char* what;
        const char* display;
        const char* wayland_display;
        const char* video_driver;
        const char* message; // a part of the line on stderr, or nullptr
    };
    const Case cases[] = {
        {"no display of either kind", "", nullptr, nullptr, "neither WAYLAND_DISPLAY nor DISPLAY is set"},
        {"unreachable DISPLAY", ":4077", nullptr, nullptr, nullptr},
        {"unreachable Wayland display and no DISPLAY", "", "intro-no-such-wayland", nullptr, nullptr},
        {"unreachable Wayland display asked for", ":4077", "intro-no-such-wayland", "wayland", "Wayland"},
        {"video driver without OpenGL", ":4077", nullptr, "dummy", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launch launch;
        launch.display = c.display;
        if (c.wayland_display)
            launch.env["WAYLAND_DISPLAY"] = c.wayland_display;
        if (c.video_driver)
            launch.env["SDL_VIDEODRIVER"] = c.video_driver;
        launch.terminal = true;
        launch.timeout = std::chrono::seconds(60);
        const Outcome run = run_program(launch);

        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        EXPECT_EQ(run.err.rfind("intro: ", 0), 0u) << run.err;
        if (c.message) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.terminal, "") << "the program wrote into its terminal";
        EXPECT_TRUE(run.frames.empty());
    }
}

// Start-up in this process, on the display the tests run under: the mode,
// the sound device, the hidden cursor and the fixed OpenGL state.
TEST(StartUp, OpensTheDisplayAndSoundAndSetsTheFixedState)
{
    open_show_display();
    EXPECT_TRUE(running);
    const SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 1024);
    EXPECT_EQ(screen->h, 768);
    EXPECT_EQ(screen->format->BitsPerPixel, 32);
    EXPECT_TRUE(screen->flags & SDL_OPENGL);
    EXPECT_TRUE(screen->flags & SDL_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_TRUE(Mix_QuerySpec(&frequency, &format, &channels));
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(format, AUDIO_S16LSB);
    EXPECT_EQ(channels, 2);

    GLint viewport[4], mode = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{0, 0, 1024, 768}));
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat model_view[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, model_view);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(model_view[i], i % 5 == 0 ? 1.0f : 0.0f) << "model-view element " << i;

    // 45 degrees vertically: cot 22.5 degrees = 1 + sqrt 2 = 2.4142136, over
    // the 4:3 aspect 1.8106601; planes at 0.1 and 150: -150.1 / 149.9 =
    // -1.0013342 and -2 * 0.1 * 150 / 149.9 = -0.2001334.
    const std::vector<double> want = {1.8106601, 0, 0,          0,  0, 2.4142136, 0,          0,
                                      0,         0, -1.0013342, -1, 0, 0,         -0.2001334, 0};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], want[i], 1e-6 * std::abs(want[i]) + 1e-9) << "projection element " << i;

    GLint shade = 0, depth_func = 0, hint = 0, source = 0, destination = 0;
    GLfloat clear_depth = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &hint);
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
    EXPECT_EQ(shade, GL_SMOOTH);
    EXPECT_EQ(depth_func, GL_LEQUAL);
    EXPECT_EQ(hint, GL_NICEST);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE);
    EXPECT_EQ(clear_depth, 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

} // namespace
