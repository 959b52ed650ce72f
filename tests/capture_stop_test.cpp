// intro-capture stopped: by signals in every phase, while its encoder stalls,
// by a crash or SIGKILL, and signals it was started with ignored.
#include "capture_support.h"

namespace {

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

enum class Stall { music_check_hangs, takes_no_frames, stopped_by_sigstop, never_ends, video_check_hangs };

struct StallCase {
    const char* what;
    Stall stall;
    int signal;
};

// The helper of the capture whose command line starts with `command`, -1
// while there is none.
pid_t helper_running(pid_t capture, const std::string& command)
{
    for (pid_t child : children_of(capture))
        if (read_file("/proc/" + std::to_string(child) + "/cmdline").rfind(command, 0) == 0)
            return child;
    return -1;
}

// A stop is honoured while a helper stalls, before rendering (ffmpeg's check
// of the music hangs), in the rendering phase (an encoder that takes no
// frames, or ffmpeg stopped by SIGSTOP) and in the finishing phase (an
// encoder that never ends, ffprobe's check of the video hangs): the capture
// ends within a second with 128 + the signal, the earlier video untouched,
// nothing beside it, and the helper gone.
TEST(Capture, StopsAreHonouredWhileTheEncoderStalls)
{
    SKIP_WITHOUT_CAPTURE();
    const StallCase cases[] = {
        {"before rendering, the music check hangs", Stall::music_check_hangs, SIGTERM},
        {"finishing, the check of the video hangs", Stall::video_check_hangs, SIGINT},
        {"finishing, the check of the video hangs", Stall::video_check_hangs, SIGHUP},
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
        if (c.stall == Stall::music_check_hangs)
            env["PATH"] = stand_in_tool(scratch.path, "ffmpeg", "*0:a:0*", "exec sleep 60");
        else if (c.stall == Stall::video_check_hangs)
            env["PATH"] = stand_in_tool(scratch.path, "ffprobe", "*-count_packets*", "exec sleep 60");
        else if (c.stall != Stall::stopped_by_sigstop)
            env["PATH"] = stalling_ffmpeg(scratch.path, c.stall == Stall::never_ends);
        const bool short_run = c.stall == Stall::never_ends || c.stall == Stall::video_check_hangs;
        const std::string to = short_run ? "1.96" : "20"; // 50 frames
        Child run({capture_binary(), "--video", video, "--to", to}, scratch.path, env);
        pid_t encoder = -1;
        if (c.stall == Stall::music_check_hangs || c.stall == Stall::video_check_hangs) {
            ASSERT_TRUE(wait_until([&] { return (encoder = helper_running(run.pid, "sleep")) > 0; }))
                << run.err();
        } else {
            ASSERT_TRUE(wait_until([&] { return (encoder = encoder_of(run.pid)) > 0; })) << run.err();
        }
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
        // While rendering, the stop comes once the frames in flight have
        // filled the pipe to the encoder, so that the capture waits on it.
        if (c.stall == Stall::takes_no_frames || c.stall == Stall::stopped_by_sigstop) {
            ASSERT_TRUE(wait_until([&] { return encoder_pipe_full(encoder); })) << "the pipe never filled";
        }
        const auto stopped = std::chrono::steady_clock::now();
        kill(run.pid, c.signal);
        EXPECT_EQ(run.wait(std::chrono::seconds(15)), 128 + c.signal) << run.err();
        expect_stopped_in_time(stopped);
        EXPECT_NE(run.err().find("stopped by"), std::string::npos) << run.err();
        EXPECT_EQ(read_file(video), "an earlier video");
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
        EXPECT_TRUE(wait_until([&] { return ended(encoder); }, std::chrono::seconds(10)))
            << "the encoder lives on";
        kill(encoder, SIGKILL);
    }
}

struct StuckCase {
    const char* what;
    const char* call; // the call that never returns
    const char* at;   // at its how-manieth call
    bool video;       // a video, else frames
    int signal;
};

// A stop (SIGTERM, SIGINT, SIGHUP) ends the capture within a second even
// while its main thread is stuck where it never looks at the stop: inside a
// library while the show is built, or inside the renderer while frames are
// rendered. It ends as every stop does: 128 + the signal and one line that
// says so, the encoder gone, the earlier video untouched and nothing beside
// it, or the frames written so far whole.
TEST(Capture, AStopEndsTheCaptureWithinASecondWhereverItIsStuck)
{
    SKIP_WITHOUT_CAPTURE();
    const StuckCase cases[] = {
        {"stuck loading the picture", "IMG_Load", "1", true, SIGTERM},
        {"stuck in the renderer while encoding", "glClear", "40", true, SIGINT},
        {"stuck in the renderer while encoding", "glClear", "40", true, SIGHUP},
        {"stuck in the renderer while writing frames", "glClear", "40", false, SIGTERM},
    };
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
        ScratchDir scratch, out;
        const std::string video = out.path + "/show.mp4";
        write_file(video, "an earlier video");
        const std::string note = scratch.path + "/stuck";
        std::vector<std::string> command = {capture_binary(), "--to", "20"};
        if (c.video)
            command.insert(command.end(), {"--video", video});
        else
            command.insert(command.end(), {"--frames", out.path + "/frames"});
        const std::string preload = getenv("LD_PRELOAD") ? std::string(getenv("LD_PRELOAD")) + ":" : "";
        Child run(command, scratch.path,
                  {{"LD_PRELOAD", preload + HANG_LIBRARY},
                   {"HANG_IN", c.call},
                   {"HANG_AT", c.at},
                   {"HANG_NOTE", note}});
        ASSERT_TRUE(wait_until([&] { return exists(note); }, std::chrono::seconds(60))) << run.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well inside it
        const pid_t encoder = encoder_of(run.pid);
        const auto signalled = std::chrono::steady_clock::now();
        kill(run.pid, c.signal);
        EXPECT_EQ(run.wait(std::chrono::seconds(30)), 128 + c.signal) << run.err();
        expect_stopped_in_time(signalled);
        const std::string err = run.err();
        EXPECT_NE(err.find("intro-capture: stopped by "), std::string::npos) << err;
        EXPECT_EQ(err.find("stopped by "), err.rfind("stopped by ")) << "said twice: " << err;
        EXPECT_EQ(read_file(video), "an earlier video");
        if (c.video) {
            EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
        } else {
            // Frames 0 to 38 were handed over before the 40th frame's clear.
            for (const std::string& name : list_dir(out.path + "/frames"))
                EXPECT_TRUE(whole_png(out.path + "/frames/" + name)) << name;
        }
        if (encoder > 0) {
            EXPECT_TRUE(wait_until([&] { return ended(encoder); }, std::chrono::seconds(10)))
                << "the encoder lives on";
            kill(encoder, SIGKILL);
        }
    }
}

struct BlockedStream {
    const char* what;
    int stream;        // 1 or 2: the standard stream that is a full pipe
    bool full_at_once; // full from the start, else filled while frames are rendered
    int signal;
};

// A stop is honoured while the capture waits to write into a standard
// stream that is a full pipe nobody reads, whether its first line waits
// there or a progress line later: the capture ends within seconds with 128
// + the signal, the earlier video untouched, nothing beside it, and the
// encoder gone.
TEST(Capture, StopsAreHonouredWhileAStandardStreamIsFull)
{
    SKIP_WITHOUT_CAPTURE();
    const BlockedStream cases[] = {
        {"standard output full from the start", 1, true, SIGTERM},
        {"standard error full from the start", 2, true, SIGINT},
        {"standard error filling up while rendering", 2, false, SIGHUP},
        {"standard error filling up while rendering", 2, false, SIGTERM},
    };
    for (const BlockedStream& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
        ScratchDir scratch, out;
        const std::string video = out.path + "/show.mp4";
        write_file(video, "an earlier video");
        FullPipe pipe;
        if (!c.full_at_once)
            pipe.take(); // empty again, until the capture is under way
        Child run({capture_binary(), "--video", video, "--to", "30"}, scratch.path, {}, SOURCE_DIR, -1,
                  c.stream == 1 ? pipe.write_end : -1, {}, c.stream == 2 ? pipe.write_end : -1);
        if (!c.full_at_once) {
            std::string seen;
            ASSERT_TRUE(wait_until([&] {
                return (seen += pipe.take()).find("frames at") != std::string::npos;
            })) << seen;
            pipe.fill();
        }
        ASSERT_TRUE(wait_until([&] { return waits_writing_into_a_pipe(run.pid); }, std::chrono::seconds(60)))
            << "the capture did not come to wait for the pipe";
        const pid_t encoder = encoder_of(run.pid);
        kill(run.pid, c.signal);
        EXPECT_EQ(run.wait(std::chrono::seconds(15)), 128 + c.signal);
        EXPECT_EQ(read_file(video), "an earlier video");
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
        if (encoder > 0) {
            EXPECT_TRUE(wait_until([&] { return ended(encoder); }, std::chrono::seconds(10)))
                << "the encoder lives on";
            kill(encoder, SIGKILL);
        }
    }
}

// A stop ends the encoder's whole process group: here a wrapper script that
// runs the real encoder as a child of its own, which outlives the wrapper
// unless the group is ended.
TEST(Capture, AStopEndsTheEncodersWholeGroup)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch, out;
    const std::string video = out.path + "/show.mp4";
    const std::string child_file = scratch.path + "/encoder-child";
    const std::string path =
        stand_in_ffmpeg(scratch.path, "sleep 1000 & echo $! > '" + child_file + "'; exec \"$REAL\" \"$@\"");
    Child run({capture_binary(), "--video", video, "--to", "30"}, scratch.path, {{"PATH", path}});
    ASSERT_TRUE(wait_until([&] { return encoder_output(encoder_of(run.pid)) > 0; })) << run.err();
    const pid_t child = std::atoi(read_file(child_file).c_str());
    ASSERT_GT(child, 0);
    ASSERT_FALSE(ended(child));
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(std::chrono::seconds(30)), 128 + SIGTERM) << run.err();
    EXPECT_TRUE(wait_until([&] { return ended(child); }, std::chrono::seconds(10)))
        << "the encoder's own child lives on";
    kill(child, SIGKILL);
    EXPECT_EQ(list_dir(out.path), std::vector<std::string>{});
}

struct SilentHelper {
    const char* what;
    const char* tool; // the helper that a stand-in takes the place of
    const char* when; // in its calls whose arguments match this shell pattern
    const char* instead;
    int status;
    const char* says; // what the line that ends the capture says
};

// How long the capture lets its helpers go without a sign of work in these
// tests (INTRO_CAPTURE_PATIENCE): seconds, where the capture's own takes 60.
const int test_patience_s = 3;

// A helper that shows no sign of work for the capture's patience (takes no
// frame, writes nothing, uses no processor time) is given up, in every
// phase: the music check before rendering, the encode, its end and the
// final check of the video. Status 1 and a line that says so, not a wait for
// ever, and the earlier video as it was. One that is slow but shows signs of
// work now and then is waited for, however long it takes. They run at once.
TEST(Capture, ASilentHelperIsGivenUpInEveryPhase)
{
    SKIP_WITHOUT_CAPTURE();
    const std::string encoder_hangs = "ffmpeg took no frame, wrote nothing and did no work for " +
                                      std::to_string(test_patience_s) + " s: it hangs, and was ended";
    const std::string after = " wrote nothing and did no work for " + std::to_string(test_patience_s) + " s";
    const std::string music_check = "ffmpeg (checking the music)" + after;
    const std::string video_check = "ffprobe (checking the finished video)" + after;
    const std::string probe_check = "ffprobe (checking that it runs)" + after;
    const SilentHelper cases[] = {
        {"the music check hangs", "ffmpeg", "*0:a:0*", "exec sleep 1000", 1, music_check.c_str()},
        {"ffprobe's first run hangs", "ffprobe", "*-version*", "exec sleep 1000", 1, probe_check.c_str()},
        {"takes no frame", "ffmpeg", "*libx264*", "exec sleep 1000", 1, encoder_hangs.c_str()},
        {"never ends after the video", "ffmpeg", "*libx264*", "\"$REAL\" \"$@\" || exit; exec sleep 1000", 1,
         encoder_hangs.c_str()},
        {"the check of the video hangs", "ffprobe", "*-count_packets*", "exec sleep 1000", 1,
         video_check.c_str()},
        // Takes every frame, then writes a byte every second for twice the
        // patience before encoding (the encoder starts its file afresh).
        {"slow but working", "ffmpeg", "*libx264*",
         "frames=$(mktemp); cat >\"$frames\"; for i in 1 2 3 4 5 6; do sleep 1; "
         "printf . >&3; done; \"$REAL\" \"$@\" <\"$frames\"; status=$?; "
         "rm -f \"$frames\"; exit $status",
         0, ""},
    };
    std::vector<std::unique_ptr<ScratchDir>> scratches, outs;
    std::vector<std::unique_ptr<Child>> runs;
    const auto started = std::chrono::steady_clock::now();
    for (const SilentHelper& c : cases) {
        scratches.push_back(std::make_unique<ScratchDir>());
        outs.push_back(std::make_unique<ScratchDir>());
        write_file(outs.back()->path + "/show.mp4", "an earlier video");
        const std::map<std::string, std::string> env = {
            {"PATH", stand_in_tool(scratches.back()->path, c.tool, c.when, c.instead)},
            {"INTRO_CAPTURE_PATIENCE", std::to_string(test_patience_s)}};
        runs.push_back(
            std::make_unique<Child>(std::vector<std::string>{capture_binary(), "--video",
                                                             outs.back()->path + "/show.mp4", "--to", "1"},
                                    scratches.back()->path, env));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const SilentHelper& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string video = outs[i]->path + "/show.mp4";
        EXPECT_EQ(runs[i]->wait(std::chrono::seconds(120)), c.status) << runs[i]->err();
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(test_patience_s))
            << "given up early";
        EXPECT_EQ(list_dir(outs[i]->path), (std::vector<std::string>{"show.mp4"}));
        if (c.status == 0) {
            EXPECT_EQ(video_frames(video, *outs[i]), "26");
            continue;
        }
        EXPECT_NE(runs[i]->err().find(std::string("intro-capture: ") + c.says), std::string::npos)
            << runs[i]->err();
        EXPECT_EQ(read_file(video), "an earlier video");
    }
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
        pid_t encoder = -1;
        ASSERT_TRUE(wait_until([&] { return encoder_output(encoder = encoder_of(run.pid)) > 0; }))
            << run.err();
        for (int signal : {SIGHUP, SIGINT, SIGQUIT})
            kill(run.pid, signal);
        if (stop_too) {
            // The capture goes on after the ignored signals: the encoder
            // reads more than a frame beyond what the pipe held then.
            const long long before = encoder_input(encoder);
            const long long frame_bytes = 3LL * width * height;
            ASSERT_TRUE(wait_until([&] { return encoder_input(encoder) > before + frame_bytes; }))
                << run.err();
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

} // namespace
