/*
 * Adapts the run's options to the compact-kernel surface code, which does the sampling and
 * meshing.
 */
#include "app/compactRun.h"

CompactSettings compactSettings(const Options& options) {
  CompactSettings settings;
  settings.kernel = options.kernel;
  settings.smooth = options.smooth;
  settings.decimate = options.decimate;
  // Tied to quiet alone: with noLog set and quiet unset, this line stays and the blocks line goes.
  settings.radiusLine = !options.quiet;
  settings.blocksLine = !options.noLog;
  settings.timings = options.timings;
  return settings;
}

vtkSmartPointer<vtkPolyData> compactSurface(const partSys& particles, const Options& options,
                                            ExtractionReport* report, const std::string& source,
                                            const ParticleAttribute* attribute) {
  // An unset isovalue falls back to kCompactIsovalue, not to the model's start value.
  return compactWorldSurface(particles,
                             static_cast<float>(options.isovalue.value_or(kCompactIsovalue)),
                             compactSettings(options), report, source, attribute);
}

double compactCellSize(const double low[3], const double high[3], const Options& options,
                       double radius, double reach) {
  // Passing the KernelChoice instead of the Options selects another overload, so this does not
  // recurse.
  return compactCellSize(low, high, options.kernel, radius, reach);
}
