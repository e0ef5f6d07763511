// The fast decimation's time beside the extraction's, side by side in one
// run: the compact path's surface of a ball of particles (its blocks, then
// --decimate 0.9 on one thread and on all), and the inverse-square chain's
// decimator against the fast one in its place on the example fountain.
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPolyData.h>

#include <algorithm>

#include <chrono>
#include <cstdio>

#include "compact_ball.h"
#include "field/cellList.h"
#include "field/compactField.h"
#include "mesh/meshCheck.h"
#include "surface/blockSurface.h"
#include "surface/meshDecimation.h"
#include "surface/vtkExtract.h"
#include "test_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run can't bend an interval.
double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// The extraction is timed here from outside, while the decimation's time comes from its own
// report. Each pass decimates the same extracted surface, so the thread counts compare on equal
// input.
void compactRows(double radius) {
  const ParticleSet ball = jitteredBall(radius);
  const CompactField field(compactParticles(ball), CompactKernel(KernelKind::cubic, 0.02, 0.04),
                           0.01);
  Clock::time_point t0 = Clock::now();
  const vtkSmartPointer<vtkPolyData> surface = blockSurface(field, 0.6f);
  const double extraction = secondsSince(t0);
  printf("\nCompact ball of radius %g, %zu particles, cell a quarter of the spacing:\n", radius,
         ball.size());
  printf("  extraction (blocks)      %8.3f s  %9lld triangles\n", extraction,
         surface->GetNumberOfPolys());
  double all = 0;
  // 0 asks for all threads; the table prints usableCpuCount() in its place.
  for (int threads : {1, 0}) {
    DecimationReport r;
    const vtkSmartPointer<vtkPolyData> fewer = decimatedMesh(surface, 0.9, threads, &r);
    if (threads == 0) all = r.seconds;
    // The check runs after the decimation has reported its time, so it adds nothing to the row.
    const MeshReport mesh = checkMesh(fewer);
    printf("  --decimate 0.9, %2d threads %6.3f s  %9lld triangles  %s\n",
           threads > 0 ? threads : usableCpuCount(), r.seconds, r.trianglesAfter,
           describeMesh(mesh).c_str());
  }
  // Below 1 the decimation is the shorter: 0.5 s after an extraction of 2 s prints 0.25x.
  printf("  decimation on all threads over extraction: %.2fx\n", all / extraction);
}

void chainRows() {
  OwnedPool pool = makePool(1000, 20);
  startFountain(*pool);
  for (int step = 0; step < 40; step++) pool->update();
  ExtractionSettings settings;
  settings.log = false;
  settings.grid = 160;
  settings.fitBox = true;
  ExtractionReport pro, fast;
  const vtkSmartPointer<vtkPolyData> chain = loadHuman(*pool, 1.0f, settings, &pro);
  // The fast one asked to remove what the chain's removed.
  ExtractionReport cubes;
  // The chain's surface is already decimated, so marching cubes runs again on a volume of the same
  // settings to count the triangles before any were removed.
  const vtkSmartPointer<vtkImageData> volume = extractionVolume(*pool, 1.0f, settings, cubes);
  vtkNew<vtkMarchingCubes> mcubes;
  mcubes->SetInputData(volume);
  configureMarchingCubes(mcubes, 1.0f);
  mcubes->Update();
  const double all = double(mcubes->GetOutput()->GetNumberOfPolys());
  // Counted through meshTriangles because the chain has a stripping stage, and GetNumberOfPolys
  // leaves triangle strips out.
  const double kept = double(meshTriangles(chain).size());
  // With 200000 triangles before and 30000 kept, the fraction to remove is 1 - 0.15 = 0.85, unless
  // kMostDecimation is lower. This has to be set before the second loadHuman and is the only
  // setting that differs between the two.
  settings.decimate = std::min(kMostDecimation, 1 - kept / all);
  const vtkSmartPointer<vtkPolyData> quick = loadHuman(*pool, 1.0f, settings, &fast);
  printf("\nInverse-square chain, example fountain (rate 1000, 40 steps), fitted box, grid 160:\n");
  printf("  marching cubes           %8.3f s  %9.0f triangles\n", pro.mcubes, all);
  printf("  chain's decimator        %8.3f s  %9.0f triangles kept\n", pro.decimator, kept);
  printf("  --decimate %.3f         %8.3f s  %9zu triangles kept\n", *settings.decimate,
         fast.decimator, meshTriangles(quick).size());
  // Equal times count as not met; 0.3 s against 0.1 s prints 3.0x, met.
  printf("  goal: faster than the chain's decimator: %.1fx, %s\n", pro.decimator / fast.decimator,
         verdict(fast.decimator < pro.decimator));
}

}  // namespace

// A missed goal shows only in the printed text; the exit status stays 0.
int main() {
  printf("Fast decimation beside the extraction (wall time, this machine's load as it is)\n");
  compactRows(1);
  compactRows(2);
  chainRows();
  return 0;
}
