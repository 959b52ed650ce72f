// The canvas's lines, plotted through the reveal window.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "intro/intro.h"
#include "intro/reveal_window.h"

namespace {

// Bresenham below starts with err = run_len / 2 and, at each step, takes
// minor_len off err and steps the minor axis once err is negative, adding
// run_len back. So err stays within 0..run_len - 1, and after k steps the
// minor axis has stepped the least number of times that keeps
// run_len / 2 - k * minor_len + steps * run_len non-negative. The two
// functions below solve that for steps and for k, so the walk can start and
// stop anywhere. Unsigned 64-bit products hold for any two int end points.

// How often the minor axis has stepped after k steps of the walk.
std::uint64_t minor_steps(std::uint64_t k, std::uint64_t run_len, std::uint64_t minor_len)
{
    const std::uint64_t taken = k * minor_len, start = run_len / 2;
    return taken > start ? (taken - start + run_len - 1) / run_len : 0;
}

// The first step of the walk at which the minor axis has stepped `count` times.
std::uint64_t first_step_with(std::uint64_t count, std::uint64_t run_len, std::uint64_t minor_len)
{
    if (count == 0)
        return 0;
    if (minor_len == 0)
        return run_len; // a straight line never steps
    return ((count - 1) * run_len + run_len / 2) / minor_len + 1;
}

} // namespace

// Adds line_color along the line from (x0, y0) to (x1, y1), Bresenham style.
// The end with the larger run coordinate is never plotted, column and row 0
// are never written, and only columns inside the reveal window are admitted.
// Only the admitted stretch of the line is walked: the steps whose pixel lies
// inside the admitted rectangle form one range, found from both axes.
void intro::draw_line(int x0, int y0, int x1, int y1)
{
    const bool x_runs =
        std::llabs(static_cast<long long>(x1) - x0) > std::llabs(static_cast<long long>(y1) - y0);
    long long ra = x_runs ? x0 : y0, rb = x_runs ? x1 : y1;
    long long ma = x_runs ? y0 : x0, mb = x_runs ? y1 : x1;
    if (ra > rb) {
        std::swap(ra, rb);
        std::swap(ma, mb);
    }
    const long long run_len = rb - ra, minor_len = std::llabs(mb - ma);
    const int step = ma < mb ? 1 : -1;

    // Only columns the reveal window admits, within the bounds that hold for rows too.
    const RevealedColumns columns = revealed_columns(line_clock);
    const long long last_row = canvas_size - 1;
    const long long run_lo = x_runs ? columns.first : 1, run_hi = x_runs ? columns.last : last_row;
    const long long minor_lo = x_runs ? 1 : columns.first, minor_hi = x_runs ? last_row : columns.last;

    // Steps k (0 .. run_len - 1) whose run coordinate ra + k is admitted, cut
    // down to those whose minor coordinate ma + step * minor_steps(k) is.
    long long k_first = std::max(run_lo - ra, 0LL), k_end = std::min(run_hi + 1 - ra, run_len);
    const long long fewest = std::max(step > 0 ? minor_lo - ma : ma - minor_hi, 0LL);
    const long long most = std::min(step > 0 ? minor_hi - ma : ma - minor_lo, minor_len);
    if (fewest <= most) {
        k_first = std::max<long long>(k_first, first_step_with(fewest, run_len, minor_len));
        k_end = std::min<long long>(k_end, first_step_with(most + 1, run_len, minor_len));
    } else {
        k_end = k_first;
    }

    SDL_LockSurface(canvas);
    if (k_first < k_end) {
        const std::uint64_t taken = minor_steps(k_first, run_len, minor_len);
        // Within 0..run_len - 1, so the unsigned arithmetic gives it exactly.
        long long err = run_len / 2 + taken * run_len - static_cast<std::uint64_t>(k_first) * minor_len;
        const long long r = ra + k_first, m = ma + step * static_cast<long long>(taken);

        // Word offsets: a run step moves one column or one row, a minor step the other.
        Uint32* const words = static_cast<Uint32*>(canvas->pixels);
        const long long row = canvas->pitch / 4;
        const long long run_stride = x_runs ? 1 : row, minor_stride = x_runs ? step * row : step;
        long long at = x_runs ? m * row + r : r * row + m;
        for (long long k = k_first; k < k_end; ++k) {
            words[at] += line_color;
            at += run_stride;
            err -= minor_len;
            if (err < 0) {
                at += minor_stride;
                err += run_len;
            }
        }
    }
    SDL_UnlockSurface(canvas);
}
