/*
 * Turns stored particle files into surface files, one frame after another. runParticleFiles first
 * has particleFrames settle the input name of each frame, then hands the names to runFrame, which
 * builds a pool, extracts from it and frees it before the next frame starts. The first nonzero
 * status ends the run, so later frames are not read.
 */
#include "app/particleRun.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/batchRun.h"
#include "app/seriesRun.h"
#include "app/standardStreams.h"
#include "files/particleFiles.h"
#include "files/quoted.h"
#include "field/consoleLines.h"

namespace {

bool exists(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0;
}

int fail(const std::string& line) {
  printError(line);
  return 2;
}

// One frame: its pool, its isovalue, its surface and its file.
int runFrame(const Options& options, const std::string& input, const std::string& output) {
  ParticleSet set;
  const std::string failure = readParticleFile(input, options.strengthArray, set);
  if (!failure.empty()) return fail(failure);
  const float strength = options.strength ? static_cast<float>(*options.strength) : 1.0f;
  partSys* pool = newParticlePool(set, strength);
  // The set is emptied once the pool is built, so the records read are not held through the
  // extraction.
  set = ParticleSet();
  ExtractionReport report;
  const vtkSmartPointer<vtkPolyData> surface =
      extractSurface(*pool, options, &report, ::quoted(input));
  releaseRecords(*pool);
  delete pool;
  return exportBatchSurface(surface, output, options, report) == SurfaceExported::written ? 0 : 1;
}

}  // namespace

std::vector<std::string> particleFrames(const Options& options, std::string& failure) {
  if (!options.series) return {options.particleInput};
  std::vector<std::string> frames;
  for (long n = options.first; n <= options.last; n++) {
    const std::string plain = stepFileName(options.particleInput, n, 0);
    // For frame 7 of "p{}.vtp" with a width of 3 the names tried are "p7.vtp" and then "p007.vtp";
    // when both exist, the plain one is taken.
    const std::string padded = stepFileName(options.particleInput, n, options.lastWidth);
    if (exists(plain)) {
      frames.push_back(plain);
    } else if (exists(padded)) {
      frames.push_back(padded);
    } else {
      failure = "frame " + std::to_string(n) + " is missing: no file " + quoted(plain) +
                (padded == plain ? "" : " or " + quoted(padded));
      return {};
    }
  }
  return frames;
}

int runParticleFiles(const Options& options) {
  std::string failure;
  const std::vector<std::string> frames = particleFrames(options, failure);
  if (frames.empty()) return fail(failure);
  for (size_t f = 0; f < frames.size(); f++) {
    // particleFrames gives one name per number without gaps, so index 2 of a series that starts at
    // 10 is frame 12.
    const long number = options.first + static_cast<long>(f);
    const std::string output = options.series
                                   ? stepFileName(options.exportPath, number, options.lastWidth)
                                   : options.exportPath;
    const int status = runFrame(options, frames[f], output);
    if (status != 0) return status;
  }
  return standardOutputWritten() ? 0 : 1;
}
