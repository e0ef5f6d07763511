/*
 * Translates the options into the description of a run: which steps or files it goes through, how
 * its outputs are named, and how the surface is sampled and written. The fountain's run and the
 * particle files' run start from the same common part and then add their own source and numbering.
 * File names come from one pattern whose "{}" gives way to a number, both for the files read and
 * for those written.
 */
#include "app/runDescription.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "base/quoted.h"
#include "field/fittedBox.h"

// Only options that were given overwrite a field, so the model keeps its own value for the rest.
void applyModelOptions(partSys& p, const Options& options) {
  if (options.variation) p.ivv = static_cast<float>(*options.variation);
  if (options.strength) p.default_strength = static_cast<float>(*options.strength);
  if (options.acceleration) {
    p.ax = static_cast<float>((*options.acceleration)[0]);
    p.ay = static_cast<float>((*options.acceleration)[1]);
    p.az = static_cast<float>((*options.acceleration)[2]);
  }
  if (options.vector)
    for (int c = 0; c < 3; c++) p.initial_vector[c] = static_cast<float>((*options.vector)[c]);
  if (options.scale) p.scale = static_cast<float>(*options.scale);
}

std::vector<long> seriesSteps(const Options& options) {
  // Without an interval the run has one step, the last. With one, only its multiples count: every
  // 30 of 100 gives 30, 60 and 90, and not 100.
  if (options.every <= 0) return {options.steps};
  std::vector<long> steps;
  for (long step = options.every; step <= options.steps; step += options.every)
    steps.push_back(step);
  return steps;
}

std::string stepFileName(const std::string& pattern, long step, int width) {
  // Only the first "{}" is replaced. With width 4, step 30 turns "s{}.vtp" into "s0030.vtp"; width
  // 0 adds no padding and gives "s30.vtp".
  const std::string::size_type mark = pattern.find("{}");
  if (mark == std::string::npos) return pattern;
  char digits[32];
  snprintf(digits, sizeof digits, "%0*ld", width, step);
  return pattern.substr(0, mark) + digits + pattern.substr(mark + 2);
}

std::string collectionName(const std::string& pattern) {
  std::string name = pattern;
  const std::string::size_type mark = name.find("{}");
  if (mark != std::string::npos) name.erase(mark, 2);
  // The mark is already gone here, so "s{}.vtp" ends as "s.pvd". A name without a dot gives npos,
  // which keeps all of it before the ending.
  const std::string::size_type dot = name.rfind('.');
  return name.substr(0, dot) + ".pvd";
}

bool listedInCollection(const Options& options, const std::string& pattern) {
  // The length test keeps size() - 4 from wrapping round, and refuses a bare ".vtp" as well.
  return options.every > 0 && pattern.size() > 4 &&
         (pattern.compare(pattern.size() - 4, 4, ".vtp") == 0 ||
          pattern.compare(pattern.size() - 4, 4, ".VTP") == 0);
}

namespace {

bool exists(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0;
}

// The digits of the step in the series' names: those of its last step.
int stepWidth(const std::vector<long>& steps) {
  // The steps ascend, so the last has the most digits and no number outgrows the width. For 30, 60
  // and 90 the width is 2, even if the run was asked for 100 steps.
  return static_cast<int>(std::to_string(steps.back()).size());
}

// What every kind of run describes alike: the sampling and the files.
RunDescription describedFiles(const Options& options) {
  RunDescription run;
  // A pointer, not a copy: the options must outlive the description.
  run.options = &options;
  run.sampling = samplingSettings(options);
  run.surfaces = options.exportPath;
  run.pictures = options.picturePath;
  run.surfaceFile = surfaceFileSettings(options);
  return run;
}

}  // namespace

std::vector<std::string> particleFrames(const Options& options, std::string& failure) {
  // A single file is returned without looking whether it exists; that shows when it is read.
  if (!options.series) return {options.particleInput};
  std::vector<std::string> frames;
  for (long n = options.first; n <= options.last; n++) {
    // The unpadded name wins where both exist. For frame 7 with a last number of three digits,
    // "p{}.vtk" is tried as "p7.vtk" and then as "p007.vtk".
    const std::string plain = stepFileName(options.particleInput, n, 0);
    const std::string padded = stepFileName(options.particleInput, n, options.lastWidth);
    if (exists(plain)) {
      frames.push_back(plain);
    } else if (exists(padded)) {
      frames.push_back(padded);
    } else {
      failure = "frame " + std::to_string(n) + " is missing: no file " + quoted(plain) +
                (padded == plain ? "" : " or " + quoted(padded));
      // The frames found so far are dropped, because callers take an empty list as the failure.
      return {};
    }
  }
  return frames;
}

ExtractionSettings samplingSettings(const Options& options) {
  ExtractionSettings settings;
  settings.grid = options.grid;
  settings.fitBox = options.fitBox;
  settings.corners = options.boxCorners;
  settings.closed = options.closed;
  settings.log = !options.noLog;
  settings.culled = options.culled;
  settings.timings = options.timings;
  settings.field = options.field;
  settings.decimate = options.decimate;
  // Particles from a file have a scale of their own: a fitted box's margin
  // is 10% of their longest side, without the fountain's 4 units at least.
  if (!options.particleInput.empty()) settings.fitMargin = kParticleFileFitMargin;
  return settings;
}

// A fitted box counts as closed even without the option, which the surface file's settings rely
// on; the sampling settings carry the two options separately.
bool closedAtWalls(const Options& options) { return options.fitBox || options.closed; }

SurfaceExport surfaceFileSettings(const Options& options) {
  SurfaceExport what;
  what.closed = closedAtWalls(options);
  what.check = options.check;
  what.world = options.kernel.compact();
  return what;
}

std::string RunDescription::frameName(const std::string& pattern, long number) const {
  // Unless names are numbered the pattern is returned as it stands, with any "{}" left in. An
  // empty pattern stays empty.
  return numberedNames && !pattern.empty() ? stepFileName(pattern, number, nameWidth) : pattern;
}

RunDescription describeFountainRun(const Options& options, bool series) {
  RunDescription run = describedFiles(options);
  run.reads = RunDescription::Reads::fountain;
  run.steps = seriesSteps(options);
  // `series` decides the numbering and the progress bar, while the steps themselves follow from
  // the interval in the options.
  run.numberedNames = series;
  run.nameWidth = stepWidth(run.steps);
  run.particles = options.particlesPath;
  run.progressBar = series;
  return run;
}

RunDescription describeParticleRun(const Options& options, std::vector<std::string> files) {
  RunDescription run = describedFiles(options);
  run.reads = RunDescription::Reads::particleFiles;
  run.files = std::move(files);
  run.firstNumber = options.first;
  run.numberedNames = options.series;
  // The names written are padded to the same width as the padded names looked for on reading.
  run.nameWidth = options.lastWidth;
  run.everyFailureStops = true;
  return run;
}
