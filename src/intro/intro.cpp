// The show object's construction: picture, canvas, texture, panel, fountains, music, the renderer's warm-up.
#include <SDL_image.h>
#include <GL/glu.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "intro/data_files.h"
#include "intro/intro.h"
#include "common/show_facts.h"

namespace {

// Returns the picture with 32 bits per pixel. Other depths are decoded pixel
// by pixel through their own format, so every colour is kept exactly.
SDL_Surface* to_32_bits(SDL_Surface* picture, const std::string& path)
{
    if (picture->format->BytesPerPixel == 4)
        return picture;
    SDL_Surface* wide = SDL_CreateRGBSurface(SDL_SWSURFACE, picture->w, picture->h, 32, 0x000000FF,
                                             0x0000FF00, 0x00FF0000, 0xFF000000);
    if (!wide)
        throw std::runtime_error("cannot convert " + path + " to 32 bits per pixel: " + SDL_GetError());
    SDL_LockSurface(picture);
    const int bytes = picture->format->BytesPerPixel;
    for (int y = 0; y < picture->h; ++y) {
        const Uint8* row = static_cast<const Uint8*>(picture->pixels) + y * picture->pitch;
        Uint32* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(wide->pixels) + y * wide->pitch);
        for (int x = 0; x < picture->w; ++x) {
            const Uint8* at = row + x * bytes;
            Uint32 pixel = 0;
            switch (bytes) {
            case 1: pixel = at[0]; break;
            case 2: pixel = *reinterpret_cast<const Uint16*>(at); break;
            case 3: pixel = at[0] | at[1] << 8 | at[2] << 16; break;
            }
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixel, picture->format, &r, &g, &b, &a);
            out[x] = SDL_MapRGBA(wide->format, r, g, b, a);
        }
    }
    SDL_UnlockSurface(picture);
    SDL_FreeSurface(picture);
    return wide;
}

// Loads the picture the rotator turns into the canvas.
SDL_Surface* load_picture()
{
    const std::string path = data_path(picture_file);
    const std::string refused = not_a_data_file(path);
    if (!refused.empty())
        throw std::runtime_error("cannot load " + path + ": " + refused);
    SDL_Surface* picture = IMG_Load(path.c_str());
    if (!picture)
        throw std::runtime_error("cannot load " + path + ": " + IMG_GetError());
    return to_32_bits(picture, path);
}

// Creates the canvas: SDL's default 32-bit masks give 0x00RRGGBB, all zero.
SDL_Surface* create_canvas()
{
    SDL_Surface* canvas = SDL_CreateRGBSurface(0, canvas_size, canvas_size, 32, 0, 0, 0, 0);
    if (!canvas)
        throw std::runtime_error("cannot create the " + std::to_string(canvas_size) + "x" +
                                 std::to_string(canvas_size) + " canvas: " + SDL_GetError());
    return canvas;
}

// Compiles one panel: a 10x10 grid as one unbroken triangle strip. Every column
// emits its right edge, so the panel spans x -0.8..1.0 and s 0.1..1.0.
GLuint compile_box()
{
    GLuint list = glGenLists(1);
    if (list == 0)
        throw std::runtime_error("OpenGL gave no display-list name for the panel");
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    for (int p = 0; p < 10; ++p) {
        for (int q = 0; q < 10; ++q) {
            glTexCoord2d(0.1 * q + 0.1, 0.1 * p);
            glVertex3f((0.2 * q - 1.0) + 0.2, 0.2 * p - 1.0, 0.0f);
            glTexCoord2d(0.1 * q + 0.1, 0.1 * p + 0.1);
            glVertex3f((0.2 * q - 1.0) + 0.2, (0.2 * p - 1.0) + 0.2, 0.0f);
        }
    }
    glEnd();
    glEndList();
    return list;
}

// Loads and starts the track; without it (or without a sound device) the
// show plays on silently.
Mix_Music* start_music()
{
    if (!Mix_QuerySpec(nullptr, nullptr, nullptr))
        return nullptr; // no audio device: the shell has already said so
    const std::string path = data_path(music_file);
    const std::string refused = not_a_data_file(path);
    Mix_Music* music = refused.empty() ? Mix_LoadMUS(path.c_str()) : nullptr;
    if (!music) {
        std::fprintf(stderr, "intro: warning: cannot load %s (%s); playing without music\n", path.c_str(),
                     refused.empty() ? Mix_GetError() : refused.c_str());
        return nullptr;
    }
    Mix_PlayMusic(music, -1);
    return music;
}

// Draws once with each combination of OpenGL state the frames draw with, so
// that Mesa's software renderer compiles its code for each, and grows its
// memory, now rather than in the middle of the show: a particle pass's worth
// of particle squares lit by their changing colours as the pass draws them,
// the untextured panel in the state the pass leaves, then the panel opaque,
// depth-tested and textured from a scratch texture uploaded as the scenes
// upload theirs. It draws into the back buffer, which the first frame clears
// before anything is shown, and restores every state it touches: the first
// frame still starts in white.
void warm_up_renderer(GLuint box_list, GLuint particle_list, SDL_Surface* canvas)
{
    const int particles = 4000;
    const int per_row = 80;
    const float spacing = 0.04f;
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-1.6f, -1.0f, -3.0f);
    glPushAttrib(GL_LIGHTING_BIT);
    light_by_current_colour();
    for (int i = 0; i < particles; ++i) {
        glPushMatrix();
        glTranslatef((i % per_row) * spacing, (i / per_row) * spacing, 0.0f);
        glScalef(particle_size, particle_size, particle_size);
        glColor4f((i % 100) / 100.0f, 0.5f, 0.5f, 0.5f);
        glCallList(particle_list);
        glPopMatrix();
    }
    glPopAttrib();
    glCallList(box_list);

    GLuint scratch = 0;
    glGenTextures(1, &scratch);
    glBindTexture(GL_TEXTURE_2D, scratch);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    for (GLenum format : {GL_RGB, GL_RGBA}) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, canvas->w, canvas->h, format, GL_UNSIGNED_BYTE, canvas->pixels);
        glCallList(box_list);
    }
    glFinish();
    glPopMatrix();
    glPopAttrib();
    // Set again by hand: after frames drawn earlier in the same context,
    // Mesa's glPopAttrib has been seen to leave the last square's colour.
    glColor4fv(colour);
    glDeleteTextures(1, &scratch);
}

} // namespace

// Loads and builds every resource, starts the music, and starts the show clock last.
intro::intro()
{
    const int particles_per_fountain = 1000;

    image = load_picture();
    canvas = create_canvas();
    glClearColor(0, 0, 0, 0);

    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    box_list = compile_box();

    GravityParticle prototype;
    for (int i = 0; i < particles_per_fountain; ++i)
        for (std::vector<GravityParticle>& fountain : fountains)
            fountain.push_back(prototype);

    warm_up_renderer(box_list, prototype.list_id, canvas);

    music = start_music();
    std::printf("%s", start_text);
    // Sent now, with the music's start, not with the first status line.
    std::fflush(stdout);
    start_ticks = SDL_GetTicks();
}

// Frees only the fountains (members, fountains[3] first): the platform is
// already shut down, so nothing here may call SDL, SDL_mixer or OpenGL.
intro::~intro() = default;
