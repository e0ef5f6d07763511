#include "field/cornerBox.h"

#include <algorithm>
#include <cmath>

bool BoxCorners::operator==(const BoxCorners& other) const {
  return std::equal(low, low + 3, other.low) && std::equal(high, high + 3, other.high);
}

SamplingBox cornerSamplingBox(const BoxCorners& corners, int n) {
  double longest = 0;
  for (int c = 0; c < 3; c++) longest = std::max(longest, corners.high[c] - corners.low[c]);
  SamplingBox box;
  box.spacing = static_cast<float>(longest / (n - 1));
  for (int c = 0; c < 3; c++) {
    const double side = corners.high[c] - corners.low[c];
    // The points that fit, allowing for the rounding of the spacing to
    // float: the longest side gets its n.
    const double cells = side / static_cast<double>(box.spacing);
    const int fitting = static_cast<int>(std::floor(cells + 1e-4)) + 1;
    box.counts[c] = std::min(n, std::max(2, fitting));
    box.origin[c] = static_cast<float>(corners.low[c]);
  }
  return box;
}
