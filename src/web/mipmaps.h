#pragma once

// The web layer's mipmaps, made as gluBuild2DMipmaps makes them.
#include <cstdint>
#include <vector>

// One level of a mipmap chain: tightly packed rows, `components` bytes a pixel.
class MipmapLevel {
  public:
    int width, height;
    std::vector<uint8_t> pixels;
};

// The levels below level 0 that gluBuild2DMipmaps makes of an image of 8-bit
// components whose sides are powers of two: each level halves the one above
// (a side of 1 stays 1) down to 1x1, every byte the mean of the 2x2 (or, once
// a side is 1, the 2) bytes above it, rounded as GLU rounds. `row_bytes` is
// the distance between the source's rows. Level 1 first.
std::vector<MipmapLevel> halved_levels(const uint8_t* image, int width, int height, int components,
                                       int row_bytes);

// Whether n is a power of two (1, 2, 4...).
bool is_power_of_two(int n);
