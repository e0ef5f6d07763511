#include "vtkExtract.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDecimatePro.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkOldStyleCallbackCommand.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkStripper.h>

#include <cstdio>
#include <ctime>

// ---------------------------------------------------------------------------
// Stage log

char* getTime() {
  time_t ltime;
  time(&ltime);
  return ctime(&ltime);  // ends in '\n', so every log line is followed by an empty one
}

// `data` is the stage the end callback is attached to.
static int polygonsOf(void* data) {
  return static_cast<int>(static_cast<vtkPolyDataAlgorithm*>(data)->GetOutput()->GetNumberOfPolys());
}

void mcubesStart(void*) { printf("mcubes start at %s\n", getTime()); }
void mcubesEnd(void* data) {
  int polys = polygonsOf(data);
  printf("mcubes end with %d polygons at %s\n", polys, getTime());
}
void decimatorStart(void*) { printf("decimator start at %s\n", getTime()); }
void decimatorEnd(void* data) {
  int polys = polygonsOf(data);
  printf("tdecimator end with %d polygons at %s\n", polys, getTime());
}
void smootherStart(void*) { printf("smoother start at %s\n", getTime()); }
void normalsStart(void*) { printf("normals start at %s\n", getTime()); }
void stripperStart(void*) { printf("stripper start at %s\n", getTime()); }

// The old start/end methods of a stage are observers of its StartEvent and
// EndEvent wrapping a void f(void*) callback; the pipeline fires them just
// before and just after the stage computes.
static void attachLog(vtkAlgorithm* stage, unsigned long event, void (*f)(void*), void* data) {
  vtkNew<vtkOldStyleCallbackCommand> command;
  command->SetCallback(f);
  command->SetClientData(data);
  stage->AddObserver(event, command);
}

// Empty input is a normal result here (an isovalue no sample reaches), and some
// stages report it as an error. Catching ErrorEvent keeps that text off stderr;
// the stage still runs and logs.
static void ignoreError(vtkObject*, unsigned long, void*, void*) {}

static void keepErrorsLocal(vtkAlgorithm* stage) {
  vtkNew<vtkCallbackCommand> command;
  command->SetCallback(ignoreError);
  stage->AddObserver(vtkCommand::ErrorEvent, command);
}

// ---------------------------------------------------------------------------
// Sampling

void sampleField(partSys& p, float* ptr) {
  for (int i = 0; i < kGridSize; i++) {
    for (int j = 0; j < kGridSize; j++) {
      for (int k = 0; k < kGridSize; k++) {
        float l[3] = {static_cast<float>(k), static_cast<float>(j - 20), static_cast<float>(i - 20)};
        *ptr = p.get_value_atv(l);
        ptr++;
      }
    }
    printf("value at is %f\n", static_cast<double>(ptr[-1]));
  }
}

// ---------------------------------------------------------------------------
// Extraction

vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue) {
  // The volume: one float per grid point, origin 0 and spacing 1, so grid
  // index and volume coordinate coincide.
  vtkNew<vtkImageData> image;
  image->SetDimensions(kGridSize, kGridSize, kGridSize);
  image->AllocateScalars(VTK_FLOAT, 1);  // was SetScalarTypeToFloat() + AllocateScalars()

  const double* o = image->GetOrigin();
  float origin[3] = {static_cast<float>(o[0]), static_cast<float>(o[1]), static_cast<float>(o[2])};
  printf("o at [%2f,%2f,%2f] \n", static_cast<double>(origin[0]), static_cast<double>(origin[1]),
         static_cast<double>(origin[2]));

  float* ptr = static_cast<float*>(image->GetScalarPointer());
  sampleField(p, ptr);

  // Marching cubes: the isosurface as triangles. Normals come later, from the
  // decimated mesh, so none are computed here.
  vtkNew<vtkMarchingCubes> mcubes;
  mcubes->SetInputData(image);  // was SetInput(image)
  mcubes->ComputeScalarsOff();
  mcubes->ComputeGradientsOff();
  mcubes->ComputeNormalsOff();
  mcubes->SetValue(0, isovalue);

  // Decimation: a mild one, removing only vertices that lie almost on the
  // plane of their neighbours. vtkDecimatePro stands in for the old iterative
  // decimator: its error bound is what that one's schedule reached (initial
  // error 0 plus 4 increments of 0.0002 of the bounding box).
  vtkNew<vtkDecimatePro> decimator;
  decimator->SetInputConnection(mcubes->GetOutputPort());  // was SetInput(mcubes->GetOutput())
  decimator->SetFeatureAngle(90.0f);                       // was InitialFeatureAngle
  decimator->PreserveTopologyOn();
  decimator->SetMaximumError(0.0 + 4 * 0.0002);
  decimator->SetTargetReduction(1.0f);
  keepErrorsLocal(decimator);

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
  attachLog(mcubes, vtkCommand::StartEvent, mcubesStart, nullptr);
  attachLog(mcubes, vtkCommand::EndEvent, mcubesEnd, static_cast<vtkPolyDataAlgorithm*>(mcubes));
  attachLog(decimator, vtkCommand::StartEvent, decimatorStart, nullptr);
  attachLog(decimator, vtkCommand::EndEvent, decimatorEnd,
            static_cast<vtkPolyDataAlgorithm*>(decimator));
  attachLog(smoother, vtkCommand::StartEvent, smootherStart, nullptr);
  attachLog(normals, vtkCommand::StartEvent, normalsStart, nullptr);
  attachLog(stripper, vtkCommand::StartEvent, stripperStart, nullptr);

  // The only update: runs the five stages in chain order.
  stripper->Update();
  printf("done\n");

  // Hand back a copy detached from the chain: it shares the output's arrays,
  // which outlive the stages released here.
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->ShallowCopy(stripper->GetOutput());
  return surface;
}
