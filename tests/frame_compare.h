#pragma once

// Frames read from PNG or PPM files and the comparison that tells whether
// two frames are the same picture: shared by the capture test and by the
// check of a release on another system (release_check).
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// 8-bit RGB pixels, top row first.
class Image {
  public:
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    unsigned char* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

// Reads a PNG or PPM file through SDL_image; an empty image when unreadable.
inline Image load_image(const std::string& path)
{
    Image image;
    SDL_Surface* surface = IMG_Load(path.c_str());
    if (!surface)
        return image;
    image.w = surface->w;
    image.h = surface->h;
    image.rgb.resize(static_cast<size_t>(image.w) * image.h * 3);
    SDL_LockSurface(surface);
    const int bytes = surface->format->BytesPerPixel;
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x) {
            const Uint8* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * bytes;
            Uint32 pixel = 0;
            std::memcpy(&pixel, p, bytes);
            SDL_GetRGB(pixel, surface->format, image.at(x, y), image.at(x, y) + 1, image.at(x, y) + 2);
        }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return image;
}

// The name intro-capture gives frame n.
inline std::string frame_file(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", n);
    return name;
}

// The w x h area of `image` at (x0, y0).
inline Image cropped(const Image& image, int x0, int y0, int w, int h)
{
    Image out;
    out.w = w;
    out.h = h;
    for (int y = y0; y < y0 + h; ++y) {
        const auto row = image.rgb.begin() + (static_cast<size_t>(y) * image.w + x0) * 3;
        out.rgb.insert(out.rgb.end(), row, row + static_cast<size_t>(w) * 3);
    }
    return out;
}

// `image` scaled to w x h with linear filtering as OpenGL does it (a blit or
// texture with GL_LINEAR): each pixel centre mapped back into the image, the
// four nearest pixels weighed by distance, edges clamped.
inline Image scaled_linear(const Image& image, int w, int h)
{
    Image out;
    out.w = w;
    out.h = h;
    out.rgb.resize(static_cast<size_t>(w) * h * 3);
    auto pixel = [&](int x, int y) {
        x = std::max(0, std::min(x, image.w - 1));
        y = std::max(0, std::min(y, image.h - 1));
        return &image.rgb[(static_cast<size_t>(y) * image.w + x) * 3];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double sx = (x + 0.5) * image.w / w - 0.5, sy = (y + 0.5) * image.h / h - 0.5;
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            const double fx = sx - ix, fy = sy - iy;
            for (int c = 0; c < 3; ++c) {
                const double top = pixel(ix, iy)[c] * (1 - fx) + pixel(ix + 1, iy)[c] * fx;
                const double bottom = pixel(ix, iy + 1)[c] * (1 - fx) + pixel(ix + 1, iy + 1)[c] * fx;
                out.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    static_cast<unsigned char>(top * (1 - fy) + bottom * fy + 0.5);
            }
        }
    return out;
}

// The largest, over the block x block squares of two frames of one size, of
// the mean of difference(a's channel, b's channel) over the square, taken as
// a magnitude; 255 for frames that cannot be compared.
inline double worst_block(const Image& a, const Image& b, int block, int (*difference)(int, int))
{
    if (a.w != b.w || a.h != b.h || a.rgb.empty())
        return 255;
    double worst = 0;
    for (int by = 0; by < a.h; by += block)
        for (int bx = 0; bx < a.w; bx += block) {
            long sum = 0, count = 0;
            for (int y = by; y < std::min(by + block, a.h); ++y)
                for (int x = bx; x < std::min(bx + block, a.w); ++x)
                    for (int c = 0; c < 3; ++c, ++count) {
                        const size_t i = (static_cast<size_t>(y) * a.w + x) * 3 + c;
                        sum += difference(a.rgb[i], b.rgb[i]);
                    }
            worst = std::max(worst, std::abs(static_cast<double>(sum)) / count);
        }
    return worst;
}

// How far apart two frames are where they are most apart: the largest mean
// absolute channel difference over the 16x16 blocks of the frame. Rounding
// spreads thin and stays far below 1; a moved, missing or recoloured thing
// concentrates in the blocks it covers.
inline double worst_block_difference(const Image& a, const Image& b)
{
    return worst_block(a, b, 16, [](int x, int y) { return std::abs(x - y); });
}

// Frames this close count as the same picture drawn by another build of the renderer.
const double same_frame_tolerance = 4.0;

inline bool same_frame(const Image& a, const Image& b)
{
    return worst_block_difference(a, b) <= same_frame_tolerance;
}
