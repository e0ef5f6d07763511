#include "surface/liveChain.h"

#include <vtkCommand.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

LiveChain::LiveChain() {
  // Normals from the gradient of the sampled field: smooth across the whole
  // surface, where normals from the triangles would follow their facets.
  contour_->ComputeNormalsOn();
  contour_->ComputeGradientsOff();
  contour_->ComputeScalarsOff();
  contour_->InterpolateAttributesOff();
  keepErrorsLocal(contour_);

  smoother_->SetInputConnection(contour_->GetOutputPort());
  smoother_->BoundarySmoothingOff();
  smoother_->FeatureEdgeSmoothingOff();
  smoother_->NonManifoldSmoothingOn();
  // Scaled into a unit cube while smoothing, so that the pass band means the
  // same at every grid size and box.
  smoother_->NormalizeCoordinatesOn();
  keepErrorsLocal(smoother_);
}

vtkSmartPointer<vtkPolyData> LiveChain::run(vtkImageData* volume, float isovalue, int smoothing,
                                            const std::atomic<bool>* cancel,
                                            ExtractionReport& report) {
  contour_->SetInputData(volume);
  contour_->SetValue(0, isovalue);
  contour_->RemoveObservers(vtkCommand::ProgressEvent);
  contour_->RemoveObservers(vtkCommand::StartEvent);
  stopWhenCancelled(contour_, cancel);
  Clock::time_point start = Clock::now();
  contour_->Update();
  report.mcubes = secondsSince(start);

  vtkPolyData* last = contour_->GetOutput();
  if (smoothing > 0 && !(cancel != nullptr && cancel->load())) {
    smoother_->SetNumberOfIterations(smoothing);
    smoother_->RemoveObservers(vtkCommand::ProgressEvent);
    smoother_->RemoveObservers(vtkCommand::StartEvent);
    stopWhenCancelled(smoother_, cancel);
    start = Clock::now();
    smoother_->Update();
    report.smoother = secondsSince(start);
    last = smoother_->GetOutput();
  }
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->ShallowCopy(last);
  // Let go of the volume: the next run brings its own.
  contour_->RemoveAllInputs();
  return surface;
}

vtkSmartPointer<vtkPolyData> liveSurface(partSys p, float isovalue,
                                         const ExtractionSettings& settings, int smoothing,
                                         ExtractionReport* report) {
  ExtractionReport times;
  ExtractionSettings quiet = settings;
  quiet.log = false;
  const vtkSmartPointer<vtkImageData> volume = extractionVolume(p, isovalue, quiet, times, true);
  LiveChain chain;
  vtkSmartPointer<vtkPolyData> surface =
      chain.run(volume, isovalue, smoothing, settings.cancel, times);
  if (report != nullptr) *report = times;
  return surface;
}
