#pragma once

// PNG files put together chunk by chunk over zlib, from rows the caller has
// filtered: the show's picture (tools/data/make_picture.cpp), which must come
// out byte for byte as committed, and the tests' fixtures of every kind.
#include <vector>

// The bytes of a PNG file: the signature; IHDR with the given size, bit depth
// and colour type (no interlace); PLTE when `palette` holds RGB triples; the
// rows, each already led by its filter type, packed by zlib at `level` (0 to
// 9); and IEND. Throws std::runtime_error when zlib fails.
std::vector<unsigned char> png_from_rows(int width, int height, int depth, int colour_type,
                                         const std::vector<unsigned char>& filtered_rows, int level,
                                         const std::vector<unsigned char>& palette = {});
