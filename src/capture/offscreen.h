#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>

#include <vector>

// An OpenGL context with no display and no window: EGL on a display of its
// own (Mesa's surfaceless platform, or a rendering device), drawing into an
// off-screen pixel buffer with a 24-bit depth buffer.
class Offscreen {
  public:
    EGLDisplay display;
    EGLSurface surface;
    EGLContext context;
    int width;
    int height;
    std::vector<GLubyte> pixels; // RGBA as read back, bottom row first as OpenGL counts rows

    Offscreen(int width, int height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void read_rgb(std::vector<unsigned char>& rgb);
};
