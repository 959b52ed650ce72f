#pragma once

// SDL_mixer's calls that the layer completes in the web build (sound.cpp);
// platform.h routes the show's calls here.

#define Mix_OpenAudio web_Mix_OpenAudio
#define Mix_QuerySpec web_Mix_QuerySpec
#define Mix_LoadMUS web_Mix_LoadMUS
#define Mix_PlayMusic web_Mix_PlayMusic

#include <SDL_mixer.h>
