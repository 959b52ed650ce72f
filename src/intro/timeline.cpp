// The show's schedule and one frame of it: the canvas, the scenes, the fountains.
#include "intro/intro.h"
#include "common/show_facts.h"

// Lights the particles by their own colour: a unit ambient light on a material
// that follows the current colour, no lamps, flat shading. Mesa's fixed
// function makes an unlit current colour a constant of the fragment stage, so
// every particle's new colour would have the software renderer copy its whole
// fragment state; lit, the colour comes out of the vertex stage as colour x 1
// + 0, clamped as before, and the fragment state stays the same. Flat, it is
// not interpolated (perspective correction would round it). The same pixels,
// bit for bit, in a third of the time.
void light_by_current_colour()
{
    const GLfloat unit_ambient[] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, unit_ambient);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
}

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
    // The push and pop keep no enable state: scene 2 runs in 4's.
    if (scenes_4_and_2_at(elapsed_ms)) {
        glPushMatrix();
        create_scene4();
        glPopMatrix();
        create_scene2();
    } else {
        create_scene3();
    }
    draw_fountains();
}

// Runs the 4000 particles additively, interleaved: particle i of every
// fountain before particle i + 1 of any, one unit apart along x. The
// lighting is the pass's own and is gone after it; the colour stays current.
void intro::draw_fountains()
{
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glPushAttrib(GL_LIGHTING_BIT);
    light_by_current_colour();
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
    glPopAttrib();
}
