// The releases' stand-in for SDL_image (src/sdl_image/load.c), and
// the web build's IMG_Load (src/sdl_image/web_load.cpp) where emscripten's
// stb_image is installed, built here for Linux, against the real SDL_image
// on the same files: PNG files of
// every colour type, bit depth and kind of transparency written by libpng,
// the show's own picture, a BMP, and files it must refuse. Where both load a
// file, the show makes the same picture of what each gives.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/show_facts.h"
#include "scratch_dir.h"

// The stand-in's IMG_Load, renamed in this build so that it can sit beside
// SDL_image's (tests/CMakeLists.txt).
extern "C" SDL_Surface* stand_in_IMG_Load(const char* file);
#ifdef WEB_PICTURE_LOADER
extern "C" SDL_Surface* web_IMG_Load(const char* file);
#endif

namespace {

// An IMG_Load of ours, and whether it reads BMP files and PNG files of 16-bit
// samples too: the web build's reads PNG only, through a stb_image that
// refuses 16-bit samples (it says so: the show's picture has 8).
struct Loader {
    const char* name;
    SDL_Surface* (*load)(const char*);
    bool reads_bmp;
    bool reads_16_bit;
};

const Loader loaders[] = {
    {"the Windows build's stand-in", stand_in_IMG_Load, true, true},
#ifdef WEB_PICTURE_LOADER
    {"the web build's IMG_Load", web_IMG_Load, false, false},
#endif
};

const int fixture_w = 13, fixture_h = 7; // odd, so packed rows end mid-byte

// A PNG file to write: its colour type, bit depth and transparency.
struct PngCase {
    const char* name;
    int colour_type;
    int depth;
    bool trns;        // a tRNS chunk: one transparent index, or one colour
    bool translucent; // palette only: tRNS entries between 0 and 255 too
    bool interlaced;
    // SDL_image 1.2.12 puts a grey level and its tRNS alpha into the red and
    // green of a 16-bit surface; there the file's own grey levels count.
    bool library_decodes = true;
};

// The sample of channel c at (x, y), at full range for the depth.
unsigned sample(const PngCase& kind, int x, int y, int c)
{
    const unsigned top = (1u << kind.depth) - 1;
    if (kind.colour_type == PNG_COLOR_TYPE_PALETTE)
        return static_cast<unsigned>(x + 3 * y) % std::min(top + 1, 20u);
    const unsigned v = static_cast<unsigned>(x * 37 + y * 71 + c * 101 + 5);
    // 16-bit samples get a low byte unlike the high one, so that stripping shows.
    return kind.depth == 16 ? ((v & 0xFF) << 8 | ((x * y + c) & 0xFF)) : v & top;
}

// Writes the case's file with libpng; returns false when libpng refused.
bool write_png(const std::string& path, const PngCase& kind)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, fixture_w, fixture_h, kind.depth, kind.colour_type,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (kind.colour_type == PNG_COLOR_TYPE_PALETTE) {
        const int entries = std::min(1 << kind.depth, 20);
        for (int i = 0; i < entries; ++i) {
            palette.push_back({static_cast<png_byte>(i * 12 + 7), static_cast<png_byte>(250 - i * 11),
                               static_cast<png_byte>(i * 5)});
            alphas.push_back(i == 1 ? 0 : kind.translucent && i % 3 == 0 ? 128 : 255);
        }
        png_set_PLTE(png, info, palette.data(), entries);
    }
    png_color_16 transparent = {};
    transparent.red = static_cast<png_uint_16>(sample(kind, 2, 1, 0));
    transparent.green = static_cast<png_uint_16>(sample(kind, 2, 1, 1));
    transparent.blue = static_cast<png_uint_16>(sample(kind, 2, 1, 2));
    transparent.gray = static_cast<png_uint_16>(sample(kind, 2, 1, 0));
    if (kind.trns)
        png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(), static_cast<int>(alphas.size()),
                     &transparent);
    png_write_info(png, info);
    if (kind.depth < 8)
        png_set_packing(png); // one sample a byte in the rows below
    const int channels = png_get_channels(png, info);
    const int bytes = kind.depth == 16 ? 2 : 1;
    std::vector<std::vector<png_byte>> rows(fixture_h);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < fixture_h; ++y) {
        for (int x = 0; x < fixture_w; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(kind, x, y, c);
                if (bytes == 2)
                    rows[y].push_back(static_cast<png_byte>(v >> 8));
                rows[y].push_back(static_cast<png_byte>(v));
            }
        }
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

// The RGB colour of pixel (x, y) of a surface of any depth, through its format.
std::vector<int> colour_at(const SDL_Surface* surface, int x, int y)
{
    const int bytes = surface->format->BytesPerPixel;
    const Uint8* at = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * bytes;
    Uint32 pixel = 0;
    for (int i = 0; i < bytes; ++i)
        pixel |= static_cast<Uint32>(at[i]) << (8 * i);
    Uint8 r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return {r, g, b};
}

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Loads the file both ways and compares what the show makes of it: the same
// colour at every pixel, whatever the depth (the show widens other depths to
// 32 bits pixel by pixel); and 32-bit surfaces, which the show uses as they
// are, in the same format with the same bytes.
void expect_same_picture(const std::string& path, const Loader& loader)
{
    SCOPED_TRACE(loader.name);
    const Surface library(IMG_Load(path.c_str()));
    ASSERT_NE(library, nullptr) << "SDL_image: " << IMG_GetError();
    const Surface stand_in(loader.load(path.c_str()));
    ASSERT_NE(stand_in, nullptr) << loader.name << ": " << SDL_GetError();
    ASSERT_EQ(stand_in->w, library->w);
    ASSERT_EQ(stand_in->h, library->h);
    for (int y = 0; y < library->h; ++y)
        for (int x = 0; x < library->w; ++x)
            ASSERT_EQ(colour_at(stand_in.get(), x, y), colour_at(library.get(), x, y)) << x << ", " << y;
    if (library->format->BytesPerPixel != 4)
        return;
    const SDL_PixelFormat* a = stand_in->format;
    const SDL_PixelFormat* b = library->format;
    ASSERT_EQ(a->BytesPerPixel, 4);
    ASSERT_EQ(std::vector<Uint32>({a->Rmask, a->Gmask, a->Bmask, a->Amask}),
              std::vector<Uint32>({b->Rmask, b->Gmask, b->Bmask, b->Amask}));
    for (int y = 0; y < library->h; ++y)
        ASSERT_EQ(std::memcmp(static_cast<const Uint8*>(stand_in->pixels) + y * stand_in->pitch,
                              static_cast<const Uint8*>(library->pixels) + y * library->pitch,
                              static_cast<size_t>(library->w) * 4),
                  0)
            << "row " << y;
}

class PngFiles : public testing::TestWithParam<PngCase> {};

TEST_P(PngFiles, GiveTheColoursSdlImageGives)
{
    const ScratchDir scratch;
    const std::string path = scratch.path + "/picture.png";
    const PngCase& kind = GetParam();
    ASSERT_TRUE(write_png(path, kind));
    for (const Loader& loader : loaders) {
        if (kind.depth == 16 && !loader.reads_16_bit) {
            SCOPED_TRACE(loader.name);
            SDL_ClearError();
            const Surface refused(loader.load(path.c_str()));
            EXPECT_EQ(refused, nullptr);
            EXPECT_STRNE(SDL_GetError(), "");
            continue;
        }
        if (kind.library_decodes) {
            expect_same_picture(path, loader);
            continue;
        }
        SCOPED_TRACE(loader.name);
        const Surface stand_in(loader.load(path.c_str()));
        ASSERT_NE(stand_in, nullptr) << SDL_GetError();
        for (int y = 0; y < fixture_h; ++y) {
            for (int x = 0; x < fixture_w; ++x) {
                const int grey = static_cast<int>(sample(kind, x, y, 0));
                ASSERT_EQ(colour_at(stand_in.get(), x, y), std::vector<int>({grey, grey, grey}))
                    << x << ", " << y;
            }
        }
    }
}

const PngCase png_cases[] = {
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, false},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, false, false},
    {"Rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false, false},
    {"Rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false, false},
    {"Rgb8TransparentColour", PNG_COLOR_TYPE_RGB, 8, true, false, false},
    {"Rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, false, false, true},
    {"Rgba8Interlaced", PNG_COLOR_TYPE_RGBA, 8, false, false, true},
    {"Grey1", PNG_COLOR_TYPE_GRAY, 1, false, false, false},
    {"Grey2", PNG_COLOR_TYPE_GRAY, 2, false, false, false},
    {"Grey4", PNG_COLOR_TYPE_GRAY, 4, false, false, false},
    {"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, false, false},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, false},
    {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false},
    {"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, false},
    {"Grey8TransparentLevel", PNG_COLOR_TYPE_GRAY, 8, true, false, false, false},
    {"Palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false, false},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false, false},
    {"Palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false, false},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false, false},
    {"Palette8OneTransparentIndex", PNG_COLOR_TYPE_PALETTE, 8, true, false, false},
    {"Palette8Translucent", PNG_COLOR_TYPE_PALETTE, 8, true, true, false},
    {"Palette4Interlaced", PNG_COLOR_TYPE_PALETTE, 4, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, PngFiles, testing::ValuesIn(png_cases),
                         [](const testing::TestParamInfo<PngCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(OtherFiles, TheShowsPictureAndABmpGiveWhatSdlImageGives)
{
    for (const Loader& loader : loaders)
        expect_same_picture(std::string(SOURCE_DIR) + "/" + picture_file, loader);
    const ScratchDir scratch;
    const std::string bmp = scratch.path + "/picture.bmp";
    SDL_Surface* surface =
        SDL_CreateRGBSurface(SDL_SWSURFACE, fixture_w, fixture_h, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    ASSERT_NE(surface, nullptr);
    for (int y = 0; y < fixture_h; ++y)
        for (int x = 0; x < fixture_w; ++x)
            std::memset(static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * 3, x * 19 + y * 7, 3);
    ASSERT_EQ(SDL_SaveBMP(surface, bmp.c_str()), 0);
    SDL_FreeSurface(surface);
    for (const Loader& loader : loaders)
        if (loader.reads_bmp)
            expect_same_picture(bmp, loader);
}

TEST(OtherFiles, BadFilesAreRefusedWithAReason)
{
    const ScratchDir scratch;
    const std::string whole = scratch.path + "/whole.png";
    ASSERT_TRUE(write_png(whole, png_cases[0]));
    const std::string bytes = read_file(whole);
    ASSERT_FALSE(bytes.empty());
    struct Bad {
        const char* what;
        std::string content;
    };
    const Bad bad[] = {
        {"no file at all", ""},
        {"not a picture", "this is no picture at all"},
        {"cut in the header", bytes.substr(0, 20)},
        {"cut in the pixels", bytes.substr(0, bytes.size() - 30)},
        {"a damaged pixel block", bytes.substr(0, 60) + std::string(20, '\x55') + bytes.substr(80)}};
    for (const Bad& file : bad) {
        SCOPED_TRACE(file.what);
        const std::string path = scratch.path + "/bad" + std::to_string(&file - bad);
        if (!file.content.empty())
            write_file(path, file.content);
        SDL_ClearError();
        const Surface library(IMG_Load(path.c_str()));
        EXPECT_EQ(library, nullptr) << "SDL_image loads it: not a bad file";
        for (const Loader& loader : loaders) {
            SCOPED_TRACE(loader.name);
            SDL_ClearError();
            const Surface stand_in(loader.load(path.c_str()));
            EXPECT_EQ(stand_in, nullptr);
            EXPECT_STRNE(SDL_GetError(), "");
        }
    }
}

} // namespace
