// The one draw from the particles' sequence, in a file of its own so that a test can script the draws.
#include "particles/particle_random.h"

int particle_random()
{
    return particle_sequence.next();
}
