// The web layer's mipmaps, made as gluBuild2DMipmaps makes them.
#include <cstddef>

#include "web/mipmaps.h"

// Makes a chain of ever smaller images by averaging neighbouring bytes, each level read from the
// one before. The first pass steps by the caller's row distance, later ones by packed rows. Sides
// must be powers of two, or halving an odd side drops its last pixels.
bool is_power_of_two(int n)
{
    // n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 6 & 5 leaves 4.
    return n > 0 && (n & (n - 1)) == 0;
}

namespace {

// One halving of `from` (rows `row_bytes` apart) into a packed level.
MipmapLevel halve(const uint8_t* from, int width, int height, int components, int row_bytes)
{
    MipmapLevel level;
    level.width = width > 1 ? width / 2 : 1;
    level.height = height > 1 ? height / 2 : 1;
    level.pixels.resize(static_cast<std::size_t>(level.width) * level.height * components);
    uint8_t* out = level.pixels.data();
    // Step to the pixel across and the pixel below; 0 along a side of 1.
    const int across = width > 1 ? components : 0;
    const int below = height > 1 ? row_bytes : 0;
    const bool square = width > 1 && height > 1;
    for (int y = 0; y < level.height; ++y) {
        const uint8_t* row = from + static_cast<std::size_t>(2 * y) * row_bytes;
        for (int x = 0; x < level.width; ++x) {
            const uint8_t* at = row + 2 * x * components;
            for (int c = 0; c < components; ++c) {
                // The mean of four rounds to nearest, that of two rounds down: 1, 2, 2, 2 give 2,
                // but 1, 2 give 1.
                if (square)
                    *out++ = static_cast<uint8_t>(
                        (at[c] + at[c + across] + at[c + below] + at[c + below + across] + 2) / 4);
                else
                    *out++ = static_cast<uint8_t>((at[c] + at[c + across + below]) / 2);
            }
        }
    }
    return level;
}

} // namespace

std::vector<MipmapLevel> halved_levels(const uint8_t* image, int width, int height, int components,
                                       int row_bytes)
{
    std::vector<MipmapLevel> levels;
    const uint8_t* from = image;
    int stride = row_bytes;
    // An 8x2 image gives 4x1, 2x1 and 1x1; a 1x1 image gives no levels.
    while (width > 1 || height > 1) {
        levels.push_back(halve(from, width, height, components, stride));
        const MipmapLevel& made = levels.back();
        // Points into the stored level, which halve finishes reading before the next push_back can
        // move it.
        from = made.pixels.data();
        width = made.width;
        height = made.height;
        stride = width * components;
    }
    return levels;
}
