/* IMG_Load of the releases' stand-in for SDL_image (see SDL_image.h). */
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include "../png_writer/png_signature.h"
#include "SDL_image.h"

/* libpng's reads come from the file's SDL_RWops; a short read is an error. */
static void read_rwops(png_structp png, png_bytep data, png_size_t length)
{
    SDL_RWops* source = (SDL_RWops*)png_get_io_ptr(png);
    if (SDL_RWread(source, data, 1, (int)length) != (int)length)
        png_error(png, "the file ends early");
}

/* libpng's errors become SDL's error, then unwind to load_png's setjmp. */
static void on_error(png_structp png, png_const_charp message)
{
    SDL_SetError("not a readable PNG file: %s", message);
    png_longjmp(png, 1);
}

/* libpng's warnings (odd but readable files) are not shown, as in SDL_image. */
static void on_warning(png_structp png, png_const_charp message)
{
    (void)png;
    (void)message;
}

/* Decodes a PNG file into a new surface. Every kind of PNG comes out as 8-bit
 * RGB or RGBA: 16-bit channels keep their high byte (as SDL_image strips
 * them), palettes and grey levels become their colours, and transparency
 * (an alpha channel or a tRNS chunk) becomes an alpha channel. */
static SDL_Surface* load_png(SDL_RWops* source)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    /* Changed after setjmp and used after a longjmp back to it. */
    SDL_Surface* volatile surface = NULL;
    png_bytep* volatile rows = NULL;
    png_uint_32 width, height, y;
    int channels;

    if (!info) {
        png_destroy_read_struct(&png, NULL, NULL);
        SDL_SetError("out of memory for reading a PNG file");
        return NULL;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        free(rows);
        SDL_FreeSurface(surface);
        return NULL;
    }
    png_set_read_fn(png, source, read_rwops);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    channels = png_get_channels(png, info);
    /* SDL 1.2 keeps a row's length in 16 bits and the whole size in an int. */
    if ((Uint64)width * channels > 65532 || (Uint64)height * width * channels > 0x7FFFFFFF)
        png_error(png, "the picture is too large for SDL 1.2");
    /* Windows on x86-64 is little-endian: bytes R, G, B, A in this order. */
    surface = SDL_CreateRGBSurface(SDL_SWSURFACE, (int)width, (int)height, 8 * channels, 0x000000FF,
                                   0x0000FF00, 0x00FF0000, channels == 4 ? 0xFF000000 : 0);
    rows = malloc(sizeof(png_bytep) * (height ? height : 1));
    if (!surface || !rows)
        png_error(png, "out of memory for the picture");
    for (y = 0; y < height; ++y)
        rows[y] = (png_bytep)surface->pixels + y * surface->pitch;
    png_read_image(png, rows);

    png_destroy_read_struct(&png, &info, NULL);
    free(rows);
    return surface;
}

SDL_Surface* IMG_Load(const char* file)
{
    Uint8 start[8] = {0};
    SDL_Surface* surface = NULL;
    SDL_RWops* source = SDL_RWFromFile(file, "rb");

    if (!source)
        return NULL;
    SDL_RWread(source, start, 1, sizeof start);
    SDL_RWseek(source, 0, RW_SEEK_SET);
    if (memcmp(start, png_signature, sizeof png_signature) == 0)
        surface = load_png(source);
    else if (start[0] == 'B' && start[1] == 'M')
        surface = SDL_LoadBMP_RW(source, 0);
    else
        SDL_SetError("unsupported picture format: %s is neither PNG nor BMP", file);
    SDL_RWclose(source);
    return surface;
}
