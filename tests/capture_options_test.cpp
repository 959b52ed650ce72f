// intro-capture's command line and exit statuses, in the test's own process:
// the parser refuses every bad command line with a reason, --from, --to and
// --fps become the frames worked out by hand, and every way the capture can
// end is said in one line with its documented status.
#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/exit_status.h"
#include "capture/offscreen.h"
#include "capture/options.h"
#include "capture/render_loop.h"
#include "capture/stop_signals.h"

namespace {

// Parses a command line given without the program's name.
CaptureOptions parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "intro-capture");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(arguments.size()), argv.data());
}

struct BadCommandLine {
    std::vector<std::string> arguments;
    const char* says;
};

// A wrong command line is refused with a reason that names what is wrong
// (the program then ends with status 2, nothing rendered: the endings below,
// and capture_files_test through the program).
TEST(CaptureOptions, BadArgumentsAreRefusedWithAReason)
{
    const BadCommandLine cases[] = {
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
        // An empty value (a script's unset variable) is no value: never
        // dropped silently, not even beside an option that suffices.
        {{"--video", "", "--frames", "x"}, "--video needs a value, not an empty one"},
        {{"--frames", "", "--video", "x.mp4"}, "--frames needs a value, not an empty one"},
        {{"--frames", "x", "--from", ""}, "--from needs a value, not an empty one"},
        {{"--frames", "x", "--to", ""}, "--to needs a value, not an empty one"},
        {{"--frames", "x", "--seed", ""}, "--seed needs a value, not an empty one"},
        {{"--frames", "x", "--size", ""}, "--size needs a value, not an empty one"},
        {{"--frames", "x", "--supersample", ""}, "--supersample needs a value, not an empty one"},
        {{"--video", "x.mp4", "--quality", ""}, "--quality needs a value, not an empty one"},
        // Rates: a whole number from 1 to 240, and a range that holds a
        // frame at the rate asked for.
        {{"--frames", "x", "--fps"}, "needs a value"},
        {{"--frames", "x", "--fps", "0"}, "--fps wants a whole number"},
        {{"--frames", "x", "--fps", "241"}, "from 1 to 240"},
        {{"--frames", "x", "--fps", "99999999999"}, "--fps"},
        {{"--frames", "x", "--fps", "-60"}, "--fps"},
        {{"--frames", "x", "--fps", "+60"}, "--fps"},
        {{"--frames", "x", "--fps", " 60"}, "--fps"},
        {{"--frames", "x", "--fps", "59.94"}, "--fps"},
        {{"--frames", "x", "--fps", "0x3c"}, "--fps"},
        {{"--frames", "x", "--fps", "sixty"}, "--fps"},
        {{"--frames", "x", "--fps", ""}, "--fps"},
        // The show's last frame at 60 frames a second is at 59.0333 s.
        {{"--frames", "x", "--fps", "60", "--from", "59.04"}, "end of the show, at 59.0333 s"},
        // Frames at 0 and 1 s, none between.
        {{"--frames", "x", "--fps", "1", "--from", "0.5", "--to", "0.9"}, "one frame every 1000 ms"},
        // Sizes the encoder or the renderer cannot take, and combinations
        // that make no sense: the message names the limit.
        {{"--frames", "x", "--size", "0x0"}, "16 pixels or more"},
        {{"--frames", "x", "--size", "1920"}, "WIDTHxHEIGHT"},
        {{"--frames", "x", "--size", "1920x1080x"}, "WIDTHxHEIGHT"},
        {{"--frames", "x", "--size", "-1920x1080"}, "WIDTHxHEIGHT"},
        {{"--frames", "x", "--size", "100000x100000"}, "7680x4320"},
        {{"--frames", "x", "--size", "3840x2160", "--supersample", "3"}, "7680x4320"},
        {{"--frames", "x", "--supersample", "5"}, "1 to 4"},
        {{"--frames", "x", "--supersample", "0"}, "1 to 4"},
        {{"--video", "show.mp4", "--size", "1025x768"}, "even width and height"},
        {{"--video", "show.mp4", "--quality", "lossless"}, ".mkv"},
        {{"--video", "show.mp4", "--quality", "best"}, "fast, archive or lossless"},
    };
    for (const BadCommandLine& bad : cases) {
        std::string command;
        for (const std::string& argument : bad.arguments)
            command += " \"" + argument + "\"";
        SCOPED_TRACE(command);
        try {
            parse(bad.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const BadArgument& error) {
            EXPECT_NE(std::string(error.what()).find(bad.says), std::string::npos) << error.what();
        }
    }
}

struct Ending {
    const char* what;
    std::exception_ptr failure;
    bool video;
    int status;
    const char* line;
};

// The output frames, in the order the render loop hands them over, each with
// the show frame it shows; and how many show frames the loop draws.
struct FrameMap {
    std::vector<std::pair<int, int>> outputs; // {output frame, show frame}
    int drawn = 0;
};

FrameMap frame_map(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), {"--frames", "frames"}); // parsed only: nothing is written
    const CaptureOptions options = parse(arguments);
    FrameMap map;
    map.drawn = last_shown_frame(options) + 1;
    for (int n = 0; n < map.drawn; ++n) {
        const OutputFrames shown = outputs_showing(n, options);
        for (int k = shown.first; k < shown.first + shown.count; ++k)
            map.outputs.push_back({k, n});
    }
    return map;
}

struct RangeCase {
    std::vector<std::string> arguments;
    int first_output;        // the first output frame written
    std::vector<int> showns; // the show frame each output frame from there on shows
    int drawn;               // show frames drawn: 0 to the last one shown
};

// --from and --to keep the output frames whose time lies within them (the
// first at or after --from, the last at or before --to); at --fps N output
// frame k shows the latest show frame at or before k / N s. Worked out by
// hand: 12.2 s is show frame 305 and output frame 610 at 50, 732 at 60 and
// 122 at 10; 12.01 s lies between frames 300 and 301; 58.99 s at 60 is
// output frame 3539.4, and 3542 (59.03 s) is the last that shows frame 1475.
TEST(CaptureOptions, FromToAndFpsChooseTheFrames)
{
    const RangeCase cases[] = {
        {{"--from", "12", "--to", "12.2"}, 300, {300, 301, 302, 303, 304, 305}, 306},
        {{"--fps", "50", "--from", "12", "--to", "12.2"},
         600,
         {300, 300, 301, 301, 302, 302, 303, 303, 304, 304, 305},
         306},
        {{"--fps", "60", "--from", "12", "--to", "12.2"},
         720,
         {300, 300, 300, 301, 301, 302, 302, 302, 303, 303, 304, 304, 305},
         306},
        {{"--fps", "10", "--from", "12", "--to", "12.2"}, 120, {300, 302, 305}, 306},
        {{"--from", "0", "--to", "0"}, 0, {0}, 1},
        {{"--from", "12.01", "--to", "12.05"}, 301, {301}, 302},
        {{"--from", "59"}, 1475, {1475}, 1476},
        {{"--from", "59", "--to", "3600"}, 1475, {1475}, 1476},
        {{"--fps", "60", "--from", "58.99"}, 3540, {1475, 1475, 1475}, 1476},
        {{"--fps", "1", "--from", "57", "--to", "59"}, 57, {1425, 1450, 1475}, 1476},
    };
    for (const RangeCase& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        std::vector<std::pair<int, int>> expected;
        for (size_t i = 0; i < c.showns.size(); ++i)
            expected.push_back({c.first_output + static_cast<int>(i), c.showns[i]});
        const FrameMap map = frame_map(c.arguments);
        EXPECT_EQ(map.outputs, expected);
        EXPECT_EQ(map.drawn, c.drawn);
    }
}

struct WholeShowCase {
    const char* fps;
    int outputs; // output frames 0 to outputs - 1, the last of them showing frame 1475
};

// Without --from and --to the whole show: 1476 show frames (0 to 59 s) at
// 25 a second, and at other rates the output frames up to the last one that
// still shows the show's last frame (50: 2951 at 59.02 s; 60: 3542 at
// 59.033 s; 10: 590 at 59 s), each once, in order.
TEST(CaptureOptions, TheWholeShowAtEachRate)
{
    const WholeShowCase cases[] = {{"25", 1476}, {"50", 2952}, {"60", 3543}, {"10", 591}};
    for (const WholeShowCase& c : cases) {
        SCOPED_TRACE(std::string("--fps ") + c.fps);
        const FrameMap map = frame_map({"--fps", c.fps});
        EXPECT_EQ(map.drawn, 1476);
        ASSERT_EQ(map.outputs.size(), static_cast<size_t>(c.outputs));
        for (int k = 0; k < c.outputs; ++k)
            ASSERT_EQ(map.outputs[k].first, k) << "output frames out of order or missing";
        EXPECT_EQ(map.outputs.back().second, 1475);
        EXPECT_EQ(map.outputs.front().second, 0);
    }
}

// Every way the capture can end is said in one line of the capture's own,
// with the status its help and README give: 2 for a bad command line (a
// frame beyond the renderer too), 1 for a failure, out of memory in words,
// and 128 + the signal for a stop.
TEST(CaptureOptions, EveryEndingIsOneLineWithItsStatus)
{
    const Ending cases[] = {
        {"a bad argument", std::make_exception_ptr(BadArgument("--seed wants a number")), false, 2,
         "intro-capture: --seed wants a number (see intro-capture --help)\n"},
        {"beyond the renderer", std::make_exception_ptr(BeyondTheRenderer("a frame drawn at 40000x30000")),
         true, 2, "intro-capture: a frame drawn at 40000x30000 (see intro-capture --help)\n"},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), true, 1,
         "intro-capture: out of memory (a smaller --size or --supersample takes less)\n"},
        {"a failure", std::make_exception_ptr(std::runtime_error("cannot write x: No space left on device")),
         false, 1, "intro-capture: cannot write x: No space left on device\n"},
        {"stopped, a video", std::make_exception_ptr(CaptureStopped()), true, 128 + SIGTERM,
         "intro-capture: stopped by Terminated; no video was written, an earlier one is left as it was\n"},
        {"stopped, frames", std::make_exception_ptr(CaptureStopped()), false, 128 + SIGTERM,
         "intro-capture: stopped by Terminated; the frames written so far stay\n"},
    };
    stop_signal = SIGTERM; // what a stop leaves for the report to name
    for (const Ending& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const int status = report_end(c.failure, c.video);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(status, c.status);
    }
    stop_signal = 0;
}

} // namespace
