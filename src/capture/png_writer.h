#pragma once

#include <string>

// Writes an 8-bit RGB picture, top row first, as a PNG file; throws
// std::runtime_error when the file cannot be written.
void write_png(const std::string& path, const unsigned char* rgb, int width, int height);
