#ifndef INTRO_PNG_SIGNATURE_H
#define INTRO_PNG_SIGNATURE_H

/* The eight bytes every PNG file starts with: what the writer puts first and
 * the loaders (src/sdl_image) check first. C and C++ alike. */
static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

#endif
