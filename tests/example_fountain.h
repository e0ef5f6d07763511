// The flowing fountain of the README's examples (--vector 0.5,-0.3,0.2
// --variation 1.5 --acceleration 1,-2,0.5), for tests and benchmarks that
// need particles that leave the fixed box.
#ifndef EXAMPLE_FOUNTAIN_H
#define EXAMPLE_FOUNTAIN_H

#include "partSys.h"

inline void setExampleFountain(partSys& p) {
  p.initial_vector[0] = 0.5f;
  p.initial_vector[1] = -0.3f;
  p.initial_vector[2] = 0.2f;
  p.ivv = 1.5f;
  p.ax = 1;
  p.ay = -2;
  p.az = 0.5f;
}

#endif
