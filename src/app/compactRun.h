// A batch run's surface from a compact kernel: the live particles' density
// on a sparse grid in world units, its surface from the blocks the surface
// crosses, optionally smoothed, in world coordinates as a file holds it.
#ifndef APP_COMPACTRUN_H
#define APP_COMPACTRUN_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

#include "app/commandLine.h"
#include "field/surfaceAttribute.h"
#include "surface/vtkExtract.h"

// The surface of `particles` under the options' kernel, radius, smoothing
// length, cells and isovalue, with a line stating the radius when it was
// measured from `source` and, unless --no-log, one line saying what was
// sampled (--timings: the stages' times on standard error). Notes the grid
// in `report`. Null, with one line on standard error naming `source`, when
// there are no particles or the grid would be too fine for their extent.
// With `attribute` (a value or vector for each of the pool's records), its
// Shepard average under the kernel at each point, as a point array of its
// name.
vtkSmartPointer<vtkPolyData> compactSurface(const partSys& particles, const Options& options,
                                            ExtractionReport* report, const std::string& source,
                                            const ParticleAttribute* attribute = nullptr);

// `world` shifted as the view holds a surface (y and z by +20), for drawing.
vtkSmartPointer<vtkPolyData> viewSurface(vtkPolyData* world);

#endif
