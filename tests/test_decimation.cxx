// The fast decimation: a closed ball's surface stays closed, manifold and
// wound outwards with about the fraction asked removed, its volume close to
// the sphere's; an open surface keeps its rim; the same bytes on any number
// of threads; the program's runs with --decimate on both chains, and its
// refusals.
#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkMarchingCubes.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "compact_ball.h"
#include "field/compactField.h"
#include "files/surfaceFile.h"
#include "mesh/meshCheck.h"
#include "particle_writers.h"
#include "surface/blockSurface.h"
#include "surface/meshDecimation.h"
#include "surface/vtkExtract.h"
#include "test_pool.h"
#include "test_process.h"
#include "test_scratch.h"

namespace {

// The surface of the jittered ball of radius 1 (about 100,000 triangles).
vtkSmartPointer<vtkPolyData> ballSurface() {
  // Built on the first call and shared by every later one in the process, so a test that changed
  // this mesh would change the input of the others.
  static const vtkSmartPointer<vtkPolyData> surface = [] {
    const CompactField field(compactParticles(jitteredBall()),
                             CompactKernel(KernelKind::cubic, 0.02, 0.04), 0.01);
    return blockSurface(field, 0.6f);
  }();
  return surface;
}

// Joins the raw points, then each point data array, then the triangles' corner ids into one
// string. Equal strings therefore mean equal values in the same order, not merely the same shape.
// The mesh must have its points set, as they are read without a null check.
std::string meshBytes(vtkPolyData* mesh) {
  std::string bytes;
  vtkDataArray* points = mesh->GetPoints()->GetData();
  // Three coordinates a point at the array's own precision: 12 bytes a point for floats, 24 for
  // doubles. Comparing bytes rather than numbers tells even 0 from -0.
  bytes.append(static_cast<const char*>(points->GetVoidPointer(0)),
               static_cast<size_t>(points->GetDataTypeSize() * 3 * mesh->GetNumberOfPoints()));
  for (int a = 0; a < mesh->GetPointData()->GetNumberOfArrays(); a++) {
    vtkDataArray* array = mesh->GetPointData()->GetArray(a);
    bytes.append(static_cast<const char*>(array->GetVoidPointer(0)),
                 static_cast<size_t>(array->GetDataTypeSize() * array->GetNumberOfComponents() *
                                     array->GetNumberOfTuples()));
  }
  for (const MeshTriangle& t : meshTriangles(mesh))
    bytes.append(reinterpret_cast<const char*>(t.data()), sizeof t);
  return bytes;
}

TEST(Decimation, KeepsABallClosedManifoldAndItsVolume) {
  const vtkSmartPointer<vtkPolyData> ball = ballSurface();
  const MeshReport before = checkMesh(ball);
  // The checks after decimation mean something only if the input already holds these properties,
  // so a bad input stops the test here.
  ASSERT_TRUE(before.closed() && before.manifold() && before.oriented()) << describeMesh(before);
  ASSERT_GT(before.triangles, 50000);
  const double sphere = 4.0 / 3 * M_PI;
  for (double fraction : {0.5, 0.9, 0.99}) {
    SCOPED_TRACE(fraction);
    DecimationReport report;
    const vtkSmartPointer<vtkPolyData> fewer = decimatedMesh(ball, fraction, 0, &report);
    const MeshReport after = checkMesh(fewer);
    EXPECT_TRUE(after.closed() && after.manifold() && after.oriented()) << describeMesh(after);
    EXPECT_EQ(after.parts, 1);
    // The division is done in double, since integer counts would give 0 for any smaller mesh.
    // 100,000 triangles cut to 10,000 give 0.9.
    const double removed = 1 - double(after.triangles) / double(before.triangles);
    // The band is wider below than above: asked for 0.9, between 0.87 and 0.91 may go.
    EXPECT_GT(removed, fraction - 0.03);
    EXPECT_LT(removed, fraction + 0.01);
    // Within a percent of the surface it came from, and of the ball's sphere.
    EXPECT_NEAR(after.volume / before.volume, 1, 0.01);
    // The allowance is wider here because the surface comes from a field around jittered particles
    // and only approximates the sphere: 6 percent of 4.189 allows about 3.94 to 4.44.
    EXPECT_NEAR(after.volume / sphere, 1, 0.06);
    // Every point kept keeps a normal.
    ASSERT_NE(fewer->GetPointData()->GetNormals(), nullptr);
    // VTK does not tie the length of a point array to the number of points, so the normals are
    // counted separately.
    EXPECT_EQ(fewer->GetPointData()->GetNormals()->GetNumberOfTuples(), fewer->GetNumberOfPoints());
    printf("removed %.3f of %lld triangles in %.1f ms, volume %.5f of the input's\n", removed,
           before.triangles, 1e3 * report.seconds, after.volume / before.volume);
  }
}

TEST(Decimation, SameBytesOnAnyNumberOfThreads) {
  // One thread gives the reference; sharing out the work may change neither a value nor the order
  // of points and triangles.
  const std::string one = meshBytes(decimatedMesh(ballSurface(), 0.8, 1));
  for (int threads : {2, 7, 16})
    EXPECT_EQ(meshBytes(decimatedMesh(ballSurface(), 0.8, threads)), one);
}

TEST(Decimation, AnOpenSurfaceKeepsItsRimAndNothingToDoComesBackAsGiven) {
  // A tube of field around a row of particles, open where the fixed box's
  // wall at x = 0 cuts it off.
  OwnedPool pool = makePool(10, 20);
  // The row runs along x from -10 to 19.85 in steps of 0.15, so it crosses the wall at x = 0, with
  // a gentle wave in y.
  for (int m = 0; m < 200; m++)
    bringToLife(*pool, m, -10 + 0.15f * float(m), 0.3f * std::sin(0.1f * float(m)), 0, 1);
  ExtractionSettings quiet;
  quiet.log = false;
  ExtractionReport report;
  vtkNew<vtkMarchingCubes> mcubes;
  mcubes->SetInputData(extractionVolume(*pool, 1.0f, quiet, report));
  configureMarchingCubes(mcubes, 1.0f);
  mcubes->Update();
  // The filter owns its output, so this pointer is good only while mcubes lives.
  vtkPolyData* cubes = mcubes->GetOutput();
  const MeshReport before = checkMesh(cubes);
  // Without a real rim the comparison of boundary edges below would pass as 0 against 0.
  ASSERT_GT(before.boundaryEdges, 50) << describeMesh(before);
  const MeshReport after = checkMesh(decimatedMesh(cubes, 0.8));
  // Removing 0.8 would leave a fifth; the limit of a third leaves room for triangles that the rim
  // holds in place.
  EXPECT_LT(after.triangles, before.triangles / 3);
  // An equal count means that rim edges were neither merged away nor added by new holes.
  EXPECT_EQ(after.boundaryEdges, before.boundaryEdges);
  EXPECT_EQ(after.nonManifoldEdges, before.nonManifoldEdges);
  EXPECT_EQ(after.misorientedEdges, 0);
  EXPECT_EQ(after.parts, before.parts);
  // Nothing to remove, and nothing to remove from: as given.
  const vtkSmartPointer<vtkPolyData> ball = ballSurface();
  EXPECT_EQ(meshBytes(decimatedMesh(ball, 0)), meshBytes(ball));
  vtkNew<vtkPolyData> empty;
  // Only the count is compared, because meshBytes needs points and this mesh has none.
  EXPECT_EQ(decimatedMesh(empty, 0.5)->GetNumberOfPolys(), 0);
}

// Reads the whole number after the first occurrence of the label, skipping blanks and stopping at
// the first character that is no digit. An absent label gives -1; a label with no number after it
// makes stoll throw.
long long numberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + before.size()));
}

TEST(Decimation, BothChainsDecimateOnRequestAndTheFileStaysClosed) {
  const ScratchDir dir;
  writeRawVtp(jitteredBall(0.5), dir / "ball.vtp");
  const std::vector<std::string> compact = {"--batch",  "--particles", dir / "ball.vtp",
                                            "--kernel", "cubic",       "--check"};
  // Takes the words by value, so each run extends its own copy and the shared base list stays as
  // it is.
  auto with = [](std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  const ProgramRun whole = runProgram(with(compact, {"--export", dir / "whole.vtp"}));
  const ProgramRun fewer =
      runProgram(with(compact, {"--export", dir / "fewer.vtp", "--decimate", "0.9", "--timings"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(fewer.status, 0) << fewer.err;
  EXPECT_NE(fewer.out.find(": closed, manifold, oriented outwards, 1 part"), std::string::npos)
      << fewer.out;
  EXPECT_NE(fewer.err.find("time decimate "), std::string::npos) << fewer.err;
  EXPECT_EQ(whole.err.find("time decimate "), std::string::npos) << whole.err;
  std::string failure;
  const long long all = readSurfaceFile(dir / "whole.vtp", failure)->GetNumberOfPolys();
  const long long left = readSurfaceFile(dir / "fewer.vtp", failure)->GetNumberOfPolys();
  // Removing 0.9 leaves a tenth, give or take 0.02, counted in the written files rather than taken
  // from the program's output.
  EXPECT_NEAR(double(left) / double(all), 0.1, 0.02) << left << " of " << all;
  // The fountain's chain: the fast decimation in the decimator's place, its
  // stage lines as ever.
  const std::vector<std::string> fountain = {
      "--batch",  "--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--acceleration",
      "1,-2,0.5", "--steps",  "40",           "--box",       "fit", "--check"};
  const ProgramRun pro = runProgram(with(fountain, {"--export", dir / "pro.stl"}));
  const ProgramRun fast =
      runProgram(with(fountain, {"--export", dir / "fast.stl", "--decimate", "0.6"}));
  ASSERT_EQ(fast.status, 0) << fast.err;
  ASSERT_EQ(pro.status, 0) << pro.err;
  const long long cubes = numberAfter(fast.out, "mcubes end with ");
  // Decimation comes after the extraction, so both runs must start from the same number of
  // triangles.
  EXPECT_EQ(cubes, numberAfter(pro.out, "mcubes end with "));
  const long long kept = numberAfter(fast.out, "tdecimator end with ");
  // Removing 0.6 leaves 0.4. If both labels were missing, the ratio would be -1 / -1 = 1 and fail
  // here.
  EXPECT_NEAR(double(kept) / double(cubes), 0.4, 0.03) << fast.out;
  // A different count from the default run shows that another decimation really took this stage.
  EXPECT_NE(kept, numberAfter(pro.out, "tdecimator end with "));
  EXPECT_NE(fast.out.find(": closed, manifold, oriented outwards"), std::string::npos) << fast.out;
}

TEST(Decimation, RefusesWhatIsNoFractionAndTheWindowsInOneLine) {
  // Each row pairs a command line with a piece of the message it must give on the error stream.
  const struct {
    std::vector<std::string> words;
    const char* says;
  } cases[] = {
      {{"--batch", "--export", "x.stl", "--decimate", "1"}, "--decimate: 1 is outside 0 to 0.99"},
      {{"--batch", "--export", "x.stl", "--decimate", "-0.1"}, "outside 0 to 0.99"},
      {{"--batch", "--export", "x.stl", "--decimate", "half"}, "'half' is not a number"},
      {{"--decimate", "0.5"}, "--decimate: needs --batch"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = runProgram(c.words);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one newline means the refusal is a single line, with no usage text or second message
    // after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
