// What an X screen shows a viewer besides a program's picture, for
// tools/ci/compo-check.sh: the screen's size (a program that changed the mode
// changed it) and how many pixels of the mouse cursor are visible where the
// pointer is (XFixes reads the cursor image the server shows: a hidden
// cursor has none; Xvfb's default arrow has 176).
//   screen_probe   prints "WIDTHxHEIGHT VISIBLE_CURSOR_PIXELS"
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_probe: cannot open the X display\n");
        return 1;
    }
    int event_base = 0, error_base = 0;
    XFixesCursorImage* cursor =
        XFixesQueryExtension(display, &event_base, &error_base) ? XFixesGetCursorImage(display) : nullptr;
    if (!cursor) {
        std::fprintf(stderr, "screen_probe: the X server gives no cursor image (no XFixes)\n");
        XCloseDisplay(display);
        return 1;
    }
    long visible = 0;
    // Each pixel is ARGB in the low 32 bits of an unsigned long.
    for (long i = 0; i < static_cast<long>(cursor->width) * cursor->height; ++i)
        if ((cursor->pixels[i] >> 24) & 0xff)
            ++visible;
    const int screen = DefaultScreen(display);
    std::printf("%dx%d %ld\n", DisplayWidth(display, screen), DisplayHeight(display, screen), visible);
    XFree(cursor);
    XCloseDisplay(display);
    return 0;
}
