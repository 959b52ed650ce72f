#pragma once

#include <vector>

// An 8-bit RGB picture, top row first, as the bytes of a PNG file.
std::vector<unsigned char> png_file(const unsigned char* rgb, int width, int height);
