// The tree field against the field summed record by record in double: within
// the tolerance asked for, over pools of every kind of layout, and its box
// bounds holding at every point of the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "field/particleTree.h"
#include "field/fieldSampler.h"
#include "test_pool.h"
#include "field_reference.h"

namespace {

void place(partSys& p, int i, double x, double y, double z, double strength) {
  Particle& r = *p.Plist[i];
  r.pos[0] = static_cast<float>(x);
  r.pos[1] = static_cast<float>(y);
  r.pos[2] = static_cast<float>(z);
  r.strength = static_cast<float>(strength);
}

double uniform(std::mt19937& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

struct Layout {
  const char* name;
  std::function<OwnedPool()> make;
};

OwnedPool exampleFountain() {
  OwnedPool p = makePool(200, 20);
  startFountain(*p);
  p->dt = 0.01f;
  p->scale = 33;
  for (int step = 0; step < 40; step++) p->update();
  return p;
}

OwnedPool uniformCube() {
  OwnedPool p = makePool(1000, 2);
  std::mt19937 random(1);
  for (int i = 0; i < p->num_part; i++)
    place(*p, i, uniform(random, -10, 10), uniform(random, -10, 10), uniform(random, -10, 10),
          uniform(random, 0.75, 1));
  return p;
}

OwnedPool twoFarClusters() {
  OwnedPool p = makePool(1000, 1);
  std::mt19937 random(2);
  for (int i = 0; i < p->num_part; i++) {
    const double at = i % 2 ? 1000 : -1000;
    place(*p, i, at + uniform(random, -1, 1), uniform(random, -1, 1), uniform(random, -1, 1),
          uniform(random, 0.5, 1));
  }
  return p;
}

// Three points holding a thousand records each, and the pool's never-used
// records at the origin with no strength.
OwnedPool coincidentRecords() {
  OwnedPool p = makePool(1000, 1);
  for (int i = 0; i < 3000; i++) place(*p, i, i % 3 * 4.0, 1, -2, 0.5 + 0.1 * (i % 3));
  return p;
}

OwnedPool oneDominantStrength() {
  OwnedPool p = makePool(500, 5);
  std::mt19937 random(3);
  for (int i = 0; i < p->num_part; i++)
    place(*p, i, uniform(random, -20, 20), uniform(random, -5, 5), uniform(random, -5, 5),
          uniform(random, 0.001, 0.01));
  place(*p, 1234, 3, 2, 1, 100);
  return p;
}

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

const Layout kLayouts[] = {{"ExampleFountain", exampleFountain},
                           {"UniformCube", uniformCube},
                           {"TwoFarClusters", twoFarClusters},
                           {"CoincidentRecords", coincidentRecords},
                           {"OneDominantStrength", oneDominantStrength}};

// Points around and among the records: in their bounding box grown by half
// its size, and next to a few records.
std::vector<std::array<double, 3>> probePoints(const partSys& p, int count, std::mt19937& random) {
  double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int i = 0; i < p.num_part; i++)
    for (int k = 0; k < 3; k++) {
      low[k] = std::min(low[k], static_cast<double>(p.Plist[i]->pos[k]));
      high[k] = std::max(high[k], static_cast<double>(p.Plist[i]->pos[k]));
    }
  std::vector<std::array<double, 3>> points;
  for (int n = 0; n < count; n++) {
    std::array<double, 3> x;
    if (n % 4 == 0) {
      const Particle& r = *p.Plist[std::uniform_int_distribution<int>(0, p.num_part - 1)(random)];
      for (int k = 0; k < 3; k++) x[k] = r.pos[k] + uniform(random, -0.3, 0.3);
    } else {
      for (int k = 0; k < 3; k++) {
        const double margin = 0.5 * (high[k] - low[k]) + 1;
        x[k] = uniform(random, low[k] - margin, high[k] + margin);
      }
    }
    points.push_back(x);
  }
  return points;
}

class TreeField : public ::testing::TestWithParam<Layout> {};

TEST_P(TreeField, WithinTheToleranceOfTheExactSum) {
  const OwnedPool pool = GetParam().make();
  const ParticleTree tree(*pool);
  ASSERT_EQ(tree.records(), pool->num_part);
  std::mt19937 random(4);
  const std::vector<std::array<double, 3>> points = probePoints(*pool, 400, random);
  for (double tolerance : {1e-2, 1e-3, 1e-4, 1e-5}) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
    double worst = 0;
    for (const auto& x : points) {
      const double exact = doubleField(*pool, x.data());
      const double approximate = tree.field(x.data(), tolerance);
      const double error = std::fabs(approximate - exact) / exact;
      ASSERT_LE(error, tolerance) << x[0] << ", " << x[1] << ", " << x[2];
      worst = std::max(worst, error);
    }
    // The worst relative error as text: the recorder's number is whole.
    RecordProperty("worst" + std::to_string(static_cast<int>(-std::log10(tolerance))),
                   std::to_string(worst));
  }
}

// Every point of a random box, its corners among them, lies within the
// bounds the tree gives for the box.
TEST_P(TreeField, BoxBoundsHoldAtEveryPointOfTheBox) {
  const OwnedPool pool = GetParam().make();
  const ParticleTree tree(*pool);
  std::mt19937 random(5);
  const std::vector<std::array<double, 3>> centres = probePoints(*pool, 60, random);
  for (const auto& c : centres) {
    double low[3], high[3];
    for (int k = 0; k < 3; k++) {
      const double half = std::exp(uniform(random, -3, 3));
      low[k] = c[k] - half;
      high[k] = c[k] + half * uniform(random, 0.1, 2);
    }
    const FieldRange range = tree.boxBounds(low, high);
    ASSERT_LE(range.lower, range.upper);
    for (int n = 0; n < 40; n++) {
      double x[3];
      for (int k = 0; k < 3; k++)
        x[k] = n < 8 ? ((n >> k) & 1 ? high[k] : low[k]) : uniform(random, low[k], high[k]);
      const double exact = doubleField(*pool, x);
      EXPECT_LE(range.lower, exact) << "box from " << low[0] << ", " << low[1] << ", " << low[2];
      EXPECT_GE(range.upper, exact) << "box from " << low[0] << ", " << low[1] << ", " << low[2];
    }
  }
}

// The sampled volume, where the tree is walked for a few points of a row at
// once: each point within the tolerance of the exact sum.
TEST_P(TreeField, SampledBoxWithinTheTolerance) {
  const OwnedPool pool = GetParam().make();
  float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int i = 0; i < pool->num_part; i++)
    for (int k = 0; k < 3; k++) {
      low[k] = std::min(low[k], pool->Plist[i]->pos[k]);
      high[k] = std::max(high[k], pool->Plist[i]->pos[k]);
    }
  // 23 points along x (not a whole number of the points walked together),
  // the box a little larger than the records' and not on their grid.
  const float h = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]}) / 19 + 0.01f;
  const SamplingBox box(low[0] - 2.3f * h, low[1] - 1.7f * h, low[2] - 1.9f * h, h, 23, 17, 11);
  std::vector<float> values(box.points());
  for (double tolerance : {1e-2, 1e-5}) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
    sampleTreeField(*pool, box, tolerance, values.data());
    for (int i = 0; i < box.counts[2]; i++)
      for (int j = 0; j < box.counts[1]; j++)
        for (int k = 0; k < box.counts[0]; k++) {
          const double x[3] = {box.at(0, k), box.at(1, j), box.at(2, i)};
          const double exact = doubleField(*pool, x);
          const float v = values[(static_cast<size_t>(i) * box.counts[1] + j) * box.counts[0] + k];
          ASSERT_LE(std::fabs(v - exact), tolerance * exact)
              << x[0] << ", " << x[1] << ", " << x[2];
        }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, TreeField, ::testing::ValuesIn(kLayouts),
                         [](const auto& row) { return std::string(row.param.name); });

// The sampled volume of the tree field is 0 on a record, as the exact sampler
// stores it.
TEST(TreeSampling, EveryGridPointWithinTheToleranceAndZeroOnARecord) {
  const OwnedPool pool = coincidentRecords();
  const SamplingBox box(-4, -3, -6, 1, 13, 9, 9);  // the records' three points are grid points
  std::vector<float> values(box.points());
  const double tolerance = 1e-4;
  sampleTreeField(*pool, box, tolerance, values.data());
  int onRecords = 0;
  for (int i = 0; i < box.counts[2]; i++)
    for (int j = 0; j < box.counts[1]; j++)
      for (int k = 0; k < box.counts[0]; k++) {
        const double x[3] = {box.at(0, k), box.at(1, j), box.at(2, i)};
        const float v = values[(static_cast<size_t>(i) * box.counts[1] + j) * box.counts[0] + k];
        const double exact = doubleField(*pool, x);
        if (!std::isfinite(exact) || std::isnan(exact)) {
          EXPECT_EQ(v, 0.0f);
          onRecords++;
          continue;
        }
        EXPECT_LE(std::fabs(v - exact), tolerance * exact) << x[0] << ", " << x[1] << ", " << x[2];
      }
  EXPECT_EQ(onRecords, 4);  // the three points and the origin, where the unused records lie
}

}  // namespace
