// Tests of the particle pool, emitter, integrator and the scalar field.
// Expected values are worked out by hand or by redoing the stated arithmetic
// here (with srand48/drand48 for the launch offsets), and compared bit for bit.
#include <gtest/gtest.h>

#include "fountain/partSys.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kShortage = "almost out of particles \n";
const char* const kNoParticles = "no particles\n";

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ(bits(a), bits(b)) << (a) << " vs " << (b)

int liveRecords(const partSys& ps) {
  int n = 0;
  for (int i = 0; i < ps.num_part; i++) n += ps.Plist[i]->dead == 0;
  return n;
}

void expectInvariants(const partSys& ps) {
  EXPECT_EQ(ps.num_alive + ps.num_dead, ps.num_part);
  EXPECT_EQ(ps.num_alive, liveRecords(ps));
  for (int i = 0; i < ps.num_part; i++) {
    if (ps.Plist[i]->dead) {
      EXPECT_LE(ps.Plist[i]->ttd, 1) << "free record " << i;
    }
  }
}

void expectFresh(const Particle& p) {
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(0, std::memcmp(p.pos, zero, sizeof zero));
  EXPECT_EQ(0, std::memcmp(p.vel, zero, sizeof zero));
  EXPECT_SAME_FLOAT(p.strength, 0.0f);
  EXPECT_EQ(p.ttd, 0);
  EXPECT_EQ(p.dead, 1);
}

// Marks record i live by hand; with `counters` the pool's counts follow.
void makeLive(partSys& ps, int i, int ttd, bool counters = true) {
  ps.Plist[i]->dead = 0;
  ps.Plist[i]->ttd = ttd;
  if (counters) {
    ps.num_alive++;
    ps.num_dead--;
  }
}

void setVec(float* v, float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Launch velocity and strength for a seed, operation by operation: the offset
// 0.5 - u in double rounded to float, the rest of the velocity in float; the
// strength in double with one rounding at the end.
struct Launch {
  float vel[3];
  float strength;
};
Launch expectedLaunch(long seed, const partSys& ps) {
  srand48(seed);
  Launch l;
  for (int k = 0; k < 3; k++) {
    double u = drand48();
    float offset = static_cast<float>(0.5 - u);
    float base = ps.scale * ps.initial_vector[k];
    float jitter = offset * ps.ivv;
    l.vel[k] = base + jitter;
  }
  double u = drand48();
  double sq = std::pow(0.5 - u, 2.0);
  double factor = 1.0 - sq;
  l.strength = static_cast<float>(static_cast<double>(ps.default_strength) * factor);
  return l;
}

// Field at p, one record at a time: float differences, double terms, the sum
// rounded to float after every record; 0 unless positive and finite.
float expectedField(const partSys& ps, const float* p) {
  float q = 0;
  for (int i = 0; i < ps.num_part; i++) {
    const Particle& r = *ps.Plist[i];
    float d[3];
    for (int k = 0; k < 3; k++) d[k] = p[k] - r.pos[k];
    double dx = d[0], dy = d[1], dz = d[2];
    double dist2 = (dx * dx + dy * dy) + dz * dz;
    double s = r.strength;
    double t = (s * s) / dist2;
    q = static_cast<float>(static_cast<double>(q) + t);
  }
  return (q > 0 && std::isfinite(q)) ? q : 0.0f;
}

// The 3D view's run: partSys(10, 20), dt 0.01, scale 33, no acceleration,
// emitter at the origin.
void configureAsView(partSys& ps) {
  ps.dt = 0.01f;
  ps.scale = 33;
  ps.ax = ps.ay = ps.az = 0;
  setVec(ps.emmiter_pos, 0, 0, 0);
  ps.ttdv = 0;
}

// ---------------------------------------------------------------- construction

struct PoolCase {
  bool useDefault;
  int rate, life;
  int records;
};

class Construction : public ::testing::TestWithParam<PoolCase> {};

TEST_P(Construction, PoolSizeFieldsAndFreshRecords) {
  const PoolCase& c = GetParam();
  const OwnedPool ps(c.useDefault ? new partSys() : new partSys(c.rate, c.life));
  EXPECT_EQ(ps->num_part, c.records);
  EXPECT_EQ(ps->num_alive, 0);
  EXPECT_EQ(ps->num_dead, c.records);
  EXPECT_EQ(ps->get_rate(), c.useDefault ? 50 : c.rate);
  EXPECT_EQ(ps->get_default_life(), c.useDefault ? 200 : c.life);
  EXPECT_SAME_FLOAT(ps->dt, 1.0f);
  EXPECT_SAME_FLOAT(ps->ivv, 0.0f);
  EXPECT_SAME_FLOAT(ps->scale, 1.0f);
  EXPECT_SAME_FLOAT(ps->default_strength, 1.0f);
  EXPECT_SAME_FLOAT(ps->cr, 1.0f);
  EXPECT_SAME_FLOAT(ps->cg, 0.2f);
  EXPECT_SAME_FLOAT(ps->cb, 0.5f);
  const float zeros[] = {ps->ax,
                         ps->ay,
                         ps->az,
                         ps->emmiter_pos[0],
                         ps->emmiter_pos[1],
                         ps->emmiter_pos[2],
                         ps->initial_vector[0],
                         ps->initial_vector[1],
                         ps->initial_vector[2],
                         ps->spread,
                         ps->ttdv};
  for (float z : zeros) EXPECT_SAME_FLOAT(z, 0.0f);
  for (int i = 0; i < ps->num_part; i++) {
    SCOPED_TRACE(i);
    expectFresh(*ps->Plist[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, Construction,
                         ::testing::Values(PoolCase{false, 10, 20, 230},  // the 3D view's pool
                                           PoolCase{true, 0, 0, 10150},   // 50 x 203
                                           PoolCase{false, 3, 7, 30},
                                           PoolCase{false, 10, -3, 0},  // zero product
                                           PoolCase{false, 10, -5, 0},  // negative product
                                           PoolCase{false, -4, 20, 0},
                                           PoolCase{false, INT_MAX, 20, 0},  // beyond int
                                           PoolCase{false, 1, INT_MAX, 0}));

// An empty pool never crashes; a positive rate warns on every step and emits
// nothing, a zero or negative rate stays silent.
TEST(EmptyPool, StepsWarnWithPositiveRateOnly) {
  struct Case {
    int rate, life;
    bool warns;
  } cases[] = {{10, -3, true},     {10, -5, true}, {INT_MAX, 20, true},
               {1, INT_MAX, true}, {0, 20, false}, {-4, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " x (" << c.life << " + 3)");
    const OwnedPool pool = makePool(c.rate, c.life);
    partSys& ps = *pool;
    ASSERT_EQ(ps.num_part, 0);
    CaptureStdout out;
    for (int step = 0; step < 3; step++) {
      ps.update();
      EXPECT_EQ(ps.num_alive, 0);
      EXPECT_EQ(ps.num_dead, 0);
    }
    std::string expected = c.warns ? std::string(kShortage) + kShortage + kShortage : "";
    EXPECT_EQ(out.text(), expected);
    float origin[3] = {0, 0, 0}, p[3] = {1, 2, 3};
    EXPECT_SAME_FLOAT(ps.get_value_atv(origin), 0.0f);
    EXPECT_SAME_FLOAT(ps.get_value_atv(p), 0.0f);
  }
}

// -------------------------------------------------------------------- emission

struct SeedCase {
  const char* name;
  float emitterX;
  std::vector<int> liveByHand;               // records made live before the emission
  std::vector<std::pair<int, long>> expect;  // (record, seed), in emission order
};

class Emission : public ::testing::TestWithParam<SeedCase> {};

TEST_P(Emission, RecordsAndSeedRule) {
  const SeedCase& c = GetParam();
  const OwnedPool pool = makePool(3, 7);
  partSys& ps = *pool;
  ps.scale = 1.5f;
  setVec(ps.initial_vector, 0.3f, -2.0f, 1.1f);
  ps.ivv = 0.7f;
  ps.default_strength = 2.5f;
  setVec(ps.emmiter_pos, c.emitterX, 1.25f, -0.5f);
  for (int i : c.liveByHand) makeLive(ps, i, 4);

  CaptureStdout out;
  ps.emit();
  EXPECT_EQ(out.text(), "");

  for (const auto& e : c.expect) {
    SCOPED_TRACE(::testing::Message() << "record " << e.first << " seed " << e.second);
    const Particle& p = *ps.Plist[e.first];
    Launch l = expectedLaunch(e.second, ps);
    EXPECT_EQ(p.dead, 0);
    EXPECT_EQ(p.ttd, 7);
    EXPECT_EQ(0, std::memcmp(p.pos, ps.emmiter_pos, sizeof p.pos));
    EXPECT_EQ(0, std::memcmp(p.vel, l.vel, sizeof p.vel));
    EXPECT_SAME_FLOAT(p.strength, l.strength);
  }
  int emitted = static_cast<int>(c.expect.size());
  EXPECT_EQ(ps.num_alive, static_cast<int>(c.liveByHand.size()) + emitted);
  expectInvariants(ps);
  // The next free record is left as it was.
  int untouched =
      std::max(c.expect.back().first, c.liveByHand.empty() ? 0 : c.liveByHand.back()) + 1;
  expectFresh(*ps.Plist[untouched]);
}

// Seed = trunc(emitter x) + record index + live count after counting the new one.
INSTANTIATE_TEST_SUITE_P(
    Seeds, Emission,
    ::testing::Values(SeedCase{"origin", 0.0f, {}, {{0, 1}, {1, 3}, {2, 5}}},
                      SeedCase{"x_2_7", 2.7f, {}, {{0, 3}, {1, 5}, {2, 7}}},
                      SeedCase{"x_minus_2_7", -2.7f, {}, {{0, -1}, {1, 1}, {2, 3}}},
                      // records 1..3 live: record 0 with 4 live, then 4 and 5
                      SeedCase{"gaps", 0.0f, {1, 2, 3}, {{0, 4}, {4, 9}, {5, 11}}}),
    [](const ::testing::TestParamInfo<SeedCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------- the view's run

TEST(ConfiguredRun, CountsInvariantsAndUnusedRecords) {
  const OwnedPool pool = makePool(10, 20);
  partSys& ps = *pool;
  configureAsView(ps);
  CaptureStdout out;
  for (int step = 1; step <= 25; step++) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    ps.update();
    int live = std::min(10 * step, 190);
    EXPECT_EQ(ps.num_alive, live);
    EXPECT_EQ(ps.num_dead, 230 - live);
    expectInvariants(ps);
    for (int i = 0; i < ps.num_part; i++) {
      if (ps.Plist[i]->dead == 0) {
        EXPECT_GE(ps.Plist[i]->ttd, 1) << "live record " << i;
      }
    }
    if (step == 1) {
      for (int i = 0; i < 230; i++) EXPECT_EQ(ps.Plist[i]->dead, i < 10 ? 0 : 1) << i;
    }
  }
  EXPECT_EQ(out.text(), "");
  for (int i = 200; i < 230; i++) {
    SCOPED_TRACE(i);
    expectFresh(*ps.Plist[i]);
  }
}

// With no acceleration the velocity never changes, so every live particle shows
// its launch velocity and strength: exactly those of its seed, and within the
// stated ranges.
TEST(ConfiguredRun, LaunchVelocitiesAndStrengthsStayInRange) {
  for (float ivv : {0.0f, 0.8f}) {
    SCOPED_TRACE(::testing::Message() << "ivv " << ivv);
    const OwnedPool pool = makePool(10, 20);
    partSys& ps = *pool;
    configureAsView(ps);
    setVec(ps.initial_vector, 0.25f, -1.0f, 0.5f);
    ps.ivv = ivv;
    ps.default_strength = 2;  // bounds 1.5 and 2 are exact
    const float h = ivv / 2;
    float minOff = 0, maxOff = 0;
    for (int step = 0; step < 40; step++) {
      // This step's emission takes the lowest free records; each is seeded with
      // its index plus the live count once it is counted (emitter x is 0).
      std::vector<std::pair<int, long>> launched;
      for (int i = 0, alive = ps.num_alive; i < ps.num_part && launched.size() < 10; i++)
        if (ps.Plist[i]->dead) launched.push_back({i, static_cast<long>(i) + ++alive});
      ps.update();
      for (const auto& e : launched) {
        SCOPED_TRACE(::testing::Message() << "record " << e.first << " seed " << e.second);
        const Launch l = expectedLaunch(e.second, ps);
        EXPECT_EQ(ps.Plist[e.first]->ttd, 19);
        EXPECT_EQ(0, std::memcmp(ps.Plist[e.first]->vel, l.vel, sizeof l.vel));
        EXPECT_SAME_FLOAT(ps.Plist[e.first]->strength, l.strength);
      }
      for (int i = 0; i < ps.num_part; i++) {
        const Particle& p = *ps.Plist[i];
        if (p.dead) continue;
        EXPECT_GE(p.strength, 1.5f);
        EXPECT_LE(p.strength, 2.0f);
        for (int k = 0; k < 3; k++) {
          float base = ps.scale * ps.initial_vector[k];
          double off = static_cast<double>(p.vel[k]) - base;
          if (ivv == 0) {
            EXPECT_SAME_FLOAT(p.vel[k], base);
          }
          EXPECT_LE(std::fabs(off), h + 1e-6 * (std::fabs(base) + h));
          minOff = std::min(minOff, static_cast<float>(off));
          maxOff = std::max(maxOff, static_cast<float>(off));
        }
      }
    }
    if (ivv > 0) {  // the offsets really spread over the range
      EXPECT_LT(minOff, -0.8f * h);
      EXPECT_GT(maxOff, 0.8f * h);
    }
  }
}

// ------------------------------------------------------------ ageing and motion

TEST(Ageing, TimeToDieDecidesFreeingAndMoving) {
  struct Case {
    int ttd, dead;
    bool moved;
    int ttdAfter, deadAfter;
  } cases[] = {
      {1, 0, false, 1, 1},                       // freed, not moved
      {0, 0, false, 0, 1}, {2, 0, true, 1, 0},   // moved once, ends with ttd 1
      {7, 0, true, 6, 0},  {1, 1, false, 1, 1},  // already free: left alone
      {0, 1, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ttd " << c.ttd << " dead " << c.dead);
    const OwnedPool pool = makePool(2, 2);
    partSys& ps = *pool;
    ps.set_rate(0);  // no emission interferes
    ps.scale = 2;
    ps.dt = 0.25f;
    Particle& p = *ps.Plist[4];
    setVec(p.pos, 0.5f, -1, 2);
    setVec(p.vel, 1, 2, -3);
    p.strength = 0.9f;
    if (c.dead)
      p.ttd = c.ttd;
    else
      makeLive(ps, 4, c.ttd);

    ps.update();
    const float moved[3] = {1, 0, 0.5f};  // pos + 2 * 0.25 * vel
    const float still[3] = {0.5f, -1, 2};
    const float vel[3] = {1, 2, -3};
    EXPECT_EQ(0, std::memcmp(p.pos, c.moved ? moved : still, sizeof p.pos));
    EXPECT_EQ(0, std::memcmp(p.vel, vel, sizeof p.vel));
    EXPECT_SAME_FLOAT(p.strength, 0.9f);
    EXPECT_EQ(p.ttd, c.ttdAfter);
    EXPECT_EQ(p.dead, c.deadAfter);
    EXPECT_EQ(ps.num_alive, c.deadAfter ? 0 : 1);
    expectInvariants(ps);
  }
}

// A life of 1 or less: every step emits `rate` particles and frees them again
// unmoved, so no step ends with a live particle.
TEST(Ageing, ShortLifeLeavesNothingLive) {
  for (int life : {1, 0, -1}) {
    SCOPED_TRACE(::testing::Message() << "life " << life);
    const OwnedPool pool = makePool(5, life);
    partSys& ps = *pool;
    setVec(ps.emmiter_pos, 1.5f, 2, 3);
    setVec(ps.initial_vector, 1, 1, 1);
    CaptureStdout out;
    for (int step = 0; step < 3; step++) {
      ps.update();
      EXPECT_EQ(ps.num_alive, 0);
      EXPECT_EQ(ps.num_dead, ps.num_part);
      expectInvariants(ps);
      for (int i = 0; i < 5; i++) {
        EXPECT_EQ(0, std::memcmp(ps.Plist[i]->pos, ps.emmiter_pos, sizeof ps.emmiter_pos)) << i;
        EXPECT_EQ(ps.Plist[i]->ttd, life);
      }
      expectFresh(*ps.Plist[5]);
    }
    EXPECT_EQ(out.text(), "");
  }
}

// Without acceleration record 0 leaves with the velocity of seed 1 + 0 + 1 and
// moves by (scale * dt) * vel on every step.
TEST(Motion, StraightLineWithoutAcceleration) {
  const OwnedPool pool = makePool(1, 30);
  partSys& ps = *pool;
  configureAsView(ps);
  setVec(ps.emmiter_pos, 1, 2, 3);
  setVec(ps.initial_vector, 0.5f, -1.5f, 2);
  ps.ivv = 0.3f;
  const Launch l = expectedLaunch(2, ps);
  float pos[3] = {1, 2, 3};
  const float sdt = ps.scale * ps.dt;
  for (int step = 1; step <= 12; step++) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    ps.update();
    for (int k = 0; k < 3; k++) {
      float dv = sdt * l.vel[k];
      pos[k] = static_cast<float>(static_cast<double>(pos[k]) + static_cast<double>(dv));
    }
    const Particle& p = *ps.Plist[0];
    EXPECT_EQ(0, std::memcmp(p.pos, pos, sizeof pos));
    EXPECT_EQ(0, std::memcmp(p.vel, l.vel, sizeof l.vel));
    EXPECT_SAME_FLOAT(p.strength, l.strength);
    EXPECT_EQ(p.ttd, 30 - step);
  }
}

// One step under acceleration: the position in double with the velocity from
// before the step and 1/2 a dt^2 without scale; the velocity in float. The
// records are chosen so that rounding any term differently (the acceleration
// term in float, the position in float, scale * (dt * vel), the velocity term
// in double, the velocity update as scale * (dt * a)) changes some coordinate.
TEST(Motion, OneStepWithAcceleration) {
  struct Start {
    float pos[3], vel[3];
  } starts[] = {
      {{-2.15f, 0.1f, -0.58f}, {-1.76f, 0.47f, 1.62f}},
      {{-2.84f, 2.12f, -1.92f}, {2.42f, -1.8f, 2.94f}},
      {{1.21f, -2.32f, 1.49f}, {-1.73f, -1.12f, 0.62f}},
      {{-1.96f, -0.78f, -2.46f}, {-2.19f, 0.62f, 1.96f}},
      {{1.74f, 2.79f, -1.88f}, {-2.43f, 2.45f, -0.3f}},
  };
  const int n = sizeof starts / sizeof starts[0];
  const OwnedPool pool = makePool(1, 5);
  partSys& ps = *pool;  // 8 records
  ps.set_rate(0);
  ps.scale = 1.7f;
  ps.dt = 0.3f;
  ps.ax = 0.37f;
  ps.ay = -9.81f;
  ps.az = 1.5f;
  for (int i = 0; i < n; i++) {
    makeLive(ps, i, 3);
    std::memcpy(ps.Plist[i]->pos, starts[i].pos, sizeof starts[i].pos);
    std::memcpy(ps.Plist[i]->vel, starts[i].vel, sizeof starts[i].vel);
  }
  ps.update();

  const float a[3] = {0.37f, -9.81f, 1.5f};
  const float sdt = 1.7f * 0.3f;
  const double dt2 = std::pow(static_cast<double>(0.3f), 2.0);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    float pos[3], vel[3];
    for (int k = 0; k < 3; k++) {
      float vterm = sdt * starts[i].vel[k];
      double aterm = static_cast<double>(a[k]) * 0.5 * dt2;
      pos[k] = static_cast<float>(static_cast<double>(starts[i].pos[k]) +
                                  (static_cast<double>(vterm) + aterm));
      float dv = sdt * a[k];
      vel[k] = starts[i].vel[k] + dv;
    }
    EXPECT_EQ(0, std::memcmp(ps.Plist[i]->pos, pos, sizeof pos));
    EXPECT_EQ(0, std::memcmp(ps.Plist[i]->vel, vel, sizeof vel));
    EXPECT_EQ(ps.Plist[i]->ttd, 2);
  }
}

// ---------------------------------------------------------------- shortages

struct ShortCase {
  const char* name;
  int rate, life;
  int setRate;     // rate after construction, 0 to keep it
  int liveByHand;  // records 0 .. liveByHand-1 made live before the emission
  bool counters;   // whether the counters follow the hand-made records
  const char* out;
  int emitted;
};

class Shortage : public ::testing::TestWithParam<ShortCase> {};

TEST_P(Shortage, WarnsOnceAndEmitsWhatIsFree) {
  const ShortCase& c = GetParam();
  const OwnedPool pool = makePool(c.rate, c.life);
  partSys& ps = *pool;
  if (c.setRate) ps.set_rate(c.setRate);
  for (int i = 0; i < c.liveByHand; i++) makeLive(ps, i, 5, c.counters);
  const int aliveBefore = ps.num_alive, deadBefore = ps.num_dead;
  const int liveBefore = liveRecords(ps);

  CaptureStdout out;
  ps.emit();
  EXPECT_EQ(out.text(), c.out);
  EXPECT_EQ(liveRecords(ps) - liveBefore, c.emitted);
  EXPECT_EQ(ps.num_alive - aliveBefore, c.emitted);
  EXPECT_EQ(deadBefore - ps.num_dead, c.emitted);
  for (int i = c.liveByHand; i < c.liveByHand + c.emitted; i++)
    EXPECT_EQ(ps.Plist[i]->ttd, c.life) << i;
  if (c.counters) {
    EXPECT_EQ(ps.num_dead, 0);  // every free record was taken
    expectInvariants(ps);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shortage,
    ::testing::Values(ShortCase{"five_free_by_hand", 10, 20, 0, 225, true, kShortage, 5},
                      ShortCase{"none_free_by_hand", 10, 20, 0, 230, true, kShortage, 0},
                      ShortCase{"rate_raised", 2, 2, 15, 0, true, kShortage, 10},
                      // counters say every record is free, the records disagree
                      ShortCase{"records_all_live", 3, 2, 0, 15, false, kNoParticles, 0},
                      ShortCase{"records_run_out", 3, 2, 0, 13, false, kNoParticles, 2}),
    [](const ::testing::TestParamInfo<ShortCase>& i) { return std::string(i.param.name); });

// A lasting shortage warns on every step, once per step.
TEST(ShortageSteps, OneWarningPerStep) {
  const OwnedPool pool = makePool(2, 2);
  partSys& ps = *pool;  // 10 records
  ps.set_rate(15);
  const int liveAfter[] = {10, 0, 10, 0};
  for (int step = 0; step < 4; step++) {
    SCOPED_TRACE(::testing::Message() << "step " << step + 1);
    CaptureStdout out;
    ps.update();
    EXPECT_EQ(out.text(), kShortage);
    EXPECT_EQ(ps.num_alive, liveAfter[step]);
    expectInvariants(ps);
  }
}

// -------------------------------------------------------------------- field

TEST(Field, OneStrongRecordAmongEmptyOnes) {
  struct Case {
    float p[3];
    float value;
  } cases[] = {
      {{1, 2, 4}, 1},  // 4 / 4
      {{1, 2, 0}, 1},     {{3, 2, 2}, 1}, {{1, 2, 3}, 4},
      {{1, 2, 6}, 0.25f}, {{1, 2, 2}, 0},  // on the record: +inf
      {{0, 0, 0}, 0},                      // on the never-emitted records: 0 / 0
  };
  for (int dead : {0, 1}) {  // the dead flag is not consulted
    const OwnedPool pool = makePool(2, 2);
    partSys& ps = *pool;
    Particle& r = *ps.Plist[3];
    setVec(r.pos, 1, 2, 2);
    r.strength = 2;
    if (!dead) makeLive(ps, 3, 5);
    for (Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "dead " << dead << " at " << c.p[0] << "," << c.p[1] << "," << c.p[2]);
      EXPECT_SAME_FLOAT(ps.get_value_atv(c.p), c.value);
    }
    // Without strength the field is 0 everywhere.
    r.strength = 0;
    for (Case& c : cases) EXPECT_SAME_FLOAT(ps.get_value_atv(c.p), 0.0f);
  }
}

// A particle freed by a step keeps adding to the field where it stopped.
TEST(Field, FreedParticleContributesWhereItStopped) {
  const OwnedPool pool = makePool(1, 2);
  partSys& ps = *pool;
  setVec(ps.emmiter_pos, 1, 1, 1);
  setVec(ps.initial_vector, 0.5f, 0, 0);
  ps.scale = 2;  // launch velocity (1, 0, 0), one step moves it to (3, 1, 1)
  ps.update();
  ps.set_rate(0);
  ps.update();
  const Particle& p = *ps.Plist[0];
  ASSERT_EQ(p.dead, 1);
  const float stop[3] = {3, 1, 1};
  ASSERT_EQ(0, std::memcmp(p.pos, stop, sizeof stop));
  const float s = expectedLaunch(2, ps).strength;
  EXPECT_SAME_FLOAT(p.strength, s);
  float above[3] = {3, 1, 3}, at[3] = {3, 1, 1};
  EXPECT_SAME_FLOAT(ps.get_value_atv(above), static_cast<float>(static_cast<double>(s) * s / 4));
  EXPECT_SAME_FLOAT(ps.get_value_atv(at), 0.0f);
}

// A populated pool after 25 steps of the view's run with spread launches and
// gravity; records 200..229 still sit unused at the origin.
class PopulatedField : public ::testing::Test {
protected:
  void SetUp() override {
    configureAsView(ps);
    setVec(ps.initial_vector, 0.1f, 0.3f, -0.05f);
    ps.ivv = 0.2f;
    ps.ay = -0.8f;
    for (int i = 0; i < 25; i++) ps.update();
    for (int x = -4; x <= 4; x++)
      for (int y = -4; y <= 4; y++)
        for (int z = -4; z <= 4; z++) {
          points.push_back({float(x), float(y), float(z)});
          points.push_back({float(x) + 0.37f, float(y) * 0.61f, float(z) - 0.13f});
        }
    for (int i = 0; i < ps.num_part; i++) {
      const float* q = ps.Plist[i]->pos;
      points.push_back({q[0] + 0.01f, q[1], q[2] - 0.02f});
    }
  }
  const OwnedPool pool = makePool(10, 20);
  partSys& ps = *pool;
  std::vector<std::array<float, 3>> points;
};

TEST_F(PopulatedField, MatchesRecordByRecordSum) {
  size_t positive = 0;
  for (auto& p : points) {
    float v = ps.get_value_atv(p.data());
    EXPECT_SAME_FLOAT(v, expectedField(ps, p.data())) << p[0] << "," << p[1] << "," << p[2];
    positive += v > 0;
  }
  EXPECT_EQ(positive, points.size() - 1);  // all but the origin, where unused records sit
  for (int i = 0; i < ps.num_part; i++)
    EXPECT_SAME_FLOAT(ps.get_value_atv(ps.Plist[i]->pos), 0.0f) << i;
  // A copy shares the records and sees the same field.
  partSys copy = ps;
  for (auto& p : points)
    EXPECT_SAME_FLOAT(copy.get_value_atv(p.data()), ps.get_value_atv(p.data()));
}

// Doubling every strength scales each term and every rounded partial sum by
// exactly 4, so the values are 4 times as large bit for bit.
TEST_F(PopulatedField, DoubledStrengthsGiveFourTimesTheValue) {
  std::vector<float> before;
  for (auto& p : points) before.push_back(ps.get_value_atv(p.data()));
  for (int i = 0; i < ps.num_part; i++) ps.Plist[i]->strength *= 2;
  for (size_t i = 0; i < points.size(); i++)
    EXPECT_SAME_FLOAT(ps.get_value_atv(points[i].data()), 4 * before[i]) << i;
}

// Sums at the edge of the float range: FLT_MAX itself is a value, anything
// that rounds beyond it gives 0.
TEST(Field, OverflowGivesZero) {
  const float big = std::ldexp(1.5f, 63);  // big^2 = 1.125 * 2^127
  struct Case {
    const char* name;
    float s0, s1;
    float p[3];
    float value;
  } cases[] = {
      // 1 / (2^-128 (1 + 2^-24)) rounds to FLT_MAX
      {"largest_float", 1, 0, {std::ldexp(1.0f, -64), std::ldexp(1.0f, -76), 0}, FLT_MAX},
      {"term_overflows", 1, 0, {std::ldexp(1.0f, -64), 0, 0}, 0},  // 2^128
      {"one_big_term", big, 0, {1, 0, 0}, std::ldexp(1.125f, 127)},
      {"sum_overflows", big, big, {1, 0, 0}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedPool pool = makePool(1, 1);
    partSys& ps = *pool;  // 4 records at the origin
    ps.Plist[0]->strength = c.s0;
    ps.Plist[1]->strength = c.s1;
    EXPECT_SAME_FLOAT(ps.get_value_atv(c.p), c.value);
  }
}

}  // namespace
