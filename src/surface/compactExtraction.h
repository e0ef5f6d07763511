// The surface of a compact kernel's density: the live particles' density on
// a sparse grid in world units, its surface from the blocks the surface
// crosses, optionally smoothed. Batch runs write it as it is; the windows
// draw it shifted as they hold every surface.
#ifndef SURFACE_COMPACTEXTRACTION_H
#define SURFACE_COMPACTEXTRACTION_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <optional>
#include <string>

#include "field/compactKernel.h"
#include "field/surfaceAttribute.h"
#include "fountain/partSys.h"

struct ExtractionReport;

struct CompactSettings {
  KernelChoice kernel;                  // inverse-square: none of this applies
  int smooth = 0;                       // windowed-sinc passes
  std::optional<double> decimate;       // the fraction of triangles the fast decimation removes
  bool radiusLine = true;               // the line stating a radius measured from the data
  bool blocksLine = true;               // the line saying what was sampled
  bool failureLine = true;              // one line on standard error when there is no surface
  bool timings = false;                 // the stages' times on standard error
  std::string source = "the fountain";  // where the particles came from, as messages name it
  bool compact() const { return kernel.compact(); }
};

// The surface of `particles` at `isovalue` (a fraction of the rest density)
// under `settings`, in world coordinates. Notes the grid and the stage times
// in `report`. Null, with one line naming `source` unless told otherwise,
// when there are no particles or the grid would be too fine for their extent.
// With `attribute` (a value or vector for each of the pool's records), its
// Shepard average under the kernel at each point, as a point array of its
// name.
vtkSmartPointer<vtkPolyData> compactWorldSurface(const partSys& particles, float isovalue,
                                                 const CompactSettings& settings,
                                                 ExtractionReport* report,
                                                 const std::string& source,
                                                 const ParticleAttribute* attribute = nullptr);

// The cell of particles from `low` to `high` (per axis) under `kernel`:
// its cell size, or the longest side with the kernel's `reach` on either end
// over its grid points, or half the radius.
double compactCellSize(const double low[3], const double high[3], const KernelChoice& kernel,
                       double radius, double reach);

// `world` shifted as the view holds a surface (y and z by +20), for drawing.
vtkSmartPointer<vtkPolyData> viewSurface(vtkPolyData* world);

// The surface the windows draw: compactWorldSurface shifted by viewSurface
// (carrying `attribute` when given), and an empty one while no particle
// lives (a fountain before its first).
vtkSmartPointer<vtkPolyData> compactViewSurface(const partSys& particles, float isovalue,
                                                const CompactSettings& settings,
                                                ExtractionReport* report,
                                                const ParticleAttribute* attribute = nullptr);

#endif
