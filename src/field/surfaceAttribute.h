// A particle attribute (velocity, temperature, ...) carried to points by the
// compact kernel's Shepard average: at x, the sum over particles of
// W(|x - xi|, h) si ai over the sum of W(|x - xi|, h) si, each particle
// weighted as it weighs in the density (si its strength). Each point's sum
// runs over the particles in a fixed order: the same bytes on any number of
// threads.
#ifndef FIELD_SURFACEATTRIBUTE_H
#define FIELD_SURFACEATTRIBUTE_H

#include <string>
#include <vector>

#include "field/cellList.h"
#include "field/compactKernel.h"

// An array a particle file gives, `components` (1 or 3) values a particle,
// in the particles' order.
struct ParticleAttribute {
  std::string name;
  int components = 0;
  std::vector<float> values;
};

// The attribute at each of `points` (x, y, z one after another): the Shepard
// average of the particles `kernel` reaches there or, where it reaches none,
// the value of the nearest particle in the cells around it (0 when those are
// empty too); all 0 when the values are not `components` a particle.
// `threads` 0: every CPU the caller may use.
std::vector<float> shepardAverage(const CompactParticles& particles,
                                  const ParticleAttribute& attribute, const CompactKernel& kernel,
                                  const std::vector<float>& points, int threads = 0);

#endif
