// Isosurface extraction: the stage log, the sampling of the fixed box with its
// layer lines, and the VTK chain from the sampled volume to the surface.
#include "surface/vtkExtract.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDecimatePro.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkOldStyleCallbackCommand.h>
#include <vtkOutputWindow.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkStripper.h>

#include "field/boxWalls.h"
#include "base/consoleLines.h"
#include "field/fieldVolume.h"
#include "field/fittedBox.h"
#include "surface/meshDecimation.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <ctime>
#include <exception>
#include <new>

// ---------------------------------------------------------------------------
// Stage log

// ctime's text, ending in '\n' (so every log line is followed by an empty
// one); ctime_r into a buffer per thread, since extractions beside the window
// log at the same time as the window's own.
char* getTime() {
  static thread_local char text[64];
  time_t ltime;
  time(&ltime);
  return ctime_r(&ltime, text);
}

// `data` is the stage the end callback is attached to.
static int polygonsOf(void* data) {
  return static_cast<int>(
      static_cast<vtkPolyDataAlgorithm*>(data)->GetOutput()->GetNumberOfPolys());
}

void mcubesStart(void*) { consolePrintf("mcubes start at %s\n", getTime()); }
void mcubesEnd(void* data) {
  int polys = polygonsOf(data);
  consolePrintf("mcubes end with %d polygons at %s\n", polys, getTime());
}
void decimatorStart(void*) { consolePrintf("decimator start at %s\n", getTime()); }
void decimatorEnd(void* data) {
  int polys = polygonsOf(data);
  consolePrintf("tdecimator end with %d polygons at %s\n", polys, getTime());
}
void smootherStart(void*) { consolePrintf("smoother start at %s\n", getTime()); }
void normalsStart(void*) { consolePrintf("normals start at %s\n", getTime()); }
void stripperStart(void*) { consolePrintf("stripper start at %s\n", getTime()); }

// The old start/end methods of a stage are observers of its StartEvent and
// EndEvent wrapping a void f(void*) callback; the pipeline fires them just
// before and just after the stage computes.
static void attachLog(vtkAlgorithm* stage, unsigned long event, void (*f)(void*), void* data) {
  vtkNew<vtkOldStyleCallbackCommand> command;
  command->SetCallback(f);
  command->SetClientData(data);
  stage->AddObserver(event, command);
}

// Empty input is a normal result here (an isovalue no sample reaches), but the
// decimation and smoothing stages report it as an error ("No data to
// decimate!", "No data to smooth!"). An observer of ErrorEvent receives every
// error text of its stage instead of standard error; this one drops those two
// and hands any other to VTK's output window, which prints it on standard
// error. The stage still runs and logs.
static void ignoreError(vtkObject*, unsigned long, void*, void* callData) {
  const char* text = static_cast<const char*>(callData);
  if (text == nullptr) return;
  // The text reads "ERROR: In FILE, line N\nCLASS (ADDRESS): MESSAGE\n\n".
  for (const char* empty_input : {"): No data to decimate!\n", "): No data to smooth!\n"})
    if (std::strstr(text, empty_input) != nullptr) return;
  vtkOutputWindow::GetInstance()->DisplayErrorText(text);
}

void keepErrorsLocal(vtkAlgorithm* stage) {
  vtkNew<vtkCallbackCommand> command;
  command->SetCallback(ignoreError);
  stage->AddObserver(vtkCommand::ErrorEvent, command);
}

// ---------------------------------------------------------------------------
// Sampling

void sampleField(partSys& p, float* ptr) {
  const SamplingBox box = fixedSamplingBox(kGridSize);
  sampleBox(p, box, ptr);
  printLayerLines(ptr, box);
}

// ---------------------------------------------------------------------------
// Extraction

// Marching cubes: the isosurface as triangles. Normals come later, from the
// decimated mesh, so none are computed here.
void configureMarchingCubes(vtkMarchingCubes* mcubes, float isovalue) {
  mcubes->ComputeScalarsOff();
  mcubes->ComputeGradientsOff();
  mcubes->ComputeNormalsOff();
  mcubes->SetValue(0, isovalue);
}

// Decimation: a mild one, removing only vertices that lie almost on the plane
// of their neighbours. vtkDecimatePro stands in for the old iterative
// decimator (error from 0 growing by 0.0002 of the bounding box for five
// iterations): the error bound is what that schedule reaches, and accumulating
// each removed vertex's error into its neighbours keeps the total deviation
// within that bound instead of letting repeated removals drift the surface.
void configureDecimator(vtkDecimatePro* decimator) {
  decimator->SetFeatureAngle(90.0f);  // was InitialFeatureAngle
  decimator->PreserveTopologyOn();
  decimator->SetMaximumError(0.0 + 4 * 0.0002);
  decimator->SetTargetReduction(1.0f);
  decimator->AccumulateErrorOn();
}

// Records the wall-clock time between a stage's StartEvent and EndEvent.
class StageClock : public vtkCommand {
public:
  static StageClock* New() { return new StageClock; }
  void Execute(vtkObject*, unsigned long event, void*) override {
    const auto now = std::chrono::steady_clock::now();
    if (event == vtkCommand::StartEvent)
      started_ = now;
    else if (seconds_ != nullptr)
      *seconds_ = std::chrono::duration<double>(now - started_).count();
  }
  double* seconds_ = nullptr;

private:
  std::chrono::steady_clock::time_point started_;
};

static void timeStage(vtkAlgorithm* stage, double* seconds) {
  vtkNew<StageClock> clock;
  clock->seconds_ = seconds;
  stage->AddObserver(vtkCommand::StartEvent, clock);
  stage->AddObserver(vtkCommand::EndEvent, clock);
}

std::string timingLines(const ExtractionReport& r) {
  const std::pair<const char*, double> stages[] = {
      {"bounds", r.bounds},      {"sample", r.sampling}, {"mcubes", r.mcubes},
      {"decimate", r.decimator}, {"smooth", r.smoother}, {"normals", r.normals},
      {"strips", r.stripper},    {"total", r.total()}};
  std::string lines;
  char line[128];
  for (const auto& stage : stages) {
    snprintf(line, sizeof line, "time %s %.3f ms\n", stage.first, 1e3 * stage.second);
    lines += line;
  }
  snprintf(line, sizeof line, "sampled %lld of %lld points%s\n", r.sampledPoints, r.boxPoints,
           r.fullByEstimate ? ", in full: culling would cost more than it saves" : "");
  return lines + line;
}

// Progress of a stage: stops it once its cancel flag is set.
static void abortIfCancelled(vtkObject* caller, unsigned long, void* clientData, void*) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(clientData);
  if (cancel->load(std::memory_order_relaxed)) static_cast<vtkAlgorithm*>(caller)->AbortExecuteOn();
}

void stopWhenCancelled(vtkAlgorithm* stage, const std::atomic<bool>* cancel) {
  if (cancel == nullptr) return;
  vtkNew<vtkCallbackCommand> command;
  command->SetCallback(abortIfCancelled);
  command->SetClientData(const_cast<std::atomic<bool>*>(cancel));
  stage->AddObserver(vtkCommand::StartEvent, command);
  stage->AddObserver(vtkCommand::ProgressEvent, command);
}

vtkSmartPointer<vtkImageData> extractionVolume(partSys& p, float isovalue,
                                               const ExtractionSettings& settings,
                                               ExtractionReport& report, bool gradients) {
  const int n = settings.grid;
  SamplingRequest request;
  request.box = settings.corners  ? cornerSamplingBox(*settings.corners, n)
                : settings.fitBox ? fittedSamplingBox(p, n, settings.fitMargin)
                                  : fixedSamplingBox(n);
  request.isovalue = isovalue;
  request.closed = settings.fitBox || settings.closed;
  request.log = settings.log;
  request.culled = settings.culled;
  request.gradients = gradients;
  request.field = settings.field;
  request.crew = settings.crew;
  SamplingReport sampled;
  vtkSmartPointer<vtkImageData> image = sampledVolume(p, request, &sampled);
  report.bounds = sampled.bounds;
  report.sampling = sampled.sample;
  report.sampledPoints = sampled.sampled;
  report.boxPoints = sampled.points;
  report.fullByEstimate = sampled.fullByEstimate;
  report.box = request.box;
  report.fitted = settings.fitBox;
  report.field = settings.field;
  report.wallsAbove = fieldAboveOnEveryWall(image, request.box, isovalue);
  return image;
}

vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue) {
  return loadHuman(p, isovalue, ExtractionSettings());
}

vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue,
                                       const ExtractionSettings& settings,
                                       ExtractionReport* report) {
  ExtractionReport times;
  const bool log = settings.log;

  // The volume: the field sampled over the fixed box or a box fitted to the
  // live particles, closed at its walls on request.
  const vtkSmartPointer<vtkImageData> image = extractionVolume(p, isovalue, settings, times);

  vtkNew<vtkMarchingCubes> mcubes;
  mcubes->SetInputData(image);  // was SetInput(image)
  configureMarchingCubes(mcubes, isovalue);

  vtkSmartPointer<vtkPolyDataAlgorithm> decimator;
  if (settings.decimate) {
    vtkNew<FastDecimation> fast;
    fast->SetFraction(*settings.decimate);
    decimator = fast;
  } else {
    vtkNew<vtkDecimatePro> pro;
    configureDecimator(pro);
    keepErrorsLocal(pro);
    decimator = pro;
  }
  decimator->SetInputConnection(mcubes->GetOutputPort());  // was SetInput(mcubes->GetOutput())

  // Smoothing: zero iterations, so it hands the decimated mesh on unchanged.
  vtkNew<vtkSmoothPolyDataFilter> smoother;
  smoother->SetInputConnection(decimator->GetOutputPort());
  smoother->SetNumberOfIterations(0);
  smoother->SetRelaxationFactor(0.01f);
  smoother->SetFeatureAngle(90.0f);
  smoother->FeatureEdgeSmoothingOff();
  smoother->BoundarySmoothingOff();
  smoother->SetConvergence(0.0f);
  keepErrorsLocal(smoother);

  // Normals: one per point, for lighting; edges sharper than 90 degrees split.
  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputConnection(smoother->GetOutputPort());
  normals->SetFeatureAngle(90.0f);

  // Stripping: triangle strips, what the view draws.
  vtkNew<vtkStripper> stripper;
  stripper->SetInputConnection(normals->GetOutputPort());

  // Stage log, attached once the chain is wired.
  if (log) {
    attachLog(mcubes, vtkCommand::StartEvent, mcubesStart, nullptr);
    attachLog(mcubes, vtkCommand::EndEvent, mcubesEnd, static_cast<vtkPolyDataAlgorithm*>(mcubes));
    attachLog(decimator, vtkCommand::StartEvent, decimatorStart, nullptr);
    attachLog(decimator, vtkCommand::EndEvent, decimatorEnd,
              static_cast<vtkPolyDataAlgorithm*>(decimator));
    attachLog(smoother, vtkCommand::StartEvent, smootherStart, nullptr);
    attachLog(normals, vtkCommand::StartEvent, normalsStart, nullptr);
    attachLog(stripper, vtkCommand::StartEvent, stripperStart, nullptr);
  }
  timeStage(mcubes, &times.mcubes);
  timeStage(decimator, &times.decimator);
  timeStage(smoother, &times.smoother);
  timeStage(normals, &times.normals);
  timeStage(stripper, &times.stripper);
  for (vtkAlgorithm* stage :
       {static_cast<vtkAlgorithm*>(mcubes), static_cast<vtkAlgorithm*>(decimator),
        static_cast<vtkAlgorithm*>(smoother), static_cast<vtkAlgorithm*>(normals),
        static_cast<vtkAlgorithm*>(stripper)})
    stopWhenCancelled(stage, settings.cancel);

  // The only update: runs the five stages in chain order.
  stripper->Update();
  if (log) consolePrintf("done\n");
  if (settings.timings) {
    fflush(stdout);
    fputs(timingLines(times).c_str(), stderr);
  }
  if (report != nullptr) *report = times;

  // Hand back a copy detached from the chain: it shares the output's arrays,
  // which outlive the stages released here.
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->ShallowCopy(stripper->GetOutput());
  return surface;
}

vtkSmartPointer<vtkPolyData> surfaceOrReport(
    const std::function<vtkSmartPointer<vtkPolyData>()>& extract) {
  const char* reason = "unknown error";
  try {
    return extract();
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
  }
  printError(std::string("cannot extract the surface: ") + reason);
  return nullptr;
}

vtkSmartPointer<vtkPolyData> extractOrReport(const partSys& p, float isovalue,
                                             const ExtractionSettings& settings,
                                             ExtractionReport* report,
                                             const ParticleAttribute* attribute) {
  return surfaceOrReport([&] { return extractSurface(p, isovalue, settings, report, attribute); });
}

vtkSmartPointer<vtkPolyData> extractSurface(const partSys& p, float isovalue,
                                            const ExtractionSettings& settings,
                                            ExtractionReport* report,
                                            const ParticleAttribute* attribute) {
  if (settings.compact.compact())
    return compactViewSurface(p, isovalue, settings.compact, report, attribute);
  return loadHuman(p, isovalue, settings, report);
}
