#pragma once

// Plain, slow versions of the canvas effects: each pixel worked out on its
// own, with SDL's own colour calls and none of the tables and shortcuts that
// make the show's versions fast. They return the
// additions a call makes instead of making them, so tests can compare whole
// canvases against them and the benchmark can replay them as a floor.

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// One wrapping addition into the canvas: word index (row * pitch / 4 + column).
struct Addition {
    size_t word;
    Uint32 value;
};
using Additions = std::vector<Addition>;

// Adds every recorded value into the canvas, modulo 2^32.
inline void apply(SDL_Surface* canvas, const Additions& additions)
{
    Uint32* words = static_cast<Uint32*>(canvas->pixels);
    for (const Addition& a : additions)
        words[a.word] += a.value;
}

// Sets every canvas word to 0.
inline void clear_canvas(SDL_Surface* canvas)
{
    std::memset(canvas->pixels, 0, static_cast<size_t>(canvas->pitch) * canvas->h);
}

// The canvas as a vector of words, row by row.
inline std::vector<Uint32> canvas_words(const SDL_Surface* canvas)
{
    const Uint32* words = static_cast<const Uint32*>(canvas->pixels);
    return std::vector<Uint32>(words, words + canvas->pitch / 4 * canvas->h);
}

// Whether the reveal window at line_clock admits column x.
inline bool reference_revealed(int line_clock, int x)
{
    const int p = line_clock / 3;
    if (p <= 400)
        return x < p;
    if (p <= 820)
        return x > 912 - p;
    return false;
}

// The additions of draw_line: Bresenham from the end with the smaller run
// coordinate, the other end left out, tested pixel by pixel.
inline void reference_line(Additions& out, int pitch, int line_clock, Uint32 color, int x0, int y0, int x1,
                           int y1)
{
    const bool x_runs = std::abs(x1 - x0) > std::abs(y1 - y0);
    int ra = x_runs ? x0 : y0, rb = x_runs ? x1 : y1;
    int ma = x_runs ? y0 : x0, mb = x_runs ? y1 : x1;
    if (ra > rb) {
        std::swap(ra, rb);
        std::swap(ma, mb);
    }
    const int run_len = rb - ra, minor_len = std::abs(mb - ma);
    int err = run_len / 2, m = ma;
    for (int r = ra; r < rb; ++r) {
        const int x = x_runs ? r : m, y = x_runs ? m : r;
        if (x >= 1 && x <= 511 && y >= 1 && y <= 511 && reference_revealed(line_clock, x))
            out.push_back({static_cast<size_t>(y) * (pitch / 4) + x, color});
        err -= minor_len;
        if (err < 0) {
            m += ma < mb ? 1 : -1;
            err += run_len;
        }
    }
}

// The glow colour n rows off the core, in its integer form.
inline Uint32 reference_glow(int n)
{
    return 381 / n + 256 * (93 / n) + 131072;
}

// The additions of one razer call: per segment 36 glow lines (k = -18..18
// without 0) and the core, mirrored past reveal position 400.
inline Additions reference_razer(int pitch, int line_clock)
{
    static const int points[6][2] = {{0, 0}, {50, -100}, {100, -50}, {200, 10}, {300, 70}, {400, -30}};
    Additions out;
    const bool mirrored = line_clock / 3 > 400;
    for (int i = 0; i < 5; ++i) {
        int ax = points[i][0], ay = points[i][1] + 100, bx = points[i + 1][0], by = points[i + 1][1] + 100;
        if (mirrored) {
            ax = 512 - points[i + 1][0], ay = points[i + 1][1] + 100;
            bx = 512 - points[i][0], by = points[i][1] + 100;
        }
        for (int k = -18; k <= 18; ++k)
            if (k != 0)
                reference_line(out, pitch, line_clock, reference_glow(std::abs(k)), ax, ay + k, bx, by + k);
        reference_line(out, pitch, line_clock, 0x1F1FFF, ax, ay, bx, by);
    }
    return out;
}

// The additions of rotator: every source pixel decoded with SDL_GetRGB,
// moved to trunc(j + (i - h/2) f + 300), trunc(i - (j - w/2) f), encoded with
// SDL_MapRGB in the canvas's format.
inline Additions reference_rotator(const SDL_Surface* canvas, const SDL_Surface* picture, float theta)
{
    const float f = static_cast<float>(std::cos(static_cast<double>(theta)));
    const int w = picture->w, h = picture->h;
    Additions out;
    for (int i = 0; i < h; ++i) {
        const Uint32* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) + picture->pitch * i);
        for (int j = 0; j < w; ++j) {
            const double x = j + (i - h / 2) * static_cast<double>(f) + 300;
            const double y = i - (j - w / 2) * static_cast<double>(f);
            if (x <= -1 || x >= 512 || y <= -1 || y >= 512)
                continue;
            Uint8 r, g, b;
            SDL_GetRGB(row[j], picture->format, &r, &g, &b);
            out.push_back(
                {static_cast<size_t>(static_cast<int>(y)) * (canvas->pitch / 4) + static_cast<int>(x),
                 SDL_MapRGB(canvas->format, r, g, b)});
        }
    }
    return out;
}
