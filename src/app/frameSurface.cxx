/*
 * Settles the isovalue of a frame, extracts its surface and hands it to the file exporter. A
 * series calls SeriesIsovalue::frameOptions first: the options it gives back under auto-first hold
 * a plain number and no percentile, so batchIsovalue then returns that number without looking at
 * the particles. A compact kernel leaves for its own chain before an isovalue is chosen here.
 */
#include "app/frameSurface.h"

#include <cstdio>

#include "app/compactRun.h"
#include "app/runDescription.h"
#include "base/consoleLines.h"
#include "field/autoIsovalue.h"
#include "fountain/fountainModel.h"

std::optional<float> batchIsovalue(const partSys& p, const Options& options,
                                   const std::string& source) {
  // The percentile goes before a given isovalue, so a copy of the options that fixes a number must
  // also drop its percentile.
  if (!options.autoPercentile)
    return options.isovalue ? static_cast<float>(*options.isovalue) : kStartIsovalue;
  return reportedIsovalue(p, *options.autoPercentile, source);
}

const Options* SeriesIsovalue::frameOptions(const partSys& p, const Options& options,
                                            const std::string& source) {
  if (!options.autoFirst) return &options;
  // A first frame that gives no isovalue leaves fixed_ empty, so the next call would choose from
  // its own particles.
  if (!fixed_) {
    const std::optional<float> first = batchIsovalue(p, options, source);
    if (!first) return nullptr;
    fixed_ = options;
    fixed_->isovalue = *first;
    // autoFirst stays set in the copy, which lets wallsWarning still name auto-first:P.
    fixed_->autoPercentile.reset();
  }
  // Points into this object, so the result is good only while the object lives.
  return &*fixed_;
}

vtkSmartPointer<vtkPolyData> extractSurface(partSys& particles, const Options& options,
                                            ExtractionReport* report, const std::string& source,
                                            const ParticleAttribute* attribute) {
  return extractSurface(particles, options, samplingSettings(options), report, source, attribute);
}

vtkSmartPointer<vtkPolyData> extractSurface(partSys& particles, const Options& options,
                                            const ExtractionSettings& settings,
                                            ExtractionReport* report, const std::string& source,
                                            const ParticleAttribute* attribute) {
  // `settings` is not used on this path, and `attribute` is not used on the other.
  if (options.kernel.compact())
    return compactSurface(particles, options, report, source, attribute);
  const std::optional<float> isovalue = batchIsovalue(particles, options, source);
  if (!isovalue) return nullptr;
  ExtractionReport made;
  vtkSmartPointer<vtkPolyData> surface = extractOrReport(particles, *isovalue, settings, &made);
  if (surface == nullptr) return nullptr;
  if (settings.log) printf("loading humand data\n");
  if (made.wallsAbove) printError(wallsWarning(*isovalue, options));
  // Filled on success alone: a null return above leaves the caller's report as it was.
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
  return std::string("warning: the field is above the isovalue ") + value +
         " on every wall of the box, so " +
         (closedAtWalls(options)
              ? "the surface is the box's walls, not the particles' shape"
              : "the box lies inside the surface, which shows nothing of the particles' shape") +
         "; " + way;
}

SurfaceExported exportBatchSurface(vtkPolyData* surface, const std::string& path,
                                   const Options& options, const ExtractionReport& report) {
  SurfaceExport what = surfaceFileSettings(options);
  what.path = path;
  what.box = report.box;
  what.field = report.field;
  return exportSurface(surface, what);
}
