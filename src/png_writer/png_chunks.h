#pragma once

#include <vector>

// The bytes of a PNG file: the signature; IHDR with the given size, bit depth
// and colour type (no interlace); PLTE when `palette` holds RGB triples; the
// rows, each already led by its filter type, packed by zlib at `level` (0 to
// 9); and IEND. Throws std::runtime_error when zlib fails.
std::vector<unsigned char> png_from_rows(int width, int height, int depth, int colour_type,
                                         const std::vector<unsigned char>& filtered_rows, int level,
                                         const std::vector<unsigned char>& palette = {});

// An 8-bit RGB picture, top row first, as the bytes of a PNG file.
std::vector<unsigned char> png_file(const unsigned char* rgb, int width, int height);
