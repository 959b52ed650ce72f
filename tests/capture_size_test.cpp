// intro-capture at other frame sizes: the same composition with more pixels,
// the 4:3 picture centred between black bars, supersampling that only
// smooths edges, encodes of each quality (sizes refused: capture_options_test).
#include "capture_support.h"

namespace {

// Captures one frame, at show time `at`, with the extra arguments; the frame
// as an image (empty when the capture failed).
Image capture_frame(const std::string& at, int frame, const std::vector<std::string>& extra,
                    const ScratchDir& scratch, const std::string& name)
{
    std::vector<std::string> arguments = {"--frames", scratch.path + "/" + name, "--from", at, "--to", at};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string err;
    EXPECT_EQ(capture(arguments, scratch, &err), 0) << err;
    return load_image(scratch.path + "/" + name + "/" + frame_file(frame));
}

// An image reduced by n in each direction, each pixel the rounded mean of
// its n x n square: the reduction worked out here independently.
Image reduced(const Image& big, int n)
{
    Image small;
    small.w = big.w / n;
    small.h = big.h / n;
    small.rgb.resize(static_cast<size_t>(small.w) * small.h * 3);
    for (int y = 0; y < small.h; ++y)
        for (int x = 0; x < small.w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < n; ++dy)
                    for (int dx = 0; dx < n; ++dx)
                        sum += big.rgb[(static_cast<size_t>(y * n + dy) * big.w + x * n + dx) * 3 + c];
                small.at(x, y)[c] = static_cast<unsigned char>((sum + n * n / 2) / (n * n));
            }
    return small;
}

// The columns x0 to x1 - 1 of an image.
Image columns(const Image& image, int x0, int x1)
{
    Image part;
    part.w = x1 - x0;
    part.h = image.h;
    for (int y = 0; y < image.h; ++y)
        part.rgb.insert(part.rgb.end(), image.rgb.begin() + (static_cast<size_t>(y) * image.w + x0) * 3,
                        image.rgb.begin() + (static_cast<size_t>(y) * image.w + x1) * 3);
    return part;
}

// How far apart two frames' light is where it is most apart: the largest
// difference of the mean channel value over the 32x32 blocks. A particle
// square thinner than a pixel is drawn whole or not at all in a plain frame
// and in part when supersampled, so single pixels differ widely there, but
// the light each block gets stays: at 12.04 s and 30 s the frames twice
// the size, reduced, are within 0.5 of the plain ones, while the next frame
// differs by 2.4 and 6.3.
double worst_block_light_difference(const Image& a, const Image& b)
{
    return worst_block(a, b, 32, [](int x, int y) { return x - y; });
}
const double same_light = 1.0;

// The share of pixels whose channels are all within `step` of the other frame's.
double share_within(const Image& a, const Image& b, int step)
{
    long within = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        within += std::abs(a.rgb[i] - b.rgb[i]) <= step && std::abs(a.rgb[i + 1] - b.rgb[i + 1]) <= step &&
                  std::abs(a.rgb[i + 2] - b.rgb[i + 2]) <= step;
    return static_cast<double>(within) / (a.rgb.size() / 3);
}

// How much the picture steps from pixel to pixel: the mean absolute
// difference of horizontal and vertical neighbours, over the channels.
double edge_steps(const Image& image)
{
    double sum = 0;
    long count = 0;
    for (int y = 0; y + 1 < image.h; ++y)
        for (int x = 0; x + 1 < image.w; ++x)
            for (int c = 0; c < 3; ++c, count += 2) {
                const int here = image.rgb[(static_cast<size_t>(y) * image.w + x) * 3 + c];
                sum += std::abs(here - image.rgb[(static_cast<size_t>(y) * image.w + x + 1) * 3 + c]);
                sum += std::abs(here - image.rgb[(static_cast<size_t>(y + 1) * image.w + x) * 3 + c]);
            }
    return sum / count;
}

// A frame twice as large each way, reduced by the mean of each 2x2 square,
// has the light of the default frame of the same moment in every block: the
// same composition. The next frame, twice as large, does not.
TEST(CaptureSize, TwiceTheSizeReducedIsTheSameComposition)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    const Image plain = capture_frame("12.04", 301, {}, scratch, "plain");
    const Image twice = capture_frame("12.04", 301, {"--size", "2048x1536"}, scratch, "twice");
    ASSERT_EQ(twice.w, 2048);
    ASSERT_EQ(twice.h, 1536);
    EXPECT_LE(worst_block_light_difference(reduced(twice, 2), plain), same_light);

    const Image later = capture_frame("12.08", 302, {"--size", "2048x1536"}, scratch, "later");
    EXPECT_GT(worst_block_light_difference(reduced(later, 2), plain), 2 * same_light)
        << "the next frame passes for this one";
}

// A 16:9 frame holds the 4:3 picture, 1440x1080, between two black bars of
// 240 columns, and that picture is the 1440x1080 frame, pixel for pixel.
TEST(CaptureSize, WideFramesAreThePictureBetweenBlackBars)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    const Image wide = capture_frame("12.04", 301, {"--size", "1920x1080"}, scratch, "wide");
    const Image picture = capture_frame("12.04", 301, {"--size", "1440x1080"}, scratch, "picture");
    ASSERT_EQ(wide.w, 1920);
    ASSERT_EQ(wide.h, 1080);
    const Image left = columns(wide, 0, 240), right = columns(wide, 1680, 1920);
    EXPECT_TRUE(std::all_of(left.rgb.begin(), left.rgb.end(), [](unsigned char v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(right.rgb.begin(), right.rgb.end(), [](unsigned char v) { return v == 0; }));
    EXPECT_TRUE(columns(wide, 240, 1680).rgb == picture.rgb) << "the picture is not the 1440x1080 frame";

    // A tall frame: the picture 768x576 with bars of 96 rows above and below.
    Image tall = capture_frame("12.04", 301, {"--size", "768x768"}, scratch, "tall");
    ASSERT_EQ(tall.h, 768);
    for (int y : {0, 95, 672, 767})
        for (int x = 0; x < tall.w; ++x)
            ASSERT_EQ(tall.at(x, y)[0] | tall.at(x, y)[1] | tall.at(x, y)[2], 0) << x << ", " << y;
    long lit = 0;
    for (int x = 0; x < tall.w; ++x)
        lit += tall.at(x, 200)[0] > 0;
    EXPECT_GT(lit, tall.w / 2) << "the picture's rows are lit";
}

// Supersampled, the frame is the plain one but for the edges: the light of
// every block the same, most pixels within a small step of the plain
// frame's, and smaller steps from pixel to pixel.
TEST(CaptureSize, SupersamplingSmoothsAndChangesOnlyEdges)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    for (const char* at : {"12.04", "30"}) {
        SCOPED_TRACE(at);
        const int frame = static_cast<int>(std::lround(std::atof(at) * 1000 / frame_ms));
        const Image plain = capture_frame(at, frame, {}, scratch, std::string("plain") + at);
        const Image smooth =
            capture_frame(at, frame, {"--supersample", "2"}, scratch, std::string("smooth") + at);
        ASSERT_EQ(smooth.w, plain.w);
        ASSERT_EQ(smooth.h, plain.h);
        EXPECT_LE(worst_block_light_difference(smooth, plain), same_light);
        EXPECT_GT(share_within(smooth, plain, 2), 0.75);
        EXPECT_LT(edge_steps(smooth), edge_steps(plain));
    }
}

struct QualityCase {
    const char* quality;
    const char* file;
    const char* video_codec;
    const char* audio_codec;
    const char* size;
};

// Each quality makes the video it promises: its codecs, the frame size,
// every frame at 25 a second, and the music as long as the picture.
TEST(CaptureSize, EachQualityGivesItsVideo)
{
    SKIP_WITHOUT_CAPTURE();
    const QualityCase cases[] = {
        {"fast", "show.mp4", "h264", "aac", "640x360"},
        {"archive", "show.mp4", "h264", "aac", "1280x720"},
        {"lossless", "show.mkv", "ffv1", "flac", "641x481"},
    };
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.quality);
        ScratchDir scratch;
        const std::string video = scratch.path + "/" + c.file;
        std::string err;
        ASSERT_EQ(capture({"--video", video, "--size", c.size, "--quality", c.quality, "--from", "12", "--to",
                           "13"},
                          scratch, &err),
                  0)
            << err;
        std::map<std::string, std::string> picture =
            probe(video, "-select_streams v:0 -count_frames -show_entries stream", scratch);
        std::map<std::string, std::string> sound =
            probe(video, "-select_streams a:0 -show_entries stream", scratch);
        EXPECT_EQ(picture["codec_name"], c.video_codec);
        EXPECT_EQ(picture["width"] + "x" + picture["height"], c.size);
        EXPECT_EQ(picture["nb_read_frames"], "26");
        EXPECT_EQ(picture["r_frame_rate"], "25/1");
        EXPECT_EQ(sound["codec_name"], c.audio_codec);
        // The music as long as the 26 frames' 1.04 s (Matroska gives only the whole file's length).
        const std::string length = probe(video, "-show_entries format=duration", scratch)["duration"];
        EXPECT_NEAR(std::atof(length.c_str()), 1.04, 0.1) << length;
        if (std::string(c.quality) == "archive") {
            EXPECT_EQ(picture["profile"], "High");
        }
        if (std::string(c.quality) == "lossless") {
            EXPECT_EQ(picture["pix_fmt"], "bgr0");
        }
    }
}

// Lossless frames are the PNG frames of the same moments, exactly.
TEST(CaptureSize, LosslessVideoHoldsTheExactFrames)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir scratch;
    const std::string video = scratch.path + "/show.mkv";
    std::string err;
    ASSERT_EQ(capture({"--video", video, "--frames", scratch.path + "/frames", "--quality", "lossless",
                       "--from", "12.04", "--to", "12.08"},
                      scratch, &err),
              0)
        << err;
    const std::string decoded = scratch.path + "/decoded";
    mkdir(decoded.c_str(), 0755);
    ASSERT_EQ(
        std::system(("ffmpeg -v error -i '" + video + "' -start_number 301 '" + decoded + "/frame_%05d.png'")
                        .c_str()),
        0);
    for (int n : {301, 302}) {
        const Image from_video = load_image(decoded + "/" + frame_file(n));
        const Image frame = load_image(scratch.path + "/frames/" + frame_file(n));
        ASSERT_FALSE(frame.rgb.empty());
        EXPECT_TRUE(from_video.rgb == frame.rgb) << "frame " << n;
    }
}

} // namespace
