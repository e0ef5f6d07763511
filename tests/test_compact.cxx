// Compact kernels on the sparse grid: each kernel integrates to one; a block
// samples what a plain sum over every particle gives, bit for bit; the
// blocks' surface is closed, manifold and seamless where it crosses them,
// the same on any number of threads, finds a ball of particles where it is
// and fits a real solver's fluid frame; bad radii and cells are refused in
// one line.
#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "compact_ball.h"
#include "field/compactField.h"
#include "fluid_frames.h"
#include "mesh/meshCheck.h"
#include "mesh/meshCleanup.h"
#include "files/surfaceFile.h"
#include "particle_writers.h"
#include "surface/blockSurface.h"
#include "test_process.h"
#include "test_scratch.h"

namespace {

const KernelKind kCompactKinds[] = {KernelKind::cubic, KernelKind::wendland};

// Clumps of particles strewn over a few blocks, some strengths not one.
CompactParticles clumps(int n, unsigned seed, float spread) {
  std::mt19937 random(seed);
  std::normal_distribution<float> around(0, spread);
  std::uniform_real_distribution<float> centre(0, 3), strength(0.5f, 2);
  CompactParticles p;
  float c[3] = {0, 0, 0};
  for (int i = 0; i < n; i++) {
    if (i % 200 == 0)
      for (float& v : c) v = centre(random);
    p.x.push_back(c[0] + around(random));
    p.y.push_back(c[1] + around(random));
    p.z.push_back(c[2] + around(random));
    p.s.push_back(i % 3 == 0 ? strength(random) : 1);
  }
  return p;
}

TEST(CompactKernel, EachIntegratesToOne) {
  for (KernelKind kind : kCompactKinds)
    for (double h : {0.1, 1.0, 7.5}) {
      SCOPED_TRACE(std::string(kernelName(kind)) + " h " + std::to_string(h));
      // Over the ball of its support by shells, and over a lattice of cubes
      // with no regard to the kernel's shape.
      const int shells = 20000;
      double radial = 0;
      for (int s = 0; s < shells; s++) {
        const double r = 2 * h * (s + 0.5) / shells;
        radial += kernelValue(kind, r, h) * 4 * M_PI * r * r * (2 * h / shells);
      }
      EXPECT_NEAR(radial, 1, 1e-6);
      const int side = 60;
      const double step = 4 * h / side;
      double cubes = 0;
      for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++)
          for (int k = 0; k < side; k++) {
            const double x = -2 * h + (k + 0.5) * step, y = -2 * h + (j + 0.5) * step,
                         z = -2 * h + (i + 0.5) * step;
            cubes += kernelValue(kind, std::sqrt(x * x + y * y + z * z), h) * step * step * step;
          }
      EXPECT_NEAR(cubes, 1, 2e-3);
      EXPECT_EQ(kernelValue(kind, 2 * h, h), 0);
      // The float kernel is the normalised one over the rest density.
      const CompactKernel k(kind, h / 2, h);
      const double rest = restDensity(kind, h / 2, h);
      EXPECT_NEAR(k.value(float(h * h)) * rest, kernelValue(kind, h, h),
                  1e-5 * kernelValue(kind, 0, h));
      EXPECT_EQ(k.value(k.supportSquared()), 0.0f);
    }
}

TEST(CompactKernel, RestDensityIsOneInsideALatticeOfTwoRadii) {
  // A particle deep inside a lattice of spacing 2R sees the field at 1.
  for (KernelKind kind : kCompactKinds) {
    const double radius = 0.5;
    CompactParticles p;
    for (int i = -5; i <= 5; i++)
      for (int j = -5; j <= 5; j++)
        for (int k = -5; k <= 5; k++) {
          p.x.push_back(float(2 * radius * k));
          p.y.push_back(float(2 * radius * j));
          p.z.push_back(float(2 * radius * i));
          p.s.push_back(1);
        }
    const CompactField field(p, CompactKernel(kind, radius, 2 * radius), radius);
    const CompactGrid& g = field.grid();
    const auto centre = [&](int a) { return std::llround(-g.origin[a] / g.cell); };
    EXPECT_NEAR(field.valueAt(centre(0), centre(1), centre(2)), 1, 1e-5) << kernelName(kind);
  }
}

TEST(CompactKernel, MeasuredRadiusIsHalfTheSpacing) {
  // A jittered lattice, and particles strewn at random (whose nearest
  // neighbours lie at about half their mean spacing): half the spacing each.
  std::vector<float> lattice = jitteredBall().positions;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<float> strewn(3 * 20000);
  for (float& v : strewn) v = unit(random);
  struct Case {
    const std::vector<float>* xyz;
    double radius, within;
  };
  const Case cases[] = {{&lattice, kBallSpacing / 2, 0.02},
                        {&strewn, std::cbrt(1.0 / 20000) / 2, 0.1}};
  for (const Case& c : cases)
    EXPECT_NEAR(measuredParticleRadius(*c.xyz), c.radius, c.within * c.radius);
  // Fewer than two places: nothing to measure.
  EXPECT_EQ(measuredParticleRadius({1, 2, 3}), 0);
  EXPECT_EQ(measuredParticleRadius({1, 2, 3, 1, 2, 3}), 0);
}

TEST(CompactField, BlocksSampleThePlainSumBitForBit) {
  const CompactParticles p = clumps(600, 3, 0.15f);
  for (KernelKind kind : kCompactKinds) {
    const CompactField field(p, CompactKernel(kind, 0.05, 0.1), 0.045);
    const CompactGrid& g = field.grid();
    std::vector<std::pair<uint32_t, uint32_t>> scratch;
    long long compared = 0, nonzero = 0;
    // Ranges of every shape and place, overlapping: each point as the plain
    // sum over every particle gives it.
    std::mt19937 random(9);
    for (int range = 0; range < 60; range++) {
      int64_t first[3];
      int count[3];
      for (int a = 0; a < 3; a++) {
        count[a] = 1 + static_cast<int>(random() % 19);
        first[a] = static_cast<int64_t>(random() % static_cast<uint64_t>(g.points[a] - count[a]));
      }
      const int stride = CompactField::rowStride(count[0]);
      std::vector<float> values(static_cast<size_t>(stride) * count[1] * count[2]);
      if (field.sample(first, count, nullptr, values.data(), scratch) == BlockSample::empty) {
        for (int64_t i = 0; i < count[2]; i += 3)
          EXPECT_EQ(field.valueAt(first[0], first[1], first[2] + i), 0.0f);
        continue;
      }
      for (int i = 0; i < count[2]; i++)
        for (int j = 0; j < count[1]; j++)
          for (int k = 0; k < count[0]; k++) {
            const float sparse = values[(static_cast<size_t>(i) * count[1] + j) * stride + k];
            const float plain = field.valueAt(first[0] + k, first[1] + j, first[2] + i);
            ASSERT_EQ(std::memcmp(&sparse, &plain, sizeof sparse), 0)
                << kernelName(kind) << " at " << first[0] + k << " " << first[1] + j << " "
                << first[2] + i << ": " << sparse << " against " << plain;
            compared++;
            nonzero += plain != 0;
          }
    }
    EXPECT_GT(nonzero, compared / 10);
  }
}

// The triangles of `surface` and its points, flat, for comparing bytes.
std::string surfaceBytes(vtkPolyData* surface) {
  std::string bytes;
  vtkDataArray* points = surface->GetPoints()->GetData();
  bytes.append(static_cast<const char*>(points->GetVoidPointer(0)),
               sizeof(float) * 3 * static_cast<size_t>(surface->GetNumberOfPoints()));
  vtkDataArray* normals = surface->GetPointData()->GetNormals();
  bytes.append(static_cast<const char*>(normals->GetVoidPointer(0)),
               sizeof(float) * 3 * static_cast<size_t>(surface->GetNumberOfPoints()));
  for (const MeshTriangle& t : meshTriangles(surface))
    bytes.append(reinterpret_cast<const char*>(t.data()), sizeof t);
  return bytes;
}

TEST(BlockSurface, ClosedManifoldAndSeamlessAcrossBlocks) {
  for (KernelKind kind : kCompactKinds) {
    SCOPED_TRACE(kernelName(kind));
    const CompactField field(clumps(2000, 4, 0.2f), CompactKernel(kind, 0.04, 0.08), 0.02);
    BlockSurfaceReport report;
    const vtkSmartPointer<vtkPolyData> surface = blockSurface(field, 0.6f, 0, &report);
    EXPECT_GT(report.crossedBlocks, 20);
    const MeshReport mesh = checkMesh(surface);
    EXPECT_TRUE(mesh.closed()) << describeMesh(mesh);
    EXPECT_TRUE(mesh.manifold()) << describeMesh(mesh);
    EXPECT_TRUE(mesh.oriented()) << describeMesh(mesh);
    // Welded by position, as a file's reader welds it, nothing joins: every
    // seam point was one point already.
    const vtkSmartPointer<vtkPolyData> welded = cleanedMesh(surface);
    EXPECT_EQ(welded->GetNumberOfPoints(), surface->GetNumberOfPoints());
    EXPECT_EQ(checkMesh(welded).parts, mesh.parts);
    // The normals point out of the high side: along each triangle's own.
    vtkDataArray* normals = surface->GetPointData()->GetNormals();
    long long agree = 0;
    const std::vector<MeshTriangle> triangles = meshTriangles(surface);
    for (const MeshTriangle& t : triangles) {
      double a[3], b[3], c[3], n[3];
      surface->GetPoint(t[0], a);
      surface->GetPoint(t[1], b);
      surface->GetPoint(t[2], c);
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      normals->GetTuple(t[0], n);
      agree += (u[1] * v[2] - u[2] * v[1]) * n[0] + (u[2] * v[0] - u[0] * v[2]) * n[1] +
                   (u[0] * v[1] - u[1] * v[0]) * n[2] >
               0;
    }
    EXPECT_GT(agree, static_cast<long long>(triangles.size()) * 99 / 100);
  }
}

TEST(BlockSurface, SameBytesOnAnyNumberOfThreads) {
  const CompactField field(clumps(3000, 6, 0.25f), CompactKernel(KernelKind::cubic, 0.04, 0.08),
                           0.025);
  const std::string one = surfaceBytes(blockSurface(field, 0.5f, 1));
  EXPECT_GT(one.size(), 100000u);
  for (int threads : {2, 5, 16}) EXPECT_EQ(surfaceBytes(blockSurface(field, 0.5f, threads)), one);
}

// The program's run over `set` in a file, with `words` after it.
struct BallRun {
  int status;
  std::string out, err;
  vtkSmartPointer<vtkPolyData> surface;
};

// The program's run over the particle file `path`, its surface exported to
// `surface`, with `words` after it.
BallRun runOnFile(const std::string& path, const std::string& surface,
                  const std::vector<std::string>& words) {
  Launch launch;
  launch.words = {"--batch", "--particles", path, "--export", surface};
  launch.words.insert(launch.words.end(), words.begin(), words.end());
  Program program(launch);
  BallRun run{program.exitStatus(120), program.output(), program.errors(), nullptr};
  std::string failure;
  if (run.status == 0) run.surface = readSurfaceFile(surface, failure);
  return run;
}

BallRun runOn(const ParticleSet& set, const std::vector<std::string>& words) {
  static const ScratchDir dir;
  writeRawVtp(set, dir / "ball.vtp");
  return runOnFile(dir / "ball.vtp", dir / "ball.vtp.vtp", words);
}

TEST(CompactRun, FindsABallOfParticlesWhereItIs) {
  const ParticleSet ball = jitteredBall();
  struct Case {
    std::vector<std::string> words;
    double mostSpread;  // in spacings
  };
  // The lattice's steps on the sphere leave ridges of about a seventh of a
  // spacing with a kernel of h = 2R (an unjittered lattice too); the default
  // h = 3R takes them below a tenth. Smoothing keeps the ball where it is.
  const Case cases[] = {{{"--kernel", "cubic"}, 0.1},
                        {{"--kernel", "wendland"}, 0.1},
                        {{"--kernel", "cubic", "--smoothing-length", "3"}, 0.1},
                        {{"--kernel", "cubic", "--smoothing-length", "2"}, 0.15},
                        {{"--kernel", "cubic", "--smooth", "20"}, 0.1}};
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += w + " ";
    SCOPED_TRACE(words);
    const BallRun run = runOn(ball, c.words);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("particle radius 0.01"), std::string::npos) << run.out;
    const MeshReport mesh = checkMesh(run.surface);
    EXPECT_TRUE(mesh.closed() && mesh.manifold() && mesh.oriented()) << describeMesh(mesh);
    EXPECT_EQ(mesh.parts, 1);
    const RadialSpread r =
        radialSpread(run.surface->GetNumberOfPoints(),
                     [&](long long i, double* p) { run.surface->GetPoint(i, p); });
    EXPECT_GE(r.mean, 0.98);
    EXPECT_LE(r.mean, 1.04);
    EXPECT_LE(r.deviation, c.mostSpread * kBallSpacing);
    printf("%s: mean radius %.4f, spread %.3f spacings\n", words.c_str(), r.mean,
           r.deviation / kBallSpacing);
  }
}

// A dam break's water from a real SPH solver, splashing off the far wall:
// with the radius given (half the solver's spacing) and measured, the
// defaults' surface is closed and manifold, holds nearly every particle and
// lies within a spacing of them.
TEST(CompactRun, FitsARealFluidFrame) {
  const FluidFrame& frame = kSmallFluidFrame;
  const vtkSmartPointer<vtkPolyData> particles = fluidFrameParticles(frame);
  ASSERT_GT(particles->GetNumberOfPoints(), 5000) << frame.path();
  const ScratchDir dir;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--kernel", "cubic", "--particle-radius",
                                 std::to_string(frame.radius())},
        std::vector<std::string>{"--kernel", "cubic"}}) {
    SCOPED_TRACE(words.size() == 2 ? "radius measured" : "radius given");
    const BallRun run = runOnFile(frame.path(), dir / "surface.vtp", words);
    ASSERT_EQ(run.status, 0) << run.err;
    const MeshReport mesh = checkMesh(run.surface);
    EXPECT_TRUE(mesh.closed() && mesh.manifold() && mesh.oriented()) << describeMesh(mesh);
    const SurfaceFit fit = surfaceFit(run.surface, particles, frame.spacing);
    EXPECT_GE(fit.enclosedShare, kLeastEnclosedShare);
    EXPECT_LE(fit.medianDistance, kMostMedianDistance);
    printf("%s: %.4f of the particles enclosed, median distance %.3f spacings\n",
           words.size() == 2 ? "radius measured" : "radius given", fit.enclosedShare,
           fit.medianDistance);
  }
}

TEST(CompactRun, SurfacesTheFountainOnceAndInSeries) {
  const ScratchDir dir;
  const std::vector<std::string> fountain = {"--batch", "--kernel", "cubic",       "--rate",
                                             "100",     "--vector", "0.5,0.3,0.2", "--variation",
                                             "1",       "--steps",  "30",          "--check"};
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--export", dir / "once.stl"},
        std::vector<std::string>{"--every", "15", "--export", dir / "s_{}.vtp"}}) {
    Launch launch;
    launch.words = fountain;
    launch.words.insert(launch.words.end(), more.begin(), more.end());
    Program program(launch);
    ASSERT_EQ(program.exitStatus(120), 0) << program.errors();
    const std::string out = program.output();
    // Each file read back: closed, manifold, wound outwards.
    const std::string passed = ": closed, manifold, oriented outwards, ";
    size_t checks = 0;
    for (size_t at = out.find("check "); at != std::string::npos; at = out.find("check ", at + 1)) {
      EXPECT_EQ(out.compare(out.find(": ", at), passed.size(), passed), 0) << out;
      checks++;
    }
    EXPECT_EQ(checks, more.size() == 2 ? 1u : 2u) << out;
  }
}

TEST(CompactRun, RefusesNonsensicalRadiiAndCellsInOneLine) {
  const ParticleSet ball = jitteredBall(0.2);
  struct Case {
    std::vector<std::string> words;
    const char* says;
  };
  const Case cases[] = {
      {{"--kernel", "cubic", "--particle-radius", "0"}, "--particle-radius: 0 is not above 0"},
      {{"--kernel", "cubic", "--particle-radius", "-1"}, "-1 is outside 0 to 1e+30"},
      {{"--kernel", "cubic", "--particle-radius", "nan"}, "is not a finite number"},
      {{"--kernel", "cubic", "--cell-size", "0"}, "--cell-size: 0 is not above 0"},
      {{"--kernel", "cubic", "--particle-radius", "0.02", "--cell-size", "0.5"},
       "0.5 is wider than the kernel's reach of 0.12"},
      {{"--kernel", "cubic", "--cell-size", "0.01", "--grid", "100"}, "not with --grid"},
      {{"--kernel", "cubic", "--smoothing-length", "0.1"}, "0.1 is outside 0.5 to 20"},
      {{"--kernel", "gauss"}, "'gauss' is none of inverse-square, cubic, wendland"},
      {{"--particle-radius", "0.02"}, "--particle-radius: needs --kernel cubic or wendland"},
      {{"--kernel", "wendland", "--isovalue", "auto"}, "auto is for the inverse-square field"},
      {{"--kernel", "wendland", "--field", "tree"}, "only for the inverse-square field"},
  };
  for (const Case& c : cases) {
    const BallRun run = runOn(ball, c.words);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Cells too fine for the particles' extent are found once the file is read.
  const BallRun fine = runOn(ball, {"--kernel", "cubic", "--cell-size", "1e-7"});
  EXPECT_EQ(fine.status, 1);
  EXPECT_NE(fine.err.find("ball.vtp': a cell of 1e-07 is too fine"), std::string::npos) << fine.err;
  EXPECT_EQ(std::count(fine.err.begin(), fine.err.end(), '\n'), 1) << fine.err;
}

}  // namespace
