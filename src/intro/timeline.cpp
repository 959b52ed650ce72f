#include "intro/intro.h"

// Draws the frame of the current tick.
void intro::run()
{
    elapsed_ms = static_cast<Sint32>(SDL_GetTicks() - static_cast<Uint32>(start_ticks));
    draw_frame();
}

// Draws the frame of show time elapsed_ms: the scheduled scenes, then the
// four fountains over them.
void intro::draw_frame()
{
    // Scene 3 for the first 12 s, then scenes 4 and 2 and scene 3 alternate
    // every 2 s. The push and pop keep no enable state: scene 2 runs in 4's.
    if (elapsed_ms % 4000 >= 2000 || elapsed_ms <= 10000) {
        create_scene3();
    } else {
        glPushMatrix();
        create_scene4();
        glPopMatrix();
        create_scene2();
    }
    draw_fountains();
}

// Runs the 4000 particles additively, interleaved: particle i of every
// fountain before particle i + 1 of any, one unit apart along x.
void intro::draw_fountains()
{
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glTranslatef(0, 0.5f, -10);
    const size_t count = fountains[0].size();
    for (size_t i = 0; i < count; ++i) {
        glTranslatef(-3, 0, 0);
        fountains[0][i].Run();
        glTranslatef(1, 0, 0);
        fountains[1][i].Run();
        glTranslatef(1, 0, 0);
        fountains[2][i].Run();
        glTranslatef(1, 0, 0);
        fountains[3][i].Run();
    }
}
