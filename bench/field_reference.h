// The field sampled as it is written, one grid point at a time, and the pools
// the sampler is measured and checked on. Shared by the benchmarks and the
// sampler's test.
#ifndef FIELD_REFERENCE_H
#define FIELD_REFERENCE_H

#include <cstdio>

#include "../tests/test_pool.h"
#include "partSys.h"
#include "vtkExtract.h"

// Each grid point a full pass over the pool through get_value_atv, with the
// layer lines printed as the layers complete.
inline void sampleFieldPlain(partSys& p, float* ptr) {
  for (int i = 0; i < kGridSize; i++) {
    for (int j = 0; j < kGridSize; j++) {
      for (int k = 0; k < kGridSize; k++) {
        float l[3] = {static_cast<float>(k), static_cast<float>(j - 20),
                      static_cast<float>(i - 20)};
        *ptr = p.get_value_atv(l);
        ptr++;
      }
    }
    printf("value at is %f\n", static_cast<double>(ptr[-1]));
  }
}

// Runs the fountain with widely spread launch velocities, so that the records
// sit at many different places (the free ones where they stopped, the never
// emitted ones at the origin with strength 0). Prints what the emitter prints.
inline void runSpreadFountain(partSys& p, int steps = 30) {
  p.ivv = 3;
  p.scale = 33;
  p.dt = 0.01f;
  p.initial_vector[0] = 1;
  p.initial_vector[1] = 0.5f;
  p.initial_vector[2] = 0.25f;
  for (int s = 0; s < steps; s++) p.update();
}

#endif
