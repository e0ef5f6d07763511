// The fitted sampling box: it holds every live particle with its margin, its
// cells are cubes, and no axis has more points than the grid size.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "test_pool.h"
#include "field/fittedBox.h"
#include "test_support.h"

namespace {

// The view's fountain after `steps` frames, with a launch vector and spread.
void flow(partSys& p, int steps) {
  p.dt = 0.01f;
  p.scale = 33;
  startFountain(p);
  for (int n = 0; n < steps; n++) p.update();
}

void placeLive(partSys& p, int record, float x, float y, float z) {
  Particle& P = *p.Plist[record];
  P.pos[0] = x;
  P.pos[1] = y;
  P.pos[2] = z;
  P.dead = 0;
  P.strength = 1;
}

struct BoxCase {
  std::string name;
  std::function<void(partSys&)> setUp;
  bool fixed;  // expected to fall back to the fixed box
};

class FittedBox : public ::testing::TestWithParam<int> {};

TEST_P(FittedBox, HoldsEveryLiveParticleInCubesOfAtMostNPoints) {
  const int n = GetParam();
  const BoxCase cases[] = {
      {"flowing fountain", [](partSys& p) { flow(p, 60); }, false},
      {"single live particle", [](partSys& p) { placeLive(p, 3, 7.5f, -2, 1); }, true},
      {"none alive", [](partSys&) {}, true},
      {"two on one point", [](partSys& p) { placeLive(p, 0, 1, 2, 3), placeLive(p, 1, 1, 2, 3); },
       true},
      {"far outside the fixed box",
       [](partSys& p) {
         placeLive(p, 0, 300, -250, 40);
         placeLive(p, 1, 420, -180, 41);
         placeLive(p, 2, 350, -200, -90);
       },
       false},
      {"flat along z",
       [](partSys& p) {
         placeLive(p, 0, -10, -10, 5);
         placeLive(p, 1, 10, 10, 5);
       },
       false},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedPool owned = makePool(10, 20);
    partSys& p = *owned;
    c.setUp(p);
    const SamplingBox box = fittedSamplingBox(p, n);
    if (c.fixed) {
      const SamplingBox fixed = fixedSamplingBox(n);
      EXPECT_EQ(box.spacing, fixed.spacing);
      for (int a = 0; a < 3; a++) {
        EXPECT_EQ(box.origin[a], fixed.origin[a]);
        EXPECT_EQ(box.counts[a], n);
      }
      continue;
    }

    float low[3], high[3];
    bool any = false;
    for (int r = 0; r < p.num_part; r++) {
      if (p.Plist[r]->dead) continue;
      for (int a = 0; a < 3; a++) {
        low[a] = any ? std::min(low[a], p.Plist[r]->pos[a]) : p.Plist[r]->pos[a];
        high[a] = any ? std::max(high[a], p.Plist[r]->pos[a]) : p.Plist[r]->pos[a];
      }
      any = true;
    }
    ASSERT_TRUE(any);
    float longest = 0;
    for (int a = 0; a < 3; a++) longest = std::max(longest, high[a] - low[a]);
    const float margin = std::max(4.0f, 0.1f * longest);

    // One spacing on every axis: the cells are cubes, and the longest side
    // (with its margins) spans exactly n - 1 of them.
    EXPECT_NEAR(box.spacing * static_cast<float>(n - 1), longest + 2 * margin,
                1e-4 * (longest + 2 * margin));
    int widest = 0;
    for (int a = 0; a < 3; a++) {
      EXPECT_GE(box.counts[a], 2);
      EXPECT_LE(box.counts[a], n);
      widest = std::max(widest, box.counts[a]);
      const float slack = 1e-4f * (longest + 2 * margin);
      const float far = box.origin[a] + box.spacing * static_cast<float>(box.counts[a] - 1);
      EXPECT_LE(box.origin[a], low[a] - margin + slack) << "axis " << a;
      EXPECT_GE(far, high[a] + margin - slack) << "axis " << a;
      // No more points than the side needs: one fewer would not reach it.
      EXPECT_LT(box.origin[a] + box.spacing * static_cast<float>(box.counts[a] - 2),
                high[a] + margin + slack)
          << "axis " << a;
    }
    EXPECT_EQ(widest, n);
  }
}

INSTANTIATE_TEST_SUITE_P(GridSizes, FittedBox, ::testing::Values(10, 40, 96));

TEST(FixedBox, SpansTheViewsBoxAtEveryGridSize) {
  for (int n : {10, 24, 40, 97, 160}) {
    const SamplingBox box = fixedSamplingBox(n);
    EXPECT_EQ(box.spacing, 39.0f / static_cast<float>(n - 1));
    EXPECT_EQ(box.origin[0], 0.0f);
    EXPECT_EQ(box.origin[1], -20.0f);
    EXPECT_EQ(box.origin[2], -20.0f);
    EXPECT_EQ(box.points(), static_cast<long long>(n) * n * n);
  }
  EXPECT_EQ(fixedSamplingBox(40).spacing, 1.0f);
}

}  // namespace
