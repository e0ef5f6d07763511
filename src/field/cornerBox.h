// A sampling box of the corners a user gives (--box X0,Y0,Z0,X1,Y1,Z1):
// cube cells, its longest side with the grid's points, no point outside it.
#ifndef FIELD_CORNERBOX_H
#define FIELD_CORNERBOX_H

#include "field/fieldSampler.h"

// The low and high corners, each low coordinate below its high one.
struct BoxCorners {
  double low[3] = {0, 0, 0};
  double high[3] = {0, 0, 0};
  bool operator==(const BoxCorners& other) const;
};

// The box from `corners.low`, sampled in cubes so that its longest side has
// `n` points (n >= 2) and each other side as many as fit inside it, two at
// least: a side shorter than one cell reaches one cell past its high corner.
SamplingBox cornerSamplingBox(const BoxCorners& corners, int n);

#endif
