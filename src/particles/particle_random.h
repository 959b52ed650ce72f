#pragma once

// The particles' own rand()-compatible sequence of random numbers.
#include <cstdint>

// The particles' random numbers, the show's only random draws: the sequence
// that the C library's rand() gives after srand(seed) on glibc (its additive
// feedback generator), drawn from a state of the particles' own. rand()'s
// state is shared by the whole process, and OpenGL drivers draw from it too
// (Mesa 25 does while it fills its shader cache), which would shift what the
// fountains do from one run to the next.
class RandomSequence {
  public:
    uint32_t table[31];
    int front; // the term that the next draw adds to
    int rear;  // the term added to it

    void seed(unsigned seed);
    int next();
};

// Seeds the particles' sequence; start-up does this once.
void seed_particle_random(unsigned seed);

// The next draw of the particles' sequence, 0 to 2^31 - 1. Defined in a
// file of its own, so that a test program may define it instead and script
// the draws.
int particle_random();

// The sequence both functions above use.
extern RandomSequence particle_sequence;
