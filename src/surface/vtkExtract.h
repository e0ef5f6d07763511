// Isosurface extraction: samples the particle field on the grid of the fixed
// box (40 points per axis unless the settings say otherwise) and turns it into
// a stripped triangle surface with point normals, logging each stage with a
// time stamp.
#ifndef VTKEXTRACT_H
#define VTKEXTRACT_H

#include <vtkImageData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "field/cornerBox.h"
#include "field/fieldSampler.h"
#include "fountain/partSys.h"
#include "field/particleTree.h"
#include "surface/compactExtraction.h"
#include "surface/gridSize.h"

class vtkAlgorithm;
class vtkDecimatePro;
class vtkMarchingCubes;

// How one extraction samples and what it prints. The defaults are the
// program's standard extraction: the fixed 40-point box, every line printed.
struct ExtractionSettings {
  int grid = kGridSize;  // points per axis of the sampled box
  bool log = true;       // false: no console line at all (sampling, stages, "done")
  bool fitBox = false;   // sample a box fitted to the live particles instead of the fixed one
  double fitMargin = 4;  // the least margin of a fitted box, in world units
  // A box of its own corners, sampled instead of the fixed or fitted one.
  std::optional<BoxCorners> corners;
  bool closed = false;   // close the surface at the box walls (always so with the fitted box)
  bool culled = true;    // sample only where the surface may pass; false: every point
  bool timings = false;  // one "time STAGE MS ms" line per stage on standard error
  // Set by another thread to give up: the stage running stops early and the
  // surface returned is unfinished. Null: runs to the end.
  const std::atomic<bool>* cancel = nullptr;
  FieldChoice field;  // the exact sum, or the tree's within a tolerance
  Crew crew;          // the threads that share the sampling, and their priority
  // Set: the decimation stage removes this fraction of the triangles by the
  // fast threaded method instead of its mild error-bounded one.
  std::optional<double> decimate;
  // A compact kernel's density on a sparse grid in place of all the above.
  CompactSettings compact;
};

// What one extraction took, stage by stage, in seconds of wall-clock time.
struct ExtractionReport {
  double bounds = 0;  // bounding the field over blocks of points and classifying them
  double sampling = 0, mcubes = 0, decimator = 0, smoother = 0, normals = 0, stripper = 0;
  double total() const {
    return bounds + sampling + mcubes + decimator + smoother + normals + stripper;
  }
  long long sampledPoints = 0;  // points whose field was computed
  long long boxPoints = 0;      // points of the sampled box
  bool fullByEstimate =
      false;                // culling asked, and its bounds estimated to cost more than they save
  SamplingBox box;          // the box that was sampled
  bool fitted = false;      // whether it was asked to fit the live particles
  bool wallsAbove = false;  // the field at or above the isovalue on all its walls
  FieldChoice field;        // the field that was sampled
};

// Returns a surface that owns its points, strips and normals and is detached
// from the stages that built it: they are released before this returns, and
// the surface lives as long as someone holds a reference to it.
vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue);
// The same extraction under `settings`; fills `report` when it is given.
vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue,
                                       const ExtractionSettings& settings,
                                       ExtractionReport* report = nullptr);

// loadHuman, or the compact kernel's surface where `settings` ask for one
// (in the view's coordinates, as loadHuman's), carrying `attribute` when
// given (compactWorldSurface).
vtkSmartPointer<vtkPolyData> extractSurface(const partSys& p, float isovalue,
                                            const ExtractionSettings& settings,
                                            ExtractionReport* report = nullptr,
                                            const ParticleAttribute* attribute = nullptr);

// What `extract` returns, or null when it failed (memory ran out, say): then
// one line saying why goes to standard error, after everything printed so far.
vtkSmartPointer<vtkPolyData> surfaceOrReport(
    const std::function<vtkSmartPointer<vtkPolyData>()>& extract);

// extractSurface under `settings`, or null when the extraction failed
// (memory ran out, say): then one line saying why goes to standard error,
// after everything printed so far, and `report` is left as it was.
vtkSmartPointer<vtkPolyData> extractOrReport(const partSys& p, float isovalue,
                                             const ExtractionSettings& settings,
                                             ExtractionReport* report,
                                             const ParticleAttribute* attribute = nullptr);

// The lines --timings prints after an extraction: "time STAGE MS ms" for
// each stage and the total, then "sampled N of M points".
std::string timingLines(const ExtractionReport& report);

// The volume an extraction under `settings` reads: the field of `p` over the
// fixed box or a box fitted to its live particles, closed at the walls on
// request, culled at `isovalue` unless the settings say otherwise. With
// `gradients`, every point a gradient at a crossing cell's corner reads is
// exact too. Notes the box, the sampling's times and its points in `report`.
vtkSmartPointer<vtkImageData> extractionVolume(partSys& p, float isovalue,
                                               const ExtractionSettings& settings,
                                               ExtractionReport& report, bool gradients = false);
// Makes `stage` stop early once `cancel` is set (the check runs whenever the
// stage reports progress); null: never.
void stopWhenCancelled(vtkAlgorithm* stage, const std::atomic<bool>* cancel);

// Samples the field of `p` into `ptr` (kGridSize^3 floats, x fastest):
// ptr[k + 40 j + 1600 i] = p.get_value_atv({k, j - 20, i - 20}), bit for bit
// (sampleBox over fixedSamplingBox(kGridSize)). Prints one "value at is" line
// per z layer, in layer order, once all values are stored.
void sampleField(partSys& p, float* ptr);

// Settings of the first two stages, shared with the tests that check what
// the decimation does to a marching-cubes surface.
void configureMarchingCubes(vtkMarchingCubes* mcubes, float isovalue);
void configureDecimator(vtkDecimatePro* decimator);
// Keeps the stage's complaint about empty input ("No data to decimate!",
// "No data to smooth!") off standard error; every other error still shows.
void keepErrorsLocal(vtkAlgorithm* stage);

// The ctime text of the current time, in a buffer of the calling thread's own.
char* getTime();

void mcubesStart(void* data);
void mcubesEnd(void* data);
void decimatorStart(void* data);
void decimatorEnd(void* data);
void smootherStart(void* data);
void normalsStart(void* data);
void stripperStart(void* data);

#endif
