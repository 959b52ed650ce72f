// The framebuffer-object functions (OpenGL 3.0) are exported by libGL.
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "capture/offscreen.h"

namespace {

// An EGL error code as EGL's headers write it.
std::string hex(EGLint value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

// Whether a space-separated extension list names the extension.
bool has_extension(const char* list, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = list; at && (at = std::strstr(at, name)); at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

// A display that can be initialised, or EGL_NO_DISPLAY: Mesa's surfaceless
// platform first (no X server, no device node needed), then each rendering
// device EGL knows of, as on a headless server with a GPU.
EGLDisplay open_display()
{
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!client)
        return EGL_NO_DISPLAY;
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display)
        return EGL_NO_DISPLAY;
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
            return display;
    }
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (!has_extension(client, "EGL_EXT_platform_device") || !query_devices)
        return EGL_NO_DISPLAY;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!query_devices(16, devices, &count))
        return EGL_NO_DISPLAY;
    for (EGLint i = 0; i < count; ++i) {
        EGLDisplay display = get_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
            return display;
    }
    return EGL_NO_DISPLAY;
}

// One attribute of an EGL configuration.
EGLint config_attribute(EGLDisplay display, EGLConfig config, EGLint name)
{
    EGLint value = -1;
    eglGetConfigAttrib(display, config, name, &value);
    return value;
}

// A configuration for an off-screen pixel buffer with exactly 8-bit red,
// green and blue, a 24-bit depth buffer and no multisampling, as the show's
// window has. EGL lists deeper colour first, which would round differently.
bool choose_config(EGLDisplay display, EGLConfig& config)
{
    const EGLint wanted[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig configs[256];
    EGLint found = 0;
    if (!eglChooseConfig(display, wanted, configs, 256, &found))
        return false;
    for (EGLint i = 0; i < found; ++i) {
        if (config_attribute(display, configs[i], EGL_RED_SIZE) == 8 &&
            config_attribute(display, configs[i], EGL_GREEN_SIZE) == 8 &&
            config_attribute(display, configs[i], EGL_BLUE_SIZE) == 8 &&
            config_attribute(display, configs[i], EGL_DEPTH_SIZE) == 24 &&
            config_attribute(display, configs[i], EGL_SAMPLE_BUFFERS) == 0) {
            config = configs[i];
            return true;
        }
    }
    return false;
}

// Packs a row of RGBA pixels as RGB. Four pixels at a time as 32-bit words
// where the bytes of a word lie in memory lowest first, which compilers turn
// into a few shifts a pixel; the bytes one by one elsewhere.
void rgba_row_to_rgb(const unsigned char* in, unsigned char* out, int pixels)
{
    int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x + 4 <= pixels; x += 4, in += 16, out += 12) {
        std::uint32_t p0, p1, p2, p3;
        std::memcpy(&p0, in, 4);
        std::memcpy(&p1, in + 4, 4);
        std::memcpy(&p2, in + 8, 4);
        std::memcpy(&p3, in + 12, 4);
        const std::uint32_t w0 = (p0 & 0xFFFFFFu) | p1 << 24, w1 = (p1 >> 8 & 0xFFFFu) | p2 << 16,
                            w2 = (p2 >> 16 & 0xFFu) | p3 << 8;
        std::memcpy(out, &w0, 4);
        std::memcpy(out + 4, &w1, 4);
        std::memcpy(out + 8, &w2, 4);
    }
#endif
    for (; x < pixels; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

} // namespace

// Creates a pixel buffer for the picture of a width x height frame and a
// desktop OpenGL context of the driver's default (compatibility) profile
// drawing into it, and makes it current; supersampled, the buffer is that
// many times larger each way.
// A pixel buffer, not a framebuffer object: the renderer draws into it as
// into a window, rows counted from the top, so every rounding of the
// rasteriser falls as it does in the live program's window. Finished
// frames are copied from it into a framebuffer object of the same size.
Offscreen::Offscreen(int w, int h, int n)
    : width(w), height(h), area(picture_area(w, h)), supersample(n), drawn_width(area.width * n),
      drawn_height(area.height * n)
{
    display = open_display();
    if (display == EGL_NO_DISPLAY)
        throw std::runtime_error("no EGL display to render with (neither Mesa's surfaceless platform nor "
                                 "a rendering device; is Mesa's EGL driver, libegl-mesa0, installed?)");
    EGLConfig config;
    const EGLint size[] = {EGL_WIDTH, drawn_width, EGL_HEIGHT, drawn_height, EGL_NONE};
    if (!eglBindAPI(EGL_OPENGL_API) || !choose_config(display, config)) {
        eglTerminate(display);
        throw std::runtime_error("the EGL display offers no desktop OpenGL with an off-screen buffer");
    }
    surface = eglCreatePbufferSurface(display, config, size);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, surface, surface, context)) {
        const EGLint error = eglGetError();
        eglTerminate(display); // frees the surface and the context with the display
        throw std::runtime_error("cannot create an offscreen OpenGL context through EGL (error 0x" +
                                 hex(error) + ")");
    }
    // A compatibility context: the extensions are one string.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version)
        std::sscanf(version, "%d.%d", &major, &minor);
    if (!has_extension(extensions, "GL_ARB_framebuffer_object") && major * 10 + minor < 30) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(display);
        throw std::runtime_error(std::string("the offscreen OpenGL (") + (version ? version : "no version") +
                                 ") cannot copy frames into a framebuffer object (OpenGL 3.0 or "
                                 "GL_ARB_framebuffer_object needed)");
    }
    // The renderer's own limits on what it draws into and copies into. EGL's
    // largest pixel buffer is no guide: Mesa reports 4096 a side and makes
    // larger ones.
    GLint most_viewport[2] = {0, 0}, most_copy = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most_viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most_copy);
    const int most_width = std::min(most_viewport[0], most_copy),
              most_height = std::min(most_viewport[1], most_copy);
    if (drawn_width > most_width || drawn_height > most_height) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(display);
        throw BeyondTheRenderer("a frame drawn at " + std::to_string(drawn_width) + "x" +
                                std::to_string(drawn_height) + " is larger than the renderer's viewport (" +
                                std::to_string(most_width) + "x" + std::to_string(most_height) + ")");
    }
    rows_top_first = has_extension(extensions, "GL_MESA_pack_invert");
    glGenRenderbuffers(1, &copy_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, copy_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, drawn_width, drawn_height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &copy);
    glBindFramebuffer(GL_FRAMEBUFFER, copy);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, copy_colour);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &copy);
        glDeleteRenderbuffers(1, &copy_colour);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(display);
        throw std::runtime_error("the offscreen OpenGL cannot make a framebuffer object of " +
                                 std::to_string(drawn_width) + "x" + std::to_string(drawn_height) +
                                 " to copy frames into (status 0x" + hex(static_cast<EGLint>(status)) + ")");
    }
}

// Releases the copy, the context, the pixel buffer and the display.
Offscreen::~Offscreen()
{
    glDeleteFramebuffers(1, &copy);
    glDeleteRenderbuffers(1, &copy_colour);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(display);
}

// Copies the frame just drawn into the copy. The renderer does it on its
// threads once it has finished the frame, while the next frame is given to
// it: reading a frame out of the pixel buffer itself would wait for the
// renderer to finish, with nothing else to do meanwhile.
void Offscreen::read_back()
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy);
    glBlitFramebuffer(0, 0, drawn_width, drawn_height, 0, 0, drawn_width, drawn_height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glFlush();
}

// Reads the frame copied last out of the copy, as RGBA rows (which the
// renderer copies out some times faster than it packs RGB), top first where
// it can pack them so, and hands it out as RGB with the top row first, the
// order video encoders and image files expect: the picture in its area, the
// bars black. Supersampled, each of the picture's pixels is the mean of its
// square of supersample x supersample drawn pixels, rounded.
void Offscreen::take_rgb(std::vector<unsigned char>& rgb)
{
    const size_t row = static_cast<size_t>(width) * 3, drawn_row = static_cast<size_t>(drawn_width) * 4;
    const size_t picture_row = static_cast<size_t>(area.width) * 3;
    rgb.resize(row * height);
    const bool whole = area.width == width && area.height == height;
    if (!whole)
        std::fill(rgb.begin(), rgb.end(), 0);
    // Picture row y, top first, in the frame.
    const int top = height - area.y - area.height;
    const auto picture_row_at = [&](int y) { return &rgb[(top + y) * row + area.x * 3]; };
    rgba.resize(static_cast<size_t>(drawn_width) * drawn_height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, copy);
    if (rows_top_first)
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    glReadPixels(0, 0, drawn_width, drawn_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (rows_top_first)
        glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const unsigned char* frame = rgba.data();
    // Drawn row r, counted from the top.
    const auto drawn_row_at = [&](int r) {
        return frame + static_cast<size_t>(rows_top_first ? r : drawn_height - 1 - r) * drawn_row;
    };
    if (supersample == 1) {
        for (int y = 0; y < area.height; ++y)
            rgba_row_to_rgb(drawn_row_at(y), picture_row_at(y), area.width);
    } else {
        const unsigned n = static_cast<unsigned>(supersample), square = n * n;
        sums.resize(picture_row);
        for (int y = 0; y < area.height; ++y) {
            std::fill(sums.begin(), sums.end(), square / 2);
            for (unsigned dy = 0; dy < n; ++dy) {
                const unsigned char* in = drawn_row_at(static_cast<int>(y * n + dy));
                for (size_t x = 0; x < picture_row; x += 3)
                    for (unsigned dx = 0; dx < n; ++dx, in += 4) {
                        sums[x] += in[0];
                        sums[x + 1] += in[1];
                        sums[x + 2] += in[2];
                    }
            }
            unsigned char* out = picture_row_at(y);
            for (size_t i = 0; i < picture_row; ++i)
                out[i] = static_cast<unsigned char>(sums[i] / square);
        }
    }
}
