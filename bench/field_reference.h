// The field sampled as it is written, one grid point at a time, and the pools
// the sampler is measured and checked on. Shared by the benchmarks and the
// sampler's tests.
#ifndef FIELD_REFERENCE_H
#define FIELD_REFERENCE_H

#include <cstdio>

#include "../tests/test_pool.h"
#include "field/fieldSampler.h"
#include "fountain/partSys.h"

// Each grid point of `box` a full pass over the pool through get_value_atv,
// in storage order.
inline void sampleBoxPlain(partSys& p, const SamplingBox& box, float* out) {
  for (int i = 0; i < box.counts[2]; i++)
    for (int j = 0; j < box.counts[1]; j++)
      for (int k = 0; k < box.counts[0]; k++) {
        float l[3] = {box.at(0, k), box.at(1, j), box.at(2, i)};
        *out++ = p.get_value_atv(l);
      }
}

// The field at `x` summed in double over every record, without the float
// rounding the sampler does: the reference an approximate field is held to.
inline double doubleField(const partSys& p, const double x[3]) {
  double sum = 0;
  for (int i = 0; i < p.num_part; i++) {
    const Particle& r = *p.Plist[i];
    const double d[3] = {x[0] - r.pos[0], x[1] - r.pos[1], x[2] - r.pos[2]};
    const double s = r.strength;
    sum += s * s / ((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  }
  return sum;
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

// Points the C stdout at another stream while alive: the emitter's warnings
// and the program's console lines stay out of a table or a test log.
class StdoutTo {
public:
  explicit StdoutTo(FILE* to) : saved_(stdout) {
    fflush(stdout);
    stdout = to;
  }
  ~StdoutTo() {
    fflush(stdout);
    stdout = saved_;
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

private:
  FILE* saved_;
};

inline FILE* nullOut() {
  static FILE* f = fopen("/dev/null", "w");
  return f;
}

// A pool of `rate` * (`life` + 3) records after the spread fountain's run.
inline OwnedPool spreadPool(int rate, int life) {
  OwnedPool p = makePool(rate, life);
  StdoutTo quiet(nullOut());
  runSpreadFountain(*p);
  return p;
}

#endif
