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

} // namespace
