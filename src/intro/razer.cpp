// The canvas's glowing polyline.
#include <cstdlib>

#include "intro/intro.h"
#include "intro/reveal_window.h"

const Sint16 viiva[6][2] = {{0, 0}, {50, -100}, {100, -50}, {200, 10}, {300, 70}, {400, -30}};

namespace {

// The glow of the line n rows off the core: 3/n of a blue-green ramp on a
// faint red. For n = 1 the blue term passes 255 and carries into green.
Uint32 glow_color(int n)
{
    const float falloff = 3.0f / n;
    const int green = static_cast<int>(falloff * 31.0f);
    return static_cast<Uint32>(falloff * 127.0f + green * 256 + 131072.0f);
}

} // namespace

// Draws the jagged line of viiva, 100 rows down, as a core line wrapped in
// 36 glow lines. In the reveal window's second phase it draws the mirrored
// copy, which the window shows growing from the right edge.
void intro::razer()
{
    const int shift = 100;
    const int glow_rows = 18;
    const Uint32 core_color = 0x1F1FFF;
    const bool mirrored = reveal_mirrored(line_clock);

    for (int i = 0; i < 5; ++i) {
        int ax = viiva[i][0], ay = viiva[i][1] + shift;
        int bx = viiva[i + 1][0], by = viiva[i + 1][1] + shift;
        if (mirrored) {
            ax = canvas_size - viiva[i + 1][0];
            ay = viiva[i + 1][1] + shift;
            bx = canvas_size - viiva[i][0];
            by = viiva[i][1] + shift;
        }
        for (int k = -glow_rows; k <= glow_rows; ++k) {
            if (k == 0)
                continue;
            line_color = glow_color(std::abs(k));
            draw_line(ax, ay + k, bx, by + k);
        }
        line_color = core_color;
        draw_line(ax, ay, bx, by);
    }
}
