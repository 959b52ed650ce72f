#include <cmath>

#include "intro/intro.h"

// Adds the picture into the canvas, turned and enlarged by f = cos(theta):
// each source pixel goes forward to one canvas position. There is no sine
// term, so the copy rocks back and forth as theta grows.
void intro::rotator(SDL_Surface* picture, float theta)
{
    const float f = static_cast<float>(std::cos(static_cast<double>(theta)));
    const int w = picture->w;
    const int h = picture->h;
    Uint8* const canvas_pixels = static_cast<Uint8*>(canvas->pixels);

    for (int i = 0; i < h; ++i) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) +
                                                            picture->pitch * i / 4 * 4);
        for (int j = 0; j < w; ++j) {
            const double x = j + (i - h / 2) * static_cast<double>(f) + 300;
            const double y = i - (j - w / 2) * static_cast<double>(f);
            // Truncation toward zero: anything above -1 lands in row or column 0.
            if (!(x > -1.0 && x < 512.0 && y > -1.0 && y < 512.0))
                continue;
            Uint8 r, g, b;
            SDL_GetRGB(row[j], picture->format, &r, &g, &b);
            Uint32* word = reinterpret_cast<Uint32*>(canvas_pixels + static_cast<int>(y) * canvas->pitch +
                                                     static_cast<int>(x) * 4);
            *word += SDL_MapRGB(canvas->format, r, g, b);
        }
    }
}
