// A sampling box that follows the particles: the bounding box of the live
// particles of the moment with a margin, in cube cells.
#ifndef FITTEDBOX_H
#define FITTEDBOX_H

#include "field/fieldSampler.h"
#include "fountain/partSys.h"

// The bounding box of the live particles of `p`, grown on every side by the
// larger of `leastMargin` units and 10% of its longest side, sampled in cubes
// so that its longest side has `n` points and no side more. No live
// particle, or all of them on one point, gives the fixed box. The fountain's
// least margin is 4 units; particles of other scales take 0.
SamplingBox fittedSamplingBox(const partSys& p, int n, double leastMargin = 4);

// The least margin of a box fitted to particles from a file, in the batch run
// and the windows alike.
constexpr double kParticleFileFitMargin = 0;

#endif
