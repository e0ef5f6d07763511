// The volume marching cubes reads: the field sampled over a box, placed where
// the view draws its surfaces, and padded with zeros when the surface is to
// be closed at the box walls.
#ifndef FIELDVOLUME_H
#define FIELDVOLUME_H

#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include "field/particleTree.h"
#include "fieldSampler.h"
#include "partSys.h"

// The field of `p` at every point of `box`, as a float volume whose points lie
// at their world positions shifted by (0, +20, +20): the view draws every
// surface shifted back by (0, -20, -20). With `closed`, one more layer of
// zeros on every side makes every surface close where it meets a wall. With
// `log`, prints the "o at" line (the sampled points' origin) and one "value at
// is" line per z layer. `field` says which field is sampled.
vtkSmartPointer<vtkImageData> sampledVolume(partSys& p, const SamplingBox& box, bool closed,
                                            bool log, const FieldChoice& field = FieldChoice());

// One "value at is" line per z layer of `values` (sampled over `box`, in
// storage order), each the layer's last value.
void printLayerLines(const float* values, const SamplingBox& box);

#endif
