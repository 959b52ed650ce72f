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
// off-screen pixel buffer with a 24-bit depth buffer. Frames are read back
// into a buffer object of OpenGL's (a pixel-pack buffer): a renderer that
// can copies the frame there while the next one is drawn, and the frame is
// taken out of it afterwards. Only the show's picture is drawn: the frame's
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
    GLuint pack_buffer = 0;     // where read_back puts the frame: RGB rows
    bool rows_top_first;        // the renderer packs rows top first (GL_MESA_pack_invert)
    std::vector<unsigned> sums; // one reduced row's channel sums, while supersampling

    Offscreen(int width, int height, int supersample);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void read_back();
    void take_rgb(std::vector<unsigned char>& rgb);
};
