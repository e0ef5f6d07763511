#include "division_limit.h"

namespace {

// Divisions per round, each independent of the others and of the previous
// round, enough to keep a divider busy for its whole latency.
constexpr int kStreams = 16;

// Numerators and denominators of the size the field divides: a strength
// squared over a squared distance.
template <class V>
void fill(V* n, V* d) {
  for (int k = 0; k < kStreams; k++) {
    n[k] = V{} + 0.75;
    d[k] = V{} + (100.0 + k);
  }
}

// The empty asm takes the arrays' addresses and clobbers memory, so every
// round really loads, divides and stores: nothing can be hoisted or dropped.
template <class V>
__attribute__((always_inline)) inline void divideRounds(V* n, V* d, V* o, long long rounds) {
  for (long long r = 0; r < rounds; r++) {
    for (int k = 0; k < kStreams; k++) o[k] = n[k] / d[k];
    asm volatile("" : : "r"(n), "r"(d), "r"(o) : "memory");
  }
}

typedef double Doubles8 __attribute__((vector_size(64)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef double Doubles2 __attribute__((vector_size(16)));

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void divide512(long long rounds) {
  alignas(64) Doubles8 n[kStreams], d[kStreams], o[kStreams];
  fill(n, d);
  divideRounds(n, d, o, rounds);
}

__attribute__((target("avx2"))) void divide256(long long rounds) {
  alignas(32) Doubles4 n[kStreams], d[kStreams], o[kStreams];
  fill(n, d);
  divideRounds(n, d, o, rounds);
}

#endif

void divide128(long long rounds) {
  alignas(16) Doubles2 n[kStreams], d[kStreams], o[kStreams];
  fill(n, d);
  divideRounds(n, d, o, rounds);
}

void divide64(long long rounds) {
  double n[kStreams], d[kStreams], o[kStreams];
  fill(n, d);
  divideRounds(n, d, o, rounds);
}

}  // namespace

long long divideIndependently(int bits, long long rounds) {
  switch (bits) {
#if defined(__x86_64__)
    case 512:
      divide512(rounds);
      break;
    case 256:
      divide256(rounds);
      break;
#endif
    case 128:
      divide128(rounds);
      break;
    default:
      divide64(rounds);
      return rounds * kStreams;
  }
  return rounds * kStreams * (bits / 64);
}
