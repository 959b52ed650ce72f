// The show's scenes: the textured and the flat panels, placed and turned.
#include <GL/glu.h>

#include "intro/intro.h"

namespace {

// The rotator's angle: steps by 0.2 radians every step_ms of show time.
float stepped_angle(Sint32 elapsed, int step_ms)
{
    return static_cast<float>((elapsed / step_ms) / 5.0);
}

} // namespace

// Draws one panel from the box list, in the current state and colour.
void intro::box()
{
    glCallList(box_list);
}

// Draws the mirror-symmetric pair: a right panel turned about the view axis
// and a left one turned about x, meeting at x = 0.
void intro::panel_pair()
{
    glPushMatrix();
    glTranslatef(1, 0, -2);
    glRotatef(180, 0, 0, 1);
    box();
    glPopMatrix();

    glPushMatrix();
    glTranslatef(-1, 0, -2);
    glRotatef(180, 0, 1, 0);
    glRotatef(180, 0, 0, 1);
    box();
    glPopMatrix();
}

// Scene 4: one opaque textured panel. The 4-byte canvas is uploaded as
// 3-byte RGB, which stretches and byte-shifts it: intended, it is the look.
void intro::create_scene4()
{
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    rotator(image, stepped_angle(elapsed_ms, 700));
    line_clock = elapsed_ms % 100;
    razer();
    glTranslatef(0, 0, -1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, canvas->w, canvas->h, GL_RGB, GL_UNSIGNED_BYTE, canvas->pixels);
    glPushMatrix();
    glRotatef(180, 0, 0, 1);
    box();
    glPopMatrix();
}

// Scene 3: flat additive panels in whatever state the particles left, pulled
// in from far away until 18 s. The dolly is not undone: it moves the
// fountains of this frame too.
void intro::create_scene3()
{
    rotator(image, stepped_angle(elapsed_ms, 100));
    line_clock = elapsed_ms % 2000;
    razer();
    const double dolly_z = (elapsed_ms - 13000) / 50.0 - 100.0;
    if (dolly_z < 0)
        glTranslatef(0, 0, static_cast<float>(dolly_z));
    panel_pair();
}

// Scene 2: the textured pair, in scene 4's state. The canvas goes up as RGBA,
// so red and blue trade places on screen: intended.
void intro::create_scene2()
{
    rotator(image, stepped_angle(elapsed_ms, 50));
    line_clock = elapsed_ms % 6000;
    razer();
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, canvas->w, canvas->h, GL_RGBA, GL_UNSIGNED_BYTE, canvas->pixels);
    panel_pair();
}
