// SDL's error message, kept as SDL 1.2 keeps it: emscripten's SDL_SetError
// drops the message and its SDL_GetError always answers "unknown
// SDL-emscripten error", so the reasons the layer gives (no Web Audio, a
// picture that cannot be read) would never reach the show's messages.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>

namespace {

char message[1024] = "";

} // namespace

extern "C" {

void SDL_SetError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
}

const char* SDL_GetError(void)
{
    return message;
}

void SDL_ClearError(void)
{
    message[0] = '\0';
}

} // extern "C"
