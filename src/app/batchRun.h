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
#include "field/surfaceAttribute.h"
#include "app/surfaceExport.h"
#include "surface/vtkExtract.h"

// The surface the run extracts, as the view would hold it: the particle
// system after options.steps steps, extracted at the isovalue and grid
// given, with the console block "Update" prints. Fills `report` when given.
vtkSmartPointer<vtkPolyData> batchSurface(const Options& options,
                                          ExtractionReport* report = nullptr);

// What each slider's callback stores, narrowed to float as it narrows.
void applyModelOptions(partSys& p, const Options& options);

// The surface of `particles` as they stand, extracted as batchSurface
// extracts it, console block and "loading humand data" included; null when
// the extraction failed (the reason on standard error). With --isovalue
// auto, the line stating the isovalue chosen ends with " of " and `source`.
// A compact kernel's surface carries `attribute` (the particles', in the
// pool's order) as a point array of its name.
vtkSmartPointer<vtkPolyData> extractSurface(partSys& particles, const Options& options,
                                            ExtractionReport* report = nullptr,
                                            const std::string& source = "the fountain",
                                            const ParticleAttribute* attribute = nullptr);

// The line an extraction at `isovalue` warns with when the field is above it
// on every wall of the box sampled (ExtractionReport::wallsAbove): the
// surface shows the box, and how to choose an isovalue that shows the
// particles.
std::string wallsWarning(float isovalue, const Options& options);

// The isovalue of a run over `p`: the one given, the start value, or with
// --isovalue auto the percentile of the field at its particles, stated in a
// line that ends with " of " and `source`. None, said on standard error, when
// that field is 0 at every particle.
std::optional<float> batchIsovalue(const partSys& p, const Options& options,
                                   const std::string& source);

// The isovalue of each frame of a series. With --isovalue auto-first, the
// first frame's percentile, chosen (and stated) when the first frame is
// extracted and kept for every frame after; otherwise each frame's own, as
// the options say.
class SeriesIsovalue {
public:
  // The options to extract the frame `p` with: `options` itself, or with
  // auto-first a copy holding the first frame's isovalue. Null, said on
  // standard error, when the first frame gives no isovalue.
  const Options* frameOptions(const partSys& p, const Options& options, const std::string& source);

private:
  std::optional<Options> fixed_;
};

// Writes `surface` to `path` as the run's options say (the check, the line
// naming the file and the box of `report`).
SurfaceExported exportBatchSurface(vtkPolyData* surface, const std::string& path,
                                   const Options& options, const ExtractionReport& report);

// What the run's last line says of the box it sampled: its origin, its size
// and its points per axis.
std::string boxDescription(const SamplingBox& box);

// The whole run: the surface, then the file, then a line naming the file
// with its point and triangle counts and the box sampled. Returns the exit
// status: 0, or 1 when the surface could not be extracted, the file could
// not be written (the reason goes to standard error) or standard output
// could not be written.
// With --save-session, then the session file. A series or particles go to
// runSeries.
int runBatch(const Options& options);
// The run of one surface file.
int runSingle(const Options& options);

// --save-session: the run's settings, once its files are written. Returns 0,
// or 1 with the reason on standard error.
int saveBatchSession(const Options& options);

#endif
