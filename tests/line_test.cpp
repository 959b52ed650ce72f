// intro::draw_line on the real show's canvas: the pixels a line walks and
// writes, the reveal window, and wrapping addition.

#include <climits>
#include <random>

#include "canvas_fixture.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// One line and the exact set of pixels it must write. The set has no order, so a line and its
// reverse can share one expectation.
struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    Pixels pixels; // written with the window at p = 100 (columns 1 to 99)
};

// Lines add to what the canvas already holds, and the show keeps its clock and colour between
// calls. So draw sets both every time, and a test that draws twice clears the canvas in between
// unless the first line wrote nothing.
class LineTest : public CanvasTest {
  protected:
    // Draws one line adding 1 per pixel with the given line_clock.
    void draw(int line_clock, int x0, int y0, int x1, int y1, Uint32 color = 1)
    {
        show.line_clock = line_clock;
        show.line_color = color;
        show.draw_line(x0, y0, x1, y1);
    }
};

// Every pixel of row y from column `first` to `last`.
Pixels row_span(int y, int first, int last)
{
    // The set stays empty when first > last, which is how the window cases below say that no
    // column is admitted.
    Pixels pixels;
    for (int x = first; x <= last; ++x)
        pixels.insert({x, y});
    return pixels;
}

// A line walks its longer axis upward whichever end is given first, and leaves out the end with
// the larger coordinate on that axis. On a tie the axis is y: (13,10) to (10,13) keeps (13,10) and
// drops (10,13), where a walk along x would do the opposite. An exact half does not step yet: from
// (20,20) to (21,30), row 25 is at x = 20.5 and stays in column 20, and row 26 is the first in
// column 21.
TEST_F(LineTest, WritesExactlyThePixelsOfTheWalk)
{
    const LineCase cases[] = {
        {"horizontal, far end left out", 10, 20, 14, 20, {{10, 20}, {11, 20}, {12, 20}, {13, 20}}},
        {"shallow from the corner, row and column 0 skipped", 0, 0, 5, 2, {{2, 1}, {3, 1}, {4, 2}}},
        {"shallow drawn backwards", 5, 2, 0, 0, {{2, 1}, {3, 1}, {4, 2}}},
        {"diagonal runs along y", 10, 10, 13, 13, {{10, 10}, {11, 11}, {12, 12}}},
        {"diagonal drawn backwards", 13, 13, 10, 10, {{10, 10}, {11, 11}, {12, 12}}},
        {"anti-diagonal", 13, 10, 10, 13, {{13, 10}, {12, 11}, {11, 12}}},
        {"steep from the corner", 0, 0, 1, 10, {{1, 6}, {1, 7}, {1, 8}, {1, 9}}},
        {"steep steps after the midpoint",
         20,
         20,
         21,
         30,
         {{20, 20},
          {20, 21},
          {20, 22},
          {20, 23},
          {20, 24},
          {20, 25},
          {21, 26},
          {21, 27},
          {21, 28},
          {21, 29}}},
        {"steep drawn backwards, minor axis steps down",
         21,
         30,
         20,
         20,
         {{20, 20},
          {20, 21},
          {20, 22},
          {20, 23},
          {20, 24},
          {20, 25},
          {21, 26},
          {21, 27},
          {21, 28},
          {21, 29}}},
        {"shallow rising to the right",
         30,
         40,
         36,
         37,
         {{30, 40}, {31, 40}, {32, 39}, {33, 39}, {34, 38}, {35, 38}}},
        {"single point", 10, 10, 10, 10, {}},
        {"along row 0", 1, 0, 90, 0, {}},
        {"along column 0", 0, 1, 0, 90, {}},
        {"wholly left", -50, 30, -10, 40, {}},
        {"wholly above", 10, -90, 80, -5, {}},
        {"wholly right", 600, 10, 700, 90, {}},
        {"wholly below", 10, 512, 90, 600, {}},
        {"far off both ways, horizontal", -100000, 50, 100000, 50, row_span(50, 1, 99)},
        {"row 511 is written", 20, 511, 25, 511, row_span(511, 20, 24)},
        {"row 512 is not", 20, 512, 25, 512, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_canvas(show.canvas);
        draw(300, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(written(), c.pixels);
        // The colour is 1 and the canvas was cleared, so a pixel plotted twice would read 2 here,
        // though the set above would still match.
        for (const auto& [x, y] : c.pixels)
            EXPECT_EQ(word(x, y), 1u) << x << "," << y;
    }
}

TEST_F(LineTest, FarOffLinesWriteOnlyTheirCanvasPart)
{
    struct FarCase {
        int x0, y0, x1, y1;
        Pixels pixels;
    } cases[] = {
        {50, -100000, 50, 100000, {}}, // rows 1 to 511 of column 50, filled below
        {-1000, -1000, 1000, 1000, {}},
        {-2000000, 7, 2000000, 7, row_span(7, 1, 99)},
        {INT_MIN, 7, INT_MAX, 7, row_span(7, 1, 99)},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, {}}, // the same diagonal as case 1, filled below
        {INT_MAX, 9, INT_MIN, 9 + 2,
         row_span(10, 1, 99)}, // steps to row 10 a quarter of the way, to 9 at three quarters
    };
    // These sets are filled by index, so a case inserted or moved in the table must be followed
    // here. The diagonals stop at column 99 because of the window at clock 300, not because of the
    // canvas.
    for (int y = 1; y <= 511; ++y)
        cases[0].pixels.insert({50, y});
    for (int d = 1; d <= 99; ++d)
        cases[1].pixels.insert({d, d});
    cases[4].pixels = cases[1].pixels;
    for (const FarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
        clear_canvas(show.canvas);
        draw(300, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(written(), c.pixels);
    }
}

// With p = line_clock / 3, columns 1 to p - 1 are admitted up to p = 400, none at 401, columns
// from 913 - p to 511 for p from 402 to 820, and none after that. For example, clock 1500 gives p
// = 500 and a first column of 413, and clocks 2460 and 2462 both give p = 820 and column 93.
TEST_F(LineTest, RevealWindowAtPhaseEdges)
{
    struct WindowCase {
        int line_clock;
        int first, last; // admitted columns of a line across the whole canvas; first > last: none
    } cases[] = {
        {-3, 1, 0},      {0, 1, 0},       {5, 1, 0},    {6, 1, 1},    {300, 1, 99},     {302, 1, 99},
        {303, 1, 100},   {1202, 1, 399},  {1203, 1, 0}, {1205, 1, 0}, {1206, 511, 511}, {1500, 413, 511},
        {2460, 93, 511}, {2462, 93, 511}, {2463, 1, 0}, {6000, 1, 0},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line_clock " << c.line_clock);
        clear_canvas(show.canvas);
        // The line overshoots the canvas on both sides, so its left-out far end is never column
        // 511 and only the window and the canvas edges bound the result.
        draw(c.line_clock, -10, 50, 600, 50);
        EXPECT_EQ(written(), row_span(50, c.first, c.last));
    }
}

TEST_F(LineTest, RevealWindowComparesColumnsOnSteepLines)
{
    // A vertical line in column 100 is wholly in or wholly out of the window.
    draw(302, 100, -10, 100, 600); // p = 100: column 100 is not left of it
    EXPECT_TRUE(written().empty());
    // No clearing is needed before this draw, as the one before it was just shown to write
    // nothing.
    draw(303, 100, -10, 100, 600); // p = 101
    Pixels column;
    for (int y = 1; y <= 511; ++y)
        column.insert({100, y});
    EXPECT_EQ(written(), column);
}

TEST_F(LineTest, WholeRowLineAsTheShowSeesIt)
{
    draw(300, 0, 50, 511, 50);
    EXPECT_EQ(written(), row_span(50, 1, 99));
    clear_canvas(show.canvas);
    draw(1500, 0, 50, 511, 50); // column 511 is the far end, never plotted
    EXPECT_EQ(written(), row_span(50, 413, 510));
    clear_canvas(show.canvas);
    draw(2463, 0, 50, 511, 50);
    EXPECT_TRUE(written().empty());
}

// The colour is added to the pixel as one 32-bit number, not channel by channel: 0xFF + 0x1F1FFF
// carries out of the low byte and gives 0x1F20FE, and a sum past 2^32 wraps.
TEST_F(LineTest, AdditionWrapsAndCarries)
{
    struct AddCase {
        Uint32 before, color, after;
    } cases[] = {
        {0x00FFFFFF, 1, 0x01000000},
        {0xFFFFFFFF, 1, 0},
        {0x000000FF, 0x1F1FFF, 0x1F20FE},
        {0x80000000, 0x80000001, 1},
    };
    for (const AddCase& c : cases) {
        word(40, 60) = c.before;
        // This line is a single pixel long, since (41,60) is its far end, and column 40 lies
        // inside the window at clock 300.
        draw(300, 40, 60, 41, 60, c.color);
        EXPECT_EQ(word(40, 60), c.after) << std::hex << c.before << " + " << c.color;
    }
}

// The first line writes pixels and the second, at clock 6000, is admitted nowhere, so the lock
// must be balanced in both cases.
TEST_F(LineTest, LeavesTheCanvasUnlocked)
{
    draw(300, 10, 10, 90, 20);
    draw(6000, 10, 10, 90, 20);
    EXPECT_EQ(show.canvas->locked, 0u);
}

// Compares the drawn canvas with a reference walk over lines nobody picked by hand; the fixed seed
// repeats the same lines on every run with the same library.
TEST_F(LineTest, MatchesThePlainWalkOnRandomLines)
{
    std::mt19937 random(7);
    // The clock range runs from before the first column opens, at 6, to past the closing of the
    // window, at 2463.
    std::uniform_int_distribution<int> near(-700, 1200), far(-200000, 200000), clock(-10, 2600);
    for (int n = 0; n < 3000; ++n) {
        std::uniform_int_distribution<int>& coordinate = n % 10 == 0 ? far : near;
        const int x0 = coordinate(random), y0 = coordinate(random);
        // Every third line gets two independent ends; the others end within -175 to 300 of their
        // start on each axis, which gives short lines of many slopes.
        const int x1 = n % 3 == 0 ? coordinate(random) : x0 + near(random) / 4;
        const int y1 = n % 3 == 0 ? coordinate(random) : y0 + near(random) / 4;
        const int line_clock = clock(random);
        const Uint32 color = random();
        Additions additions;
        reference_line(additions, show.canvas->pitch, line_clock, color, x0, y0, x1, y1);
        clear_canvas(show.canvas);
        draw(line_clock, x0, y0, x1, y1, color);
        ASSERT_EQ(canvas_words(show.canvas), expected(additions))
            << x0 << "," << y0 << " to " << x1 << "," << y1 << " at line_clock " << line_clock;
    }
}

} // namespace
