#pragma once

// Frames read from PNG or PPM files and the comparison that tells whether
// two frames are the same picture: shared by the capture test and by the
// check of a release on another system (release_check).
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// The w x h area of `image` at (x0, y0) scaled to tw x th, each new pixel
// the mean of the area it covers (parts of pixels weighed by how much).
inline Image scaled_area(const Image& image, int x0, int y0, int w, int h, int tw, int th)
{
    Image out;
    out.w = tw;
    out.h = th;
    out.rgb.assign(static_cast<size_t>(tw) * th * 3, 0);
    const double sx = static_cast<double>(w) / tw, sy = static_cast<double>(h) / th;
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            double sum[3] = {0, 0, 0}, weight = 0;
            const double left = tx * sx, right = left + sx, top = ty * sy, bottom = top + sy;
            for (int y = static_cast<int>(top); y < bottom && y < h; ++y)
                for (int x = static_cast<int>(left); x < right && x < w; ++x) {
                    const double cover = (std::min<double>(x + 1, right) - std::max<double>(x, left)) *
                                         (std::min<double>(y + 1, bottom) - std::max<double>(y, top));
                    const unsigned char* p =
                        &image.rgb[(static_cast<size_t>(y0 + y) * image.w + x0 + x) * 3];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += cover * p[c];
                    weight += cover;
                }
            for (int c = 0; c < 3; ++c)
                out.at(tx, ty)[c] = static_cast<unsigned char>(sum[c] / weight + 0.5);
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
