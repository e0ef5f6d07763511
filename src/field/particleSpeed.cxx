/*
 * Gathers the length of each particle's velocity into one attribute, in Plist order.
 */
#include "field/particleSpeed.h"

#include <algorithm>
#include <cmath>

const char* const kSpeedAttribute = "speed";

ParticleAttribute recordSpeeds(const partSys& p) {
  ParticleAttribute speeds{kSpeedAttribute, 1, {}};
  // Unclamped, a negative num_part would wrap to a huge size_t and reserve would throw.
  speeds.values.reserve(static_cast<size_t>(std::max(p.num_part, 0)));
  for (int i = 0; i < p.num_part; i++) {
    const float* v = p.Plist[i]->vel;
    speeds.values.push_back(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  }
  return speeds;
}
