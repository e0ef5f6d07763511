// Isosurface extraction: samples the particle field on the grid of the fixed
// box (40 points per axis unless the settings say otherwise) and turns it into
// a stripped triangle surface with point normals, logging each stage with a
// time stamp.
#ifndef VTKEXTRACT_H
#define VTKEXTRACT_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "field/particleTree.h"
#include "fieldSampler.h"
#include "partSys.h"

class vtkAlgorithm;
class vtkDecimatePro;
class vtkMarchingCubes;

// Grid size of the sampled volume along each axis.
const int kGridSize = 40;

// How one extraction samples and what it prints. The defaults are the
// program's standard extraction: the fixed 40-point box, every line printed.
struct ExtractionSettings {
  int grid = kGridSize;  // points per axis of the sampled box
  bool log = true;       // false: no console line at all (sampling, stages, "done")
  bool fitBox = false;   // sample a box fitted to the live particles instead of the fixed one
  bool closed = false;   // close the surface at the box walls (always so with the fitted box)
  FieldChoice field;     // the exact sum, or the tree's within a tolerance
};

// What one extraction took, stage by stage, in seconds of wall-clock time.
struct ExtractionReport {
  double sampling = 0, mcubes = 0, decimator = 0, smoother = 0, normals = 0, stripper = 0;
  double total() const { return sampling + mcubes + decimator + smoother + normals + stripper; }
  SamplingBox box;      // the box that was sampled
  bool fitted = false;  // whether it was asked to fit the live particles
  FieldChoice field;    // the field that was sampled
};

// Returns a surface that owns its points, strips and normals and is detached
// from the stages that built it: they are released before this returns, and
// the surface lives as long as someone holds a reference to it.
vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue);
// The same extraction under `settings`; fills `report` when it is given.
vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue,
                                       const ExtractionSettings& settings,
                                       ExtractionReport* report = nullptr);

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

char* getTime();

void mcubesStart(void* data);
void mcubesEnd(void* data);
void decimatorStart(void* data);
void decimatorEnd(void* data);
void smootherStart(void* data);
void normalsStart(void* data);
void stripperStart(void* data);

#endif
