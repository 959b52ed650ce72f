// The capture's offscreen OpenGL: an EGL pixel buffer, each frame read out of it as drawn.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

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
// One with 8 bits of alpha where there is one: the show's blending never
// reads the buffer's alpha, and with it the renderer copies its rows out as
// BGRA without converting a pixel.
bool choose_config(EGLDisplay display, EGLConfig& config)
{
    const EGLint wanted[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig configs[256];
    EGLint found = 0;
    if (!eglChooseConfig(display, wanted, configs, 256, &found))
        return false;
    bool chosen = false;
    for (EGLint i = 0; i < found; ++i) {
        if (config_attribute(display, configs[i], EGL_RED_SIZE) == 8 &&
            config_attribute(display, configs[i], EGL_GREEN_SIZE) == 8 &&
            config_attribute(display, configs[i], EGL_BLUE_SIZE) == 8 &&
            config_attribute(display, configs[i], EGL_DEPTH_SIZE) == 24 &&
            config_attribute(display, configs[i], EGL_SAMPLE_BUFFERS) == 0) {
            if (config_attribute(display, configs[i], EGL_ALPHA_SIZE) == 8) {
                config = configs[i];
                return true;
            }
            if (!chosen)
                config = configs[i];
            chosen = true;
        }
    }
    return chosen;
}

} // namespace

// Creates a pixel buffer for the picture of a width x height frame and a
// desktop OpenGL context of the driver's default (compatibility) profile
// drawing into it, and makes it current; supersampled, the buffer is that
// many times larger each way.
// A pixel buffer, not a framebuffer object: the renderer draws into it as
// into a window, rows counted from the top, so every rounding of the
// rasteriser falls as it does in the live program's window.
Offscreen::Offscreen(int width, int height, int supersample)
    : layout(frame_layout(width, height, supersample, false))
{
    display = open_display();
    if (display == EGL_NO_DISPLAY)
        throw std::runtime_error("no EGL display to render with (neither Mesa's surfaceless platform nor "
                                 "a rendering device; is Mesa's EGL driver, libegl-mesa0, installed?)");
    EGLConfig config;
    const EGLint size[] = {EGL_WIDTH, layout.drawn_width, EGL_HEIGHT, layout.drawn_height, EGL_NONE};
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
    // The renderer's own limit on what it draws into. EGL's largest pixel
    // buffer is no guide: Mesa reports 4096 a side and makes larger ones.
    GLint most_viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most_viewport);
    if (layout.drawn_width > most_viewport[0] || layout.drawn_height > most_viewport[1]) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(display);
        throw BeyondTheRenderer(
            "a frame drawn at " + std::to_string(layout.drawn_width) + "x" +
            std::to_string(layout.drawn_height) + " is larger than the renderer's viewport (" +
            std::to_string(most_viewport[0]) + "x" + std::to_string(most_viewport[1]) + ")");
    }
    // A compatibility context: the extensions are one string.
    layout.rows_top_first =
        has_extension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_MESA_pack_invert");
}

// Releases the context, the pixel buffer and the display.
Offscreen::~Offscreen()
{
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(display);
}

// Reads the frame just drawn out of the pixel buffer as BGRA rows, top first
// where the renderer can pack them so, once the renderer has finished it.
void Offscreen::read_frame(std::vector<unsigned char>& drawn)
{
    drawn.resize(static_cast<size_t>(layout.drawn_width) * layout.drawn_height * 4);
    if (layout.rows_top_first)
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    glReadPixels(0, 0, layout.drawn_width, layout.drawn_height, GL_BGRA, GL_UNSIGNED_BYTE, drawn.data());
    if (layout.rows_top_first)
        glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
}
