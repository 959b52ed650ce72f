// The lit box of a screenshot, for tools/ci/test-wayland.sh: the smallest
// rectangle that holds every pixel that is not black.
//   lit_box FILE.ppm   prints "WIDTH HEIGHT LEFT TOP RIGHT BOTTOM" (the
//                      picture's size, then the box's edges, inclusive)
// FILE is a binary PPM with 8 bits a channel, as `grim -t ppm` writes.
// Exit status 1 when the file is no such picture or has no lit pixel.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Reads one number of the PPM header, skipping white space and comments.
bool header_number(std::istream& in, long& value)
{
    in >> std::ws;
    while (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
        in >> std::ws;
    }
    return static_cast<bool>(in >> value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lit_box FILE.ppm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string magic;
    long width = 0, height = 0, maximum = 0;
    if (!(in >> magic) || magic != "P6" || !header_number(in, width) || !header_number(in, height) ||
        !header_number(in, maximum) || maximum != 255 || width <= 0 || height <= 0 || width > 1 << 15 ||
        height > 1 << 15) {
        std::fprintf(stderr, "lit_box: %s is not a binary PPM with 8 bits a channel\n", argv[1]);
        return 1;
    }
    in.get(); // the one white-space character before the pixels
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    long left = width, top = height, right = -1, bottom = -1;
    for (long y = 0; y < height; ++y) {
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()))) {
            std::fprintf(stderr, "lit_box: %s ends at row %ld of %ld\n", argv[1], y, height);
            return 1;
        }
        for (long x = 0; x < width; ++x) {
            const unsigned char* pixel = &row[static_cast<size_t>(x) * 3];
            if (pixel[0] | pixel[1] | pixel[2]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (right < 0) {
        std::fprintf(stderr, "lit_box: %s has no lit pixel\n", argv[1]);
        return 1;
    }
    std::printf("%ld %ld %ld %ld %ld %ld\n", width, height, left, top, right, bottom);
    return 0;
}
