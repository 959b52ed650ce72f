// The particles' own rand()-compatible sequence: its seed and state.
#include "particles/particle_random.h"

RandomSequence particle_sequence;

// Fills the table as glibc's srand does: the seed (1 for 0), then each term
// 16807 times the last modulo 2^31 - 1, computed without overflow; then the
// first 310 draws are thrown away.
void RandomSequence::seed(unsigned seed)
{
    const int terms = 31;
    const int separation = 3;
    const int discarded = 10 * terms;
    int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
    table[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < terms; ++i) {
        const long high = word / 127773;
        const long low = word % 127773;
        word = static_cast<int32_t>(16807 * low - 2836 * high);
        if (word < 0)
            word += 2147483647;
        table[i] = static_cast<uint32_t>(word);
    }
    front = separation;
    rear = 0;
    for (int i = 0; i < discarded; ++i)
        next();
}

// Adds the rear term onto the front one, modulo 2^32, and gives the sum
// without its lowest bit; both positions then move on round the table.
int RandomSequence::next()
{
    const int terms = 31;
    table[front] += table[rear];
    const uint32_t sum = table[front];
    front = (front + 1) % terms;
    rear = (rear + 1) % terms;
    return static_cast<int>(sum >> 1);
}

void seed_particle_random(unsigned seed)
{
    particle_sequence.seed(seed);
}
