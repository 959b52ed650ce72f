// The show's resources right after construction, read back from SDL and from
// OpenGL on a real display; and the picture as loaded from files of every
// pixel depth, written at test time into a scratch data directory.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gl_display.h"
#include "png_writer/png_chunks.h"
#include "gl_feedback.h"
#include "intro/intro.h"
#include "common/show_facts.h"
#include "real_program.h"
#include "particles/particle_random.h"

namespace {

// Runs the constructor from the repository root, where data/ lies.
std::unique_ptr<intro> build_show()
{
    if (chdir(SOURCE_DIR) != 0)
        throw std::runtime_error("cannot enter " SOURCE_DIR);
    return std::make_unique<intro>();
}

class Resources : public testing::Test {
  protected:
    void SetUp() override
    {
        open_show_display();
        glClearColor(1, 1, 1, 1); // so that the constructor's own clear colour shows
        ticks_before = SDL_GetTicks();
        show = build_show();
        ticks_after = SDL_GetTicks();
    }

    std::unique_ptr<intro> show;
    Uint32 ticks_before = 0, ticks_after = 0;
};

// Every fountain has its 1000 particles (checked before anything indexes them).
void assert_full_fountains(const intro& show)
{
    for (const std::vector<GravityParticle>& fountain : show.fountains)
        ASSERT_EQ(fountain.size(), 1000u);
}

TEST_F(Resources, FountainsHoldFourThousandDeadCopiesOfOnePrototype)
{
    ASSERT_NO_FATAL_FAILURE(assert_full_fountains(*show));
    const GLuint list = show->fountains[0][0].list_id;
    EXPECT_NE(list, 0u);
    EXPECT_TRUE(glIsList(list));
    for (const std::vector<GravityParticle>& fountain : show->fountains) {
        for (const GravityParticle& particle : fountain) {
            ASSERT_EQ(particle.list_id, list);
            ASSERT_EQ(particle.life, 0.0f);
            ASSERT_EQ(particle.burn_rate, 0.0f);
        }
    }
}

TEST(ResourcesRandom, ConstructionDrawsNoRandomNumbers)
{
    open_show_display();
    seed_particle_random(1234);
    const int first = particle_random();
    seed_particle_random(1234);
    auto show = build_show();
    EXPECT_EQ(particle_random(), first);
}

// The panel's strip, worked out by hand: the square from -1 to 1 in ten
// rows of ten cells, each row from bottom to top. Row p runs along the
// cells' right edges, x = -0.8 to 1.0, taking the row's bottom edge and then
// its top edge at each; the texture follows the same grid from 0 to 1, s
// with x and t with y. (No vertex lies on the left edge x = -1: the first
// triangle of each row starts at the first cell's right edge.)
std::vector<FeedbackVertex> expected_box_strip()
{
    const float right_edges[10] = {-0.8f, -0.6f, -0.4f, -0.2f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    const float s_at_right_edges[10] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    const float row_edges[11] = {-1.0f, -0.8f, -0.6f, -0.4f, -0.2f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    const float t_at_row_edges[11] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    std::vector<FeedbackVertex> strip;
    for (int row = 0; row < 10; ++row) {
        for (int cell = 0; cell < 10; ++cell) {
            for (int edge : {row, row + 1})
                strip.push_back({right_edges[cell],
                                 row_edges[edge],
                                 0,
                                 {},
                                 {s_at_right_edges[cell], t_at_row_edges[edge], 0, 1}});
        }
    }
    return strip;
}

bool same_vertex(const FeedbackVertex& a, const FeedbackVertex& b)
{
    const float tolerance = 1e-5f;
    return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance &&
           std::abs(a.z - b.z) < tolerance && std::abs(a.tex[0] - b.tex[0]) < tolerance &&
           std::abs(a.tex[1] - b.tex[1]) < tolerance && std::abs(a.tex[2] - b.tex[2]) < tolerance &&
           std::abs(a.tex[3] - b.tex[3]) < tolerance;
}

// Whether a triangle's corners are exactly the three given vertices, in any order.
bool has_corners(const FeedbackPolygon& triangle, const std::vector<const FeedbackVertex*>& corners)
{
    if (triangle.size() != 3)
        return false;
    std::vector<bool> used(3, false);
    for (const FeedbackVertex& v : triangle) {
        bool found = false;
        for (size_t i = 0; i < 3 && !found; ++i) {
            if (!used[i] && same_vertex(v, *corners[i]))
                used[i] = found = true;
        }
        if (!found)
            return false;
    }
    return true;
}

TEST_F(Resources, BoxListIsOneStripOf200VerticesWithTheirTextureCoordinates)
{
    // Its own display list, apart from the particles' one.
    ASSERT_NO_FATAL_FAILURE(assert_full_fountains(*show));
    const GLuint particle_list = show->fountains[3][999].list_id;
    EXPECT_NE(show->box_list, 0u);
    EXPECT_NE(particle_list, 0u);
    EXPECT_NE(show->box_list, particle_list);
    EXPECT_TRUE(glIsList(show->box_list));

    const std::vector<FeedbackVertex> strip = expected_box_strip();
    ASSERT_EQ(strip.size(), 200u);
    // Spot values of the panel, written out.
    EXPECT_TRUE(same_vertex(strip[0], {-0.8f, -1.0f, 0, {}, {0.1f, 0.0f, 0, 1}}));
    EXPECT_TRUE(same_vertex(strip[1], {-0.8f, -0.8f, 0, {}, {0.1f, 0.1f, 0, 1}}));
    EXPECT_TRUE(same_vertex(strip[199], {1.0f, 1.0f, 0, {}, {1.0f, 1.0f, 0, 1}}));

    // An unbroken strip of n vertices gives n - 2 triangles, the i-th made of
    // vertices i, i + 1 and i + 2; consecutive triangles pin down the order.
    const std::vector<FeedbackPolygon> triangles = feedback_polygons([&] { show->box(); });
    ASSERT_EQ(triangles.size(), 198u);
    for (size_t i = 0; i < triangles.size(); ++i) {
        EXPECT_TRUE(has_corners(triangles[i], {&strip[i], &strip[i + 1], &strip[i + 2]}))
            << "triangle " << i << " first corner (" << triangles[i][0].x << ", " << triangles[i][0].y << ")";
    }
}

TEST_F(Resources, CanvasIs512SquareZeroedWithDefaultMasks)
{
    const SDL_Surface* canvas = show->canvas;
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->w, 512);
    EXPECT_EQ(canvas->h, 512);
    EXPECT_EQ(canvas->pitch, 2048);
    EXPECT_EQ(canvas->format->BitsPerPixel, 32);
    EXPECT_EQ(canvas->format->Rmask, 0x00FF0000u);
    EXPECT_EQ(canvas->format->Gmask, 0x0000FF00u);
    EXPECT_EQ(canvas->format->Bmask, 0x000000FFu);
    EXPECT_EQ(canvas->format->Amask, 0u);
    const Uint32* words = static_cast<const Uint32*>(canvas->pixels);
    size_t nonzero = 0;
    for (size_t i = 0; i < 512 * 512; ++i)
        nonzero += words[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST_F(Resources, TextureIsBoundWithLinearFiltersAndNoImage)
{
    GLint bound = 0, min_filter = 0, mag_filter = 0, width = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_NE(show->texture, 0u);
    EXPECT_EQ(static_cast<GLuint>(bound), show->texture);
    EXPECT_TRUE(glIsTexture(show->texture));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(min_filter, GL_LINEAR);
    EXPECT_EQ(mag_filter, GL_LINEAR);
    EXPECT_EQ(width, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // Drawn, the texture blends its texels: a black and a white texel
    // stretched over four pixels, which sample it at a quarter, three
    // quarters, five and seven quarters of a texel from the left edge. With
    // the wrap that repeats it, the outer pixels blend in the texel on the
    // other side; by hand, 0.75 * 0 + 0.25 * 255 = 63.75, then 191.25: 64,
    // 64, 191, 191 (nearest texels would give 0, 0, 255, 255).
    const unsigned char texels[] = {0, 0, 0, 255, 255, 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glViewport(0, 0, 4, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    with_identity_matrices([] {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0.5f);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0.5f);
        glVertex2f(1, -1);
        glTexCoord2f(1, 0.5f);
        glVertex2f(1, 1);
        glTexCoord2f(0, 0.5f);
        glVertex2f(-1, 1);
        glEnd();
    });
    glDisable(GL_TEXTURE_2D);
    unsigned char drawn[4 * 3] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 4, 1, GL_RGB, GL_UNSIGNED_BYTE, drawn);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glViewport(0, 0, frame_width, frame_height);
    const int by_hand[4] = {64, 64, 191, 191};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(drawn[x * 3 + c], by_hand[x], 1) << "pixel " << x;
}

TEST_F(Resources, ClearColourIsBlackWithZeroAlpha)
{
    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    for (GLfloat channel : clear)
        EXPECT_EQ(channel, 0.0f);
    // The fixture cleared to white before the show was built; a clear now
    // leaves the window black.
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {1, 1, 1, 1};
    glReadPixels(frame_width / 2, frame_height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
}

TEST_F(Resources, PictureIs32BitsAndMusicPlaysAndTheClockStartsLast)
{
    ASSERT_NE(show->image, nullptr);
    EXPECT_EQ(show->image->format->BytesPerPixel, 4);
    ASSERT_NE(show->music, nullptr);
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_LE(ticks_before, static_cast<Uint32>(show->start_ticks));
    EXPECT_LE(static_cast<Uint32>(show->start_ticks), ticks_after);
}

// ---- The picture from files of other depths -------------------------------

// Appends a little-endian number of the given byte count (BMP's order).
void put_le(std::string& out, Uint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

const int picture_w = 7, picture_h = 5; // odd sizes, so rows need padding

struct Rgb {
    Uint8 r, g, b;
};

// The colour authored at a pixel, and the 16-entry palette of the paletted files.
Rgb authored(int x, int y)
{
    const int i = y * picture_w + x;
    return {static_cast<Uint8>(i * 37), static_cast<Uint8>(i * 91 + 13), static_cast<Uint8>(255 - i * 53)};
}

Rgb palette_entry(int index)
{
    return {static_cast<Uint8>(index * 16 + 5), static_cast<Uint8>(250 - index * 15),
            static_cast<Uint8>(index * 7)};
}

Uint8 grey_level(int x, int y)
{
    return static_cast<Uint8>((y * picture_w + x) * 29 + 3);
}

enum class Kind {
    png_rgb8,
    png_rgb16,
    png_grey8,
    png_palette8,
    png_palette4,
    png_rgba8,
    bmp_palette8,
    bmp_rgb16,
    bmp_rgb24
};

// The colour a pixel of each kind of fixture holds.
Rgb fixture_colour(Kind kind, int x, int y)
{
    const int index = (y * picture_w + x) % 16;
    switch (kind) {
    case Kind::png_grey8: return {grey_level(x, y), grey_level(x, y), grey_level(x, y)};
    case Kind::png_palette8:
    case Kind::png_palette4:
    case Kind::bmp_palette8: return palette_entry(index);
    case Kind::bmp_rgb16: {
        // 5 bits a channel, widened by repeating the top bits (SDL 1.2's way;
        // other SDL builds round the widening and may land one step away).
        const Rgb c = authored(x, y);
        auto widen = [](Uint8 v) { return static_cast<Uint8>((v & 0xF8) | (v >> 5)); };
        return {widen(c.r), widen(c.g), widen(c.b)};
    }
    default: return authored(x, y);
    }
}

std::string png_file(Kind kind)
{
    int depth = 8, type = 2;
    switch (kind) {
    case Kind::png_rgb16: depth = 16; break;
    case Kind::png_grey8: type = 0; break;
    case Kind::png_palette8: type = 3; break;
    case Kind::png_palette4: type = 3, depth = 4; break;
    case Kind::png_rgba8: type = 6; break;
    default: break;
    }
    std::string raw;
    for (int y = 0; y < picture_h; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < picture_w; ++x) {
            const Rgb c = authored(x, y);
            const int index = (y * picture_w + x) % 16;
            if (kind == Kind::png_palette4) {
                if (x % 2 == 0)
                    raw += static_cast<char>(index << 4);
                else
                    raw.back() = static_cast<char>(raw.back() | index);
            } else if (type == 3) {
                raw += static_cast<char>(index);
            } else if (type == 0) {
                raw += static_cast<char>(grey_level(x, y));
            } else {
                for (Uint8 v : {c.r, c.g, c.b}) {
                    raw += static_cast<char>(v);
                    if (depth == 16)
                        raw += static_cast<char>(v); // v * 257: the high byte is v
                }
                if (type == 6)
                    raw += static_cast<char>(0xFF);
            }
        }
    }
    std::vector<unsigned char> palette;
    for (int i = 0; type == 3 && i < 16; ++i) {
        const Rgb c = palette_entry(i);
        palette.insert(palette.end(), {c.r, c.g, c.b});
    }
    const int stored = 0; // no compression: the fixture's bytes stay plain to see
    const std::vector<unsigned char> png =
        png_from_rows(picture_w, picture_h, depth, type, std::vector<unsigned char>(raw.begin(), raw.end()),
                      stored, palette);
    return std::string(png.begin(), png.end());
}

std::string bmp_file(Kind kind)
{
    const int bits = kind == Kind::bmp_palette8 ? 8 : kind == Kind::bmp_rgb16 ? 16 : 24;
    const int row_bytes = (picture_w * bits / 8 + 3) / 4 * 4;
    const int palette_bytes = bits == 8 ? 256 * 4 : 0;
    const int offset = 14 + 40 + palette_bytes;
    std::string bmp = "BM";
    put_le(bmp, offset + row_bytes * picture_h, 4);
    put_le(bmp, 0, 4);
    put_le(bmp, offset, 4);
    for (Uint32 v : {40u, Uint32(picture_w), Uint32(picture_h)})
        put_le(bmp, v, 4);
    put_le(bmp, 1, 2);    // planes
    put_le(bmp, bits, 2); // bits per pixel
    for (Uint32 v : {0u, Uint32(row_bytes * picture_h), 2835u, 2835u, 0u, 0u})
        put_le(bmp, v, 4);
    for (int i = 0; i < palette_bytes / 4; ++i) {
        const Rgb c = palette_entry(i % 16);
        bmp += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r), 0};
    }
    for (int y = picture_h - 1; y >= 0; --y) { // bottom row first
        std::string row;
        for (int x = 0; x < picture_w; ++x) {
            const Rgb c = authored(x, y);
            if (bits == 8)
                row += static_cast<char>((y * picture_w + x) % 16);
            else if (bits == 16)
                put_le(row, Uint32(c.r >> 3) << 10 | Uint32(c.g >> 3) << 5 | Uint32(c.b >> 3), 2);
            else
                row += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
        }
        row.resize(row_bytes, '\0');
        bmp += row;
    }
    return bmp;
}

// Gives a scratch working directory a data/ folder holding the picture with
// the given bytes (none: no picture) and no music.
void put_picture(const ScratchDir& scratch, const std::string* picture)
{
    EXPECT_EQ(mkdir((scratch.path + "/data").c_str(), 0755), 0);
    if (picture)
        write_file(scratch.path + "/" + picture_file, *picture);
}

// Constructs the show with the scratch directory as the working directory.
std::unique_ptr<intro> build_in(const ScratchDir& scratch)
{
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    EXPECT_EQ(chdir(scratch.path.c_str()), 0);
    std::unique_ptr<intro> show;
    try {
        show = std::make_unique<intro>();
    } catch (...) {
        EXPECT_EQ(chdir(previous), 0);
        throw;
    }
    EXPECT_EQ(chdir(previous), 0);
    return show;
}

// The colour of pixel (x, y) of a surface of any depth, decoded by SDL
// through the surface's own format.
Rgb colour_at(const SDL_Surface* surface, int x, int y)
{
    const int bytes = surface->format->BytesPerPixel;
    const Uint8* at = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * bytes;
    Uint32 pixel = 0;
    switch (bytes) {
    case 1: pixel = at[0]; break;
    case 2: pixel = *reinterpret_cast<const Uint16*>(at); break;
    case 3: pixel = at[0] | at[1] << 8 | at[2] << 16; break;
    default: pixel = *reinterpret_cast<const Uint32*>(at); break;
    }
    Rgb colour;
    SDL_GetRGB(pixel, surface->format, &colour.r, &colour.g, &colour.b);
    return colour;
}

struct DepthCase {
    const char* name;
    Kind kind;
    int loaded_bytes; // what SDL_image itself gives a pixel of the file
};

class PictureDepth : public testing::TestWithParam<DepthCase> {
  protected:
    void SetUp() override { open_show_display(); }
};

TEST_P(PictureDepth, IsLoadedAs32BitsWithEveryColourKept)
{
    const Kind kind = GetParam().kind;
    const bool is_bmp = kind == Kind::bmp_palette8 || kind == Kind::bmp_rgb16 || kind == Kind::bmp_rgb24;
    const std::string bytes = is_bmp ? bmp_file(kind) : png_file(kind);
    const ScratchDir scratch;
    put_picture(scratch, &bytes);

    // What SDL_image itself makes of the file, before any conversion.
    SDL_Surface* loaded = IMG_Load((scratch.path + "/" + picture_file).c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    const int loaded_bytes = loaded->format->BytesPerPixel;
    EXPECT_EQ(loaded_bytes, GetParam().loaded_bytes) << "the fixture is not of the depth meant";

    auto show = build_in(scratch);
    const SDL_Surface* image = show->image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format->BitsPerPixel, 32);
    EXPECT_EQ(image->format->BytesPerPixel, 4);
    ASSERT_EQ(image->w, picture_w);
    ASSERT_EQ(image->h, picture_h);
    if (loaded_bytes == 4) { // already 32 bits: used in its own format
        EXPECT_EQ(image->format->Rmask, loaded->format->Rmask);
        EXPECT_EQ(image->format->Bmask, loaded->format->Bmask);
    }
    // The show keeps exactly what the loaded library decodes; that decoding is
    // the fixture's colour, to within the one step by which SDL builds differ
    // when they widen 5-bit channels.
    const int library_slack = kind == Kind::bmp_rgb16 ? 1 : 0;
    SDL_LockSurface(loaded);
    for (int y = 0; y < picture_h; ++y) {
        for (int x = 0; x < picture_w; ++x) {
            const Rgb kept = colour_at(image, x, y);
            const Rgb decoded = colour_at(loaded, x, y);
            const Rgb authored = fixture_colour(kind, x, y);
            ASSERT_EQ((std::vector<int>{kept.r, kept.g, kept.b}),
                      (std::vector<int>{decoded.r, decoded.g, decoded.b}))
                << "pixel " << x << ", " << y;
            ASSERT_LE(std::abs(decoded.r - authored.r), library_slack) << "pixel " << x << ", " << y;
            ASSERT_LE(std::abs(decoded.g - authored.g), library_slack) << "pixel " << x << ", " << y;
            ASSERT_LE(std::abs(decoded.b - authored.b), library_slack) << "pixel " << x << ", " << y;
        }
    }
    SDL_UnlockSurface(loaded);
    SDL_FreeSurface(loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PictureDepth,
    testing::Values(DepthCase{"PngRgb8", Kind::png_rgb8, 3}, DepthCase{"PngRgb16", Kind::png_rgb16, 3},
                    DepthCase{"PngGrey8", Kind::png_grey8, 1},
                    DepthCase{"PngPalette8", Kind::png_palette8, 1},
                    DepthCase{"PngPalette4", Kind::png_palette4, 1},
                    DepthCase{"PngRgba8", Kind::png_rgba8, 4},
                    DepthCase{"BmpPalette8", Kind::bmp_palette8, 1}, DepthCase{"Bmp16", Kind::bmp_rgb16, 2},
                    DepthCase{"Bmp24", Kind::bmp_rgb24, 3}),
    [](const testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

TEST(PictureMissing, ConstructionThrowsNamingTheFileAndTheReason)
{
    open_show_display();
    const std::string garbage = "this is no picture at all";
    const std::string truncated = png_file(Kind::png_rgb8).substr(0, 40);
    const std::string* contents[] = {nullptr, &garbage, &truncated};
    for (const std::string* content : contents) {
        const ScratchDir scratch;
        put_picture(scratch, content);
        SDL_ClearError();
        try {
            build_in(scratch);
            ADD_FAILURE() << "construction went through without a picture";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            const std::string reason = IMG_GetError();
            EXPECT_NE(message.find(picture_file), std::string::npos) << message;
            EXPECT_FALSE(reason.empty());
            EXPECT_NE(message.find(reason), std::string::npos) << message << " lacks " << reason;
        }
    }
}

// tools/data/make_picture draws the committed picture again, byte for byte, through
// the same PNG writer as the capture's frames.
TEST(DataFiles, PictureGeneratorWritesTheCommittedPictureAgain)
{
#ifndef MAKE_PICTURE
    GTEST_SKIP() << "make-picture is not built here";
#else
    const ScratchDir scratch;
    const std::string written = scratch.path + "/picture.png";
    Child generator({MAKE_PICTURE, written}, scratch.path);
    ASSERT_EQ(generator.wait(std::chrono::minutes(2)), 0) << generator.err();
    const std::string committed = read_file(std::string(SOURCE_DIR) + "/" + picture_file);
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(read_file(written) == committed) << "make-picture no longer writes " << picture_file;
#endif
}

TEST(BoxListName, NoNameFromOpenGLIsAnError)
{
    open_show_display();
    // Between glBegin and glEnd OpenGL hands out no list names (glGenLists gives 0).
    glBegin(GL_TRIANGLES);
    try {
        build_show();
        ADD_FAILURE() << "construction went through without a list name";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("display-list"), std::string::npos) << error.what();
    }
    glEnd();
}

} // namespace
