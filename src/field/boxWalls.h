// Whether a sampled box shows its own walls rather than the particles: the
// field at or above the isovalue at every point of its six walls, so that a
// closed surface runs along them and an open one never meets them.
#ifndef FIELD_BOXWALLS_H
#define FIELD_BOXWALLS_H

#include <vtkImageData.h>

#include "field/fieldSampler.h"

// Whether every wall point of `box` in `volume` (the box's points, padded by
// one layer of zeros on every side when it was closed) is at or above
// `isovalue`. Culled blocks above the isovalue hold the isovalue itself.
bool fieldAboveOnEveryWall(vtkImageData* volume, const SamplingBox& box, float isovalue);

#endif
