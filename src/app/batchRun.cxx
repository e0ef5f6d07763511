#include "app/batchRun.h"

#include <csignal>
#include <cstdio>

#include "app/particleRun.h"
#include "app/standardStreams.h"

#include "field/autoIsovalue.h"
#include "fountain/fountainModel.h"
#include "files/surfaceFile.h"
#include "surface/vtkExtract.h"

namespace {

// What each slider's callback stores, narrowed to float as it narrows.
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

}  // namespace

ExtractionSettings batchSettings(const Options& options) {
  ExtractionSettings settings;
  settings.grid = options.grid;
  settings.fitBox = options.fitBox;
  settings.closed = options.closed;
  settings.log = !options.noLog;
  settings.culled = options.culled;
  settings.timings = options.timings;
  return settings;
}

std::optional<float> batchIsovalue(const partSys& p, const Options& options,
                                   const std::string& of) {
  if (!options.autoPercentile)
    return options.isovalue ? static_cast<float>(*options.isovalue) : kStartIsovalue;
  const IsovalueChoice choice = isovalueAtParticles(p, *options.autoPercentile);
  if (!(choice.value > 0)) {
    fflush(stdout);
    fprintf(stderr,
            "isofountain: %s: the field at %lld particles is 0: no isovalue to take from it\n",
            of.c_str(), choice.particles);
    return std::nullopt;
  }
  printf("%s%s\n", isovalueLine(choice).c_str(), of.empty() ? "" : (" of " + of).c_str());
  return choice.value;
}

vtkSmartPointer<vtkPolyData> batchSurface(const Options& options, ExtractionReport* report) {
  partSys* particles = newFountain();
  applyModelOptions(*particles, options);
  for (long i = 0; i < options.steps; i++) particles->update();

  const ExtractionSettings settings = batchSettings(options);
  vtkSmartPointer<vtkPolyData> surface;
  const std::optional<float> isovalue = batchIsovalue(*particles, options, "the fountain");
  if (isovalue) surface = extractOrReport(*particles, *isovalue, settings, report);
  if (surface != nullptr && settings.log) printf("loading humand data\n");

  releaseRecords(*particles);
  delete particles;
  return surface;
}

std::string boxDescription(const SamplingBox& box) {
  char text[160];
  const float h = box.spacing;
  snprintf(text, sizeof text, "box at (%g, %g, %g), %g x %g x %g, %d x %d x %d points",
           static_cast<double>(box.origin[0]), static_cast<double>(box.origin[1]),
           static_cast<double>(box.origin[2]), static_cast<double>(h * (box.counts[0] - 1)),
           static_cast<double>(h * (box.counts[1] - 1)),
           static_cast<double>(h * (box.counts[2] - 1)), box.counts[0], box.counts[1],
           box.counts[2]);
  return text;
}

bool writeBatchSurface(vtkPolyData* surface, const std::string& path,
                       const ExtractionReport& report) {
  stopWritingIfStandardOutputFailed();
  const std::string failure = writeSurfaceFile(surface, path);
  if (!failure.empty()) {
    fflush(stdout);
    fprintf(stderr, "isofountain: %s\n", failure.c_str());
    return false;
  }
  printf("wrote %s: %lld points, %lld triangles, %s\n", path.c_str(),
         static_cast<long long>(surface->GetNumberOfPoints()), triangleCount(surface),
         boxDescription(report.box).c_str());
  return true;
}

int runBatch(const Options& options) {
  // A reader of the console that goes away must not end the run before its
  // file is written: the failed write is seen, and reported at the end.
  signal(SIGPIPE, SIG_IGN);
  if (!options.particlesPath.empty()) return runParticleFiles(options);
  ExtractionReport report;
  const vtkSmartPointer<vtkPolyData> surface = batchSurface(options, &report);
  if (surface == nullptr) return 1;
  if (!writeBatchSurface(surface, options.exportPath, report)) return 1;
  return standardOutputWritten() ? 0 : 1;
}
