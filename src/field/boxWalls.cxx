/*
 * Checks the outer points of a sampled box against the isovalue, stopping at the first one that
 * falls short.
 */
#include "field/boxWalls.h"

#include <cstddef>

bool fieldAboveOnEveryWall(vtkImageData* volume, const SamplingBox& box, float isovalue) {
  int dims[3];
  volume->GetDimensions(dims);
  // The layers added on each side, judged along x and used for all axes: 12 points stored for 10
  // counted give 1, equal numbers give 0.
  const int pad = (dims[0] - box.counts[0]) / 2;
  if (pad < 0 || box.counts[0] < 1 || box.counts[1] < 1 || box.counts[2] < 1) return false;
  const auto* values = static_cast<const float*>(volume->GetScalarPointer());
  const auto at = [&](int i, int j, int k) {
    return values[(static_cast<size_t>(k + pad) * static_cast<size_t>(dims[1]) +
                   static_cast<size_t>(j + pad)) *
                      static_cast<size_t>(dims[0]) +
                  static_cast<size_t>(i + pad)];
  };
  const int nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
  for (int k = 0; k < nz; k++) {
    const bool end = k == 0 || k == nz - 1;
    for (int j = 0; j < ny; j++) {
      if (end || j == 0 || j == ny - 1) {
        // End slices and edge rows are read whole, other rows only at their two ends. The negated
        // test makes a NaN count as below.
        for (int i = 0; i < nx; i++)
          if (!(at(i, j, k) >= isovalue)) return false;
      } else if (!(at(0, j, k) >= isovalue) || !(at(nx - 1, j, k) >= isovalue)) {
        return false;
      }
    }
  }
  return true;
}
