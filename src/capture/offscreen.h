#pragma once

// The capture's offscreen OpenGL: an EGL pixel buffer, the frames read back, supersampling.
#include <EGL/egl.h>
#include <GL/gl.h>

#include <stdexcept>
#include <vector>

#include "capture/options.h"
#include "common/picture_area.h"

// The frame asked for is larger than the renderer can draw: a bad argument
// found only once the renderer is there.
class BeyondTheRenderer : public BadArgument {
  public:
    using BadArgument::BadArgument;
};

// An OpenGL context with no display and no window: EGL on a display of its
// own (Mesa's surfaceless platform, or a rendering device), drawing into an
// off-screen pixel buffer with a 24-bit depth buffer. Each frame is copied
// into a framebuffer object of OpenGL's by the renderer itself, and taken
// out of it once the next frame has been handed to the renderer, which
// draws that one meanwhile. Only the show's picture is drawn: the frame's
// bars are black by themselves. A supersampled picture is drawn
// `supersample` times larger each way and reduced as it is taken out.
class Offscreen {
  public:
    EGLDisplay display;
    EGLSurface surface;
    EGLContext context;
    int width; // the frame handed out
    int height;
    PictureArea area; // where the picture lies in it
    int supersample;
    int drawn_width; // the pixel buffer the picture is drawn into
    int drawn_height;
    GLuint copy = 0;                 // the framebuffer object read_back copies the frame into
    GLuint copy_colour = 0;          // its colour: an RGBA renderbuffer
    std::vector<unsigned char> rgba; // the frame read out of the copy
    bool rows_top_first;             // the renderer packs rows top first (GL_MESA_pack_invert)
    std::vector<unsigned> sums;      // one reduced row's channel sums, while supersampling

    Offscreen(int width, int height, int supersample);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void read_back();
    void take_rgb(std::vector<unsigned char>& rgb);
};
