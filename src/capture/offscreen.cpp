#include <cstring>
#include <stdexcept>

#include "capture/offscreen.h"

// Creates an RGBA context with a 24-bit depth buffer and makes it current,
// drawing into pixels.
Offscreen::Offscreen(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4)
{
    const GLint depth_bits = 24;
    context = OSMesaCreateContextExt(OSMESA_RGBA, depth_bits, 0, 0, nullptr);
    if (!context)
        throw std::runtime_error("cannot create an offscreen OpenGL context (OSMesa)");
    if (!OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, width, height)) {
        OSMesaDestroyContext(context);
        throw std::runtime_error("cannot make the offscreen OpenGL context current (OSMesa)");
    }
}

Offscreen::~Offscreen()
{
    OSMesaDestroyContext(context);
}

// Finishes the frame and hands it out as RGB with the top row first, the
// order video encoders and image files expect.
void Offscreen::read_rgb(std::vector<unsigned char>& rgb)
{
    glFinish();
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const GLubyte* from = &pixels[static_cast<size_t>(height - 1 - y) * width * 4];
        unsigned char* to = &rgb[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}
