// The seed of the particles' random stream. Every emitted particle reseeds
// the generator with the sum of its emitter x, record index and live count;
// a chosen seed N mixes N into that sum, so that the same fountain flows
// differently for each N, and the same way again for the same N. Without a
// chosen seed the sum is used as it is.
#ifndef FOUNTAIN_PARTICLESEED_H
#define FOUNTAIN_PARTICLESEED_H

#include <cstdint>
#include <optional>

// For every particle emitted from now on, in this process.
void chooseParticleSeed(std::optional<uint32_t> seed);
std::optional<uint32_t> chosenParticleSeed();

// What srand48 is given for a particle whose seed sum is `sum`.
long particleStreamSeed(long sum);

#endif
