// A library preloaded into the real program (LD_PRELOAD) that gives it an
// ideal clock: time stands still while the program works and moves only when
// it waits, so every run is exact and much faster than real time.
//
// Environment:
//   FAKE_CLOCK_START_MS   the tick the clock starts at (default 0; near 2^32 it wraps)
//   FAKE_CLOCK_BUILD_MS   the picture load takes this long (show construction time)
//   FAKE_CLOCK_FRAME_MS   every buffer swap takes this long (a frame's work)
//   FAKE_CLOCK_TIME       what time() returns, so the random seed is fixed
//   FAKE_CLOCK_FRAMES     comma-separated frame numbers (0 = first) to save
//   FAKE_CLOCK_DIR        where the saved frames go, as frame_NNNNN.ppm
//   FAKE_CLOCK_LOG        a file that gets one line per swap: frame number and tick
//   FAKE_CLOCK_SCREEN_AT  after this frame's swap, the whole X screen is saved...
//   FAKE_CLOCK_SCREEN     ...into this file, as a binary PPM
// Only the main thread's waits move the clock; SDL's audio thread sleeps for real.
// It calls SDL, SDL_image and X11 only through what is already loaded, so it
// links none of them: the program's own libraries are the ones it meets.
#include <SDL.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

namespace {

long env_number(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : 0;
}

Uint32 now_ms = static_cast<Uint32>(env_number("FAKE_CLOCK_START_MS"));
long frame_number = 0;
pthread_t main_thread = pthread_self();

std::set<long> frames_to_save()
{
    std::set<long> frames;
    const char* list = std::getenv("FAKE_CLOCK_FRAMES");
    for (char* at = const_cast<char*>(list); at && *at;) {
        frames.insert(std::strtol(at, &at, 10));
        while (*at == ',')
            ++at;
    }
    return frames;
}

// Writes the back buffer, bottom row last as on screen, as a binary PPM.
void save_frame(long number)
{
    const char* dir = std::getenv("FAKE_CLOCK_DIR");
    std::string path =
        std::string(dir ? dir : ".") + "/frame_" + std::to_string(100000 + number).substr(1) + ".ppm";
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2], h = viewport[3];
    std::string rgb(static_cast<size_t>(w) * h * 3, '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, &rgb[0]);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        std::exit(3);
    }
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; --y)
        std::fwrite(&rgb[static_cast<size_t>(y) * w * 3], 1, static_cast<size_t>(w) * 3, out);
    std::fclose(out);
}

// A function of libX11, which the OpenGL driver has loaded for the display.
template <typename F> F x11(const char* name)
{
    static void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* function = library ? dlsym(library, name) : nullptr;
    if (!function) {
        std::fprintf(stderr, "fake_clock: no %s in a loaded libX11\n", name);
        std::exit(3);
    }
    return reinterpret_cast<F>(function);
}

// Writes what the X screen shows, top row first, as a binary PPM: the
// picture as the viewer sees it, wherever on the screen the program put it.
// The swap's image reaches the X server on the driver's own connection, so
// the screen is read after a pause (real time; the ideal clock stands still).
void save_screen(const char* path)
{
    glFinish();
    const timespec pause = {0, 500 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    Display* display = x11<Display* (*)(const char*)>("XOpenDisplay")(nullptr);
    if (!display) {
        std::fprintf(stderr, "fake_clock: cannot open the X display to save the screen\n");
        std::exit(3);
    }
    const int screen = x11<int (*)(Display*)>("XDefaultScreen")(display);
    const int w = x11<int (*)(Display*, int)>("XDisplayWidth")(display, screen);
    const int h = x11<int (*)(Display*, int)>("XDisplayHeight")(display, screen);
    const Window root = x11<Window (*)(Display*, int)>("XRootWindow")(display, screen);
    XImage* image = x11<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
        "XGetImage")(display, root, 0, 0, w, h, ~0ul, ZPixmap);
    // Written under another name first: whoever waits for the file finds it whole.
    const std::string partial = std::string(path) + ".partial";
    std::FILE* out = image ? std::fopen(partial.c_str(), "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "fake_clock: cannot save the screen into %s\n", path);
        std::exit(3);
    }
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    // The channels by the visual's masks (8 bits each on a 24-bit screen).
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long pixel = image->f.get_pixel(image, x, y);
            const unsigned char rgb[3] = {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                          channel(pixel, image->blue_mask)};
            std::fwrite(rgb, 1, 3, out);
        }
    if (std::fclose(out) != 0 || std::rename(partial.c_str(), path) != 0) {
        std::fprintf(stderr, "fake_clock: cannot save the screen into %s\n", path);
        std::exit(3);
    }
    image->f.destroy_image(image);
    x11<int (*)(Display*)>("XCloseDisplay")(display);
}

template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

Uint32 SDL_GetTicks(void)
{
    return now_ms;
}

void SDL_Delay(Uint32 ms)
{
    if (pthread_equal(pthread_self(), main_thread)) {
        now_ms += ms;
        return;
    }
    static auto real_delay = next<void (*)(Uint32)>("SDL_Delay");
    real_delay(ms);
}

time_t time(time_t* out)
{
    static auto real_time = next<time_t (*)(time_t*)>("time");
    if (!std::getenv("FAKE_CLOCK_TIME"))
        return real_time(out);
    time_t fixed = env_number("FAKE_CLOCK_TIME");
    if (out)
        *out = fixed;
    return fixed;
}

SDL_Surface* IMG_Load(const char* file)
{
    static auto real_load = next<SDL_Surface* (*)(const char*)>("IMG_Load");
    SDL_Surface* surface = real_load(file);
    now_ms += static_cast<Uint32>(env_number("FAKE_CLOCK_BUILD_MS"));
    return surface;
}

void SDL_GL_SwapBuffers(void)
{
    static auto real_swap = next<void (*)(void)>("SDL_GL_SwapBuffers");
    static const std::set<long> wanted = frames_to_save();
    if (wanted.count(frame_number))
        save_frame(frame_number);
    if (const char* log = std::getenv("FAKE_CLOCK_LOG")) {
        if (std::FILE* out = std::fopen(log, "a")) {
            std::fprintf(out, "%ld %u\n", frame_number, static_cast<unsigned>(now_ms));
            std::fclose(out);
        }
    }
    real_swap();
    const char* screen_file = std::getenv("FAKE_CLOCK_SCREEN");
    if (screen_file && std::getenv("FAKE_CLOCK_SCREEN_AT") &&
        frame_number == env_number("FAKE_CLOCK_SCREEN_AT"))
        save_screen(screen_file);
    ++frame_number;
    now_ms += static_cast<Uint32>(env_number("FAKE_CLOCK_FRAME_MS"));
}
}
