#pragma once

// The particles: the mother particle and the particle under gravity.
#include <GL/gl.h>

// The particle's square: the quad list spans this far either side of its
// centre in x and y; Draw scales it by particle_size and puts it
// particle_depth_offset units further away than the particle's location.
inline constexpr float particle_quad_half_side = 0.1f;
inline constexpr float particle_size = 0.08f;
inline constexpr double particle_depth_offset = 4.0;

// One particle's state and the steps every particle kind shares.
// A flat record of 4-byte fields; copies share the particle quad list.
class MotherParticle {
  public:
    GLuint list_id; // the particle quad list, shared by every copy
    float color[3];
    float location[3];
    float speed[3];  // units per frame
    float acc[3];    // units per frame per frame
    float life;      // alpha when drawn; dead while <= 0
    float burn_rate; // life lost per frame

    MotherParticle();
    void SpeedInit();
    void AccInit();
    void Burn();
    void AddAcceleration();
    void AddVelocity();
    void Draw();
};

// The fountain particle: spawns at the emitter, falls under a growing gravity.
class GravityParticle : public MotherParticle {
  public:
    void LocationInit();
    void ColorBurnInit();
    void AddGrav();
    void Run();
};
