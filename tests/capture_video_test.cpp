// intro-capture's video: every frame with the music, checked before it is put
// in place, and the same whatever standard streams the capture started with.
#include "capture_support.h"

namespace {

// --- the video ----------------------------------------------------------------------------------------

// Mean loudness in dB of the audio of a file, over its first seconds.
double mean_volume(const std::string& file, double seconds, const ScratchDir& scratch)
{
    const std::string out = scratch.path + "/volume";
    const std::string command = "ffmpeg -hide_banner -nostdin -t " + std::to_string(seconds) + " -i '" +
                                file + "' -map 0:a -af volumedetect -f null - 2> '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return -1000;
    const std::string text = read_file(out);
    const size_t at = text.find("mean_volume:");
    return at == std::string::npos ? -1000 : std::atof(text.c_str() + at + 12);
}

// The whole show as a video: every frame the live program draws, 25 a second,
// 1024x768 H.264, with the music playing all through; the frame at 12.04 s is
// the reference frame. Only the finished file is left in the directory.
TEST(Capture, WholeShowVideoHasEveryFrameAndTheMusic)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    const std::string video = scratch.path + "/show.mp4";
    Child run({capture_binary(), "--video", video}, scratch.path);
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), start_line);
    EXPECT_EQ(list_dir(scratch.path), (std::vector<std::string>{"show.mp4", "stderr", "stdout"}));

    auto picture = probe(video,
                         "-select_streams v:0 -count_frames -show_entries "
                         "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames",
                         scratch);
    EXPECT_EQ(picture["codec_name"], "h264");
    EXPECT_EQ(picture["width"], "1024");
    EXPECT_EQ(picture["height"], "768");
    EXPECT_EQ(picture["pix_fmt"], "yuv420p");
    EXPECT_EQ(picture["r_frame_rate"], "25/1");
    EXPECT_EQ(picture["nb_read_frames"], "1476"); // frames 0 to 1475, show time 0 to 59 s

    auto sound = probe(video, "-select_streams a:0 -show_entries stream=codec_name,duration", scratch);
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_NEAR(std::atof(sound["duration"].c_str()), 59.04, 0.1);
    auto whole = probe(video, "-show_entries format=duration", scratch);
    EXPECT_NEAR(std::atof(whole["duration"].c_str()), 59.04, 0.1);

    // The music, not silence: as loud as the track itself, at the start and
    // across the loop point of the repeated track.
    const std::string track = std::string(SOURCE_DIR) + "/" + music_file;
    const double track_db = mean_volume(track, 20, scratch);
    EXPECT_GT(track_db, -40) << "the track itself is silent?";
    EXPECT_NEAR(mean_volume(video, 20, scratch), track_db, 1.5);
    EXPECT_GT(mean_volume(video, 59, scratch), -40);

    const std::string still = scratch.path + "/still.png";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -i '" + video +
                           "' -vf 'select=eq(n\\,301)' -frames:v 1 '" + still + "'")
                              .c_str()),
              0);
    const Image reference = load_image(golden_path(301));
    const Image decoded = load_image(still);
    ASSERT_EQ(decoded.w, width);
    // Lossy, so only near the reference; the frame of another time is far off.
    EXPECT_LT(worst_block_difference(decoded, reference), 40.0);
    EXPECT_LT(worst_block_difference(decoded, reference),
              worst_block_difference(decoded, load_image(golden_path(500))) / 2);
}

struct LyingEncoder {
    const char* what;
    const char* instead; // what the stand-in does for the video
    const char* says;
};

// An encoder that reports success without having made the video asked for
// (nothing written, something that is no video, too few frames, no music) is
// caught before its file is put in place: status 1, one clear line, and the
// earlier video as it was, with nothing beside it.
TEST(Capture, AnEncoderThatLiesIsCaught)
{
    SKIP_WITHOUT_CAPTURE();
    const LyingEncoder cases[] = {
        {"writes nothing", "cat >/dev/null; exit 0", "no readable video"},
        {"writes text", "cat >/dev/null; echo not a video >&3; exit 0", "no readable video"},
        // The real encoder with one argument changed: the length (26
        // frames, 1.040 s) cut to 10 frames, the music mapped as a picture.
        {"drops frames", SWAP_ARGUMENT("1.040", "0.400"), "10 frames, not 26"},
        {"leaves out the music", SWAP_ARGUMENT("1:a", "0:v"), "2 picture and 0 sound streams"},
    };
    for (const LyingEncoder& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch, out;
        const std::string video = out.path + "/show.mkv";
        write_file(video, "an earlier video");
        std::string err;
        EXPECT_EQ(capture({"--video", video, "--to", "1"}, scratch, &err,
                          {{"PATH", stand_in_ffmpeg(scratch.path, c.instead)}}),
                  1);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_TRUE(every_line_names_the_capture(err)) << err;
        EXPECT_EQ(read_file(video), "an earlier video");
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mkv"}));
    }
}

// --- how the capture is started -----------------------------------------------------------------------

// Started with standard output and standard error closed (as some service
// managers and cron set-ups do), the capture writes the video that it writes
// otherwise, byte for byte: neither its own lines nor ffmpeg's land in it.
TEST(Capture, ClosedStandardStreamsLeaveTheVideoAlone)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch, out;
    const std::vector<std::string> command = {capture_binary(), "--to", "2", "--seed", "5", "--video"};
    std::vector<std::string> normal = command, closed = command;
    normal.push_back(out.path + "/normal.mkv");
    closed.push_back(out.path + "/closed.mkv");
    Child with_streams(normal, scratch.path);
    ASSERT_EQ(with_streams.wait(), 0) << with_streams.err();
    Child without(closed, scratch.path, {}, SOURCE_DIR, -1, -1, {1, 2});
    EXPECT_EQ(without.wait(), 0);
    const std::string video = read_file(out.path + "/normal.mkv");
    EXPECT_GT(video.size(), 10000u);
    EXPECT_TRUE(read_file(out.path + "/closed.mkv") == video) << "the videos differ";
}

} // namespace
