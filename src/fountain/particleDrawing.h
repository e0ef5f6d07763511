// The live particles as the view draws them: each particle is a point of
// twice its strength in pixels at its position, followed by one more point of
// the same size at the origin. They are sent from a vertex array, one draw
// call for each run of consecutive particles that the GL rasterises at the
// same width, so that the points reach the GL in the same order and with the
// same sizes, as far as the picture can tell, as one begin/end pair per
// particle would send them.
#ifndef PARTICLE_DRAWING_H
#define PARTICLE_DRAWING_H

#include <vector>

class partSys;

// Consecutive vertices drawn with one point size.
struct PointRun {
  float size;  // what glPointSize gets: the size of the run's last particle
  int first;   // first vertex
  int count;   // vertices: two for each particle
};

// Whether the GL draws non-antialiased points of sizes `a` and `b` alike: it
// rounds a size to the nearest integer (a size that rounds to 0 as 1). Sizes
// where rounding is not the same everywhere (exact halves, below 1, very
// large or not finite) are alike only when equal.
bool rasterisedAlike(float a, float b);

class ParticleBatches {
public:
  // The live particles of `p` with a positive size, in record order.
  void collect(const partSys& p);
  // Draws them in the colour given. Leaves the point size, the current colour
  // and the client vertex array state as one begin/end pair per particle
  // would: the last particle's size and colour, and no array enabled.
  void draw(float r, float g, float b) const;

  const std::vector<PointRun>& runs() const { return runs_; }
  int particles() const { return static_cast<int>(vertices_.size() / 6); }

private:
  std::vector<float> vertices_;  // x, y, z of each particle, then 0, 0, 0
  std::vector<PointRun> runs_;
};

#endif
