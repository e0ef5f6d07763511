#include "app/batchRun.h"

#include <csignal>
#include <cstdio>

#include "app/compactRun.h"
#include "app/particleRun.h"
#include "app/runFiles.h"
#include "app/seriesRun.h"
#include "app/sessionFile.h"
#include "app/standardStreams.h"
#include "app/surfaceExport.h"
#include "field/autoIsovalue.h"
#include "field/fittedBox.h"
#include "fountain/particleSeed.h"
#include "fountain/fountainModel.h"
#include "files/surfaceFile.h"
#include "surface/vtkExtract.h"
#include "base/consoleLines.h"

int saveBatchSession(const Options& options) {
  if (options.saveSessionPath.empty()) return 0;
  const std::string failure = writeSessionFile(options.saveSessionPath, batchSessionState(options));
  if (!failure.empty()) {
    printError(failure);
    return 1;
  }
  printf("wrote %s: the session of step %ld\n", options.saveSessionPath.c_str(), options.steps);
  return 0;
}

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

vtkSmartPointer<vtkPolyData> batchSurface(const Options& options, ExtractionReport* report) {
  chooseParticleSeed(options.seed);
  partSys* particles = newFountain(options.rate, options.life);
  applyModelOptions(*particles, options);
  for (long i = 0; i < options.steps; i++) particles->update();
  vtkSmartPointer<vtkPolyData> surface = extractSurface(*particles, options, report);
  releaseRecords(*particles);
  delete particles;
  return surface;
}

std::optional<float> batchIsovalue(const partSys& p, const Options& options,
                                   const std::string& source) {
  if (!options.autoPercentile)
    return options.isovalue ? static_cast<float>(*options.isovalue) : kStartIsovalue;
  return reportedIsovalue(p, *options.autoPercentile, source);
}

const Options* SeriesIsovalue::frameOptions(const partSys& p, const Options& options,
                                            const std::string& source) {
  if (!options.autoFirst) return &options;
  if (!fixed_) {
    const std::optional<float> first = batchIsovalue(p, options, source);
    if (!first) return nullptr;
    fixed_ = options;
    fixed_->isovalue = *first;
    fixed_->autoPercentile.reset();
  }
  return &*fixed_;
}

vtkSmartPointer<vtkPolyData> extractSurface(partSys& particles, const Options& options,
                                            ExtractionReport* report, const std::string& source,
                                            const ParticleAttribute* attribute) {
  if (options.kernel.compact())
    return compactSurface(particles, options, report, source, attribute);
  ExtractionSettings settings;
  settings.grid = options.grid;
  settings.fitBox = options.fitBox;
  settings.closed = options.closed;
  settings.log = !options.noLog;
  settings.culled = options.culled;
  settings.timings = options.timings;
  settings.field = options.field;
  settings.decimate = options.decimate;
  // Particles from a file have a scale of their own: a fitted box's margin
  // is 10% of their longest side, without the fountain's 4 units at least.
  if (!options.particleInput.empty()) settings.fitMargin = kParticleFileFitMargin;
  const std::optional<float> isovalue = batchIsovalue(particles, options, source);
  if (!isovalue) return nullptr;
  ExtractionReport made;
  vtkSmartPointer<vtkPolyData> surface = extractOrReport(particles, *isovalue, settings, &made);
  if (surface == nullptr) return nullptr;
  if (settings.log) printf("loading humand data\n");
  if (made.wallsAbove) printError(wallsWarning(*isovalue, options));
  if (report != nullptr) *report = made;
  return surface;
}

std::string wallsWarning(float isovalue, const Options& options) {
  char value[32];
  snprintf(value, sizeof value, "%g", static_cast<double>(isovalue));
  const std::string way = options.autoFirst ? "a larger P in --isovalue auto-first:P raises it"
                          : options.autoPercentile
                              ? "a larger P in --isovalue auto:P raises it"
                              : "--isovalue auto takes one from the particles instead";
  const bool closed = options.fitBox || options.closed;
  return std::string("warning: the field is above the isovalue ") + value +
         " on every wall of the box, so " +
         (closed ? "the surface is the box's walls, not the particles' shape"
                 : "the box lies inside the surface, which shows nothing of the particles' shape") +
         "; " + way;
}

std::string boxDescription(const SamplingBox& box) {
  char text[160];
  const float h = box.spacing;
  snprintf(text, sizeof text, "box at (%g, %g, %g), %g x %g x %g, %d x %d x %d points",
           static_cast<double>(box.origin[0]), static_cast<double>(box.origin[1]),
           static_cast<double>(box.origin[2]),
           static_cast<double>(h * static_cast<float>(box.counts[0] - 1)),
           static_cast<double>(h * static_cast<float>(box.counts[1] - 1)),
           static_cast<double>(h * static_cast<float>(box.counts[2] - 1)), box.counts[0],
           box.counts[1], box.counts[2]);
  return text;
}

int runBatch(const Options& options) {
  // A reader of the console that goes away must not end the run before its
  // files are written: the failed write is seen, and reported at the end.
  signal(SIGPIPE, SIG_IGN);
  if (const int refused = prepareRunFiles(options)) return refused;
  if (!options.particleInput.empty()) return runParticleFiles(options);
  const bool series = options.every > 0 || !options.particlesPath.empty() ||
                      !options.picturePath.empty() || !options.videoPath.empty();
  int status = series ? runSeries(options) : runSingle(options);
  if (status == 0) status = saveBatchSession(options);
  return standardOutputWritten() ? status : 1;
}

SurfaceExported exportBatchSurface(vtkPolyData* surface, const std::string& path,
                                   const Options& options, const ExtractionReport& report) {
  SurfaceExport what;
  what.path = path;
  what.box = report.box;
  what.closed = options.fitBox || options.closed;
  what.check = options.check;
  what.field = report.field;
  what.world = options.kernel.compact();
  return exportSurface(surface, what);
}

int runSingle(const Options& options) {
  ExtractionReport report;
  const vtkSmartPointer<vtkPolyData> surface = batchSurface(options, &report);
  return exportBatchSurface(surface, options.exportPath, options, report) ==
                 SurfaceExported::written
             ? 0
             : 1;
}
