#pragma once

// The show object: its resources, its schedule and its frame.
#include <SDL.h>
#include <SDL_mixer.h>
#include <GL/gl.h>

#include <vector>

#include "particles/particles.h"

// The show: every resource it draws with and plays, and the frame it draws.
// One object for the whole run; its member functions share these fields.
class intro {
  public:
    Sint32 elapsed_ms;   // show time: ms since construction ended
    Sint32 line_clock;   // show time modulo the running scene's period
    GLuint texture;      // the one texture; the canvas is uploaded into it
    SDL_Surface* image;  // the picture, 32 bits per pixel
    Uint32 line_color;   // what draw_line adds to each pixel it plots
    SDL_Surface* canvas; // 512x512, 0x00RRGGBB, never cleared
    GLuint box_list;     // one flat panel
    Sint32 start_ticks;  // tick at the end of construction
    Mix_Music* music;    // null when the track could not be loaded
    std::vector<GravityParticle> fountains[4];

    intro();
    ~intro();

    void run();
    void draw_frame();
    void draw_fountains();
    void draw_line(int x0, int y0, int x1, int y1);
    void razer();
    void rotator(SDL_Surface* picture, float theta);
    void box();
    void panel_pair();
    void create_scene2();
    void create_scene3();
    void create_scene4();
};

// Has the fixed function draw in the current colour by way of the lighting.
void light_by_current_colour();

// The jagged line that razer draws: six points, x then y.
extern const Sint16 viiva[6][2];
