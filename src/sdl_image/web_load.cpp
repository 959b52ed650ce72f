// IMG_Load for the web build: PNG pictures decoded by stb_image, which
// emscripten ships, into surfaces of the colours SDL_image 1.2 gives on the
// desktop: 8-bit RGB, or RGBA when the file has transparency (an alpha
// channel or a tRNS chunk), grey levels as their colours, 16-bit channels
// cut to their high byte. Emscripten's own IMG_Load decodes through a 2D
// canvas, which alters translucent colours and zeroes transparent ones.
#include <SDL.h>
#include <SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_ON_FAILURE
#include <stb_image.h>

#include "png_writer/png_signature.h"

extern "C" SDL_Surface* IMG_Load(const char* file)
{
    std::FILE* in = std::fopen(file, "rb");
    if (!in) {
        SDL_SetError("cannot open %s: %s", file, std::strerror(errno));
        return nullptr;
    }
    unsigned char start[8] = {0};
    const size_t got = std::fread(start, 1, sizeof start, in);
    if (got != sizeof start || std::memcmp(start, png_signature, sizeof start) != 0) {
        std::fclose(in);
        SDL_SetError("%s is not a PNG file (the web build reads PNG pictures only)", file);
        return nullptr;
    }
    std::rewind(in);
    int width = 0, height = 0, channels = 0;
    stbi_uc* decoded = stbi_load_from_file(in, &width, &height, &channels, 0);
    std::fclose(in);
    if (!decoded) {
        SDL_SetError("not a readable PNG file: %s", stbi_failure_reason());
        return nullptr;
    }
    // Grey levels become their colours; grey with alpha becomes RGBA.
    const int out_channels = channels < 3 ? channels + 2 : channels;
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 8 * out_channels, 0x000000FF,
                                                0x0000FF00, 0x00FF0000, out_channels == 4 ? 0xFF000000 : 0);
    if (!surface) {
        stbi_image_free(decoded);
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        const stbi_uc* from = decoded + static_cast<size_t>(y) * width * channels;
        Uint8* to = static_cast<Uint8*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
        for (int x = 0; x < width; ++x, from += channels, to += out_channels) {
            if (channels >= 3) {
                std::memcpy(to, from, static_cast<size_t>(channels));
            } else {
                to[0] = to[1] = to[2] = from[0];
                if (channels == 2)
                    to[3] = from[1];
            }
        }
    }
    stbi_image_free(decoded);
    return surface;
}
