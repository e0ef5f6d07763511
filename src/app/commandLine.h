// The command line: GNU long options for the model, the windows, the batch
// run and the console, checked against the controls' ranges. The toolkit's
// own X options (-display, -geometry, -iconic, ...) are set aside for it.
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/optionValues.h"
#include "view/colorName.h"
#include "field/compactKernel.h"
#include "field/cornerBox.h"
#include "field/particleTree.h"
#include "fountain/fountainModel.h"
#include "surface/gridSize.h"

// Where the view's camera looks from: the point it looks at, the unit vector
// from there to the eye, the unit up vector and the eye's distance.
struct CameraPose {
  Triple target, direction, up;
  double distance;
};

// What the command line sets. A model setting that was not given stays
// unset: the program keeps its start value.
struct Options {
  // The model: what the sliders set, and the grid size of each extraction.
  std::optional<double> variation, strength, scale, isovalue;
  std::optional<Triple> acceleration, vector;
  int grid = kGridSize;
  bool fitBox = false;  // sample a box fitted to the live particles
  // --box X0,Y0,Z0,X1,Y1,Z1: sample the box of these corners instead.
  std::optional<BoxCorners> boxCorners;
  bool closed = false;  // close the surface at the walls of the fixed box
  // Sampling: only where the surface may pass (or every point), and a time
  // line per stage after each extraction.
  bool culled = true, timings = false;
  // The fountain: particles per step and their life in steps.
  int rate = kStartRate, life = kStartLife;
  // The field each extraction samples.
  FieldChoice field;
  // The kernel: the inverse-square field, or a compact one sampled on a
  // sparse grid in world units, its surface smoothed `smooth` times.
  KernelChoice kernel;
  int smooth = 0;
  // The windows.
  bool noFly = false, animate = false, live = false, cleanTranslucency = false;
  int liveSmoothing = 0;  // smoothing passes of each live surface
  // The toolkit's own options as given, after the program's name; empty
  // when none were given.
  std::vector<char*> toolkitArgv;
  // The batch run.
  bool batch = false;
  long steps = 0;
  std::string exportPath;
  // Particle files: the records read from a file, or from a numbered series
  // of them ("{}" in the name, frames first to last, zero-padded to the
  // digits given to --last when the plain number names no file).
  std::string particleInput, strengthArray;
  long first = 0, last = 0;
  int lastWidth = 0;
  bool series = false;
  // --isovalue auto[:P]: the percentile of the field at the particles.
  std::optional<double> autoPercentile;
  // --isovalue auto-first[:P]: that percentile taken at the first frame of a
  // series only, its value kept for every frame after.
  bool autoFirst = false;
  // No console output at all.
  bool quiet = false;
  // How the windows look and move: unset, as they always do.
  std::optional<ColorRgb> background, surfaceColor;
  std::optional<double> flySpeed;  // degrees per second; unset: one per frame
  std::optional<double> opacity;   // of the surface, 0 to 1; unset: the view's own
  // Nothing printed per frame and no extraction blocks (--quiet implies it).
  bool noLog = false;
  // --showcase, besides the options it sets: the hint in the view, and the
  // camera framing the fountain once it has flowed this many steps (0: never).
  bool showcase = false, hint = false;
  long frameAfterSteps = 0;
  // Meshes: check the written surface (--check), or only the file
  // `checkPath` without a batch run (--check=FILE).
  bool check = false;
  std::string checkPath;
  // Batch runs: the fraction of the surface's triangles the fast decimation
  // removes; unset: the chain's own decimation (none on a compact kernel's).
  std::optional<double> decimate;
  // Particle files on a compact kernel: the point array carried to the
  // surface's points and written with it, and the one the pictures are
  // coloured by (carried too); empty: none.
  std::string surfaceAttribute, colorBy;
  // Series: a surface (and the particles) every `every` steps into names
  // with "{}" for the step; 0: once, after the last step.
  long every = 0;
  std::string particlesPath;  // the live particles, .vtp or .csv
  bool progress = false;      // a progress bar on standard error even when it is no terminal
  // Sessions: the settings a session file gave (the command line's own win),
  // the file to save the run's settings in, and the particles' seed.
  std::string sessionPath, saveSessionPath;
  std::optional<CameraPose> camera;  // from a session; unset: the start camera
  std::optional<uint32_t> seed;
  // Pictures and video of the batch run, drawn off screen: the files, their
  // size and frame rate, and the camera (turned by azimuth and elevation in
  // degrees, framing the scene, its distance scaled).
  std::string picturePath, videoPath;
  int pictureWidth = 600, pictureHeight = 600;
  int fps = 30;
  std::optional<std::array<double, 2>> orbit;
  std::optional<double> dolly;
  bool frame = false;
  bool frameFirst = false;  // particle files: the first frame framed, the camera kept
  // The windows: the view recorded into this file from the start; empty: not.
  std::string recordPath;
};

// The outcome: the options to run with, or the status to exit with at once
// (after --help or --version, or a bad command line already reported).
struct CommandLine {
  Options options;
  std::optional<int> exitStatus;
};

// Checks `value` as the command line checks the value of `option` ("--grid",
// "--vector", ..., "--seed", and the camera's "--camera-target",
// "--camera-direction", "--camera-up", "--camera-distance") and stores it in
// `o`. Returns "" or the problem, as the error line says it.
std::string setOptionValue(Options& o, const std::string& option, const std::string& value);

// Reads the session file `path` into `options` (the settings it gives; the
// rest keep their values), each value checked as setOptionValue checks it.
// Returns "" or one line: "FILE:LINE: PROBLEM" for an unknown key or a bad
// value, "cannot read 'FILE': REASON" for a file that cannot be read.
std::string readSessionFile(const std::string& path, Options& options);

// Reads argv: help and version go to `out`, a bad command line gives one line
// on `err` (status 2). The toolkit's options are handed to Fl::arg, which
// keeps pointers into argv: it must outlive the windows.
CommandLine parseCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

// Lets the toolkit's options that change its saved settings (-kbd, -nodnd,
// -notooltips, ...) take effect: called once the command line was accepted
// and the windows are about to open, as the toolkit writes them to its
// preference file.
void takeToolkitSettings(const Options& options);

// The value given to the toolkit's -geometry, empty when none was.
std::string toolkitGeometry(const Options& options);

// The options `words` give, checked as the command line checks them: the
// program's own options only, each with its value joined ("--grid=64"), no
// program name and no toolkit options. Unset when they are refused, with
// "SUBJECT: PROBLEM" of the line parseCommandLine would give in `problem`.
std::optional<Options> optionsFromWords(const std::vector<std::string>& words,
                                        std::string& problem);

// The one line a refused command line gives: "isofountain: SUBJECT: PROBLEM"
// and the hint.
std::string usageLine(const std::string& subject, const std::string& problem);

#endif
