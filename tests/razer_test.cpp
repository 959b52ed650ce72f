// intro::razer on the real show's canvas: the glowing jagged line, its
// glow colours, and how the reveal window shows it and its mirror image.

#include <algorithm>

#include "canvas_fixture.h"

namespace {

const Uint32 core_color = 2039807; // 0x1F1FFF

class RazerTest : public CanvasTest {
  protected:
    void razer(int line_clock)
    {
        show.line_clock = line_clock;
        show.line_color = 12345;
        show.razer();
    }
};

TEST_F(RazerTest, CorePassesTheMiddleOfEverySegmentAndOfItsMirror)
{
    // The jagged line runs through (0, 100), (50, 0), (100, 50), (200, 110),
    // (300, 170) and (400, 70) on the canvas; its mirror through 512 - x.
    // The middle of each segment after the first lies on the core and on no
    // glow line; the first is steep, so its glow copies one row off overlap
    // its core (the comparison with the plain polyline below covers it).
    const int middles[4][2] = {{75, 25}, {150, 80}, {250, 140}, {350, 120}};
    for (auto [line_clock, mirrored] : {std::pair{1200, false}, std::pair{2400, true}}) {
        SCOPED_TRACE(testing::Message() << "line_clock " << line_clock);
        clear_canvas(show.canvas);
        razer(line_clock);
        for (const auto& middle : middles) {
            const int x = mirrored ? 512 - middle[0] : middle[0];
            EXPECT_EQ(word(x, middle[1]), core_color) << "column " << x << ", row " << middle[1];
        }
    }
}

TEST_F(RazerTest, GlowLadderOnAnXRunSegment)
{
    razer(1200);
    // Column 150 lies on segment 2, (100, 50) to (200, 110), whose core passes row 80.
    EXPECT_EQ(word(150, 80), core_color);
    for (int n = 1; n <= 18; ++n) {
        const Uint32 glow = 381 / n + 256 * (93 / n) + 131072;
        EXPECT_EQ(word(150, 80 - n), glow) << "n = " << n << " above";
        EXPECT_EQ(word(150, 80 + n), glow) << "n = " << n << " below";
    }
    EXPECT_EQ(word(150, 61), 0u);
    EXPECT_EQ(word(150, 99), 0u);
}

TEST_F(RazerTest, GlowColoursAsChannels)
{
    struct Glow {
        int n;
        Uint32 red, green, blue;
    } glows[] = {{1, 2, 94, 125}, {2, 2, 46, 190}, {3, 2, 31, 127}, {18, 2, 5, 21}};
    razer(1200);
    for (const Glow& g : glows) {
        const Uint32 pixel = word(150, 80 + g.n);
        EXPECT_EQ(pixel >> 24, 0u) << "n = " << g.n;
        EXPECT_EQ(pixel >> 16 & 0xFF, g.red) << "n = " << g.n;
        EXPECT_EQ(pixel >> 8 & 0xFF, g.green) << "n = " << g.n;
        EXPECT_EQ(pixel & 0xFF, g.blue) << "n = " << g.n;
    }
}

TEST_F(RazerTest, NothingWrittenOutsideTheWindowButTheCoreColourStays)
{
    for (int line_clock : {0, 5, 1203, 1204, 1205, 2463, 2464, 5999}) {
        SCOPED_TRACE(testing::Message() << "line_clock " << line_clock);
        razer(line_clock);
        EXPECT_TRUE(written().empty());
        EXPECT_EQ(show.line_color, core_color);
    }
}

TEST_F(RazerTest, FullRevealAndItsMirrorCoverTheSameCount)
{
    struct Extent {
        int line_clock;
        int first_column, last_column, first_row, last_row;
    } extents[] = {{1200, 1, 399, 1, 187}, {2400, 113, 511, 1, 188}};
    size_t counts[2];
    for (int e = 0; e < 2; ++e) {
        const Extent& x = extents[e];
        SCOPED_TRACE(testing::Message() << "line_clock " << x.line_clock);
        clear_canvas(show.canvas);
        razer(x.line_clock);
        const auto pixels = written();
        counts[e] = pixels.size();
        auto by_row = [](const auto& a, const auto& b) { return a.second < b.second; };
        EXPECT_EQ(pixels.begin()->first, x.first_column);
        EXPECT_EQ(pixels.rbegin()->first, x.last_column);
        EXPECT_EQ(std::min_element(pixels.begin(), pixels.end(), by_row)->second, x.first_row);
        EXPECT_EQ(std::max_element(pixels.begin(), pixels.end(), by_row)->second, x.last_row);
        EXPECT_EQ(show.line_color, core_color);
    }
    EXPECT_EQ(counts[0], counts[1]);
}

TEST_F(RazerTest, GlowAboveTheTopPointStopsAtRowOne)
{
    // Point 1 lies on row 0 at column 50 (462 mirrored): everything the
    // glow would put above it is dropped, row 0 included.
    for (auto [line_clock, column] : {std::pair{1200, 50}, std::pair{2400, 462}}) {
        SCOPED_TRACE(testing::Message() << "line_clock " << line_clock);
        clear_canvas(show.canvas);
        razer(line_clock);
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(word(x, 0), 0u) << "column " << x;
        EXPECT_NE(word(column, 1), 0u);
    }
}

TEST_F(RazerTest, PhaseEdgesAdmitTheirFirstColumns)
{
    struct Edge {
        int line_clock;
        int first_column, last_column; // first > last: nothing written
    } edges[] = {{5, 1, 0},    {6, 1, 1},        {1202, 1, 399},   {1203, 1, 0},
                 {1205, 1, 0}, {1206, 511, 511}, {2462, 112, 511}, {2463, 1, 0}};
    for (const Edge& e : edges) {
        SCOPED_TRACE(testing::Message() << "line_clock " << e.line_clock);
        clear_canvas(show.canvas);
        razer(e.line_clock);
        const auto pixels = written();
        if (e.first_column > e.last_column) {
            EXPECT_TRUE(pixels.empty());
            continue;
        }
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels.begin()->first, e.first_column);
        EXPECT_EQ(pixels.rbegin()->first, e.last_column);
    }
}

TEST_F(RazerTest, MatchesThePlainPolylineAtEveryRevealPosition)
{
    // Every reveal position from before the start to past the end, and both
    // line_clock values beside each phase edge.
    std::vector<int> clocks = {-4, 1, 5, 6, 1202, 1203, 1205, 1206, 2462, 2463};
    for (int p = 0; p <= 823; ++p)
        clocks.push_back(3 * p + p % 3);
    for (int line_clock : clocks) {
        clear_canvas(show.canvas);
        razer(line_clock);
        ASSERT_EQ(canvas_words(show.canvas), expected(reference_razer(show.canvas->pitch, line_clock)))
            << "line_clock " << line_clock;
    }
}

TEST_F(RazerTest, RevealedPartClimbsFrameByFrame)
{
    razer(1500);
    const std::vector<Uint32> once = canvas_words(show.canvas);
    razer(1500);
    const std::vector<Uint32> twice = canvas_words(show.canvas);
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(twice[i], 2 * once[i]) << "word " << i;
}

} // namespace
