// intro-capture's frames made of what the renderer gives out, in the test's
// own process: BGRA rows, bottom first or top first, become RGB rows top
// first with the bars black, rows of any width pixel for pixel, and a
// supersampled picture its rounded means, against bytes worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "capture/frame_pixels.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Pixel (column c, row r counted from the picture's top) of the 5x3 picture
// below, as B, G, R, A:
// B = 10 r + c, G = 100 + B, R = 200 + B, A = 255.
const Bytes drawn_5x3_rows[3] = {
    {0, 100, 200, 255, 1, 101, 201, 255, 2, 102, 202, 255, 3, 103, 203, 255, 4, 104, 204, 255},
    {10, 110, 210, 255, 11, 111, 211, 255, 12, 112, 212, 255, 13, 113, 213, 255, 14, 114, 214, 255},
    {20, 120, 220, 255, 21, 121, 221, 255, 22, 122, 222, 255, 23, 123, 223, 255, 24, 124, 224, 255},
};

// The same rows as RGB.
const Bytes rgb_5x3_rows[3] = {
    {200, 100, 0, 201, 101, 1, 202, 102, 2, 203, 103, 3, 204, 104, 4},
    {210, 110, 10, 211, 111, 11, 212, 112, 12, 213, 113, 13, 214, 114, 14},
    {220, 120, 20, 221, 121, 21, 222, 122, 22, 223, 123, 23, 224, 124, 24},
};

const Bytes black_row_of_5(15, 0);

// Drawn pixels, as B, G, R, A: count - 1 alike, then one other.
Bytes alike_but_the_last(const Bytes& alike, const Bytes& last, int count)
{
    Bytes all;
    for (int i = 0; i < count; ++i)
        for (unsigned char byte : i + 1 < count ? alike : last)
            all.push_back(byte);
    return all;
}

Bytes joined(std::vector<Bytes> rows)
{
    Bytes all;
    for (const Bytes& row : rows)
        all.insert(all.end(), row.begin(), row.end());
    return all;
}

} // namespace

// A 5x4 frame holds a 5x3 picture (the widest 4:3 that fits) at its bottom
// and one black row above it. Its five pixels a row are a group of four
// packed at once and one more. Read out bottom first, the last drawn row is
// the picture's top; read out top first, the first.
TEST(CapturePixels, RowsBecomeRgbTopFirstUnderTheBar)
{
    for (bool top_first : {false, true}) {
        SCOPED_TRACE(top_first ? "rows read top first" : "rows read bottom first");
        const FrameLayout layout = frame_layout(5, 4, 1, top_first);
        ASSERT_EQ(layout.drawn_width, 5);
        ASSERT_EQ(layout.drawn_height, 3);
        const Bytes drawn = top_first ? joined({drawn_5x3_rows[0], drawn_5x3_rows[1], drawn_5x3_rows[2]})
                                      : joined({drawn_5x3_rows[2], drawn_5x3_rows[1], drawn_5x3_rows[0]});
        // Frame rows, top first: the bar, then the picture's top row.
        const Bytes wanted = joined({black_row_of_5, rgb_5x3_rows[0], rgb_5x3_rows[1], rgb_5x3_rows[2]});
        Bytes rgb(7, 99); // a buffer of some other size, to be resized
        std::vector<unsigned> sums;
        drawn_to_rgb(layout, drawn, rgb, sums);
        EXPECT_EQ(rgb, wanted);
    }
}

// Rows of every width from 4 to 40 pixels (frames of the picture's own 4:3
// shape) are packed in up to three ways, by width: each pixel comes out as
// its own R, G and B, whichever packed it.
TEST(CapturePixels, EveryPixelOfAWideRowComesOutAsItsRgb)
{
    for (int width = 4; width <= 40; width += 4) {
        SCOPED_TRACE(std::to_string(width) + " pixels wide");
        const int height = width / 4 * 3;
        const FrameLayout layout = frame_layout(width, height, 1, true);
        ASSERT_EQ(layout.drawn_width, width);
        ASSERT_EQ(layout.drawn_height, height);
        // Pixel i as B, G, R, A: 7 i, 7 i + 1, 7 i + 2, 7 i + 3 (modulo 256).
        const size_t pixels = static_cast<size_t>(width) * height;
        Bytes drawn(pixels * 4);
        for (size_t i = 0; i < drawn.size(); ++i)
            drawn[i] = static_cast<unsigned char>(7 * (i / 4) + i % 4);
        Bytes rgb;
        std::vector<unsigned> sums;
        drawn_to_rgb(layout, drawn, rgb, sums);
        ASSERT_EQ(rgb.size(), pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            const unsigned char b = static_cast<unsigned char>(7 * i);
            ASSERT_EQ(rgb[3 * i], static_cast<unsigned char>(b + 2)) << "pixel " << i;
            ASSERT_EQ(rgb[3 * i + 1], static_cast<unsigned char>(b + 1)) << "pixel " << i;
            ASSERT_EQ(rgb[3 * i + 2], b) << "pixel " << i;
        }
    }
}

// A 2x1 frame holds a 1x1 picture and a black pixel to its right. Drawn 2
// or 3 times larger, the picture's pixel is the mean of the 4 or 9 drawn
// ones, rounded to the nearest (a half up), each channel on its own.
TEST(CapturePixels, SupersampledPixelsAreRoundedMeans)
{
    struct Case {
        int supersample;
        Bytes drawn; // B, G, R, A
        Bytes rgb;
    };
    const Case cases[] = {
        // R 2, 2, 2, 1: 7/4 = 1.75 is 2; G 0, 0, 0, 2: 2/4 = 0.5 is 1;
        // B 255, 255, 255, 254: 254.75 is 255.
        {2, alike_but_the_last({255, 0, 2, 255}, {254, 2, 1, 255}, 4), {2, 1, 255, 0, 0, 0}},
        // R eight 10s and a 14: 94/9 = 10.44 is 10; G eight 0s and a 5:
        // 0.56 is 1; B eight 200s and a 195: 199.44 is 199.
        {3, alike_but_the_last({200, 0, 10, 0}, {195, 5, 14, 0}, 9), {10, 1, 199, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("supersampled " + std::to_string(c.supersample) + " times");
        const FrameLayout layout = frame_layout(2, 1, c.supersample, false);
        ASSERT_EQ(layout.drawn_width, c.supersample);
        ASSERT_EQ(layout.drawn_height, c.supersample);
        Bytes rgb;
        std::vector<unsigned> sums;
        drawn_to_rgb(layout, c.drawn, rgb, sums);
        EXPECT_EQ(rgb, c.rgb);
    }
}
