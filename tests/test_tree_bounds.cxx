// Culling bounds from a tree over the records: culled volumes whose blocks
// are bounded from the tree give the surfaces of full sampling bit for bit
// on pools of 10,000 and 100,000 records and a dense lattice, and the bounds hold for every
// sampled value, down to boxes whose points all coincide, where the bounds
// of the real sum are tight and only the widening for the float sum keeps
// the stored value inside.
#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "field_reference.h"
#include "field/fieldBounds.h"
#include "field/fieldVolume.h"
#include "field/fittedBox.h"
#include "fountain/fountainModel.h"
#include "surface/vtkExtract.h"
#include "test_surface.h"

namespace {

// The fountain of `rate` particles a step living 17 steps, 40 steps on:
// rate * 20 records, spread out by its launch vector and variation.
OwnedPool fountainOf(int rate) {
  OwnedPool p(newFountain(rate, 17));
  startFountain(*p);
  StdoutTo quiet(nullOut());
  for (int n = 0; n < 40; n++) p->update();
  return p;
}

vtkSmartPointer<vtkPolyData> marchingCubes(vtkImageData* volume, float isovalue) {
  vtkNew<vtkMarchingCubes> mcubes;
  mcubes->SetInputData(volume);
  configureMarchingCubes(mcubes, isovalue);
  mcubes->Update();
  return mcubes->GetOutput();
}

// A jittered lattice of `rate` * 20 records of strength 1 in a cube of side
// 20 at the fixed box's middle: dense, with records inside every block of
// a fitted box at grid 40, where near blocks' sides rest on their records.
OwnedPool latticeOf(int rate) {
  OwnedPool p = makePool(rate, 17);
  const int side = static_cast<int>(std::ceil(std::cbrt(p->num_part)));
  std::mt19937 random(11);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  const float h = 20.0f / static_cast<float>(side);
  for (int m = 0; m < p->num_part; m++) {
    const int at[3] = {m % side, m / side % side, m / side / side};
    float x[3];
    for (int c = 0; c < 3; c++) x[c] = h * (static_cast<float>(at[c]) + 0.5f + jitter(random));
    bringToLife(*p, m, x[0] - 10, x[1] - 10, x[2] - 10, 1);
  }
  return p;
}

struct PoolCase {
  const char* name;
  int rate;  // records: rate * 20
  int grid;
  bool fitted;
  float isovalue;
  bool lattice = false;  // a jittered lattice rather than the fountain
};

const PoolCase kPools[] = {
    {"records_10000_grid_40_fixed", 500, 40, false, 1},
    {"records_10000_grid_64_fitted", 500, 64, true, 3},
    {"records_100000_grid_40_fitted", 5000, 40, true, 1},
    {"records_100000_grid_64_fixed", 5000, 64, false, 3},
    {"lattice_8000_grid_40_fitted", 400, 40, true, 100, true},
    {"lattice_8000_grid_40_fitted_low", 400, 40, true, 60, true},
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class TreeBoundedCulling : public ::testing::TestWithParam<PoolCase> {};

// Culled with the tree's bounds, the same triangles as from the full volume,
// and every point on the side of the isovalue its exact value lies on.
TEST_P(TreeBoundedCulling, SameSurfaceAsFullSampling) {
  const PoolCase& c = GetParam();
  OwnedPool pool = c.lattice ? latticeOf(c.rate) : fountainOf(c.rate);
  ASSERT_EQ(pool->num_part, c.rate * 20);
  SamplingRequest request;
  request.box = c.fitted ? fittedSamplingBox(*pool, c.grid) : fixedSamplingBox(c.grid);
  request.closed = c.fitted;
  request.isovalue = c.isovalue;
  request.culled = false;
  const vtkSmartPointer<vtkImageData> full = sampledVolume(*pool, request);
  request.culled = true;
  request.bounds = BoundsFrom::tree;
  SamplingReport report;
  const vtkSmartPointer<vtkImageData> culled = sampledVolume(*pool, request, &report);
  EXPECT_TRUE(report.treeBounds);
  EXPECT_LT(report.sampled, report.points);
  const float* u = static_cast<const float*>(full->GetScalarPointer());
  const float* v = static_cast<const float*>(culled->GetScalarPointer());
  long long apart = 0;
  for (vtkIdType i = 0; i < full->GetNumberOfPoints(); i++)
    apart += (u[i] >= c.isovalue) != (v[i] >= c.isovalue);
  EXPECT_EQ(apart, 0);
  EXPECT_TRUE(sameSurface(marchingCubes(culled, c.isovalue), marchingCubes(full, c.isovalue)));
}

INSTANTIATE_TEST_SUITE_P(Fountains, TreeBoundedCulling, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<PoolCase>& row) {
                           return std::string(row.param.name);
                         });

// Up to 32 records (one leaf of the tree, summed record by record) at random
// within a few units of (5, 2, -3), strengths from 0.2 to 1.
OwnedPool cluster(unsigned seed) {
  OwnedPool p = makePool(1, 31);  // 34 records
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> at(-3, 3), strength(0.2f, 1);
  for (int m = 0; m < p->num_part; m++)
    bringToLife(*p, m, 5 + at(random), 2 + at(random), -3 + at(random), strength(random));
  return p;
}

// How many sampled values of `box` lie outside their block's bounds, and
// how many blocks are proved.
struct Outside {
  long long values = 0, proved = 0;
};

Outside outsideTheirBounds(const partSys& p, const SamplingBox& box,
                           BoundsFrom from = BoundsFrom::tree) {
  const FieldBounds bounds = fieldBounds(p, box, from);
  EXPECT_EQ(bounds.fromTree, from == BoundsFrom::tree);
  Outside out;
  if (!bounds.proved) return out;
  std::vector<float> v(static_cast<size_t>(box.points()));
  sampleBox(p, box, v.data());
  const BlockGrid& g = bounds.grid;
  for (int c = 0; c < g.counts[2]; c++)
    for (int b = 0; b < g.counts[1]; b++)
      for (int a = 0; a < g.counts[0]; a++) {
        const long long block = g.index(a, b, c);
        out.proved += std::isfinite(bounds.upper[block]) ? 1 : 0;
        for (int i = g.firstPoint(c); i <= g.lastPoint(2, c); i++)
          for (int j = g.firstPoint(b); j <= g.lastPoint(1, b); j++)
            for (int k = g.firstPoint(a); k <= g.lastPoint(0, a); k++) {
              const double value =
                  v[k + static_cast<size_t>(box.counts[0]) * (j + box.counts[1] * i)];
              if (value < bounds.lower[block] || value > bounds.upper[block]) out.values++;
            }
      }
  return out;
}

// The fountain, its 10,000-record twin and a cluster with zero strengths
// and records on grid points, each over its fitted box and the fixed one.
TEST(TreeBounds, HoldForEverySampledValue) {
  OwnedPool onPoints = cluster(7);
  bringToLife(*onPoints, 0, 8, -12, -8, 0);  // grid points of the fixed box at grid 40
  bringToLife(*onPoints, 1, 24, 0, 4, 1);
  OwnedPool pools[] = {fountainOf(10), fountainOf(500), std::move(onPoints)};
  for (const OwnedPool& pool : pools)
    for (const SamplingBox& box : {fixedSamplingBox(40), fittedSamplingBox(*pool, 40)}) {
      SCOPED_TRACE(testing::Message()
                   << pool->num_part << " records, " << box.counts[0] << " points along x");
      const Outside out = outsideTheirBounds(*pool, box);
      EXPECT_EQ(out.values, 0);
      EXPECT_GT(out.proved, 0);
    }
}

// Boxes whose points all round to one point, where a block's bounds of the
// real sum are that sum itself: the stored float sum differs from it by its
// rounding, which the widening must cover. A record on the point proves
// nothing.
TEST(TreeBounds, CoverTheRoundingOfTheStoredSum) {
  long long proved = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    const OwnedPool pool = cluster(seed);
    const float x = 5 + 0.37f * static_cast<float>(seed % 7), y = 2.25f, z = -3.5f;
    const SamplingBox point(x, y, z, 1e-30f, 9, 9, 9);
    const Outside out = outsideTheirBounds(*pool, point);
    EXPECT_EQ(out.values, 0) << "seed " << seed;
    proved += out.proved;
    bringToLife(*pool, 3, x, y, z, 0);
    EXPECT_EQ(outsideTheirBounds(*pool, point).proved, 0) << "seed " << seed;
  }
  EXPECT_EQ(proved, 40 * 8);
}

// A record inside a block is as near as the block's nearest point: off every
// point, the block is proved (its bounds holding for every value), unless
// the record is near enough for its term to pass the largest float; on a
// point, never.
struct InsideCase {
  const char* name;
  float offset[3];  // from grid point (9, 13, 14) of the fixed box at grid 40
  float strength;
  bool proved;
};

const InsideCase kInside[] = {
    {"between_points", {0.5f, 0.5f, 0.5f}, 1, true},
    {"near_a_point", {0.01f, 0, 0}, 1, true},
    {"near_a_point_along_every_axis", {-0.01f, 0.01f, -0.01f}, 2, true},
    {"one_float_step_off_a_point_too_strong", {0x1p-20f, 0, 0}, 1e14f, false},
    {"on_a_point", {0, 0, 0}, 1, false},
    {"on_a_point_of_no_strength", {0, 0, 0}, 0, false},
};

TEST(TreeBounds, ARecordInsideABlockProvesItOffItsPoints) {
  const SamplingBox box = fixedSamplingBox(40);
  for (const BoundsFrom from : {BoundsFrom::tree, BoundsFrom::records})
    for (const InsideCase& c : kInside) {
      SCOPED_TRACE(std::string(c.name) + (from == BoundsFrom::tree ? ", tree" : ", records"));
      const OwnedPool pool = cluster(3);
      bringToLife(*pool, 0, 9 + c.offset[0], 13 - 20 + c.offset[1], 14 - 20 + c.offset[2],
                  c.strength);
      EXPECT_EQ(outsideTheirBounds(*pool, box, from).values, 0);
      const FieldBounds bounds = fieldBounds(*pool, box, from);
      EXPECT_EQ(std::isfinite(bounds.upper[bounds.grid.index(2, 3, 3)]), c.proved);
    }
}

}  // namespace
