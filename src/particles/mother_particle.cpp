// The particle every kind derives from: its display list and the drawing of one particle.
#include <stdexcept>

#include "particles/particle_random.h"
#include "particles/particles.h"

// Starts dead and compiles the 0.2 by 0.2 square that every copy draws.
MotherParticle::MotherParticle() : life(0.0f), burn_rate(0.0f)
{
    list_id = glGenLists(1);
    if (list_id == 0)
        throw std::runtime_error("OpenGL gave no display-list name for the particle quad");
    glNewList(list_id, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    const float half = particle_quad_half_side;
    glVertex3f(half, half, 0.0f);
    glVertex3f(-half, half, 0.0f);
    glVertex3f(half, -half, 0.0f);
    glVertex3f(-half, -half, 0.0f);
    glEnd();
    glEndList();
}

// Draws a random velocity: per axis a sign draw, then a magnitude draw.
// The components fill a cube, not a sphere.
void MotherParticle::SpeedInit()
{
    for (float& component : speed) {
        double divisor = (particle_random() % 2 != 0) ? 12800.0 : -12800.0;
        int magnitude = particle_random() % 400;
        component = static_cast<float>(magnitude / divisor);
    }
}

// Clears the acceleration.
void MotherParticle::AccInit()
{
    acc[0] = acc[1] = acc[2] = 0.0f;
}

// Fades by one frame's burn; life may go below zero.
void MotherParticle::Burn()
{
    life = life - burn_rate;
}

// Adds the acceleration to the velocity.
void MotherParticle::AddAcceleration()
{
    for (int i = 0; i < 3; ++i)
        speed[i] = speed[i] + acc[i];
}

// Adds the velocity to the position.
void MotherParticle::AddVelocity()
{
    for (int i = 0; i < 3; ++i)
        location[i] = location[i] + speed[i];
}

// Draws the square at the particle's position, 4 units further away, scaled
// down, in its colour with its life as alpha. The colour stays current after.
void MotherParticle::Draw()
{
    glPushMatrix();
    glTranslatef(location[0], location[1], static_cast<float>(location[2] - particle_depth_offset));
    glScalef(particle_size, particle_size, particle_size);
    glColor4f(color[0], color[1], color[2], life);
    glCallList(list_id);
    glPopMatrix();
}
