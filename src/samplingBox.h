// The box an extraction samples: the fixed box of the view, or a box fitted
// to the live particles of the moment. Cells are cubes of side `spacing`.
#ifndef SAMPLINGBOX_H
#define SAMPLINGBOX_H

#include "partSys.h"

struct SamplingBox {
  float origin[3];  // world position of grid point (0, 0, 0)
  float spacing;    // cube side h: grid point (k, j, i) is origin + (k h, j h, i h)
  int points[3];    // grid points along x, y and z

  long long count() const { return static_cast<long long>(points[0]) * points[1] * points[2]; }
};

// The view's fixed box at `n` points per axis: x from 0 to 39, y and z from
// -20 to 19, h = 39 / (n - 1).
SamplingBox fixedSamplingBox(int n);

// The bounding box of the live particles of `p`, grown on every side by the
// larger of 4 units and 10% of its longest side, sampled in cubes so that its
// longest side has `n` points and no side more. No live particle, or all of
// them on one point, gives the fixed box.
SamplingBox fittedSamplingBox(const partSys& p, int n);

#endif
