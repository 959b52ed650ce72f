#pragma once

// The capture's offscreen OpenGL: an EGL pixel buffer, each frame read out of it as drawn.
#include <EGL/egl.h>
#include <GL/gl.h>

#include <stdexcept>
#include <vector>

#include "capture/frame_pixels.h"
#include "capture/options.h"

// The frame asked for is larger than the renderer can draw: a bad argument
// found only once the renderer is there.
class BeyondTheRenderer : public BadArgument {
  public:
    using BadArgument::BadArgument;
};

// An OpenGL context with no display and no window: EGL on a display of its
// own (Mesa's surfaceless platform, or a rendering device), drawing into an
// off-screen pixel buffer with a 24-bit depth buffer, out of which each
// frame is read as drawn, for the writing thread to make the frame handed
// on (see frame_pixels.h). Only the show's picture is drawn: the frame's
// bars are black by themselves. A supersampled picture is drawn
// `supersample` times larger each way.
class Offscreen {
  public:
    EGLDisplay display;
    EGLSurface surface;
    EGLContext context;
    FrameLayout layout; // the frame drawn, and the one made of it

    Offscreen(int width, int height, int supersample);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void read_frame(std::vector<unsigned char>& drawn);
};
