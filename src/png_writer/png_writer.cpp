// The capture's PNG frames through libpng, into memory, for the writing thread to put in place.
#include "png_writer/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Where libpng's output goes, and what went wrong, for the callbacks below,
// which must not let a C++ exception through libpng's C frames.
class PngOutput {
  public:
    std::vector<unsigned char> bytes;
    bool out_of_memory = false;
    std::string error;
};

// libpng's write callback: appends to the output, or ends the write (through
// png_error's long jump) when memory runs out.
void append(png_structp png, png_bytep data, size_t length)
{
    PngOutput& output = *static_cast<PngOutput*>(png_get_io_ptr(png));
    try {
        output.bytes.insert(output.bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        output.out_of_memory = true;
    }
    if (output.out_of_memory)
        png_error(png, "out of memory");
}

// There is nothing to flush in memory.
void flush(png_structp) {}

// libpng's error callback: notes the message and jumps back to png_file.
void on_error(png_structp png, png_const_charp message)
{
    PngOutput& output = *static_cast<PngOutput*>(png_get_error_ptr(png));
    try {
        output.error = message;
    } catch (const std::bad_alloc&) {
        output.out_of_memory = true;
    }
    png_longjmp(png, 1);
}

// Warnings (none arise for a plain RGB image) are not the capture's to print.
void on_warning(png_structp, png_const_charp) {}

} // namespace

// An 8-bit RGB picture as the bytes of a PNG file (png_writer.h).
std::vector<unsigned char> png_file(const unsigned char* rgb, int width, int height)
{
    PngOutput output;
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::bad_alloc();
    }
    // Nothing between here and the end has a destructor that the long jump
    // from an error would skip: the output and the rows live outside.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (output.out_of_memory || output.error == "Insufficient memory")
            throw std::bad_alloc();
        throw std::runtime_error("cannot make a PNG file: " + output.error);
    }
    png_set_write_fn(png, &output, append, flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Each byte minus the one a pixel to its left packs the show's flat
    // areas well and costs little, as does zlib's default level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    // Room for the whole packed image, so that it goes out as one IDAT chunk
    // (libpng's default is one every 8 KiB, 12 bytes more each).
    const size_t row_bytes = static_cast<size_t>(width) * 3 + 1;
    png_set_compression_buffer_size(png, compressBound(static_cast<uLong>(row_bytes * height)));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(output.bytes);
}
