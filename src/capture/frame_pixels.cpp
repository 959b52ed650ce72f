// Frames as the renderer gives them out and as the capture hands them on: BGRA rows into RGB ones.
#include "capture/frame_pixels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Packs the first pixels of a row of BGRA pixels as RGB, four at a time by
// one byte shuffle (SSSE3, which nearly every x86-64 processor since 2006
// has), and says how many it packed. Each store writes 16 bytes, the last
// four of which the next one overwrites: it stops while at least six pixels
// are left, so that no store goes past the row.
__attribute__((target("ssse3"))) int bgra_to_rgb_by_shuffles(const unsigned char* in, unsigned char* out,
                                                             int pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= pixels; x += 4, in += 16, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    return x;
}

// Whether the processor has SSSE3, asked once. Asked from a function, not as
// the program starts: the compiler's processor detection is itself set up
// by a constructor, whose order against ours is not promised.
bool has_shuffles()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
}
#endif

// Packs a row of BGRA pixels as RGB: by byte shuffles where the processor
// has them, then four pixels at a time as 32-bit words where the bytes of a
// word lie in memory lowest first, which compilers turn into a few shifts a
// pixel; the bytes one by one for the rest.
void bgra_row_to_rgb(const unsigned char* in, unsigned char* out, int pixels)
{
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (has_shuffles()) {
        x = bgra_to_rgb_by_shuffles(in, out, pixels);
        in += 4 * x;
        out += 3 * x;
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A pixel's word is B | G << 8 | R << 16 | A << 24; its RGB bytes, R | G << 8 | B << 16.
    const auto rgb_of = [](const unsigned char* pixel) {
        std::uint32_t p;
        std::memcpy(&p, pixel, 4);
        return (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
    };
    for (; x + 4 <= pixels; x += 4, in += 16, out += 12) {
        const std::uint32_t p0 = rgb_of(in), p1 = rgb_of(in + 4), p2 = rgb_of(in + 8), p3 = rgb_of(in + 12);
        const std::uint32_t w0 = p0 | p1 << 24, w1 = p1 >> 8 | p2 << 16, w2 = p2 >> 16 | p3 << 8;
        std::memcpy(out, &w0, 4);
        std::memcpy(out + 4, &w1, 4);
        std::memcpy(out + 8, &w2, 4);
    }
#endif
    for (; x < pixels; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

} // namespace

FrameLayout frame_layout(int width, int height, int supersample, bool rows_top_first)
{
    const PictureArea area = picture_area(width, height);
    const int drawn_width = area.width * supersample, drawn_height = area.height * supersample;
    return {width, height, area, supersample, drawn_width, drawn_height, rows_top_first};
}

void drawn_to_rgb(const FrameLayout& layout, const std::vector<unsigned char>& drawn,
                  std::vector<unsigned char>& rgb, std::vector<unsigned>& sums)
{
    const PictureArea& area = layout.area;
    const size_t row = static_cast<size_t>(layout.width) * 3,
                 drawn_row = static_cast<size_t>(layout.drawn_width) * 4;
    const size_t picture_row = static_cast<size_t>(area.width) * 3;
    rgb.resize(row * layout.height);
    if (area.width != layout.width || area.height != layout.height)
        std::fill(rgb.begin(), rgb.end(), 0);
    // Picture row y, top first, in the frame.
    const int top = layout.height - area.y - area.height;
    const auto picture_row_at = [&](int y) { return &rgb[(top + y) * row + area.x * 3]; };
    // Drawn row r, counted from the top.
    const auto drawn_row_at = [&](int r) {
        return drawn.data() +
               static_cast<size_t>(layout.rows_top_first ? r : layout.drawn_height - 1 - r) * drawn_row;
    };
    if (layout.supersample == 1) {
        for (int y = 0; y < area.height; ++y)
            bgra_row_to_rgb(drawn_row_at(y), picture_row_at(y), area.width);
        return;
    }
    const unsigned n = static_cast<unsigned>(layout.supersample), square = n * n;
    sums.resize(picture_row);
    for (int y = 0; y < area.height; ++y) {
        std::fill(sums.begin(), sums.end(), square / 2);
        for (unsigned dy = 0; dy < n; ++dy) {
            const unsigned char* in = drawn_row_at(static_cast<int>(y * n + dy));
            for (size_t x = 0; x < picture_row; x += 3)
                for (unsigned dx = 0; dx < n; ++dx, in += 4) {
                    sums[x] += in[2];
                    sums[x + 1] += in[1];
                    sums[x + 2] += in[0];
                }
        }
        unsigned char* out = picture_row_at(y);
        for (size_t i = 0; i < picture_row; ++i)
            out[i] = static_cast<unsigned char>(sums[i] / square);
    }
}
