// intro::rotator on the real show's canvas: where source pixels land, the
// truncation at the canvas's borders, colours decoded through each picture's
// own format, and cross-checks against the plain per-pixel version.

#include <cmath>
#include <memory>
#include <random>

#include "canvas_fixture.h"

namespace {

struct Masks {
    const char* name;
    Uint32 r, g, b, a;
};

const Masks canvas_masks = {"canvas 0x00RRGGBB", 0xFF0000, 0xFF00, 0xFF, 0};
const Masks picture_masks = {"show's picture, red in the low byte", 0xFF, 0xFF00, 0xFF0000, 0xFF000000};

// An owned 32-bit picture; `padded` ones live in a buffer of our own whose
// rows are longer than the picture, with the last row cut right after it.
struct Picture {
    std::vector<Uint32> buffer;
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface{nullptr, SDL_FreeSurface};

    Picture(int w, int h, const Masks& m)
    {
        surface.reset(SDL_CreateRGBSurface(0, w, h, 32, m.r, m.g, m.b, m.a));
    }
    Picture(int w, int h, int pitch_words, const Masks& m)
        : buffer(static_cast<size_t>(h - 1) * pitch_words + w, 0xFFFFFFFF)
    {
        surface.reset(SDL_CreateRGBSurfaceFrom(buffer.data(), w, h, 32, pitch_words * 4, m.r, m.g, m.b, m.a));
    }
    Uint32& at(int j, int i)
    {
        return reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + i * surface->pitch)[j];
    }
    // Fills every pixel (not the padding) with random words.
    void randomize(std::mt19937& random)
    {
        for (int i = 0; i < surface->h; ++i)
            for (int j = 0; j < surface->w; ++j)
                at(j, i) = random();
    }
};

// The rotator's f for an angle: the cosine in double, kept as a float.
float f_of(float theta)
{
    return static_cast<float>(std::cos(static_cast<double>(theta)));
}

// An angle whose f is exactly `f`: among the floats next to +-acos(f) + 2 pi k,
// since a float angle seldom hits a given cosine on the first turn.
float theta_for(float f)
{
    const double base = std::acos(static_cast<double>(f)), turn = 2 * std::acos(-1.0);
    for (int k = 0; k < 1000; ++k)
        for (double sign : {1.0, -1.0}) {
            float theta = std::nextafter(static_cast<float>(sign * base + k * turn), -1e9f);
            for (int n = 0; n < 3; ++n, theta = std::nextafter(theta, 1e9f))
                if (f_of(theta) == f)
                    return theta;
        }
    ADD_FAILURE() << "no float angle has f = " << f;
    return 0;
}

class RotatorTest : public CanvasTest {
  protected:
    // Checks the rotator against the plain version on a zero canvas.
    void expect_plain_result(SDL_Surface* picture, float theta)
    {
        clear_canvas(show.canvas);
        show.rotator(picture, theta);
        ASSERT_EQ(canvas_words(show.canvas), expected(reference_rotator(show.canvas, picture, theta)))
            << picture->w << "x" << picture->h << " pitch " << picture->pitch << " at theta " << theta
            << " (f = " << f_of(theta) << ")";
    }
};

TEST_F(RotatorTest, KnownPixelsLandWhereTheyShould)
{
    Picture picture(64, 64, canvas_masks);
    picture.at(10, 20) = 0x010203;
    picture.at(32, 32) = 0x040506;
    show.rotator(picture.surface.get(), 0);
    EXPECT_EQ(written(), (std::set<std::pair<int, int>>{{298, 42}, {332, 32}}));
    EXPECT_EQ(word(298, 42), 0x010203u);
    EXPECT_EQ(word(332, 32), 0x040506u);
}

TEST_F(RotatorTest, CheckerboardAtFEqualsOne)
{
    Picture picture(64, 64, picture_masks);
    const Uint32 color = SDL_MapRGBA(picture.surface->format, 9, 8, 7, 255);
    int landed = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            picture.at(j, i) = color;
            const int y = i - (j - 32); // x = j + i + 268 is always on the canvas
            landed += y >= 0 && y <= 511;
        }
    show.rotator(picture.surface.get(), 0);
    const auto pixels = written();
    EXPECT_EQ(pixels.size(), static_cast<size_t>(landed)); // no two source pixels meet
    for (const auto& [x, y] : pixels) {
        EXPECT_EQ((x + y) % 2, 0) << x << "," << y;
        EXPECT_EQ(word(x, y), 0x090807u) << x << "," << y;
    }
}

TEST_F(RotatorTest, TruncationAtTheBorders)
{
    struct Mark {
        int j, i;
        int x, y; // where it lands; x < 0: dropped
    };
    struct BorderCase {
        const char* name;
        int w, h;
        float f;
        std::vector<Mark> marks;
    } cases[] = {
        {"top: y 2 .. -0.5 land, -1.0 and -1.5 are dropped",
         8,
         1,
         0.5f,
         {{0, 0, 300, 2},
          {1, 0, 301, 1},
          {2, 0, 302, 1},
          {3, 0, 303, 0},
          {4, 0, 304, 0},
          {5, 0, 305, 0},
          {6, 0, -1, 0},
          {7, 0, -1, 0}}},
        {"left: x -0.5 lands in column 0, -1.0 is dropped",
         1,
         1204,
         0.5f,
         {{0, 0, -1, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}, {0, 3, 0, 3}, {0, 4, 1, 4}}},
        {"right: x 511.9 and 511.1 land in column 511, 512.0 is dropped",
         426,
         3,
         0.9f,
         {{211, 1, 511, 2}, {211, 2, 511, 3}, {212, 0, 511, 0}, {212, 1, -1, 0}}},
        {"bottom: y 511.5 lands in row 511, 512.0 and 512.5 are dropped",
         2,
         1024,
         0.5f,
         {{0, 511, 299, 511}, {1, 511, 300, 511}, {0, 512, -1, 0}, {1, 512, -1, 0}}},
    };
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float theta = theta_for(c.f);
        ASSERT_EQ(f_of(theta), c.f);
        Picture picture(c.w, c.h, canvas_masks);
        std::set<std::pair<int, int>> landed;
        for (size_t n = 0; n < c.marks.size(); ++n) {
            picture.at(c.marks[n].j, c.marks[n].i) = static_cast<Uint32>(n + 1);
            if (c.marks[n].x >= 0)
                landed.insert({c.marks[n].x, c.marks[n].y});
        }
        clear_canvas(show.canvas);
        show.rotator(picture.surface.get(), theta);
        EXPECT_EQ(written(), landed);
        for (size_t n = 0; n < c.marks.size(); ++n) {
            if (c.marks[n].x >= 0) {
                EXPECT_EQ(word(c.marks[n].x, c.marks[n].y), n + 1) << "mark " << n;
            }
        }
    }
}

TEST_F(RotatorTest, ChannelsCarryIntoTheNextOne)
{
    Picture picture(1, 1, picture_masks); // at f = 1 its one pixel lands at (300, 0)
    picture.at(0, 0) = SDL_MapRGBA(picture.surface->format, 200, 0, 0, 255);
    word(300, 0) = 100 << 16;
    show.rotator(picture.surface.get(), 0);
    EXPECT_EQ(word(300, 0), 1u << 24 | 44u << 16);
}

TEST_F(RotatorTest, AlphaPlaysNoPart)
{
    Picture picture(2, 1, picture_masks); // lands at (300, 1) and (301, 0)
    picture.at(0, 0) = SDL_MapRGBA(picture.surface->format, 0x30, 0x20, 0x10, 0);
    picture.at(1, 0) = SDL_MapRGBA(picture.surface->format, 0x30, 0x20, 0x10, 255);
    show.rotator(picture.surface.get(), 0);
    EXPECT_EQ(word(300, 1), 0x302010u);
    EXPECT_EQ(word(301, 0), 0x302010u);
}

TEST_F(RotatorTest, EachFormatIsDecodedThroughItsOwnMasks)
{
    const Masks formats[] = {
        canvas_masks,
        picture_masks,
        {"ARGB", 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {"RGBA", 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
        {"BGRA", 0xFF00, 0xFF0000, 0xFF000000, 0xFF},
        {"xBGR, top byte in no channel", 0xFF, 0xFF00, 0xFF0000, 0},
        {"8-bit channels off the byte lines", 0x0FF00000, 0x000FF000, 0x00000FF0, 0xF0000000},
        {"5-6-5 in 32 bits", 0xF800, 0x07E0, 0x001F, 0},
        {"4-4-4-4 in 32 bits", 0x0F00, 0x00F0, 0x000F, 0xF000},
    };
    std::mt19937 random(11);
    for (const Masks& m : formats) {
        SCOPED_TRACE(m.name);
        Picture picture(37, 23, m);
        picture.randomize(random);
        for (float theta : {0.0f, 0.7f, 2.5f, 3.14159274f})
            expect_plain_result(picture.surface.get(), theta);
    }
}

TEST_F(RotatorTest, SameAngleTwiceAddsTheSameValuesTwice)
{
    show.rotator(show.image, 1.3f);
    const std::vector<Uint32> once = canvas_words(show.canvas);
    show.rotator(show.image, 1.3f);
    const std::vector<Uint32> twice = canvas_words(show.canvas);
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(twice[i], 2 * once[i]) << "word " << i;
}

TEST_F(RotatorTest, MatchesThePlainRotatorOnTheShowsPicture)
{
    // Every angle a scene passes in the first 12 s, angles whose cosine is
    // tiny or exactly +-1, and random ones.
    std::vector<float> angles = {0.0f, -0.0f, 3.14159274f, 1.57079637f, -1.57079637f, 4.71238899f, 1e-20f};
    for (int k = 0; k <= 120; ++k)
        angles.push_back(static_cast<float>(k / 5.0));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> any(-300, 300);
    for (int n = 0; n < 60; ++n)
        angles.push_back(any(random));
    for (float theta : angles)
        expect_plain_result(show.image, theta);
}

TEST_F(RotatorTest, OddSizesPaddedRowsAndLargePicturesStayInBounds)
{
    std::mt19937 random(3);
    std::vector<Picture> pictures;
    pictures.emplace_back(1, 1, picture_masks);
    pictures.emplace_back(3, 5, picture_masks);
    pictures.emplace_back(7, 1, canvas_masks);
    pictures.emplace_back(1, 7, picture_masks);
    pictures.emplace_back(5, 4, 7, picture_masks); // rows of 7 words, 2 of them padding
    pictures.emplace_back(9, 3, 10, canvas_masks);
    pictures.emplace_back(701, 600, picture_masks);
    pictures.emplace_back(600, 1100, 603, picture_masks);
    std::uniform_real_distribution<float> any(-10, 10);
    for (Picture& picture : pictures) {
        picture.randomize(random);
        for (int n = 0; n < 12; ++n)
            expect_plain_result(picture.surface.get(), n < 3 ? n * 1.5707964f : any(random));
    }
}

} // namespace
