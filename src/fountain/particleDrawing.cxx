#include "fountain/particleDrawing.h"

#include <FL/gl.h>

#include <cmath>

#include "fountain/partSys.h"

namespace {

// Sizes the GL is known to round alike: at least 1, below 2^23 (where every
// float is an integer) and not an exact half, which may round either way.
bool roundsPlainly(float size) {
  if (!(size >= 1.0f && size < 8388608.0f)) return false;
  return size - std::floor(size) != 0.5f;
}

}  // namespace

bool rasterisedAlike(float a, float b) {
  if (a == b) return true;
  if (!roundsPlainly(a) || !roundsPlainly(b)) return false;
  return std::nearbyint(a) == std::nearbyint(b);
}

void ParticleBatches::collect(const partSys& p) {
  vertices_.clear();
  runs_.clear();
  for (int i = 0; i < p.num_part; i++) {
    const Particle* P = p.Plist[i];
    if (P->dead != 0) continue;
    const float size = P->strength + P->strength;
    // GL refuses a point size that is not positive and keeps the previous
    // one, so such a particle was never drawn.
    if (!(size > 0)) continue;
    const int at = static_cast<int>(vertices_.size() / 3);
    vertices_.insert(vertices_.end(), {P->pos[0], P->pos[1], P->pos[2], 0.0f, 0.0f, 0.0f});
    if (!runs_.empty() && rasterisedAlike(runs_.back().size, size)) {
      runs_.back().size = size;
      runs_.back().count += 2;
    } else {
      runs_.push_back({size, at, 2});
    }
  }
}

void ParticleBatches::draw(float r, float g, float b) const {
  if (runs_.empty()) return;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices_.data());
  // With no colour array the current colour stays the one set here, as the
  // glColor3f inside each particle's begin/end left it.
  glColor3f(r, g, b);
  for (const PointRun& run : runs_) {
    glPointSize(run.size);
    glDrawArrays(GL_POINTS, run.first, run.count);
  }
  glPopClientAttrib();
}
