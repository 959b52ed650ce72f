/*
 * Each call advances the shared sequence, so call order decides the values.
 */
#include "particles/particle_random.h"

int particle_random()
{
    return particle_sequence.next();
}
