#include "fountain/particleSeed.h"

namespace {

std::optional<uint32_t> chosen;

// A 64-bit finaliser (as in splitmix64): every input bit reaches every output
// bit, so neighbouring sums and neighbouring seeds give unrelated streams.
uint64_t mixed(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace

void chooseParticleSeed(std::optional<uint32_t> seed) { chosen = seed; }

std::optional<uint32_t> chosenParticleSeed() { return chosen; }

long particleStreamSeed(long sum) {
  if (!chosen) return sum;
  const uint64_t both = (static_cast<uint64_t>(*chosen) << 32) ^ static_cast<uint32_t>(sum);
  // srand48 reads the low 32 bits.
  return static_cast<long>(mixed(both) & 0xffffffffu);
}
