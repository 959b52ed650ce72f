#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>

#include <vector>

// An OpenGL context with no display and no window: EGL on a display of its
// own (Mesa's surfaceless platform, or a rendering device), drawing into an
// off-screen pixel buffer with a 24-bit depth buffer. Frames are read back
// into a buffer object of OpenGL's (a pixel-pack buffer): a renderer that
// can copies the frame there while the next one is drawn, and the frame is
// taken out of it afterwards.
class Offscreen {
  public:
    EGLDisplay display;
    EGLSurface surface;
    EGLContext context;
    int width;
    int height;
    GLuint pack_buffer = 0; // where read_back puts the frame: RGB rows
    bool rows_top_first;    // the renderer packs rows top first (GL_MESA_pack_invert)

    Offscreen(int width, int height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void read_back();
    void take_rgb(std::vector<unsigned char>& rgb);
};
