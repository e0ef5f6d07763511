// The isovalue taken from bounds of the field at the particles: the same
// bits as sorting every sum, on pools of every kind the bounds must handle,
// at any percentile, on one thread or all, in every rounding mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "caller_cpus.h"
#include "field/autoIsovalue.h"
#include "field/isovalueBounds.h"
#include "field_reference.h"
#include "fountain/fountainModel.h"
#include "test_pool.h"

namespace {

unsigned bitsOf(float v) {
  unsigned b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A pool of `live` particles placed by `place(m, x, y, z, s)` (true: live),
// in `records` records; the dead ones keep what `place` gave them too.
OwnedPool poolOf(int records,
                 const std::function<bool(int, float&, float&, float&, float&)>& place) {
  OwnedPool p = makePool(records, -2);  // records * (life + 3) of them
  for (int m = 0; m < p->num_part; m++) {
    float x = 0, y = 0, z = 0, s = 1;
    const bool live = place(m, x, y, z, s);
    bringToLife(*p, m, x, y, z, s);
    p->Plist[m]->dead = live ? 0 : 1;
  }
  return p;
}

OwnedPool fountainAfter(int rate, int life, int steps) {
  OwnedPool p(newFountain(rate, life));
  startFountain(*p);
  StdoutTo quiet(nullOut());
  for (int s = 0; s < steps; s++) p->update();
  return p;
}

// Uniform in a ball of radius `radius` about (cx, 0, 0).
struct Ball {
  std::mt19937 random;
  float radius, cx;
  Ball(unsigned seed, float r, float c = 0) : random(seed), radius(r), cx(c) {}
  void place(float& x, float& y, float& z) {
    std::uniform_real_distribution<float> unit(-1, 1);
    float a, b, c;
    do {
      a = unit(random), b = unit(random), c = unit(random);
    } while (a * a + b * b + c * c > 1);
    x = cx + radius * a, y = radius * b, z = radius * c;
  }
};

OwnedPool blob(int live, unsigned seed) {
  Ball ball(seed, 1);
  return poolOf(live, [&](int, float& x, float& y, float& z, float&) {
    ball.place(x, y, z);
    return true;
  });
}

// Every third particle on the same point as the one before it, and pairs so
// near that their terms are huge: one so huge that the float sum overflows
// (the field there is then 0), one just short of that.
OwnedPool withTwins() {
  Ball ball(11, 2);
  float last[3] = {0, 0, 0};
  return poolOf(3000, [&](int m, float& x, float& y, float& z, float&) {
    if (m % 3 == 2)
      x = last[0], y = last[1], z = last[2];
    else
      ball.place(x, y, z);
    if (m == 9) x = 0, y = 0, z = 0;
    if (m == 10) x = 1e-20f, y = 0, z = 0;  // a term of 1e40 at the one before
    if (m == 12) x = 0, y = 1e-18f, z = 0;  // terms of 1e36
    if (m == 16) x = std::nextafter(last[0], 10.0f), y = last[1], z = last[2];
    last[0] = x, last[1] = y, last[2] = z;
    return true;
  });
}

// Live particles with dead records among and around them, as a pool that
// has flowed leaves them: the dead ones' terms count too.
OwnedPool withDead() {
  Ball near(5, 1), far(6, 3, 5);
  return poolOf(8000, [&](int m, float& x, float& y, float& z, float&) {
    if (m % 2 == 0) {
      near.place(x, y, z);
      return true;
    }
    far.place(x, y, z);
    return false;
  });
}

// Strengths from 1e-3 to 1e3, some 0.
OwnedPool mixedStrengths() {
  Ball ball(8, 1);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> power(-3, 3);
  return poolOf(6000, [&](int m, float& x, float& y, float& z, float& s) {
    ball.place(x, y, z);
    s = m % 50 == 0 ? 0 : std::pow(10.0f, power(random));
    return true;
  });
}

// `live` particles on a line, the rest dead at the origin.
OwnedPool few(int live) {
  return poolOf(live + 5, [&](int m, float& x, float& y, float& z, float&) {
    x = static_cast<float>(m + 1) * 0.5f, y = 0.25f * static_cast<float>(m % 2), z = 0;
    if (m >= live) x = 0, y = 0;
    return m < live;
  });
}

// A coordinate beyond what the bounds cover: every sum is taken.
OwnedPool farOut() {
  Ball ball(12, 1);
  return poolOf(500, [&](int m, float& x, float& y, float& z, float&) {
    ball.place(x, y, z);
    if (m == 7) x = 1e20f;
    return true;
  });
}

struct PoolCase {
  const char* name;
  std::function<OwnedPool()> make;
  bool bounded;  // whether the bounds cover the pool
  bool spared;   // whether most of the sums are left untaken at percentile 5
};

const PoolCase kPools[] = {
    {"example fountain", [] { return fountainAfter(kStartRate, kStartLife, 30); }, true, false},
    {"big fountain", [] { return fountainAfter(2000, 17, 40); }, true, true},
    {"dense blob", [] { return blob(25000, 3); }, true, true},
    {"twins and near pairs", withTwins, true, true},
    {"dead records", withDead, true, true},
    {"mixed strengths", mixedStrengths, true, true},
    {"one live", [] { return few(1); }, true, false},
    {"two live", [] { return few(2); }, true, false},
    {"three live", [] { return few(3); }, true, false},
    {"beyond the bounds", farOut, false, false},
};

const double kPercentiles[] = {5, 0, 0.01, 37.3, 50, 99.99, 100};

TEST(IsovalueBounds, GiveTheSameBitsAsEverySum) {
  for (const PoolCase& c : kPools) {
    const OwnedPool pool = c.make();
    for (double percentile : kPercentiles) {
      SCOPED_TRACE(std::string(c.name) + ", percentile " + std::to_string(percentile));
      const IsovalueChoice every = isovalueAtParticles(*pool, percentile, IsovalueSums::every);
      const IsovalueChoice bounded = isovalueAtParticles(*pool, percentile, IsovalueSums::bounded);
      EXPECT_EQ(bitsOf(bounded.value), bitsOf(every.value)) << bounded.value << " " << every.value;
      EXPECT_EQ(bitsOf(isovalueAtParticles(*pool, percentile).value), bitsOf(every.value));
      EXPECT_EQ(bounded.evaluated, every.evaluated);
      EXPECT_EQ(every.summed, every.evaluated);
      if (percentile == 5 && c.spared) {
        EXPECT_LT(bounded.summed * 4, bounded.evaluated);
      }
      if (!c.bounded) {
        EXPECT_EQ(bounded.summed, bounded.evaluated);
      }
    }
  }
}

// The values the two ranks take lie among twins (0), at the last 0 (where
// the sum overflowed) and among the largest.
TEST(IsovalueBounds, SettleRanksAmongTwinsAndAtTheTop) {
  const OwnedPool pool = withTwins();
  const FieldRecords records = copyRecords(*pool);
  std::vector<int> at;
  for (int m = 0; m < records.n; m++) at.push_back(m);
  for (double percentile : {10.0, 40.0, 66.0, 66.69, 67.0, 100.0}) {
    SCOPED_TRACE(percentile);
    const FieldPercentile bounded = fieldPercentile(records, at, percentile);
    const FieldPercentile every = summedFieldPercentile(records, at, percentile);
    EXPECT_EQ(bitsOf(bounded.value), bitsOf(every.value)) << bounded.value << " " << every.value;
    EXPECT_TRUE(bounded.bounded);
  }
}

TEST(IsovalueBounds, SameBitsOnOneThreadAsOnAll) {
  for (const char* name : {"big fountain", "dense blob"}) {
    SCOPED_TRACE(name);
    const PoolCase* c = nullptr;
    for (const PoolCase& p : kPools)
      if (std::string(p.name) == name) c = &p;
    const OwnedPool pool = c->make();
    const IsovalueChoice all = isovalueAtParticles(*pool, 5, IsovalueSums::bounded);
    CpusOfCaller one(firstCpus(1));
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(usableCpuCount(), 1);
    const IsovalueChoice alone = isovalueAtParticles(*pool, 5, IsovalueSums::bounded);
    EXPECT_EQ(bitsOf(alone.value), bitsOf(all.value));
    EXPECT_EQ(alone.summed, all.summed);
  }
}

// The float sums round otherwise in the other modes, and the bounds allow
// for a whole unit in the last place there.
TEST(IsovalueBounds, SameBitsInEveryRoundingMode) {
  const OwnedPool pool = blob(25000, 4);
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    const IsovalueChoice every = isovalueAtParticles(*pool, 5, IsovalueSums::every);
    const IsovalueChoice bounded = isovalueAtParticles(*pool, 5, IsovalueSums::bounded);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(bitsOf(bounded.value), bitsOf(every.value)) << bounded.value << " " << every.value;
    EXPECT_LT(bounded.summed * 4, bounded.evaluated);
  }
}

}  // namespace
