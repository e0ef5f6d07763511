// The fitted box and the surfaces closed at the box walls: the sampled
// volume bit for bit, the exported surface without boundary edges, and the
// view's surface out where the particles have gone.
#include <gtest/gtest.h>

#include <vtkCellLocator.h>
#include <vtkCleanPolyData.h>
#include <vtkPointData.h>
#include <vtkCellData.h>
#include <vtkPolyDataNormals.h>
#include <vtkFeatureEdges.h>
#include <vtkNew.h>
#include <vtkTriangleFilter.h>
#include <vtkXMLPolyDataReader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "test_pool.h"
#include "field/fieldVolume.h"
#include "field/fittedBox.h"
#include "files/surfaceFile.h"
#include "fountain/fountainModel.h"
#include "surface/liveChain.h"
#include "test_scratch.h"
#include "test_support.h"
#include "view_probe.h"

namespace {

// The flowing fountain of the README's batch example.
const std::vector<std::string> kFountain = {"--vector",       "0.5,-0.3,0.2", "--variation", "1.5",
                                            "--acceleration", "1,-2,0.5",     "--steps",     "40"};

void flowLikeTheExample(partSys& p, int steps) {
  startFountain(p);
  for (int n = 0; n < steps; n++) p.update();
}

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Every sampled value of the fitted box is get_value_atv at its grid point,
// the padding around it is 0, and the volume's points lie where the view
// draws them (world shifted by (0, +20, +20)).
TEST(FittedVolume, HoldsTheFieldAtEveryGridPointBitForBitInsideZeros) {
  for (int n : {24, 97}) {
    SCOPED_TRACE("grid " + std::to_string(n));
    OwnedPool owned = makePool(10, 20);
    partSys& p = *owned;
    p.dt = 0.01f;
    p.scale = 33;
    {
      CaptureStdout quiet;
      flowLikeTheExample(p, 25);
    }
    const SamplingBox box = fittedSamplingBox(p, n);
    ASSERT_NE(std::floor(box.origin[1]), box.origin[1]) << "want an origin that is not whole";
    const vtkSmartPointer<vtkImageData> image = sampledVolume(p, box, true, false);

    int dims[3];
    image->GetDimensions(dims);
    for (int a = 0; a < 3; a++) ASSERT_EQ(dims[a], box.counts[a] + 2);
    const float* v = static_cast<const float*>(image->GetScalarPointer());
    long mismatches = 0, padding = 0;
    for (int i = 0; i < dims[2]; i++)
      for (int j = 0; j < dims[1]; j++)
        for (int k = 0; k < dims[0]; k++) {
          const float got = v[k + dims[0] * (j + static_cast<long>(dims[1]) * i)];
          const bool inside = k > 0 && j > 0 && i > 0 && k <= box.counts[0] && j <= box.counts[1] &&
                              i <= box.counts[2];
          if (!inside) {
            padding += got != 0.0f;
            continue;
          }
          float at[3] = {box.at(0, k - 1), box.at(1, j - 1), box.at(2, i - 1)};
          mismatches += bitsOf(got) != bitsOf(p.get_value_atv(at));
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(padding, 0);

    double first[3];
    image->GetPoint(image->ComputePointId(std::array<int, 3>{1, 1, 1}.data()), first);
    EXPECT_NEAR(first[0], box.origin[0], 1e-4);
    EXPECT_NEAR(first[1], box.origin[1] + 20.0, 1e-4);
    EXPECT_NEAR(first[2], box.origin[2] + 20.0, 1e-4);
  }
}

// Edges that only one triangle uses, once the points that the normals stage
// split along sharp edges are joined again: where a surface is open.
vtkIdType boundaryEdges(vtkPolyData* surface) {
  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputData(surface);
  vtkNew<vtkCleanPolyData> joined;
  joined->SetInputConnection(triangles->GetOutputPort());
  joined->ConvertPolysToLinesOff();
  joined->ConvertStripsToPolysOff();
  joined->ConvertLinesToPointsOff();
  vtkNew<vtkFeatureEdges> edges;
  edges->SetInputConnection(joined->GetOutputPort());
  edges->BoundaryEdgesOn();
  edges->NonManifoldEdgesOff();
  edges->FeatureEdgesOff();
  edges->ManifoldEdgesOff();
  edges->Update();
  return edges->GetOutput()->GetNumberOfLines();
}

struct ClosureCase {
  const char* name;
  std::vector<std::string> box;
  bool closed;
};

TEST(ClosedSurface, ExportedWithoutBoundaryEdgesWhenFittedOrClosed) {
  const ClosureCase cases[] = {
      {"fitted box", {"--box", "fit"}, true},
      {"fixed box, closed", {"--closed"}, true},
      {"fixed box", {}, false},  // the fountain runs out of it: an open cut
  };
  ScratchDir scratch;
  for (const ClosureCase& c : cases)
    for (const char* isovalue : {"0.6", "1.5"}) {
      SCOPED_TRACE(std::string(c.name) + " at isovalue " + isovalue);
      std::vector<std::string> words = kFountain;
      words.insert(words.end(), c.box.begin(), c.box.end());
      const std::string path = scratch / "surface.vtp";
      words.insert(words.end(), {"--isovalue", isovalue, "--batch", "--export", path});
      Args args(words);
      std::ostringstream out, err;
      const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
      ASSERT_FALSE(command.exitStatus) << err.str();
      {
        CaptureStdout quiet;
        ASSERT_EQ(runBatch(command.options), 0);
      }

      vtkNew<vtkXMLPolyDataReader> reader;
      reader->SetFileName(path.c_str());
      reader->Update();
      vtkPolyData* surface = reader->GetOutput();
      ASSERT_GT(surface->GetNumberOfPoints(), 0);
      if (c.closed)
        EXPECT_EQ(boundaryEdges(surface), 0);
      else
        EXPECT_GT(boundaryEdges(surface), 0);
    }
}

// After a second of flow the fountain has left the fixed box; with the fitted
// box the surface is drawn out there too, where the fixed box shows none.
TEST(FittedBoxInTheView, SurfaceReachesTheParticlesBeyondTheFixedBox) {
  FrameProbe view(600, 600);
  ASSERT_TRUE(view.open());
  {
    CaptureStdout quiet;
    flowLikeTheExample(*view.particles, 60);
    view.load();  // the fixed box
    ASSERT_TRUE(view.lookFrame());
  }
  const Picture fixed = view.picture;
  {
    // b switches to the fitted box and rebuilds the surface on show at once.
    CaptureStdout console;
    const size_t frames = view.frames.size();
    ASSERT_EQ(input::key(&view, 'b', "b"), 1);
    ASSERT_TRUE(view.extraction.fitBox);
    ASSERT_TRUE(waitForSurfaces(&view));
    ASSERT_TRUE(view.settle(frames + 1));
    EXPECT_EQ(countLines(console.text(), "loading humand data"), 1);
  }
  const Picture fitted = view.picture;

  // Surface points well beyond the fixed box's far x wall (39), as the view
  // draws them, where they land on the screen.
  vtkPolyData* surface = view.skin_polydata;
  int beyond = 0, shown = 0;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    double q[3];
    surface->GetPoint(i, q);
    const Vec3 world = {q[0], q[1] - 20, q[2] - 20};
    double px, py;
    if (world.x < 45 || !landing(view.camera, world, fitted.w, fitted.h, px, py)) continue;
    if (px < 1 || py < 1 || px >= fitted.w - 1 || py >= fitted.h - 1) continue;
    beyond++;
    shown += channelDiff(fitted.at(static_cast<int>(px), static_cast<int>(py)),
                         fixed.at(static_cast<int>(px), static_cast<int>(py))) > 12;
  }
  ASSERT_GT(beyond, 20) << "the fountain should have flowed past x = 45 in view";
  EXPECT_GT(shown, beyond * 3 / 4);
}

}  // namespace

// ---------------------------------------------------------------------------
// The live chain against the standard one

struct Nearness {
  double farthest = 0;  // largest distance of a live point from the standard surface
  double mean = 0;      // mean distance
  double facing = 0;    // share of live points whose normal is within 90 degrees
                        // of the nearest standard triangle's
};

// How far the points of `live` lie from `standard`, and whether their
// normals face the way the nearest standard triangle does.
Nearness nearness(vtkPolyData* live, vtkPolyData* standard) {
  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputData(standard);
  vtkNew<vtkPolyDataNormals> facing;  // of each triangle, as its corners wind
  facing->SetInputConnection(triangles->GetOutputPort());
  facing->ComputeCellNormalsOn();
  facing->ComputePointNormalsOff();
  facing->ConsistencyOff();
  facing->AutoOrientNormalsOff();
  facing->SplittingOff();
  facing->Update();
  vtkPolyData* faces = facing->GetOutput();
  vtkNew<vtkCellLocator> cells;
  cells->SetDataSet(faces);
  cells->BuildLocator();
  vtkDataArray* liveNormals = live->GetPointData()->GetNormals();
  vtkDataArray* standardNormals = faces->GetCellData()->GetNormals();
  Nearness n;
  for (vtkIdType i = 0; i < live->GetNumberOfPoints(); i++) {
    double p[3], closest[3], d2;
    vtkIdType cell;
    int sub;
    live->GetPoint(i, p);
    cells->FindClosestPoint(p, closest, cell, sub, d2);
    n.farthest = std::max(n.farthest, std::sqrt(d2));
    n.mean += std::sqrt(d2);
    const double* a = liveNormals->GetTuple3(i);
    double b[3];
    standardNormals->GetTuple(cell, b);
    n.facing += a[0] * b[0] + a[1] * b[1] + a[2] * b[2] > 0;
  }
  const double count = static_cast<double>(std::max<vtkIdType>(live->GetNumberOfPoints(), 1));
  n.facing /= count;
  n.mean /= count;
  return n;
}

// Live surfaces (flying edges with the field's gradient as normals, a few
// smoothing passes or none) are closed wherever the standard surface is,
// open where it is cut by the fixed box, lie within a small distance of it
// and face the same way.
TEST(LiveChain, ClosedWhereTheStandardSurfaceIsAndCloseToIt) {
  struct Case {
    const char* name;
    bool fitBox, closed;
    int grid, smoothing;
    double within;  // grid spacings
    // The fitted box's cells are over 2 units wide here, wider than the
    // blobs around single particles at isovalue 1.5: on those the gradient
    // between grid points and the few triangles disagree more often.
    double facing;
  } cases[] = {
      {"fixed box", false, false, 40, 0, 0.75, 0.98},
      {"fixed box, closed", false, true, 40, 0, 0.75, 0.98},
      {"fitted box", true, false, 64, 0, 0.75, 0.9},
      {"fitted box, smoothed", true, false, 64, 8, 1.0, 0.9},
  };
  OwnedPool pool(newFountain());  // the view's fountain
  {
    CaptureStdout quiet;
    flowLikeTheExample(*pool, 40);
  }
  for (const Case& c : cases)
    for (float isovalue : {0.6f, 1.5f}) {
      SCOPED_TRACE(std::string(c.name) + " at isovalue " + std::to_string(isovalue));
      ExtractionSettings settings;
      settings.log = false;
      settings.grid = c.grid;
      settings.fitBox = c.fitBox;
      settings.closed = c.closed;
      const vtkSmartPointer<vtkPolyData> standard = loadHuman(*pool, isovalue, settings);
      ExtractionReport report;
      const vtkSmartPointer<vtkPolyData> live =
          liveSurface(*pool, isovalue, settings, c.smoothing, &report);
      const double h = report.box.spacing;
      ASSERT_GT(live->GetNumberOfPolys(), 100);
      EXPECT_EQ(live->GetNumberOfStrips(), 0);
      ASSERT_EQ(live->GetPointData()->GetNormals()->GetNumberOfTuples(), live->GetNumberOfPoints());
      const bool standardClosed = boundaryEdges(standard) == 0;
      EXPECT_EQ(standardClosed, c.fitBox || c.closed);
      EXPECT_EQ(boundaryEdges(live) == 0, standardClosed);
      const Nearness n = nearness(live, standard);
      // Decimation moves the standard surface by up to about half a cell
      // where it bends most; on average the two lie on each other.
      EXPECT_LE(n.farthest, c.within * h);
      EXPECT_LE(n.mean, 0.1 * h);
      EXPECT_GT(n.facing, c.facing);
    }
}
