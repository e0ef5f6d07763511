// The batch run: no windows and no display. It builds the fountain the view
// builds, applies the options, runs the steps, extracts the surface and
// writes it to a file.
#ifndef BATCHRUN_H
#define BATCHRUN_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <optional>
#include <string>

#include "app/commandLine.h"
#include "surface/vtkExtract.h"

// The surface the run extracts, as the view would hold it: the particle
// system after options.steps steps, extracted at the isovalue and grid
// given, with the console block "Update" prints. Fills `report` when given.
// Null when the extraction failed (said on standard error).
vtkSmartPointer<vtkPolyData> batchSurface(const Options& options,
                                          ExtractionReport* report = nullptr);

// What the run's last line says of the box it sampled: its origin, its size
// and its points per axis.
std::string boxDescription(const SamplingBox& box);

// The extraction settings the options give.
ExtractionSettings batchSettings(const Options& options);

// The isovalue of a run over `p`: the one given, the start value, or with
// --isovalue auto the percentile of the field at its particles, stated in a
// line that ends with " of " and `of`. None, said on standard error, when
// that field is 0 at every particle.
std::optional<float> batchIsovalue(const partSys& p, const Options& options, const std::string& of);

// Writes `surface` to `path` and prints the line naming it with its point
// and triangle counts and the box sampled; false when the file could not be
// written (the reason goes to standard error).
bool writeBatchSurface(vtkPolyData* surface, const std::string& path,
                       const ExtractionReport& report);

// The whole run: the surface, then the file, then a line naming the file
// with its point and triangle counts and the box sampled. Returns the exit status: 0, or 1 when
// the surface could not be extracted or the file could not be written (the
// reason goes to standard error).
int runBatch(const Options& options);

#endif
