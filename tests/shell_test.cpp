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
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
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

// The start-up text, which ends without a line end, comes through a pipe when
// it is printed, before the first status line (after frame 25) flushes it.
TEST_F(Program, StartUpTextReachesAPipeWhenItIsPrinted)
{
    Launch launch;
    launch.display = display.name;
    launch.piped_output = true;
    launch.act_after_frames = 10;
    launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
    const Outcome run = run_program(launch);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out_when_acted.rfind(start_text, 0), 0u)
        << "by frame 10 the pipe held: " << run.out_when_acted;
}

// A stop (SIGTERM, SIGINT) ends the show as ever, status 0 and nothing on
// standard error, even while its output waits for a pipe that is full and
// never read: the start-up text, sent as soon as it is printed, waits there
// before the first frame.
TEST_F(Program, StopEndsTheShowWhileItsOutputWaitsForAFullPipe)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Launch launch;
        launch.display = display.name;
        launch.full_output = true;
        launch.timeout = std::chrono::seconds(60);
        launch.act_after_frames = 0;
        launch.act = [signal](pid_t pid) {
            EXPECT_TRUE(
                wait_until([pid] { return waits_writing_into_a_pipe(pid); }, std::chrono::seconds(30)))
                << "the program did not come to wait for the pipe";
            kill(pid, signal);
        };
        const Outcome run = run_program(launch);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_GE(run.frames.size(), 1u);
        EXPECT_LT(run.frames.size(), 200u) << "the show did not end when asked";
    }
}

// A stop (SIGTERM, SIGINT) ends the show within a second even while its main
// thread is stuck where it never looks at the stop: inside a library at
// start-up (the picture's loader) or inside the renderer in the middle of the
// show. It ends as every stop does, with status 0 and nothing said.
TEST_F(Program, AStopEndsTheShowWithinASecondWhereverItIsStuck)
{
    struct Case {
        const char* what;
        const char* call; // the call that never returns
        const char* at;   // at its how-manieth call
        int signal;
    };
    const Case cases[] = {
        {"stuck loading the picture", "IMG_Load", "1", SIGTERM},
        {"stuck in the renderer mid-show", "glClear", "40", SIGINT},
        {"stuck in the renderer mid-show", "glClear", "40", SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
        ScratchDir scratch;
        const std::string note = scratch.path + "/stuck";
        Launch launch;
        launch.display = display.name;
        launch.env = {{"LD_PRELOAD", std::string(FAKE_CLOCK_LIBRARY) + ":" + HANG_LIBRARY},
                      {"HANG_IN", c.call},
                      {"HANG_AT", c.at},
                      {"HANG_NOTE", note}};
        launch.timeout = std::chrono::seconds(60);
        launch.act_after_frames = 0;
        std::chrono::steady_clock::time_point signalled;
        launch.act = [&](pid_t pid) {
            EXPECT_TRUE(wait_until([&] { return access(note.c_str(), F_OK) == 0; }, std::chrono::seconds(30)))
                << "the program did not come to the call that hangs";
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well inside it
            signalled = std::chrono::steady_clock::now();
            kill(pid, c.signal);
        };
        const Outcome run = run_program(launch);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        expect_stopped_in_time(signalled, run.ended);
    }
}

// Started with standard output closed (`intro >&-`), the program plays the
// whole show as if its output were discarded and ends with status 0: no file
// or connection it opens takes the number of standard output, so the status
// lines land nowhere, least of all in its connection to the X server. Into a
// pipe whose reader has gone (`intro | true`), likewise: its status lines
// fail and are dropped without a word, and SIGPIPE does not end it.
TEST_F(Program, ClosedStandardOutputPlaysTheWholeShow)
{
    for (const bool reader_gone : {false, true}) {
        SCOPED_TRACE(reader_gone ? "a pipe whose reader has gone" : "standard output closed");
        Launch launch;
        launch.display = display.name;
        launch.output_closed = !reader_gone;
        launch.output_reader_gone = reader_gone;
        launch.env["FAKE_CLOCK_BUILD_MS"] = "500"; // as in the whole show above: 1477 frames
        launch.timeout = std::chrono::seconds(300);
        const Outcome run = run_program(launch);

        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.frames.size(), 1477u);
    }
}

// Under a limit that the renderer, left to itself, cannot live with (it
// hung under a process limit, waiting for threads it could not start, and
// crashed under an address-space limit), the show plays with fewer renderer
// threads and one warning that names the limit, or ends before the renderer
// starts with one line that says what it needs and status 1. The renderer is
// asked for 15 threads, so that the verdict does not depend on this
// machine's cores.
TEST_F(Program, LimitsTheRendererCannotLiveWithAreSaidNotCrashedOn)
{
    struct Case {
        const char* limit; // for prlimit
        int exit_code;     // 0: it plays, until a SIGTERM
        const char* says;
    };
    const Case cases[] = {
        {"--nproc=2", 0, "the process limit (ulimit -u 2) leaves room for 0 of the renderer's 15 threads"},
        // As many as fit beside the threads already running (the sanitizers
        // start some of their own).
        {"--nproc=8", 0, "the process limit (ulimit -u 8) leaves room for "},
        {"--as=209715200", 1, "the address-space limit (ulimit -v) of 200 MiB is below the"},
        {"--as=314572800", 1, "the address-space limit (ulimit -v) of 300 MiB is below the"},
        {"--as=419430400", 0, "the address-space limit (ulimit -v) of 400 MiB leaves room for"},
        {"--as=734003200", 0, "the address-space limit (ulimit -v) of 700 MiB leaves room for"},
        {"--as=1153433600", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const bool address_space = std::string(c.limit).rfind("--as", 0) == 0;
        if (address_space && address_sanitized()) {
            std::printf("not tried under AddressSanitizer, which takes terabytes of address space: %s\n",
                        c.limit);
            continue;
        }
        const std::vector<std::string> command = under_limits({c.limit}, {INTRO_BINARY});
        if (command.empty()) {
            std::printf("not tried: it needs prlimit, and a process limit root, setpriv and a build open "
                        "to other users: %s\n",
                        c.limit);
            continue;
        }
        // Open to the user the program may run as, for the frame log and as
        // its home.
        ScratchDir scratch;
        chmod(scratch.path.c_str(), 0777);
        const std::string log = scratch.path + "/frames";
        Child run(command, scratch.path,
                  {{"DISPLAY", display.name},
                   {"LD_PRELOAD", FAKE_CLOCK_LIBRARY},
                   {"FAKE_CLOCK_LOG", log},
                   {"LP_NUM_THREADS", "15"},
                   {"HOME", scratch.path}}); // where the renderer can keep its shader cache
        if (c.exit_code == 0) {
            EXPECT_TRUE(
                wait_until([&] { return line_count(read_file(log)) >= 30; }, std::chrono::seconds(60)))
                << run.err();
            kill(run.pid, SIGTERM);
        }
        EXPECT_EQ(run.wait(std::chrono::seconds(60)), c.exit_code) << run.err();
        const std::string err = run.err();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Two processes leave one thread to start besides the main one,
        // which the renderer's shader cache and the sound may both want: the
        // sound's failure is then said as ever, and the show plays silently.
        const std::string no_sound = "intro: warning: cannot open the audio device";
        const bool silent = std::string(c.limit) == "--nproc=2" && err.find(no_sound) != std::string::npos;
        EXPECT_EQ(line_count(err), (*c.says ? 1 : 0) + (silent ? 1 : 0)) << err;
        if (!silent) {
            EXPECT_EQ(err.find(no_sound), std::string::npos) << err;
        }
        if (c.exit_code == 0) {
            EXPECT_EQ(run.out().rfind(start_text, 0), 0u) << run.out();
        } else {
            EXPECT_EQ(run.out(), "");
        }
    }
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

// Makes a folder under `root` whose real path is longer than the system's
// calls take (PATH_MAX, 4096 bytes): 24 levels of 200 letters. Returns a
// short way to it, through two symbolic links of 12 levels each.
std::string make_deep_folder(const std::string& root)
{
    const std::string level(200, 'd');
    std::string hop;
    for (int i = 0; i < 12; ++i)
        hop += (i ? "/" : "") + level;
    std::filesystem::create_directories(root + "/" + hop);
    EXPECT_EQ(symlink(hop.c_str(), (root + "/hop1").c_str()), 0);
    std::filesystem::create_directories(root + "/hop1/" + hop);
    EXPECT_EQ(symlink(hop.c_str(), (root + "/hop1/hop2").c_str()), 0);
    return root + "/hop1/hop2";
}

// A copy of the program with the show's data/ beside it, as a release
// unpacked somewhere, started from working folders with and without data/
// of their own: the working folder's data/ counts only when it holds the
// show's files (a broken picture there shows that it was read). Also a
// release unpacked in a folder whose path is longer than PATH_MAX.
TEST_F(Program, FindsItsDataBesideItselfUnlessTheWorkingFolderHoldsThem)
{
    ScratchDir scratch;
    const std::string short_release = scratch.path + "/release";
    mkdir(short_release.c_str(), 0755);
    const std::string deep_release = make_deep_folder(scratch.path);
    // The system resolves it no more: its real path is too long.
    ASSERT_EQ(realpath(deep_release.c_str(), nullptr), nullptr);
    ASSERT_EQ(errno, ENAMETOOLONG);
    for (const std::string& release : {short_release, deep_release}) {
        std::filesystem::copy_file(INTRO_BINARY, release + "/intro");
        make_data_folder(release);
        link_data(release, picture_file);
        link_data(release, music_file);
    }

    struct Case {
        const char* what;
        std::vector<std::string> files; // in the working folder; none: no data/ there
        int exit_code;
        bool deep = false; // the release in the folder of a path longer than PATH_MAX
    };
    const Case cases[] = {
        {"no data/ in the working folder", {}, 0},
        {"an unrelated data/ in the working folder", {"data/notes.txt", "data/photo.png"}, 0},
        {"the show's files in the working folder, the picture broken", {picture_file, music_file}, 1},
        {"no data/ in the working folder, a path longer than PATH_MAX", {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir here;
        if (!c.files.empty())
            make_data_folder(here.path);
        for (const std::string& file : c.files)
            write_file(here.path + "/" + file, "not the show's");
        Launch launch;
        launch.program = (c.deep ? deep_release : short_release) + "/intro";
        launch.display = display.name;
        launch.cwd = here.path;
        if (c.exit_code == 0) {
            launch.act_after_frames = 30;
            launch.act = [](pid_t pid) { kill(pid, SIGTERM); };
        }
        const Outcome run = run_program(launch);

        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        if (c.exit_code == 0) {
            // AddressSanitizer says on its own account that it cannot read
            // so long a name of the program, for its stack traces.
            const std::string asan_line = "WARNING: reading executable name failed";
            const bool only_asan = c.deep && address_sanitized() && line_count(run.err) == 1 &&
                                   run.err.find(asan_line) != std::string::npos;
            EXPECT_EQ(only_asan ? "" : run.err, "");
            EXPECT_GE(run.frames.size(), 30u);
        } else {
            EXPECT_NE(run.err.find(picture_file), std::string::npos) << run.err;
            EXPECT_TRUE(run.frames.empty());
        }
    }
}

// The music missing, something in its place that is no file (which is never
// waited on: a FIFO would wait for a writer), or no sound device: one
// warning that names the cause, then the show, silent.
TEST_F(Program, WithoutMusicOrSoundDevicePlaysOnWithOneWarning)
{
    struct Case {
        const char* what;
        bool link_music;
        const char* audio_driver;
        const char* warning_names;
        const NotAFile* instead = nullptr; // in the music's place
    };
    const NotAFile fifo = NotAFile::fifo, directory = NotAFile::directory, device = NotAFile::device;
    const Case cases[] = {
        {"music file missing", false, "dummy", music_file},
        {"no sound device", true, "no-such-audio-driver", "audio"},
        {"a FIFO as the music", false, "dummy", not_a_file_words(fifo), &fifo},
        {"a directory as the music", false, "dummy", not_a_file_words(directory), &directory},
        {"a device as the music", false, "dummy", not_a_file_words(device), &device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        make_data_folder(dir.path);
        link_data(dir.path, picture_file);
        if (c.link_music)
            link_data(dir.path, music_file);
        if (c.instead)
            make_not_a_file(dir.path + "/" + music_file, *c.instead);
        Launch launch;
        launch.timeout = std::chrono::seconds(60);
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
        const char* content;               // null: no picture file at all
        const NotAFile* instead = nullptr; // in the picture's place, refused at once
    };
    const NotAFile fifo = NotAFile::fifo, directory = NotAFile::directory, device = NotAFile::device;
    const Case cases[] = {{"picture missing", nullptr},
                          {"picture unreadable", "GIF89a but not really"},
                          {"a FIFO as the picture", nullptr, &fifo},
                          {"a directory as the picture", nullptr, &directory},
                          {"a device as the picture", nullptr, &device}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        make_data_folder(dir.path);
        link_data(dir.path, music_file);
        if (c.content)
            write_file(dir.path + "/" + picture_file, c.content);
        if (c.instead)
            make_not_a_file(dir.path + "/" + picture_file, *c.instead);
        Launch launch;
        launch.display = display.name;
        launch.cwd = dir.path;
        launch.timeout = std::chrono::seconds(60);
        const Outcome run = run_program(launch);
        if (c.instead) {
            EXPECT_NE(run.err.find(not_a_file_words(*c.instead)), std::string::npos) << run.err;
        }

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
        {"unreachable Wayland display asked for", ":4077", "intro-no-such-wayland", "wayland", "wayland"},
        {"video driver without OpenGL", ":4077", nullptr, "dummy", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launch launch;
        launch.display = c.display;
        // A Wayland session always has its runtime folder; without one the
        // Wayland library adds a line of its own.
        ScratchDir runtime;
        if (c.wayland_display) {
            launch.env["WAYLAND_DISPLAY"] = c.wayland_display;
            launch.env["XDG_RUNTIME_DIR"] = runtime.path;
        }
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
