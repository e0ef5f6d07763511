// One description of a batch run, filled from the options by every kind of
// run (a single surface, a series of the fountain's steps, particle files,
// the compact kernels' chain): what it steps or reads, the field and its
// sampling, the box, and what it writes. The runner (frameRunner) executes
// it; the frame names, steps and files below are the description's parts.
#ifndef APP_RUNDESCRIPTION_H
#define APP_RUNDESCRIPTION_H

#include <string>
#include <vector>

#include "app/commandLine.h"
#include "app/surfaceExport.h"
#include "surface/vtkExtract.h"

// What each slider's callback stores, narrowed to float as it narrows.
void applyModelOptions(partSys& p, const Options& options);

// The steps a run writes its files at: every options.every-th step up to
// options.steps, or only the last step when it writes no series.
std::vector<long> seriesSteps(const Options& options);

// `pattern` with its "{}" replaced by `step`, zero-padded to `width` digits.
std::string stepFileName(const std::string& pattern, long step, int width);

// The collection beside a series: `pattern` without its "{}", as a .pvd.
std::string collectionName(const std::string& pattern);

// Whether the files of `pattern` are listed in a collection: a .vtp series
// written every options.every steps.
bool listedInCollection(const Options& options, const std::string& pattern);

// The file of each frame of the run: the one --particles names, or for a
// series each number from --first to --last in place of "{}", as the plain
// number or, when no file has that name, zero-padded to the digits given to
// --last. Empty, with the missing frame said in `failure`, when a frame has
// no file.
std::vector<std::string> particleFrames(const Options& options, std::string& failure);

// How the options sample the field: the grid, the box (fixed, fitted with
// the margin of its particles' scale, or of the corners given), closed at its
// walls or not, the field, culled or full, the console lines.
ExtractionSettings samplingSettings(const Options& options);

// Whether the surface file is closed at the walls of the box sampled.
bool closedAtWalls(const Options& options);

// How the options write a surface file: all of SurfaceExport but the path,
// the box and the field, which each frame's extraction gives.
SurfaceExport surfaceFileSettings(const Options& options);

struct RunDescription {
  enum class Reads {
    fountain,       // a fresh fountain of the options' seed, size and sliders, stepped
    particleFiles,  // a file a frame
  };
  Reads reads = Reads::fountain;
  // The fountain's: the step of each frame. Particle files: each frame's
  // file and the number its names take.
  std::vector<long> steps;
  std::vector<std::string> files;
  long firstNumber = 0;
  // The digits of the numbers in the names written, and whether the names
  // take a number at all.
  int nameWidth = 0;
  bool numberedNames = false;
  // The field, its sampling and the box; a compact kernel's chain instead
  // when options->kernel is compact.
  ExtractionSettings sampling;
  // What each frame writes: its surface (the pattern, empty for none, and
  // how: SurfaceExport's settings but its path and box), its picture and
  // video, its particles (with the collections beside a .vtp series:
  // listedInCollection).
  std::string surfaces, pictures, particles;
  SurfaceExport surfaceFile;
  // A failure of one frame: the fountain's run stops at a file it could not
  // write and goes on after a surface that was refused (empty, or failed its
  // check); a run over particle files finishes the frame (its picture) and
  // stops at any failure. The bar of progress may be drawn (a terminal, or
  // --progress).
  bool everyFailureStops = false;
  bool progressBar = false;
  // The options it was described from: the isovalue, the pictures' look,
  // the compact kernel's settings.
  const Options* options = nullptr;

  // The name a frame's file takes from `pattern`.
  std::string frameName(const std::string& pattern, long number) const;
};

// A run of the fountain: its one surface (`series` false) or its series
// of files every --every steps, pictures and particles.
RunDescription describeFountainRun(const Options& options, bool series);

// A run over the particle files `files` (particleFrames).
RunDescription describeParticleRun(const Options& options, std::vector<std::string> files);

#endif
