#include <cstdlib>
#include <utility>

#include "intro/intro.h"

// Adds line_color along the line from (x0, y0) to (x1, y1), Bresenham style.
// The end with the larger run coordinate is never plotted, column and row 0
// are never written, and only columns inside the reveal window are admitted.
void intro::draw_line(int x0, int y0, int x1, int y1)
{
    const bool x_runs = std::abs(x1 - x0) > std::abs(y1 - y0);
    int ra = x_runs ? x0 : y0, rb = x_runs ? x1 : y1;
    int ma = x_runs ? y0 : x0, mb = x_runs ? y1 : x1;
    if (ra > rb) {
        std::swap(ra, rb);
        std::swap(ma, mb);
    }
    const int run_len = rb - ra;
    const int minor_len = std::abs(mb - ma);
    const int step = ma < mb ? 1 : -1;
    int err = run_len / 2;
    int m = ma;

    // The reveal window: columns left of p, then columns right of 912 - p,
    // then none; intersected with the bounds 1..511.
    const int p = line_clock / 3;
    int first_column = 1, last_column = 511;
    if (p <= 400)
        last_column = std::min(last_column, p - 1);
    else if (p <= 820)
        first_column = std::max(first_column, 913 - p);
    else
        last_column = 0;

    SDL_LockSurface(canvas);
    Uint8* const pixels = static_cast<Uint8*>(canvas->pixels);
    const int pitch = canvas->pitch;
    for (int r = ra; r < rb; ++r) {
        const int x = x_runs ? r : m;
        const int y = x_runs ? m : r;
        if (x >= first_column && x <= last_column && y >= 1 && y <= 511)
            *reinterpret_cast<Uint32*>(pixels + y * pitch + x * 4) += line_color;
        err -= minor_len;
        if (err < 0) {
            m += step;
            err += run_len;
        }
    }
    SDL_UnlockSurface(canvas);
}
