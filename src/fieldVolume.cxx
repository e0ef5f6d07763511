#include "fieldVolume.h"

#include <algorithm>
#include <cstdio>
#include <vector>

void printLayerLines(const float* values, const SamplingBox& box) {
  const long long layer = static_cast<long long>(box.counts[0]) * box.counts[1];
  for (int i = 0; i < box.counts[2]; i++)
    printf("value at is %f\n", static_cast<double>(values[layer * (i + 1) - 1]));
}

// Copies the sampled values into the middle of `padded`, which is one point
// larger on every side and zero everywhere else.
static void placeInside(const std::vector<float>& values, const SamplingBox& box, float* padded) {
  const int nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
  const long long px = nx + 2, py = ny + 2;
  std::fill(padded, padded + px * py * (nz + 2), 0.0f);
  const float* from = values.data();
  for (int i = 0; i < nz; i++)
    for (int j = 0; j < ny; j++, from += nx)
      std::copy(from, from + nx, padded + ((i + 1) * py + (j + 1)) * px + 1);
}

// The exact field or the tree's at every point of `box`.
static void sampleField(const partSys& p, const SamplingBox& box, const FieldChoice& field,
                        float* out) {
  if (field.tree)
    sampleTreeField(p, box, field.tolerance, out);
  else
    sampleBox(p, box, out);
}

vtkSmartPointer<vtkImageData> sampledVolume(partSys& p, const SamplingBox& box, bool closed,
                                            bool log, const FieldChoice& field) {
  const int pad = closed ? 1 : 0;
  const double h = box.spacing;
  // Where the view draws the sampled points: the fixed box starts at 0, the
  // volume's default origin, with the default spacing 1 at grid 40.
  const double origin[3] = {box.origin[0], static_cast<double>(box.origin[1]) + 20,
                            static_cast<double>(box.origin[2]) + 20};

  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(box.counts[0] + 2 * pad, box.counts[1] + 2 * pad, box.counts[2] + 2 * pad);
  image->AllocateScalars(VTK_FLOAT, 1);  // was SetScalarTypeToFloat() + AllocateScalars()
  image->SetSpacing(h, h, h);
  image->SetOrigin(origin[0] - pad * h, origin[1] - pad * h, origin[2] - pad * h);

  if (log)
    printf("o at [%2f,%2f,%2f] \n", static_cast<double>(static_cast<float>(origin[0])),
           static_cast<double>(static_cast<float>(origin[1])),
           static_cast<double>(static_cast<float>(origin[2])));

  float* scalars = static_cast<float*>(image->GetScalarPointer());
  if (!closed) {
    sampleField(p, box, field, scalars);
    if (log) printLayerLines(scalars, box);
    return image;
  }
  std::vector<float> values(static_cast<size_t>(box.points()));
  sampleField(p, box, field, values.data());
  if (log) printLayerLines(values.data(), box);
  placeInside(values, box, scalars);
  return image;
}
