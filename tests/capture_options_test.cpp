// intro-capture's command line and exit statuses, in the test's own process:
// the parser refuses every bad command line with a reason, and every way the
// capture can end is said in one line with its documented status.
#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/exit_status.h"
#include "capture/offscreen.h"
#include "capture/options.h"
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

// A wrong command line is refused with a reason that names what is wrong.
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
