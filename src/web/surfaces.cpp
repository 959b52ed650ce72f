// Software surfaces as SDL 1.2 makes them on the desktop, in place of the
// browser SDL's, which keep their pixels in a 2D canvas: there SDL_LockSurface
// copies the canvas over the pixels, SDL_UnlockSurface stops the program once
// an OpenGL mode is set, and the masks default to bytes R, G, B, A where SDL
// 1.2 gives 0x00RRGGBB. The show's canvas and picture live in memory only.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

int lowest_bit(Uint32 mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int bit_count(Uint32 mask)
{
    int bits = 0;
    for (; mask; mask >>= 1)
        bits += mask & 1;
    return bits;
}

void set_channel(Uint32 mask, Uint8& shift, Uint8& loss)
{
    shift = static_cast<Uint8>(lowest_bit(mask));
    loss = static_cast<Uint8>(8 - (mask ? bit_count(mask) : 0));
}

} // namespace

extern "C" {

// As SDL 1.2: all masks 0 at 24 or 32 bits per pixel mean 0x00RRGGBB; at 8
// bits a palette of 256 entries, black but for what the caller sets.
SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask, Uint32 gmask,
                                  Uint32 bmask, Uint32 amask)
{
    if (width < 0 || height < 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
        SDL_SetError("cannot make a %dx%d surface of %d bits per pixel", width, height, depth);
        return nullptr;
    }
    if (depth >= 24 && !rmask && !gmask && !bmask) {
        rmask = 0x00FF0000;
        gmask = 0x0000FF00;
        bmask = 0x000000FF;
    }
    SDL_PixelFormat* format = static_cast<SDL_PixelFormat*>(std::calloc(1, sizeof(SDL_PixelFormat)));
    SDL_Surface* surface = static_cast<SDL_Surface*>(std::calloc(1, sizeof(SDL_Surface)));
    const int bytes = depth / 8;
    const int pitch = (width * bytes + 3) & ~3; // rows on 4-byte boundaries, as SDL 1.2
    void* pixels = std::calloc(static_cast<size_t>(pitch) * (height ? height : 1), 1);
    SDL_Palette* palette = nullptr;
    SDL_Color* colours = nullptr;
    if (depth == 8) {
        palette = static_cast<SDL_Palette*>(std::calloc(1, sizeof(SDL_Palette)));
        colours = static_cast<SDL_Color*>(std::calloc(256, sizeof(SDL_Color)));
    }
    if (!format || !surface || !pixels || (depth == 8 && (!palette || !colours))) {
        std::free(format);
        std::free(surface);
        std::free(pixels);
        std::free(palette);
        std::free(colours);
        SDL_SetError("out of memory for a %dx%d surface", width, height);
        return nullptr;
    }
    if (palette) {
        palette->ncolors = 256;
        palette->colors = colours;
        palette->refcount = 1;
        format->palette = palette;
    }
    format->BitsPerPixel = static_cast<Uint8>(depth);
    format->BytesPerPixel = static_cast<Uint8>(bytes);
    if (depth > 8) {
        format->Rmask = rmask;
        format->Gmask = gmask;
        format->Bmask = bmask;
        format->Amask = amask;
        set_channel(rmask, format->Rshift, format->Rloss);
        set_channel(gmask, format->Gshift, format->Gloss);
        set_channel(bmask, format->Bshift, format->Bloss);
        set_channel(amask, format->Ashift, format->Aloss);
    }
    format->refcount = 1;
    surface->flags = flags & ~static_cast<Uint32>(SDL_OPENGL);
    surface->format = format;
    surface->w = width;
    surface->h = height;
    surface->pitch = pitch;
    surface->pixels = pixels;
    surface->clip_rect.w = width;
    surface->clip_rect.h = height;
    surface->refcount = 1;
    return surface;
}

void SDL_FreeSurface(SDL_Surface* surface)
{
    if (!surface || --surface->refcount > 0)
        return;
    if (surface->format->palette) {
        std::free(surface->format->palette->colors);
        std::free(surface->format->palette);
    }
    std::free(surface->format);
    std::free(surface->pixels);
    std::free(surface);
}

// The pixels are always in memory: nothing to copy either way.
int SDL_LockSurface(SDL_Surface* surface)
{
    ++surface->locked;
    return 0;
}

void SDL_UnlockSurface(SDL_Surface* surface)
{
    if (surface->locked > 0)
        --surface->locked;
}

// SDL 1.2's conversions: a channel of fewer than 8 bits is widened by
// repeating its top bits; without an alpha mask alpha reads as opaque.
void SDL_GetRGBA(Uint32 pixel, const SDL_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b, Uint8* a)
{
    if (format->palette) {
        const SDL_Color& colour = format->palette->colors[pixel & 0xFF];
        *r = colour.r;
        *g = colour.g;
        *b = colour.b;
        *a = SDL_ALPHA_OPAQUE;
        return;
    }
    auto channel = [pixel](Uint32 mask, Uint8 shift, Uint8 loss) {
        const unsigned v = (pixel & mask) >> shift;
        const int back = 8 - 2 * loss;
        return static_cast<Uint8>((v << loss) + (back >= 0 ? v >> back : 0));
    };
    *r = channel(format->Rmask, format->Rshift, format->Rloss);
    *g = channel(format->Gmask, format->Gshift, format->Gloss);
    *b = channel(format->Bmask, format->Bshift, format->Bloss);
    *a = format->Amask ? channel(format->Amask, format->Ashift, format->Aloss) : SDL_ALPHA_OPAQUE;
}

void SDL_GetRGB(Uint32 pixel, const SDL_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b)
{
    Uint8 a;
    SDL_GetRGBA(pixel, format, r, g, b, &a);
}

Uint32 SDL_MapRGBA(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    return (r >> format->Rloss) << format->Rshift | (g >> format->Gloss) << format->Gshift |
           (b >> format->Bloss) << format->Bshift | ((a >> format->Aloss) << format->Ashift & format->Amask);
}

Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b)
{
    return (r >> format->Rloss) << format->Rshift | (g >> format->Gloss) << format->Gshift |
           (b >> format->Bloss) << format->Bshift | format->Amask;
}

} // extern "C"
