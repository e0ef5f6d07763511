#include "field/fittedBox.h"

#include <algorithm>
#include <cmath>

namespace {

struct Bounds {
  float low[3];
  float high[3];
  bool empty = true;
};

Bounds liveBounds(const partSys& p) {
  Bounds b;
  for (int r = 0; r < p.num_part; r++) {
    const Particle* P = p.Plist[r];
    if (P->dead != 0) continue;
    for (int c = 0; c < 3; c++) {
      b.low[c] = b.empty ? P->pos[c] : std::min(b.low[c], P->pos[c]);
      b.high[c] = b.empty ? P->pos[c] : std::max(b.high[c], P->pos[c]);
    }
    b.empty = false;
  }
  return b;
}

}  // namespace

SamplingBox fittedSamplingBox(const partSys& p, int n, double leastMargin) {
  const Bounds b = liveBounds(p);
  if (b.empty) return fixedSamplingBox(n);
  double longest = 0;
  for (int c = 0; c < 3; c++)
    longest = std::max(longest, static_cast<double>(b.high[c]) - b.low[c]);
  // A lone point (or a pool whose positions overflowed) has no extent to fit.
  if (!(longest > 0) || !std::isfinite(longest)) return fixedSamplingBox(n);

  const double margin = std::max(leastMargin, 0.1 * longest);
  const double h = (longest + 2 * margin) / (n - 1);
  SamplingBox box;
  box.spacing = static_cast<float>(h);
  for (int c = 0; c < 3; c++) {
    const double side = static_cast<double>(b.high[c]) - b.low[c] + 2 * margin;
    // Enough points to reach past the far side; the longest side has n.
    const int needed = static_cast<int>(std::ceil(side / box.spacing)) + 1;
    box.counts[c] = std::min(n, std::max(2, needed));
    box.origin[c] = static_cast<float>(b.low[c] - margin);
  }
  return box;
}
