// The surface of one frame of a batch run: its isovalue (given, or chosen
// from the particles), the field sampled as the run describes it or a
// compact kernel's chain, the warning when the box shows instead of the
// particles, and its file.
#ifndef APP_FRAMESURFACE_H
#define APP_FRAMESURFACE_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <optional>
#include <string>

#include "app/commandLine.h"
#include "app/surfaceExport.h"
#include "field/surfaceAttribute.h"
#include "surface/vtkExtract.h"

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

// The same, sampled as `sampling` says (a run's description) rather than as
// `options` would: the options give the isovalue, the warning and a compact
// kernel's chain.
vtkSmartPointer<vtkPolyData> extractSurface(partSys& particles, const Options& options,
                                            const ExtractionSettings& sampling,
                                            ExtractionReport* report, const std::string& source,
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

#endif
