// The live particles drawn as they were first drawn, one begin/end pair for
// each particle: the picture and GL state that drawing them from batches has
// to reproduce. Shared by the tests and the benchmarks.
#ifndef PARTICLE_REFERENCE_H
#define PARTICLE_REFERENCE_H

#include <FL/gl.h>

#include "fountain/partSys.h"

inline void drawParticlesOneByOne(const partSys& p) {
  for (int i = 0; i < p.num_part; i++) {
    const Particle* P = p.Plist[i];
    if (P->dead != 0) continue;
    const float size = P->strength + P->strength;
    if (!(size > 0)) continue;
    glPointSize(size);
    glBegin(GL_POINTS);
    glColor3f(p.cr, p.cg, p.cb);
    glVertex3f(P->pos[0], P->pos[1], P->pos[2]);
    glVertex3f(0, 0, 0);
    glEnd();
  }
}

#endif
