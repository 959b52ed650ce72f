/* The part of SDL_image 1.2 that the show uses, for the release builds: they
 * take every library's source from Debian's archive, which serves the
 * sdl-image1.2 package's description but not its source files. IMG_Load
 * reads PNG through libpng and BMP through SDL, into surfaces of the same
 * colours as SDL_image 1.2.12 gives (tests/image_stand_in_test.cpp compares
 * the two). Built by tools/release/build-deps.sh: libSDL_image-1.2.so.0 on
 * Linux, libSDL_image.a on Windows. */
#ifndef INTRO_SDL_IMAGE_H
#define INTRO_SDL_IMAGE_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads a PNG or BMP file: PNG as 24-bit RGB, or 32-bit RGBA when the file
 * has transparency, with SDL_image's masks; BMP as SDL_LoadBMP does. NULL on
 * failure, with the reason in SDL's error. */
SDL_Surface* IMG_Load(const char* file);

#define IMG_GetError SDL_GetError

#ifdef __cplusplus
}
#endif

#endif
