#include <algorithm>
#include <cmath>

#include "intro/intro.h"

namespace {

// Columns handled together; bounds the per-column tables on the stack.
const int stretch = 256;

// Whether each colour channel of the format is 8 bits wide: then SDL_GetRGB
// reads a channel as (pixel >> shift) & 0xFF and SDL_MapRGB writes it back as
// channel << shift, nothing lost either way.
bool has_byte_channels(const SDL_PixelFormat* format)
{
    return !format->palette && format->BytesPerPixel == 4 && format->Rmask == 0xFFu << format->Rshift &&
           format->Gmask == 0xFFu << format->Gshift && format->Bmask == 0xFFu << format->Bshift;
}

// Turns picture words into canvas words by shifts, exactly as SDL_GetRGB
// followed by SDL_MapRGB would for formats with byte channels.
struct ByteRecode {
    int from_r, from_g, from_b, to_r, to_g, to_b;
    Uint32 alpha; // SDL_MapRGB sets the whole alpha mask of the canvas

    Uint32 operator()(Uint32 s) const
    {
        return (s >> from_r & 0xFF) << to_r | (s >> from_g & 0xFF) << to_g | (s >> from_b & 0xFF) << to_b |
               alpha;
    }
};

// Whether every position sum j + (i - h/2) f + 300 and i - (j - w/2) f, in
// any grouping, is exact in double. All its terms are whole multiples of f's
// last bit 2^(e - 24) (f = m 2^e with 0.5 <= |m| < 1; integers are multiples
// too, as |f| <= 1), and every partial sum stays below w + h + 300 in size,
// so all of them are exact while that bound is below 2^53 last bits.
bool sums_are_exact(float f, int w, int h)
{
    int e;
    std::frexp(f, &e);
    return f == 0 || static_cast<double>(w) + h + 300 < std::ldexp(1.0, 53 + e - 24);
}

// Where each column of a stretch lands, relative to its row i: with
// b = (w/2 - j) f, row trunc(i + b), which is i + floor(b), or 0 where
// i + b lies between -1 and 0.
struct ColumnTable {
    int at[stretch];        // floor(b) rows down plus j columns across, in words
    int first_row[stretch]; // least i with i + b > -1
    int last_row[stretch];  // largest i with i + b < 512
    int zero_row[stretch];  // the i with i + floor(b) = -1: lands in row 0 when drawn

    void fill(int start, int n, int w, double f, int row_words)
    {
        for (int k = 0; k < n; ++k) {
            const int j = start + k;
            const double b = (w / 2 - j) * f;
            const int down = static_cast<int>(std::floor(b));
            at[k] = down * row_words + j;
            first_row[k] = b > down ? -down - 1 : -down;
            last_row[k] = 511 - down;
            zero_row[k] = -down - 1;
        }
    }
};

} // namespace

// Adds the picture into the canvas, turned and enlarged by f = cos(theta):
// each source pixel goes forward to column trunc(j + (i - h/2) f + 300) and
// row trunc(i - (j - w/2) f). There is no sine term, so the copy rocks back
// and forth as theta grows.
__attribute__((target_clones("avx2", "default"))) void intro::rotator(SDL_Surface* picture, float theta)
{
    const float f = static_cast<float>(std::cos(static_cast<double>(theta)));
    const double fd = f;
    const int w = picture->w, h = picture->h;
    const SDL_PixelFormat* const from = picture->format;
    const SDL_PixelFormat* const to = canvas->format;
    Uint32* const words = static_cast<Uint32*>(canvas->pixels);
    const int row_words = canvas->pitch / 4;
    auto source_row = [&](int i) {
        return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) +
                                               picture->pitch * i);
    };

    // The fast way needs shift-and-mask colours, exact sums and word offsets
    // that fit an int (any picture below 32768 pixels a side).
    if (has_byte_channels(from) && has_byte_channels(to) && sums_are_exact(f, w, h) && w < 32768 &&
        h < 32768) {
        // With exact sums trunc(j + a) is j + floor(a) (or 0 just above -1)
        // for a = (i - h/2) f + 300, and likewise for rows: so a pixel's
        // offset is a row part plus a column part. Offsets and values of a
        // stretch of a row come from a loop without branches that the
        // compiler turns into vector code; a plain loop then adds them.
        const ByteRecode recode = {from->Rshift, from->Gshift, from->Bshift, to->Rshift,
                                   to->Gshift,   to->Bshift,   to->Amask};
        ColumnTable column;
        int at[stretch];
        Uint32 value[stretch];
        for (int start = 0; start < w; start += stretch) {
            const int n = std::min(stretch, w - start);
            column.fill(start, n, w, fd, row_words);
            for (int i = 0; i < h; ++i) {
                const double a = (i - h / 2) * fd + 300;
                const int across = static_cast<int>(std::floor(a));
                // Columns with j + a > -1 and j + a < 512, and whose row is
                // on the canvas too: first_row and last_row both rise along
                // the stretch when f > 0 and both fall when f < 0.
                int k_first = std::max(0, (a > across ? -across - 1 : -across) - start);
                int k_end = std::min(n, 512 - across - start);
                const int* const first_row = column.first_row;
                const int* const last_row = column.last_row;
                if (f >= 0) {
                    k_first = std::max<int>(k_first, std::partition_point(last_row, last_row + n, [i](int r) {
                                                         return r < i;
                                                     }) - last_row);
                    k_end = std::min<int>(k_end, std::partition_point(first_row, first_row + n, [i](int r) {
                                                     return r <= i;
                                                 }) - first_row);
                } else {
                    k_first =
                        std::max<int>(k_first, std::partition_point(first_row, first_row + n, [i](int r) {
                                                   return r > i;
                                               }) - first_row);
                    k_end = std::min<int>(k_end, std::partition_point(last_row, last_row + n, [i](int r) {
                                                     return r >= i;
                                                 }) - last_row);
                }
                const int row_at = i * row_words + across;
                const int zero_column = -across - 1 - start; // j + floor(a) = -1: lands in column 0
                const Uint32* row = source_row(i) + start;
                for (int k = k_first; k < k_end; ++k) {
                    at[k] = row_at + column.at[k] + (i == column.zero_row[k] ? row_words : 0) +
                            (k == zero_column ? 1 : 0);
                    value[k] = recode(row[k]);
                }
                for (int k = k_first; k < k_end; ++k)
                    words[at[k]] += value[k];
            }
        }
        return;
    }

    // Any other format or a nearly zero f: each pixel as written, through SDL.
    for (int i = 0; i < h; ++i) {
        const Uint32* row = source_row(i);
        for (int j = 0; j < w; ++j) {
            const double x = j + (i - h / 2) * fd + 300;
            const double y = i - (j - w / 2) * fd;
            // Truncation toward zero: anything above -1 lands in row or column 0.
            if (!(x > -1.0 && x < 512.0 && y > -1.0 && y < 512.0))
                continue;
            Uint8 r, g, b;
            SDL_GetRGB(row[j], from, &r, &g, &b);
            words[static_cast<int>(y) * row_words + static_cast<int>(x)] += SDL_MapRGB(to, r, g, b);
        }
    }
}
