// intro-capture at other frame rates (--fps): which show frame each output
// frame repeats, the video's rate, frame count and sound (bad rates in
// capture_options_test).
#include "capture_support.h"

namespace {

// --- which show frame each output frame shows ---------------------------------------------------------

struct RateCase {
    const char* fps;
    int first_output;        // the first output frame of 12 to 12.2 s at that rate
    std::vector<int> showns; // the show frame each output frame from there on shows, worked out by hand
};

// Output frame k shows the latest show frame at or before k / fps s, the
// very frame the show's own rate gives, byte for byte: at 50 each show frame
// twice, at 60 three, two, three, two... times, at 10 every second or third
// one (those between are skipped). Each show frame is drawn once: the
// particles move on every time a frame is drawn, so a show frame drawn again
// for a repeat would leave the frames after it unlike the show's. The
// frames are named by their number at the output rate, and no other frame is
// written. 12 to 12.2 s is the first textured stretch, where neighbouring
// frames differ.
TEST(CaptureRate, OutputFramesRepeatTheShowFramesTheyShow)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    const std::string show_rate = scratch.path + "/25";
    std::string err;
    ASSERT_EQ(capture({"--frames", show_rate, "--from", "12", "--to", "12.2"}, scratch, &err), 0) << err;
    ASSERT_EQ(list_dir(show_rate).size(), 6u) << "frames 300 to 305";

    const RateCase cases[] = {
        {"25", 300, {300, 301, 302, 303, 304, 305}},
        {"50", 600, {300, 300, 301, 301, 302, 302, 303, 303, 304, 304, 305}},
        {"60", 720, {300, 300, 300, 301, 301, 302, 302, 302, 303, 303, 304, 304, 305}},
        {"10", 120, {300, 302, 305}},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::string("--fps ") + c.fps);
        const std::string dir = scratch.path + "/" + c.fps + "fps";
        ASSERT_EQ(capture({"--fps", c.fps, "--frames", dir, "--from", "12", "--to", "12.2"}, scratch, &err),
                  0)
            << err;
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.showns.size(); ++i)
            expected.push_back(frame_file(c.first_output + static_cast<int>(i)));
        ASSERT_EQ(list_dir(dir), expected);
        for (size_t i = 0; i < c.showns.size(); ++i) {
            const std::string name = frame_file(c.first_output + static_cast<int>(i));
            EXPECT_TRUE(read_file(dir + "/" + name) == read_file(show_rate + "/" + frame_file(c.showns[i])))
                << name << " is not show frame " << c.showns[i];
        }
    }
}

// --- the video ----------------------------------------------------------------------------------------

// A stream's length in seconds as ffprobe reads it: its duration, or the
// DURATION tag that Matroska gives instead; -1 when it has neither.
double stream_length(const std::string& video, const char* stream, const ScratchDir& scratch)
{
    auto fields = probe(video,
                        std::string("-select_streams ") + stream +
                            " -show_entries stream=duration:stream_tags=DURATION",
                        scratch);
    double hours = 0, minutes = 0, seconds = 0;
    if (std::sscanf(fields["duration"].c_str(), "%lf", &seconds) == 1)
        return seconds;
    if (std::sscanf(fields["TAG:DURATION"].c_str(), "%lf:%lf:%lf", &hours, &minutes, &seconds) == 3)
        return hours * 3600 + minutes * 60 + seconds;
    return -1;
}

struct VideoRate {
    std::vector<std::string> arguments; // besides --video
    const char* video;                  // its name
    int fps;
    int frames; // as ffprobe counts them
    int width = 1024;
    int height = 768;
};

// The video at another rate: ffprobe reads that rate and counts the output
// frames, and the music lasts as long as the picture. The whole show at 60
// frames a second lasts as long as the show: its last frame, 1475 at 59 s,
// is shown three times (frames 3540 to 3542), 3543 frames in all; the
// other cases take other containers, qualities, sizes and ranges, from the
// slowest rate to the fastest.
TEST(CaptureRate, VideoHasTheRateTheFramesAndTheMusic)
{
    SKIP_WITHOUT_CAPTURE();
    const VideoRate cases[] = {
        {{"--fps", "60"}, "show.mp4", 60, 3543},
        {{"--fps", "50", "--quality", "lossless", "--from", "12", "--to", "12.5"}, "show.mkv", 50, 26},
        {{"--fps", "1", "--quality", "archive", "--to", "3"}, "show.mov", 1, 4},
        {{"--fps", "240", "--from", "20.01", "--to", "20.5", "--size", "640x360", "--supersample", "2"},
         "show.m4v",
         240,
         118,
         640,
         360},
    };
    for (const VideoRate& c : cases) {
        SCOPED_TRACE(c.video);
        ScratchDir scratch;
        const std::string video = scratch.path + "/" + c.video;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--video", video});
        std::string err;
        ASSERT_EQ(capture(arguments, scratch, &err), 0) << err;
        auto picture = probe(
            video,
            "-select_streams v:0 -count_frames -show_entries stream=width,height,r_frame_rate,nb_read_frames",
            scratch);
        EXPECT_EQ(picture["r_frame_rate"], std::to_string(c.fps) + "/1");
        EXPECT_EQ(picture["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(picture["width"], std::to_string(c.width));
        EXPECT_EQ(picture["height"], std::to_string(c.height));
        const double seconds = static_cast<double>(c.frames) / c.fps;
        EXPECT_NEAR(stream_length(video, "v:0", scratch), seconds, 0.03);
        EXPECT_NEAR(stream_length(video, "a:0", scratch), seconds, 0.05);
    }
}

// A lossless video at 50 frames a second holds each of its PNG frames of the
// same run exactly, the repeats too: what the video repeats is what --frames
// writes.
TEST(CaptureRate, VideoFramesAreThePngFrames)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    const std::string video = scratch.path + "/show.mkv";
    std::string err;
    ASSERT_EQ(capture({"--fps", "50", "--video", video, "--frames", scratch.path + "/frames", "--quality",
                       "lossless", "--from", "12.04", "--to", "12.1"},
                      scratch, &err),
              0)
        << err;
    const std::string decoded = scratch.path + "/decoded";
    mkdir(decoded.c_str(), 0755);
    ASSERT_EQ(
        std::system(("ffmpeg -v error -i '" + video + "' -start_number 602 '" + decoded + "/frame_%05d.png'")
                        .c_str()),
        0);
    EXPECT_EQ(list_dir(decoded), list_dir(scratch.path + "/frames"));
    for (int k = 602; k <= 605; ++k) {
        const Image from_video = load_image(decoded + "/" + frame_file(k));
        const Image frame = load_image(scratch.path + "/frames/" + frame_file(k));
        ASSERT_FALSE(frame.rgb.empty()) << "frame " << k;
        EXPECT_TRUE(from_video.rgb == frame.rgb) << "frame " << k;
    }
}

} // namespace
