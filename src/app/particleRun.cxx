#include "app/particleRun.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/batchRun.h"
#include "app/pictureRun.h"
#include "app/seriesRun.h"
#include "app/standardStreams.h"
#include "files/particleFiles.h"
#include "base/quoted.h"
#include "base/consoleLines.h"

namespace {

bool exists(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0;
}

// The array carried to the surface: the one named, or else the one the
// pictures are coloured by.
std::string carriedAttribute(const Options& options) {
  return options.surfaceAttribute.empty() ? options.colorBy : options.surfaceAttribute;
}

int fail(const std::string& line) {
  printError(line);
  return 2;
}

// One frame: its pool, its isovalue, its surface, its file and its picture.
int runFrame(const Options& options, const std::string& input, long number, PictureRun& pictures,
             SeriesIsovalue& isovalue) {
  auto framed = [&](const std::string& name) {
    return options.series && !name.empty() ? stepFileName(name, number, options.lastWidth) : name;
  };
  ParticleSet set;
  const std::string name = carriedAttribute(options);
  const std::string failure =
      readParticleFile(input, ParticleArrays{options.strengthArray, name}, set);
  if (!failure.empty()) return fail(failure);
  const float strength = options.strength ? static_cast<float>(*options.strength) : 1.0f;
  partSys* pool = newParticlePool(set, strength);
  ParticleAttribute attribute{name, set.attributeComponents, std::move(set.attribute)};
  set = ParticleSet();
  ExtractionReport report;
  const Options* frame = isovalue.frameOptions(*pool, options, ::quoted(input));
  const vtkSmartPointer<vtkPolyData> surface =
      frame != nullptr ? extractSurface(*pool, *frame, &report, ::quoted(input),
                                        name.empty() ? nullptr : &attribute)
                       : nullptr;
  int status = 0;
  if (!options.exportPath.empty() &&
      exportBatchSurface(surface, framed(options.exportPath), options, report) !=
          SurfaceExported::written)
    status = 1;
  if (pictures.wanted() && pictures.add(*pool, surface, framed(options.picturePath)) != 0)
    status = 1;
  releaseRecords(*pool);
  delete pool;
  return status;
}

}  // namespace

std::vector<std::string> particleFrames(const Options& options, std::string& failure) {
  if (!options.series) return {options.particleInput};
  std::vector<std::string> frames;
  for (long n = options.first; n <= options.last; n++) {
    const std::string plain = stepFileName(options.particleInput, n, 0);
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

int runParticleFiles(const Options& options, FrameShare* share) {
  std::string failure;
  const std::vector<std::string> frames = particleFrames(options, failure);
  if (frames.empty()) return fail(failure);
  const size_t end = share != nullptr ? share->end(frames.size()) : frames.size();
  PictureRun pictures(options);
  if (end > 0 && pictures.wanted() && pictures.start() != 0) return 1;
  SeriesIsovalue isovalue;
  int failed = 0;
  for (size_t f = 0; f < end; f++) {
    if (share != nullptr && !share->owns(f)) continue;
    const int status =
        runFrame(options, frames[f], options.first + static_cast<long>(f), pictures, isovalue);
    if (status == 0) continue;
    if (share == nullptr) return status;
    failed = 1;
  }
  if (pictures.finish() != 0 || failed != 0) return 1;
  return standardOutputWritten() ? 0 : 1;
}
