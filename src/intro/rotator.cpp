// The canvas's turned picture.
#include <algorithm>
#include <cmath>
#include <utility>

#include "intro/intro.h"
#include "common/show_facts.h"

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

// Where each column of a stretch lands, relative to the source row i: with
// b = (w/2 - j) f, in row trunc(i + b), which is i + floor(b), or 0 where
// i + b lies between -1 and 0.
struct ColumnTable {
    int at[stretch];        // floor(b) rows down and j columns across, in words
    int first_row[stretch]; // least i with i + b > -1
    int last_row[stretch];  // largest i with i + b < canvas_size
    int zero_row[stretch];  // the i with i + floor(b) = -1: lands in row 0 when drawn

    void fill(int start, int n, int w, double f, int row_words)
    {
        for (int k = 0; k < n; ++k) {
            const int j = start + k;
            const double b = (w / 2 - j) * f;
            const int down = static_cast<int>(std::floor(b));
            at[k] = down * row_words + j;
            first_row[k] = b > down ? -down - 1 : -down;
            last_row[k] = canvas_size - 1 - down;
            zero_row[k] = -down - 1;
        }
    }

    // The run of columns [first, end) whose pixel of source row i lands on a
    // canvas row. first_row and last_row both rise along the stretch when
    // f > 0 and both fall when f < 0, so the run is found by bisection.
    std::pair<int, int> on_canvas(int n, int i, bool rising) const
    {
        const int* const first = first_row;
        const int* const last = last_row;
        if (rising)
            return {std::partition_point(last, last + n, [i](int r) { return r < i; }) - last,
                    std::partition_point(first, first + n, [i](int r) { return r <= i; }) - first};
        return {std::partition_point(first, first + n, [i](int r) { return r > i; }) - first,
                std::partition_point(last, last + n, [i](int r) { return r >= i; }) - last};
    }
};

// GCC clones a function for AVX2 and picks the copy when the program is
// loaded, through the ELF loader's ifunc. Windows executables have no such
// thing: there the function is one copy for any x86-64.
#ifdef _WIN32
#define WITH_AVX2_CLONE
#else
#define WITH_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#endif

// The rotator for pictures with byte channels and exact sums. Then
// trunc(j + a) is j + floor(a) (or 0 just above -1) for a = (i - h/2) f + 300,
// and likewise for rows, so a pixel's offset is a row part plus a column
// part. Offsets and values of a row's stretch come from a loop without
// branches that the compiler turns into vector code (AVX2 where the
// processor has it: twice the width); a plain loop then adds them.
WITH_AVX2_CLONE void add_exact(SDL_Surface* canvas, const SDL_Surface* picture, float f)
{
    const double fd = f;
    const int w = picture->w, h = picture->h;
    const SDL_PixelFormat* const from = picture->format;
    const SDL_PixelFormat* const to = canvas->format;
    const ByteRecode recode = {from->Rshift, from->Gshift, from->Bshift, to->Rshift,
                               to->Gshift,   to->Bshift,   to->Amask};
    Uint32* const words = static_cast<Uint32*>(canvas->pixels);
    const int row_words = canvas->pitch / 4;
    ColumnTable column;
    int at[stretch];
    Uint32 value[stretch];

    for (int start = 0; start < w; start += stretch) {
        const int n = std::min(stretch, w - start);
        column.fill(start, n, w, fd, row_words);
        for (int i = 0; i < h; ++i) {
            const double a = (i - h / 2) * fd + 300;
            const int across = static_cast<int>(std::floor(a));
            // Columns with j + a > -1 and j + a < canvas_size whose row is on the canvas too.
            const std::pair<int, int> rows = column.on_canvas(n, i, f > 0);
            const int k_first = std::max({0, (a > across ? -across - 1 : -across) - start, rows.first});
            const int k_end = std::min({n, canvas_size - across - start, rows.second});
            const int row_at = i * row_words + across;
            const int zero_column = -across - 1 - start; // j + floor(a) = -1: lands in column 0
            const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) +
                                                                picture->pitch * i) +
                                start;
            for (int k = k_first; k < k_end; ++k) {
                at[k] = row_at + column.at[k] + (i == column.zero_row[k] ? row_words : 0) +
                        (k == zero_column ? 1 : 0);
                value[k] = recode(row[k]);
            }
            for (int k = k_first; k < k_end; ++k)
                words[at[k]] += value[k];
        }
    }
}

// The rotator pixel by pixel, every step through SDL's colour calls: the plain
// way, which the fast way must match word for word.
void add_through_sdl(SDL_Surface* canvas, const SDL_Surface* picture, float f)
{
    const double fd = f;
    const int w = picture->w, h = picture->h;
    Uint32* const words = static_cast<Uint32*>(canvas->pixels);
    for (int i = 0; i < h; ++i) {
        const Uint32* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) + picture->pitch * i);
        for (int j = 0; j < w; ++j) {
            const double x = j + (i - h / 2) * fd + 300;
            const double y = i - (j - w / 2) * fd;
            // Truncation toward zero: anything above -1 lands in row or column 0.
            if (!(x > -1.0 && x < canvas_size && y > -1.0 && y < canvas_size))
                continue;
            Uint8 r, g, b;
            SDL_GetRGB(row[j], picture->format, &r, &g, &b);
            words[static_cast<int>(y) * (canvas->pitch / 4) + static_cast<int>(x)] +=
                SDL_MapRGB(canvas->format, r, g, b);
        }
    }
}

} // namespace

// Adds the picture into the canvas, turned and enlarged by f = cos(theta):
// each source pixel goes forward to column trunc(j + (i - h/2) f + 300) and
// row trunc(i - (j - w/2) f). There is no sine term, so the copy rocks back
// and forth as theta grows.
void intro::rotator(SDL_Surface* picture, float theta)
{
    const float f = static_cast<float>(std::cos(static_cast<double>(theta)));
    // The fast way needs shift-and-mask colours, exact sums and word offsets
    // that fit an int (any picture below 32768 pixels a side); other formats
    // and a nearly zero f go through SDL.
    if (has_byte_channels(picture->format) && has_byte_channels(canvas->format) &&
        sums_are_exact(f, picture->w, picture->h) && picture->w < 32768 && picture->h < 32768)
        add_exact(canvas, picture, f);
    else
        add_through_sdl(canvas, picture, f);
}
