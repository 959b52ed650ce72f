#pragma once

// The capture's PNG frames, written through libpng.
#include <vector>

// An 8-bit RGB picture, top row first, as the bytes of a PNG file: not
// interlaced, each row filtered by its left neighbour, packed at zlib's
// default level into one IDAT chunk. Throws std::bad_alloc when memory runs out and
// std::runtime_error when libpng fails otherwise.
std::vector<unsigned char> png_file(const unsigned char* rgb, int width, int height);
