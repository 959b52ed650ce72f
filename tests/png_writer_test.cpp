// The capture's PNG frames through libpng: read back exactly, and the same
// bytes as the frames written before libpng did it.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "png_writer/png_chunks.h"
#include "png_writer/png_writer.h"

namespace {

struct Picture {
    const char* name;
    int width, height;
    unsigned char (*value)(int x, int y, int channel); // the picture's byte at (x, y) in a channel
};

// The pixels of a picture, top row first.
std::vector<unsigned char> pixels_of(const Picture& picture)
{
    std::vector<unsigned char> rgb;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(picture.value(x, y, c));
    return rgb;
}

// Pictures like the show's frames (flat black, smooth light, noise of
// particles) at the capture's smallest size, odd sizes, the show's and
// larger ones.
const Picture pictures[] = {
    {"black 1024x768", 1024, 768, [](int, int, int) -> unsigned char { return 0; }},
    {"gradient 1024x768", 1024, 768,
     [](int x, int y, int c) -> unsigned char {
         return static_cast<unsigned char>(x * (c + 1) + y * (3 - c));
     }},
    {"noise 16x16", 16, 16,
     [](int x, int y, int c) -> unsigned char { return (x * 7919 + y * 104729 + c * 31) % 251; }},
    {"noise 17x31", 17, 31,
     [](int x, int y, int c) -> unsigned char { return (x * 7919 + y * 104729 + c * 31) % 251; }},
    {"sparse noise 1921x1081", 1921, 1081,
     [](int x, int y, int c) -> unsigned char {
         const unsigned hash = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
         return hash % 17 == 0 ? static_cast<unsigned char>(hash >> 8)
                               : static_cast<unsigned char>(x / 64 * 8);
     }},
};

// Every picture reads back through SDL_image (over the system's libpng) as
// 8-bit RGB with exactly its pixels.
TEST(PngWriter, FramesReadBackExactly)
{
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::vector<unsigned char> rgb = pixels_of(picture);
        const std::vector<unsigned char> file = png_file(rgb.data(), picture.width, picture.height);
        SDL_RWops* in = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
        SDL_Surface* surface = IMG_Load_RW(in, 1);
        ASSERT_NE(surface, nullptr) << IMG_GetError();
        EXPECT_EQ(surface->w, picture.width);
        EXPECT_EQ(surface->h, picture.height);
        ASSERT_EQ(surface->format->BytesPerPixel, 3) << "not 8-bit RGB";
        std::vector<unsigned char> back;
        SDL_LockSurface(surface);
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const Uint8* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 3;
                Uint32 pixel = p[0] | p[1] << 8 | p[2] << 16;
                Uint8 r, g, b;
                SDL_GetRGB(pixel, surface->format, &r, &g, &b);
                back.insert(back.end(), {r, g, b});
            }
        SDL_UnlockSurface(surface);
        SDL_FreeSurface(surface);
        EXPECT_TRUE(back == rgb) << "the pixels read back differ";
    }
}

// The rows as the frames were filtered before libpng wrote them: each led by
// filter type 1, each byte minus the one a pixel to its left.
std::vector<unsigned char> sub_filtered(const std::vector<unsigned char>& rgb, int width, int height)
{
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(1);
        for (size_t i = 0; i < row_bytes; ++i) {
            const size_t at = y * row_bytes + i;
            rows.push_back(static_cast<unsigned char>(rgb[at] - (i >= 3 ? rgb[at - 3] : 0)));
        }
    }
    return rows;
}

// The file is byte for byte the one the capture wrote before libpng did it
// (one IDAT chunk of the left-filtered rows at zlib's default level), for
// every frame of more than 16 KiB of rows (from about 74x74 on): smaller
// ones libpng packs with a smaller zlib window, other bytes for the same
// pixels.
TEST(PngWriter, FramesAreTheBytesWrittenBefore)
{
    int compared = 0;
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        if ((picture.width * 3 + 1) * picture.height <= 16384)
            continue;
        ++compared;
        const std::vector<unsigned char> rgb = pixels_of(picture);
        const int depth = 8, colour_type_rgb = 2, zlib_default_level = -1;
        EXPECT_TRUE(png_file(rgb.data(), picture.width, picture.height) ==
                    png_from_rows(picture.width, picture.height, depth, colour_type_rgb,
                                  sub_filtered(rgb, picture.width, picture.height), zlib_default_level));
    }
    EXPECT_EQ(compared, 3);
}

} // namespace
