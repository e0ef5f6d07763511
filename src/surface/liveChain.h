// The chain for surfaces rebuilt every frame: threaded flying edges with
// point normals from the field's gradient, then optionally a few passes of
// windowed-sinc smoothing. No decimation, no strips: a live surface lives for
// one frame or two, and those stages cost more than it is shown for.
#ifndef SURFACE_LIVECHAIN_H
#define SURFACE_LIVECHAIN_H

#include <vtkFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <atomic>

#include "surface/vtkExtract.h"

// Its stages are made once and run again for every surface.
class LiveChain {
public:
  LiveChain();
  // The triangles of `volume` at `isovalue` with one normal per point, after
  // `smoothing` windowed-sinc iterations (none for 0). The surface is the
  // caller's, detached from the stages. Notes the stage times in `report`
  // (contouring as mcubes, smoothing as smoother). With `cancel` set while it
  // runs, the surface is unfinished.
  vtkSmartPointer<vtkPolyData> run(vtkImageData* volume, float isovalue, int smoothing,
                                   const std::atomic<bool>* cancel, ExtractionReport& report);

private:
  vtkNew<vtkFlyingEdges3D> contour_;
  vtkNew<vtkWindowedSincPolyDataFilter> smoother_;
};

// One live surface of `p` under `settings` with a chain of its own.
vtkSmartPointer<vtkPolyData> liveSurface(partSys p, float isovalue,
                                         const ExtractionSettings& settings, int smoothing,
                                         ExtractionReport* report = nullptr);

#endif
