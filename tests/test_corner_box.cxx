// --box X0,Y0,Z0,X1,Y1,Z1: the field sampled in a box of the user's corners.
// A ball of particles cut by such a box keeps the ball's surface inside the
// box and ends at its wall, open there or closed by it; sessions keep the box.
#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "field/cornerBox.h"
#include "files/surfaceFile.h"
#include "mesh/meshCheck.h"
#include "test_batch_run.h"
#include "test_scratch.h"
#include "test_support.h"

namespace {

// 515 particles of strength 1, a jittered lattice 1 apart filling a ball of
// radius 5 about kCentre, off every grid point. Written with three decimals,
// which are the positions the program reads.
const double kCentre[3] = {0.37, 0.21, 0.13};

std::vector<std::array<double, 3>> ballParticles() {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  std::vector<std::array<double, 3>> ball;
  for (int x = -5; x <= 5; x++)
    for (int y = -5; y <= 5; y++)
      for (int z = -5; z <= 5; z++) {
        if (x * x + y * y + z * z > 25) continue;
        std::array<double, 3> p{};
        const int at[3] = {x, y, z};
        for (int c = 0; c < 3; c++) {
          char text[32];
          snprintf(text, sizeof text, "%.3f", at[c] + kCentre[c] + jitter(random));
          p[c] = static_cast<float>(std::stod(text));
        }
        ball.push_back(p);
      }
  return ball;
}

std::string xyzText(const std::vector<std::array<double, 3>>& ball) {
  std::string text;
  char line[96];
  for (const auto& p : ball) {
    snprintf(line, sizeof line, "%.3f %.3f %.3f\n", p[0], p[1], p[2]);
    text += line;
  }
  return text;
}

// The field sum of 1 / distance^2, in double.
double field(const std::vector<std::array<double, 3>>& ball, const double x[3]) {
  double sum = 0;
  for (const auto& p : ball) {
    const double d[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    sum += 1 / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  return sum;
}

// Where the field falls to `isovalue` going out from the centre along -x:
// the ball surface's radius, found by bisection.
double radiusAlongMinusX(const std::vector<std::array<double, 3>>& ball, double isovalue) {
  double inside = 5, outside = 20;
  for (int i = 0; i < 60; i++) {
    const double r = (inside + outside) / 2;
    const double x[3] = {kCentre[0] - r, kCentre[1], kCentre[2]};
    (field(ball, x) > isovalue ? inside : outside) = r;
  }
  return inside;
}

constexpr double kIsovalue = 10;

// The ball cut through its middle by the plane x = 0, the wall of a box
// sampled at 0.5 units (41 points along its 20-unit sides): the ball's own
// surface where the box holds it, and at the wall nothing beyond, an open rim
// or (--closed) a closing face within the padding's one cell.
TEST(CornerBox, CutsABallOfParticlesAtItsWall) {
  ScratchDir dir;
  const std::vector<std::array<double, 3>> ball = ballParticles();
  const std::string cloud = dir / "ball.xyz";
  writeText(cloud, xyzText(ball));
  const double h = 0.5, wall = 0;
  const double radius = radiusAlongMinusX(ball, kIsovalue);
  ASSERT_GT(radius, 6);  // the surface lies in the box on every other side
  ASSERT_LT(radius, 9.5);
  const struct {
    bool closed;
    const char* box;  // the line's box: the corners', padded by a cell when closed
  } cases[] = {
      {false, "box at (-10, -10, -10), 10 x 20 x 20, 21 x 41 x 41 points"},
      {true, "box at (-10.5, -10.5, -10.5), 11 x 21 x 21, 23 x 43 x 43 points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed ? "closed" : "open");
    const std::string path = dir / (c.closed ? "closed.vtp" : "open.vtp");
    std::vector<std::string> words = {
        "--batch", "--particles",         cloud,      "--isovalue", "10",      "--grid", "41",
        "--box",   "-10,-10,-10,0,10,10", "--export", path,         "--no-log"};
    if (c.closed) words.push_back("--closed");
    const BatchOutcome run = batchRun(words);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.box), std::string::npos) << run.out;
    std::string failure;
    const vtkSmartPointer<vtkPolyData> mesh = readSurfaceFile(path, failure);
    ASSERT_NE(mesh, nullptr) << failure;
    ASSERT_GT(mesh->GetNumberOfPoints(), 100);
    double highestX = -1e9;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
      double x[3];
      mesh->GetPoint(i, x);
      highestX = std::max(highestX, x[0]);
      // Away from the wall, a point of the ball's surface: the field there
      // is the isovalue, as the particles themselves give it.
      if (x[0] < wall - h) {
        EXPECT_NEAR(field(ball, x), kIsovalue, 0.02 * kIsovalue) << i;
      }
    }
    EXPECT_LE(highestX, wall + (c.closed ? h : 1e-4));
    EXPECT_GE(highestX, wall - 1e-4);
    const MeshReport report = checkMesh(mesh);
    EXPECT_EQ(report.parts, 1);
    EXPECT_EQ(report.closed(), c.closed);
    // Closed, the half ball: its volume is half the sphere's, within what a
    // grid of 0.5 units resolves.
    const double half = 2.0 / 3.0 * M_PI * radius * radius * radius;
    if (c.closed) {
      EXPECT_NEAR(report.volume, half, 0.08 * half);
    }
  }
}

// The box's cells are cubes: the longest side has the grid's points and each
// other side as many as fit inside it, two at least.
TEST(CornerBox, CubeCellsInsideTheCorners) {
  const struct {
    BoxCorners corners;
    int n;
    float spacing;
    int counts[3];
  } cases[] = {
      {{{0, 0, 0}, {39, 39, 39}}, 40, 1, {40, 40, 40}},
      {{{-10, -10, -10}, {0, 10, 10}}, 41, 0.5f, {21, 41, 41}},
      {{{0, 0, 0}, {10, 3.3, 0.001}}, 41, 0.25f, {41, 14, 2}},  // 13 cells are 3.25
      {{{1e5, -1, 2}, {1e5 + 0.3, 2, 2.7}}, 31, 0.1f, {4, 31, 8}},
  };
  for (const auto& c : cases) {
    const SamplingBox box = cornerSamplingBox(c.corners, c.n);
    EXPECT_FLOAT_EQ(box.spacing, c.spacing);
    for (int a = 0; a < 3; a++) {
      EXPECT_EQ(box.counts[a], c.counts[a]) << a;
      EXPECT_EQ(box.origin[a], static_cast<float>(c.corners.low[a])) << a;
    }
  }
}

// A session keeps the box, and a run from it writes the same file.
TEST(CornerBox, KeptInTheSession) {
  ScratchDir dir;
  const std::string first = dir / "first.stl", again = dir / "again.stl", session = dir / "s.txt";
  const BatchOutcome saved =
      batchRun({"--batch", "--steps", "40", "--box", "2,-15.5,-12,30,12.25,15", "--grid", "48",
                "--export", first, "--save-session", session, "--no-log"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Cells of 28 / 47: 47 of them along y fit in 27.75 units, 46 along z in 27.
  EXPECT_NE(saved.out.find("box at (2, -15.5, -12), 28 x 27.4043 x 26.8085, 48 x 47 x 46"),
            std::string::npos)
      << saved.out;
  EXPECT_NE(fileContents(session).find("\nbox = 2,-15.5,-12,30,12.25,15\n"), std::string::npos)
      << fileContents(session);
  const BatchOutcome reloaded =
      batchRun({"--batch", "--session", session, "--export", again, "--no-log"});
  ASSERT_EQ(reloaded.status, 0) << reloaded.err;
  EXPECT_EQ(fileContents(again), fileContents(first));
  // A box given on the command line wins over the session's.
  Args args({"--batch", "--session", session, "--box", "fit", "--export", again});
  std::ostringstream out, err;
  const CommandLine fitted = parseCommandLine(args.argc(), args.argv(), out, err);
  ASSERT_FALSE(fitted.exitStatus) << err.str();
  EXPECT_TRUE(fitted.options.fitBox);
  EXPECT_FALSE(fitted.options.boxCorners);
}

}  // namespace
