// Particle systems owned by a test or a benchmark, and the flowing fountain
// they run. The program keeps its one pool until it exits; tests and
// benchmarks make many, and free each with its records, so that the leak
// checker reports only what the program itself loses. Needs neither
// GoogleTest nor a display: the benchmarks use it too.
#ifndef TEST_POOL_H
#define TEST_POOL_H

#include <memory>

#include "fountain/partSys.h"

struct ReleasePool {
  void operator()(partSys* p) const {
    releaseRecords(*p);
    delete p;
  }
};

// A particle system whose records go with it.
using OwnedPool = std::unique_ptr<partSys, ReleasePool>;

inline OwnedPool makePool(int rate, int life) { return OwnedPool(new partSys(rate, life)); }

// The fields of `from` with copies of its records: a twin to step on the side.
inline OwnedPool copyPool(const partSys& from) {
  Particle** records = new Particle*[from.num_part];
  for (int i = 0; i < from.num_part; i++) records[i] = new Particle(*from.Plist[i]);
  OwnedPool twin(new partSys(from));
  twin->Plist = records;
  twin->record_block = nullptr;  // its records are allocations of their own
  return twin;
}

// Brings record `m` of `p` to life at (x, y, z) with strength `s`.
inline void bringToLife(partSys& p, int m, float x, float y, float z, float s) {
  Particle& r = *p.Plist[m];
  r.pos[0] = x;
  r.pos[1] = y;
  r.pos[2] = z;
  r.strength = s;
  r.dead = 0;
  r.ttd = 10;
}

// The fountain of the command line's batch example (--vector 0.5,-0.3,0.2
// --variation 1.5 --acceleration 1,-2,0.5): the particles fly out of the
// emitter, so that their field has a surface that changes shape from step to
// step.
inline void startFountain(partSys& p) {
  p.ivv = 1.5f;
  p.initial_vector[0] = 0.5f;
  p.initial_vector[1] = -0.3f;
  p.initial_vector[2] = 0.2f;
  p.ax = 1;
  p.ay = -2;
  p.az = 0.5f;
}

#endif
