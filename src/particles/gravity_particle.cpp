// A particle under gravity: where it starts, its colour and life, how it moves.
#include "particles/particle_random.h"
#include "particles/particles.h"

// Puts the particle at the emitter point.
void GravityParticle::LocationInit()
{
    location[0] = 1.5f;
    location[1] = 1.5f;
    location[2] = 0.0f;
}

// Draws the burn rate, the life and the colour, in that order.
void GravityParticle::ColorBurnInit()
{
    burn_rate = static_cast<float>((particle_random() % 400) * 0.00005 + 0.04);
    life = static_cast<float>(((particle_random() % 400) - 200) / 400.0 + 0.75);
    for (float& channel : color)
        channel = static_cast<float>((particle_random() % 100) / 100.0);
}

// Gravity grows every frame of a life: acc is lowered, not set.
void GravityParticle::AddGrav()
{
    acc[1] = static_cast<float>(acc[1] - 0.0005);
}

// One frame: respawn when dead, then move, fade and draw (the respawn frame too).
void GravityParticle::Run()
{
    if (life <= 0.0f) {
        LocationInit();
        SpeedInit();
        AccInit();
        ColorBurnInit();
    }
    AddGrav();
    Burn();
    AddAcceleration();
    AddVelocity();
    Draw();
}
