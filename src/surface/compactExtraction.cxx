/*
 * Turns the live records of a particle system into a triangle mesh of their compact-kernel
 * density. compactWorldSurface settles the particle radius first, then the smoothing length and
 * the cell, since each is derived from the one before; the field built on them yields the mesh,
 * which may be decimated, smoothed and given an averaged attribute, in that order. A step that
 * cannot go on ends the run with null. compactViewSurface runs the same path and hands the result
 * to viewSurface, which moves a copy into the view's coordinates.
 */
#include "surface/compactExtraction.h"

#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "field/compactField.h"
#include "mesh/meshCleanup.h"
#include "base/consoleLines.h"
#include "surface/blockSurface.h"
#include "surface/meshDecimation.h"
#include "surface/vtkExtract.h"

namespace {

// The live records, and in `kept` (when given) the attribute's values of
// each of them.
CompactParticles liveParticles(const partSys& p, const ParticleAttribute* attribute = nullptr,
                               ParticleAttribute* kept = nullptr) {
  CompactParticles live;
  // Values for every record, or none taken.
  const auto k = attribute != nullptr && attribute->values.size() ==
                                             static_cast<size_t>(attribute->components) *
                                                 static_cast<size_t>(std::max(p.num_part, 0))
                     ? static_cast<size_t>(attribute->components)
                     : 0;
  // k is zero when no attribute came or its value count does not match the pool, and `kept` is
  // then left untouched. Three components on 10 records need exactly 30 values, dead records
  // included.
  if (kept != nullptr && k > 0) {
    kept->name = attribute->name;
    kept->components = attribute->components;
  }
  for (int i = 0; i < p.num_part; i++) {
    const Particle* record = p.Plist[i];
    if (record->dead != 0) continue;
    // Values are looked up by record number but stored packed: with k = 3, record 4 gives values
    // 12 to 14. Taking them in the same pass as the positions keeps the nth group with the nth
    // live particle.
    if (kept != nullptr && k > 0) {
      const auto first = attribute->values.begin() + static_cast<ptrdiff_t>(k * size_t(i));
      kept->values.insert(kept->values.end(), first, first + static_cast<ptrdiff_t>(k));
    }
    live.x.push_back(record->pos[0]);
    live.y.push_back(record->pos[1]);
    live.z.push_back(record->pos[2]);
    live.s.push_back(record->strength);
  }
  return live;
}

// Needs at least one particle, as the least and most of an empty axis cannot be dereferenced;
// compactWorldSurface returns before this when none lives.
double cellOf(const CompactParticles& live, const KernelChoice& kernel, double radius,
              double reach) {
  double low[3], high[3];
  const std::vector<float>* axes[3] = {&live.x, &live.y, &live.z};
  for (int a = 0; a < 3; a++) {
    const auto [least, most] = std::minmax_element(axes[a]->begin(), axes[a]->end());
    low[a] = *least;
    high[a] = *most;
  }
  return compactCellSize(low, high, kernel, radius, reach);
}

// Windowed-sinc smoothing: it keeps a closed surface's volume. It may pull a
// droplet of a few cells into one position, so the mesh is welded and its
// sheets parted again as a file's are (normals of the smoothed triangles).
vtkSmartPointer<vtkPolyData> smoothed(vtkPolyData* surface, int passes) {
  vtkNew<vtkWindowedSincPolyDataFilter> smoother;
  smoother->SetInputData(surface);
  smoother->SetNumberOfIterations(passes);
  smoother->SetPassBand(0.1);
  // Scales the coordinates for the filter's arithmetic, so that the pass band acts alike on small
  // and large meshes.
  smoother->NormalizeCoordinatesOn();
  smoother->BoundarySmoothingOff();
  smoother->FeatureEdgeSmoothingOff();
  smoother->NonManifoldSmoothingOff();
  smoother->Update();
  return cleanedMesh(smoother->GetOutput());
}

// The attribute's Shepard average at each of the surface's points, as a
// point array of its name.
void carryAttribute(vtkPolyData* surface, const CompactParticles& live,
                    const ParticleAttribute& attribute, const CompactKernel& kernel) {
  const vtkIdType n = surface->GetNumberOfPoints();
  std::vector<float> points(3 * static_cast<size_t>(n));
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    surface->GetPoint(i, p);
    for (int a = 0; a < 3; a++) points[3 * static_cast<size_t>(i) + size_t(a)] = float(p[a]);
  }
  const std::vector<float> values = shepardAverage(live, attribute, kernel, points);
  vtkNew<vtkFloatArray> array;
  array->SetName(attribute.name.c_str());
  // The components must be set before the tuples, because the storage is sized from both; the copy
  // below writes straight into it.
  array->SetNumberOfComponents(attribute.components);
  array->SetNumberOfTuples(n);
  std::copy(values.begin(), values.end(), array->GetPointer(0));
  surface->GetPointData()->AddArray(array);
}

std::string number(double v) {
  char text[32];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

// An explicit cell size wins over a grid point count, and half the radius is the fallback. n
// points span n - 1 cells: a longest side of 8 with a reach of 1 and 101 points gives (8 + 2) /
// 100 = 0.1. The count must be 2 or more for a finite cell.
double compactCellSize(const double low[3], const double high[3], const KernelChoice& kernel,
                       double radius, double reach) {
  if (kernel.cellSize) return *kernel.cellSize;
  if (!kernel.gridPoints) return radius / 2;
  double longest = 0;
  for (int a = 0; a < 3; a++) longest = std::max(longest, high[a] - low[a] + 2 * reach);
  return longest / (*kernel.gridPoints - 1);
}

vtkSmartPointer<vtkPolyData> compactWorldSurface(const partSys& particles, float isovalue,
                                                 const CompactSettings& settings,
                                                 ExtractionReport* report,
                                                 const std::string& source,
                                                 const ParticleAttribute* attribute) {
  // Every null return goes through here, so failureLine silences them all.
  auto fail = [&](const std::string& why) {
    if (settings.failureLine) printError(source + ": " + why);
    return nullptr;
  };
  ParticleAttribute carried;
  const CompactParticles live = liveParticles(particles, attribute, &carried);
  if (live.size() == 0) return fail("no particles to surface");
  double radius = 0;
  if (settings.kernel.particleRadius) {
    radius = *settings.kernel.particleRadius;
  } else {
    std::vector<float> xyz;
    xyz.reserve(3 * live.size());
    for (size_t i = 0; i < live.size(); i++)
      xyz.insert(xyz.end(), {live.x[i], live.y[i], live.z[i]});
    radius = measuredParticleRadius(xyz);
    // Written as a negation so that a NaN radius is refused along with zero.
    if (!(radius > 0))
      return fail("no two particles apart to measure a radius from; give --particle-radius");
    if (settings.radiusLine)
      printf("particle radius %s: half the spacing of %s\n", number(radius).c_str(),
             source.c_str());
  }
  // The smoothing length is given in radii: a setting of 2 with radius 0.5 makes h = 1, and the
  // box is padded by 2h = 2 on either end.
  const double h = settings.kernel.smoothingLength * radius;
  const double cell = cellOf(live, settings.kernel, radius, 2 * h);
  const CompactKernel kernel(settings.kernel.kind, radius, h);
  // The first test also refuses NaN. With a cell wider than the support, a particle could lie
  // between grid points and be felt by none of them.
  if (!(cell > 0) || cell > double(kernel.support()))
    return fail("a cell of " + number(cell) + " is wider than the kernel's reach of " +
                number(kernel.support()));
  const auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<CompactField> field;
  // Only a grid too large to index becomes a null result; other exceptions, such as running out of
  // memory, pass to the caller.
  try {
    field = std::make_unique<CompactField>(live, kernel, cell);
  } catch (const std::length_error& e) {
    return fail("a cell of " + number(cell) + " is too fine for the particles' extent (" +
                e.what() + ")");
  }
  const double cellListSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  BlockSurfaceReport blocks;
  vtkSmartPointer<vtkPolyData> surface = blockSurface(*field, isovalue, 0, &blocks);
  DecimationReport decimation;
  if (settings.decimate && surface->GetNumberOfPolys() > 0)
    surface = decimatedMesh(surface, *settings.decimate, 0, &decimation);
  const auto t1 = std::chrono::steady_clock::now();
  if (settings.smooth > 0 && surface->GetNumberOfPolys() > 0)
    surface = smoothed(surface, settings.smooth);
  const double smoothSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  // Done last because decimation and smoothing change the points: the averages belong to the final
  // positions.
  if (carried.components > 0) carryAttribute(surface, live, carried, kernel);
  const CompactGrid& grid = field->grid();
  // Filled only on success, so a null return leaves the caller's report as it was. Building the
  // cell list counts as sampling time, and stages that were skipped report next to nothing.
  if (report != nullptr) {
    report->box =
        SamplingBox(static_cast<float>(grid.origin[0]), static_cast<float>(grid.origin[1]),
                    static_cast<float>(grid.origin[2]), static_cast<float>(cell),
                    static_cast<int>(grid.points[0]), static_cast<int>(grid.points[1]),
                    static_cast<int>(grid.points[2]));
    report->fitted = true;
    report->sampledPoints = blocks.sampledPoints;
    report->boxPoints = report->box.points();
    report->sampling = cellListSeconds + blocks.blockSeconds;
    report->mcubes = blocks.mergeSeconds;
    report->decimator = decimation.seconds;
    report->smoother = smoothSeconds;
  }
  if (settings.blocksLine)
    printf(
        "%s kernel, h %s, cell %s, isovalue %s of the rest density: %lld of %lld blocks "
        "sampled, %lld crossed\n",
        kernelName(settings.kernel.kind), number(h).c_str(), number(cell).c_str(),
        number(isovalue).c_str(), blocks.sampledBlocks, blocks.reachedBlocks, blocks.crossedBlocks);
  if (settings.timings) {
    fprintf(stderr, "time cells %.1f ms\ntime blocks %.1f ms\ntime merge %.1f ms\n",
            1e3 * cellListSeconds, 1e3 * blocks.blockSeconds, 1e3 * blocks.mergeSeconds);
    if (settings.decimate) fprintf(stderr, "time decimate %.1f ms\n", 1e3 * decimation.seconds);
    fprintf(stderr, "time smooth %.1f ms\n", 1e3 * smoothSeconds);
  }
  return surface;
}

// Null passes through, so a failed extraction stays null for the window.
vtkSmartPointer<vtkPolyData> viewSurface(vtkPolyData* world) {
  if (world == nullptr) return nullptr;
  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(world->GetNumberOfPoints());
  for (vtkIdType i = 0; i < world->GetNumberOfPoints(); i++) {
    double p[3];
    world->GetPoint(i, p);
    points->SetPoint(i, p[0], p[1] + 20, p[2] + 20);
  }
  auto view = vtkSmartPointer<vtkPolyData>::New();
  // The copy shares the triangles and point data with `world`; replacing the points afterwards
  // leaves the coordinates of `world` alone. In the other order the copy would overwrite the
  // shifted points. Normals stay valid under a pure shift: (1, 2, 3) becomes (1, 22, 23).
  view->ShallowCopy(world);
  view->SetPoints(points);
  return view;
}

vtkSmartPointer<vtkPolyData> compactViewSurface(const partSys& particles, float isovalue,
                                                const CompactSettings& settings,
                                                ExtractionReport* report,
                                                const ParticleAttribute* attribute) {
  // Returns before compactWorldSurface, which would print a failure line and give null for an
  // empty fountain; `report` is not written here.
  if (particles.num_alive == 0) return vtkSmartPointer<vtkPolyData>::New();
  return viewSurface(
      compactWorldSurface(particles, isovalue, settings, report, settings.source, attribute));
}
