// Field sampling, the extraction chain and its stage log, on real VTK filters.
#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDecimatePro.h>
#include <vtkImageData.h>
#include <vtkImplicitPolyDataDistance.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmoothPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_surface.h"
#include "surface/vtkExtract.h"

namespace {

// The configured run of the 3D view with a launch vector and spread set:
// 230 records, 200 of them emitted (most have left the box in x by now),
// records 200 to 229 never emitted and sitting at the origin.
OwnedPool fountain() {
  OwnedPool p = makePool(10, 20);
  p->dt = 0.01f;
  p->scale = 33;
  p->initial_vector[0] = 1;
  p->initial_vector[1] = 0.3f;
  p->initial_vector[2] = 0.2f;
  p->ivv = 1;
  for (int n = 0; n < 25; n++) p->update();
  return p;
}

// Five records of strength 1.5 clustered around world (20.37, 0.37, 0.37):
// one smooth blob, cheap to sample.
OwnedPool blob() {
  OwnedPool p = makePool(1, 2);
  const float at[5][3] = {{20, 0, 0}, {23, 2, 1}, {17, -2, -1}, {20, 3, -3}, {21, -3, 3}};
  for (int r = 0; r < 5; r++) {
    for (int k = 0; k < 3; k++) p->Plist[r]->pos[k] = at[r][k] + 0.37f;
    p->Plist[r]->strength = 1.5f;
  }
  return p;
}

// Five records of strength 1 exactly on grid points, two of them on the
// points whose values the first and last "value at is" lines show.
OwnedPool onGridPoints() {
  OwnedPool p = makePool(1, 2);
  const float at[5][3] = {{39, 19, -20}, {39, 19, 19}, {20, 0, 0}, {0, 0, 0}, {10, -5, 7}};
  for (int r = 0; r < 5; r++) {
    for (int k = 0; k < 3; k++) p->Plist[r]->pos[k] = at[r][k];
    p->Plist[r]->strength = 1;
  }
  return p;
}

OwnedPool allStrengthsZero() {
  OwnedPool p = fountain();
  for (int r = 0; r < p->num_part; r++) p->Plist[r]->strength = 0;
  return p;
}

// Never updated: every record at the origin with strength 0.
OwnedPool fresh() { return makePool(10, 20); }

float fieldAt(partSys& p, float x, float y, float z) {
  float l[3] = {x, y, z};
  return p.get_value_atv(l);
}

// One loadHuman call with standard output captured. Standard error is joined
// to the capture for the call, so any VTK error text lands among the lines.
struct Extraction {
  vtkSmartPointer<vtkPolyData> surface;
  std::string text;
  std::vector<std::string> lines;
};

Extraction extract(const partSys& p, float isovalue) {
  Extraction e;
  fflush(stderr);
  CaptureStdout capture;
  int savedErr = dup(2);
  dup2(1, 2);
  e.surface = loadHuman(p, isovalue);
  fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  e.text = capture.text();
  e.lines = splitLines(e.text);
  return e;
}

struct StageCounts {
  int mcubes = -1;
  int decimator = -1;
};

// Checks the whole console block of one extraction of `p`: the origin line,
// the forty layer values, the seven stage lines in chain order each followed
// by an empty line, and "done"; returns the polygon counts of the end lines.
StageCounts expectLogBlock(const Extraction& e, partSys p) {
  StageCounts counts;
  const std::string ctimeText =
      "([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})";
  const std::regex stages[7] = {
      std::regex("mcubes start at " + ctimeText),
      std::regex("mcubes end with ([0-9]+) polygons at " + ctimeText),
      std::regex("decimator start at " + ctimeText),
      std::regex("tdecimator end with ([0-9]+) polygons at " + ctimeText),
      std::regex("smoother start at " + ctimeText),
      std::regex("normals start at " + ctimeText),
      std::regex("stripper start at " + ctimeText),
  };
  EXPECT_EQ(e.text.find("nan"), std::string::npos) << e.text;
  EXPECT_EQ(e.lines.size(), 1u + 40u + 14u + 1u) << e.text;
  if (e.lines.size() != 56) return counts;

  EXPECT_EQ(e.lines[0], "o at [0.000000,0.000000,0.000000] ");
  for (int z = -20; z < 20; z++)
    EXPECT_EQ(e.lines[21 + z], valueLine(fieldAt(p, 39, 19, static_cast<float>(z)))) << "z " << z;
  for (int s = 0; s < 7; s++) {
    const std::string& line = e.lines[41 + 2 * s];
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, stages[s])) << line;
    EXPECT_EQ(m.empty() ? 0u : m[m.size() - 1].length(), 24u) << line;
    EXPECT_EQ(e.lines[42 + 2 * s], "") << "after " << line;
    if (m.size() == 3) (s == 1 ? counts.mcubes : counts.decimator) = std::stoi(m[1]);
  }
  EXPECT_EQ(e.lines[55], "done");
  EXPECT_EQ(e.text.back(), '\n');
  return counts;
}

vtkIdType trianglesInStrips(vtkPolyData* surface) {
  vtkIdType triangles = 0;
  vtkCellArray* strips = surface->GetStrips();
  for (vtkIdType c = 0; c < strips->GetNumberOfCells(); c++)
    triangles += strips->GetCellSize(c) - 2;
  return triangles;
}

}  // namespace

// The volume is x fastest: ptr[k + 40 j + 1600 i] is the field at world
// (k, j - 20, i - 20), bit for bit, including the 0 on a record's position.
TEST(SampleField, StoresTheFieldOfEveryGridPointInStorageOrder) {
  for (OwnedPool (*make)() : {fountain, onGridPoints}) {
    OwnedPool p = make();
    std::vector<float> volume(kGridSize * kGridSize * kGridSize, -1.0f);
    {
      CaptureStdout quiet;
      sampleField(*p, volume.data());
    }
    int mismatches = 0;
    for (int i = 0; i < kGridSize; i++)
      for (int j = 0; j < kGridSize; j++)
        for (int k = 0; k < kGridSize; k++) {
          float want = fieldAt(*p, static_cast<float>(k), static_cast<float>(j - 20),
                               static_cast<float>(i - 20));
          float got = volume[k + kGridSize * j + kGridSize * kGridSize * i];
          if (std::memcmp(&want, &got, sizeof want) != 0 && mismatches++ < 5)
            ADD_FAILURE() << "(" << k << "," << j << "," << i << "): " << got << " want " << want;
        }
    EXPECT_EQ(mismatches, 0);
    // World origin: never-emitted records sit there in the fountain, one record in the other.
    EXPECT_EQ(volume[0 + kGridSize * 20 + kGridSize * kGridSize * 20], 0.0f);
  }
}

TEST(LoadHuman, PrintsTheBlockAndReturnsTheStrippedSurface) {
  OwnedPool p = fountain();
  Extraction e = extract(*p, 0.3f);
  StageCounts counts = expectLogBlock(e, *p);
  EXPECT_GT(counts.mcubes, 1000);
  EXPECT_GT(counts.decimator, 0);
  EXPECT_LT(counts.decimator, counts.mcubes);
  // Smoothing, normals and stripping keep every decimated triangle.
  EXPECT_EQ(trianglesInStrips(e.surface), counts.decimator);
  EXPECT_GT(e.surface->GetNumberOfStrips(), 0);
  EXPECT_TRUE(surfaceValid(e.surface));
}

// Input that leaves nothing, or only points on records, is a normal result:
// valid surface, full log with 0 polygons when empty, no VTK error text.
struct BadInput {
  const char* name;
  OwnedPool (*make)();
  float isovalue;
  bool empty;
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
};

class LoadHumanBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(LoadHumanBadInput, GivesAValidSurfaceAndACleanLog) {
  OwnedPool p = GetParam().make();
  Extraction e = extract(*p, GetParam().isovalue);
  StageCounts counts = expectLogBlock(e, *p);
  EXPECT_TRUE(surfaceValid(e.surface));
  if (GetParam().empty) {
    EXPECT_EQ(counts.mcubes, 0);
    EXPECT_EQ(counts.decimator, 0);
    EXPECT_EQ(e.surface->GetNumberOfPoints(), 0);
    EXPECT_EQ(e.surface->GetNumberOfStrips(), 0);
  } else {
    EXPECT_GT(counts.decimator, 0);
    EXPECT_EQ(trianglesInStrips(e.surface), counts.decimator);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadHumanBadInput,
    ::testing::Values(BadInput{"IsovalueAboveEverySample", fountain, 1e30f, true},
                      BadInput{"NegativeIsovalue", fountain, -1.0f, true},
                      BadInput{"AllStrengthsZero", allStrengthsZero, 0.5f, true},
                      BadInput{"AllRecordsAtTheOrigin", fresh, 0.5f, true},
                      BadInput{"RecordsOnGridPoints", onGridPoints, 0.5f, false}),
    [](const ::testing::TestParamInfo<BadInput>& row) { return row.param.name; });

// The decimation and smoothing stages keep their complaint about empty input
// to themselves; every other error of theirs reaches standard error.
struct StageError {
  const char* name;
  bool smoother;  // else the decimator
  void (*raise)(vtkPolyDataAlgorithm* stage);
  const char* shown;  // on standard error; nullptr: nothing at all
  friend void PrintTo(const StageError& c, std::ostream* os) { *os << c.name; }
};

void runOnNothing(vtkPolyDataAlgorithm* stage) {
  vtkNew<vtkPolyData> nothing;
  stage->SetInputData(nothing);
  stage->Update();
}

// One square, where the decimation takes triangles only.
void runOnASquare(vtkPolyDataAlgorithm* stage) {
  vtkNew<vtkPoints> points;
  for (int i = 0; i < 4; i++) points->InsertNextPoint(i % 2, i / 2, 0);
  vtkNew<vtkCellArray> polys;
  const vtkIdType square[4] = {0, 1, 3, 2};
  polys->InsertNextCell(4, square);
  vtkNew<vtkPolyData> mesh;
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  stage->SetInputData(mesh);
  stage->Update();
}

void reportAnotherError(vtkPolyDataAlgorithm* stage) {
  vtkErrorWithObjectMacro(stage, "Could not allocate the output mesh");
}

class StageErrors : public ::testing::TestWithParam<StageError> {};

TEST_P(StageErrors, OnlyTheEmptyInputComplaintIsKeptOffStandardError) {
  const StageError& c = GetParam();
  vtkSmartPointer<vtkPolyDataAlgorithm> stage;
  if (c.smoother)
    stage = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  else
    stage = vtkSmartPointer<vtkDecimatePro>::New();
  keepErrorsLocal(stage);
  CaptureStderr err;
  c.raise(stage);
  const std::string text = err.text();
  if (c.shown == nullptr) {
    EXPECT_EQ(text, "");
  } else {
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    EXPECT_NE(text.find(stage->GetClassName()), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StageErrors,
    ::testing::Values(StageError{"DecimatorWithoutInput", false, runOnNothing, nullptr},
                      StageError{"SmootherWithoutInput", true, runOnNothing, nullptr},
                      StageError{"DecimatorOnASquare", false, runOnASquare,
                                 "does not accept polygons that are not triangles"},
                      StageError{"DecimatorOtherError", false, reportAnotherError,
                                 "Could not allocate the output mesh"},
                      StageError{"SmootherOtherError", true, reportAnotherError,
                                 "Could not allocate the output mesh"}),
    [](const ::testing::TestParamInfo<StageError>& row) { return row.param.name; });

class LoadHumanCalls : public ::testing::Test {
protected:
  const OwnedPool pool = fountain();
  partSys& p = *pool;
};

// The system is passed by value, so its fields cannot change; its records
// are shared with the caller, and the extraction leaves every one as it was.
TEST_F(LoadHumanCalls, LeaveTheCallersParticleSystemUnchanged) {
  std::vector<Particle> records;
  for (int r = 0; r < p.num_part; r++) records.push_back(*p.Plist[r]);

  extract(p, 0.3f);

  for (int r = 0; r < p.num_part; r++)
    EXPECT_EQ(std::memcmp(&records[r], p.Plist[r], sizeof(Particle)), 0) << "record " << r;
}

TEST_F(LoadHumanCalls, SameStateAndIsovalueGiveTheSameSurface) {
  Extraction first = extract(p, 0.3f);
  Extraction second = extract(p, 0.3f);
  ASSERT_GT(first.surface->GetNumberOfPoints(), 0);
  EXPECT_EQ(first.surface->GetNumberOfPoints(), second.surface->GetNumberOfPoints());
  EXPECT_EQ(first.surface->GetNumberOfStrips(), second.surface->GetNumberOfStrips());
  EXPECT_EQ(first.surface->GetNumberOfPolys(), second.surface->GetNumberOfPolys());
  EXPECT_TRUE(sameSurface(first.surface, second.surface));
}

TEST_F(LoadHumanCalls, LaterCallsLeaveAnEarlierSurfaceAsItWas) {
  Extraction first = extract(p, 0.3f);
  vtkNew<vtkPolyData> before;
  before->DeepCopy(first.surface);
  vtkPoints* points = first.surface->GetPoints();

  extract(p, 0.1f);
  extract(*blob(), 0.1f);
  extract(p, 1e30f);

  EXPECT_EQ(first.surface->GetPoints(), points);
  EXPECT_TRUE(sameSurface(first.surface, before));
}

// The surface is the only holder of its arrays (the chain is gone), and a
// thousand extractions leave the resident size where it was.
TEST_F(LoadHumanCalls, ReleaseEverythingButTheSurfaceTheyReturn) {
  const OwnedPool cheap = blob();
  const float isovalue = 0.3f;  // about 1,600 triangles: quick, and far from empty
  Extraction e = extract(*cheap, isovalue);
  ASSERT_GT(e.surface->GetNumberOfPoints(), 0);
  EXPECT_EQ(e.surface->GetReferenceCount(), 1);
  EXPECT_EQ(e.surface->GetPoints()->GetReferenceCount(), 1);
  EXPECT_EQ(e.surface->GetStrips()->GetReferenceCount(), 1);
  EXPECT_EQ(e.surface->GetPointData()->GetNormals()->GetReferenceCount(), 1);

  // Under the sanitizers a shorter run suffices: the leak checker at exit
  // reports anything an extraction fails to release.
  const int runs = kSanitizerBuild ? 50 : 1000;
  CaptureStdout quiet;
  for (int n = 0; n < 20; n++) loadHuman(*cheap, isovalue);
  long warm = residentKiB();
  for (int n = 0; n < runs; n++) loadHuman(*cheap, isovalue);
  long after = residentKiB();
  quiet.text();
  ASSERT_GT(warm, 0);
  if (!kSanitizerBuild) {
    EXPECT_LT(after - warm, 4 * 1024)
        << "VmRSS " << warm << " kB after warm-up, " << after << " kB after 1000";
  }
  RecordProperty("VmRSSWarmKiB", static_cast<int>(warm));
  RecordProperty("VmRSSAfter1000KiB", static_cast<int>(after));
}

// The decimation is a mild one: on a smooth marching-cubes blob of a few
// thousand triangles it removes at least a third of the polygons, and every
// marching-cubes vertex stays within 0.35 grid units of the decimated surface
// (0.05 on average). vtkDecimatePro keeps original vertices, so the distance
// is measured from the marching-cubes vertices to the decimated surface.
struct DecimationCase {
  const char* name;
  OwnedPool (*make)();
  float isovalue;
  friend void PrintTo(const DecimationCase& c, std::ostream* os) { *os << c.name; }
};

class Decimation : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(Decimation, RemovesAThirdAndStaysOnTheSurface) {
  const OwnedPool pool = GetParam().make();
  partSys& p = *pool;
  vtkNew<vtkImageData> image;
  image->SetDimensions(kGridSize, kGridSize, kGridSize);
  image->AllocateScalars(VTK_FLOAT, 1);
  {
    CaptureStdout quiet;
    sampleField(p, static_cast<float*>(image->GetScalarPointer()));
  }
  vtkNew<vtkMarchingCubes> mcubes;
  mcubes->SetInputData(image);
  configureMarchingCubes(mcubes, GetParam().isovalue);
  vtkNew<vtkDecimatePro> decimator;
  decimator->SetInputConnection(mcubes->GetOutputPort());
  configureDecimator(decimator);
  decimator->Update();
  vtkPolyData* triangles = mcubes->GetOutput();
  vtkPolyData* decimated = decimator->GetOutput();

  const vtkIdType before = triangles->GetNumberOfPolys();
  const vtkIdType after = decimated->GetNumberOfPolys();
  ASSERT_GT(before, 2000);
  EXPECT_LE(after * 3, before * 2) << before << " -> " << after;

  vtkNew<vtkImplicitPolyDataDistance> distance;
  distance->SetInput(decimated);
  double worst = 0, sum = 0;
  for (vtkIdType i = 0; i < triangles->GetNumberOfPoints(); i++) {
    double d = std::fabs(distance->EvaluateFunction(triangles->GetPoint(i)));
    worst = std::max(worst, d);
    sum += d;
  }
  const double mean = sum / static_cast<double>(triangles->GetNumberOfPoints());
  EXPECT_LE(worst, 0.35);
  EXPECT_LE(mean, 0.05);
  RecordProperty("Reduction", std::to_string(1.0 - double(after) / double(before)));
  RecordProperty("MaxDistance", std::to_string(worst));
  RecordProperty("MeanDistance", std::to_string(mean));

  // loadHuman's own chain decimates the same way.
  StageCounts counts = expectLogBlock(extract(p, GetParam().isovalue), p);
  EXPECT_EQ(counts.mcubes, before);
  EXPECT_EQ(counts.decimator, after);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, Decimation,
                         ::testing::Values(DecimationCase{"Blob", blob, 0.1f},
                                           DecimationCase{"Fountain", fountain, 0.1f}),
                         [](const ::testing::TestParamInfo<DecimationCase>& row) {
                           return row.param.name;
                         });
