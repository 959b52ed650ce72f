// PNG files chunk by chunk over zlib, from rows already filtered: the show's picture and the tests' fixtures.
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "png_writer/png_signature.h"
#include "png_writer/png_chunks.h"

namespace {

// Appends a 32-bit number, most significant byte first, as PNG stores them.
void put_u32(std::vector<unsigned char>& out, unsigned long value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// Appends one chunk: length, type, data and the CRC of type and data.
void put_chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    put_u32(out, data.size());
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(0, &out[type_at], static_cast<uInt>(4 + data.size())));
}

} // namespace

// The bytes of a PNG file of the given rows (png_chunks.h).
std::vector<unsigned char> png_from_rows(int width, int height, int depth, int colour_type,
                                         const std::vector<unsigned char>& filtered_rows, int level,
                                         const std::vector<unsigned char>& palette)
{
    std::vector<unsigned char> header;
    put_u32(header, width);
    put_u32(header, height);
    const unsigned char compression_filter_interlace[] = {0, 0, 0};
    header.push_back(static_cast<unsigned char>(depth));
    header.push_back(static_cast<unsigned char>(colour_type));
    header.insert(header.end(), std::begin(compression_filter_interlace),
                  std::end(compression_filter_interlace));

    uLongf packed_size = compressBound(filtered_rows.size());
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, filtered_rows.data(), filtered_rows.size(), level) != Z_OK)
        throw std::runtime_error("cannot compress a picture");
    packed.resize(packed_size);

    std::vector<unsigned char> file(std::begin(png_signature), std::end(png_signature));
    put_chunk(file, "IHDR", header);
    if (!palette.empty())
        put_chunk(file, "PLTE", palette);
    put_chunk(file, "IDAT", packed);
    put_chunk(file, "IEND", {});
    return file;
}
