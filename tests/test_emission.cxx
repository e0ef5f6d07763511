// The emitter against a plain scan: a twin of every pool is stepped by the
// step written out here, each emitted particle taking the first free record
// found from record 0, and after every step both pools must hold the same
// bytes in every record, the same counters and the same console lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fountain/partSys.h"
#include "test_pool.h"
#include "test_support.h"

namespace {

// The lowest record with dead > 0, scanning from record 0; -1 if none.
int scanForFree(const partSys& p) {
  for (int i = 0; i < p.num_part; i++)
    if (p.Plist[i]->dead > 0) return i;
  return -1;
}

void referenceLaunch(partSys& p, Particle& P, int index) {
  P.ttd = p.get_default_life();
  P.dead = 0;
  for (int k = 0; k < 3; k++) P.pos[k] = p.emmiter_pos[k];
  const unsigned seed = static_cast<unsigned>(static_cast<int>(P.pos[0])) +
                        static_cast<unsigned>(index) + static_cast<unsigned>(p.num_alive);
  srand48(static_cast<long>(static_cast<int>(seed)));
  for (int k = 0; k < 3; k++) {
    const float offset = static_cast<float>(0.5 - drand48());
    P.vel[k] = p.scale * p.initial_vector[k] + offset * p.ivv;
  }
  const double u = drand48();
  P.strength = static_cast<float>(p.default_strength * (1.0 - std::pow(0.5 - u, 2.0)));
}

void referenceEmit(partSys& p) {
  int n = p.get_rate();
  if (p.num_dead < n) {
    printf("almost out of particles \n");
    n = p.num_dead;
  }
  while (n-- > 0) {
    const int found = scanForFree(p);
    if (found < 0) {
      printf("no particles\n");
      return;
    }
    p.num_alive++;
    p.num_dead--;
    referenceLaunch(p, *p.Plist[found], found);
  }
}

void referenceStep(partSys& p) {
  referenceEmit(p);
  const float a[3] = {p.ax, p.ay, p.az};
  const float sdt = p.scale * p.dt;
  for (int i = 0; i < p.num_part; i++) {
    Particle& P = *p.Plist[i];
    if (P.ttd <= 1) {
      if (P.dead == 0) {
        P.dead = 1;
        p.num_dead++;
        p.num_alive--;
      }
      continue;
    }
    P.ttd--;
    for (int k = 0; k < 3; k++) {
      const double v = sdt * P.vel[k];
      P.pos[k] = static_cast<float>(P.pos[k] + (v + a[k] * 0.5 * std::pow(p.dt, 2.0)));
    }
    for (int k = 0; k < 3; k++) P.vel[k] = P.vel[k] + sdt * a[k];
  }
}

// Empty string when the pools agree; otherwise what differs first.
std::string difference(const partSys& a, const partSys& b) {
  if (a.num_alive != b.num_alive || a.num_dead != b.num_dead)
    return "counters " + std::to_string(a.num_alive) + "/" + std::to_string(a.num_dead) + " vs " +
           std::to_string(b.num_alive) + "/" + std::to_string(b.num_dead);
  for (int i = 0; i < a.num_part; i++)
    if (std::memcmp(a.Plist[i], b.Plist[i], sizeof(Particle)) != 0)
      return "record " + std::to_string(i);
  return "";
}

// What is done to both pools between steps.
struct Twins {
  partSys& real;
  partSys& twin;
  std::mt19937& random;

  template <class Change>
  void onBoth(Change change) {
    change(real);
    change(twin);
  }
  int draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
};

// Records live by hand at random, with random times to die and where they
// are; the counters follow. Only a fresh pool gets them.
void scatterLive(Twins& t, int percent) {
  for (int i = 0; i < t.real.num_part; i++) {
    if (t.draw(0, 99) >= percent) continue;
    const int ttd = t.draw(1, std::max(1, t.real.get_default_life()));
    const float x = static_cast<float>(t.draw(-500, 500)) / 7;
    t.onBoth([&](partSys& p) {
      p.Plist[i]->dead = 0;
      p.Plist[i]->ttd = ttd;
      p.Plist[i]->pos[0] = x;
      p.num_alive++;
      p.num_dead--;
    });
  }
}

// Random deaths: live particles whose time runs out at the next step.
void killSome(Twins& t, int percent) {
  for (int i = 0; i < t.real.num_part; i++)
    if (t.real.Plist[i]->dead == 0 && t.draw(0, 99) < percent)
      t.onBoth([&](partSys& p) { p.Plist[i]->ttd = 1; });
}

struct Shape {
  int rate, life;
};

// Pool sizes from 1 record (rate 1, life -2) to 100,000, lives of 1 or less
// that free every particle in the step that emits it, and random shapes.
std::vector<Shape> shapes() {
  std::vector<Shape> all = {{1, -2}, {1, -1},  {1, 1},    {3, 1},     {10, 20},
                            {7, 2},  {50, 17}, {1, 9997}, {1000, 97}, {25000, 1}};
  std::mt19937 random(21);
  while (all.size() < 40) {
    const int rate = static_cast<int>(std::exp(std::uniform_real_distribution<>(0, 8)(random)));
    const int life = static_cast<int>(std::exp(std::uniform_real_distribution<>(0, 9.2)(random)));
    if (static_cast<long long>(rate) * (life + 3) <= 100000) all.push_back({rate, life});
  }
  return all;
}

TEST(Emission, TheRecordsAPlainScanWouldTakeOnEveryStep) {
  std::mt19937 random(2021);
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(::testing::Message() << "rate " << shape.rate << " life " << shape.life);
    const OwnedPool pool = makePool(shape.rate, shape.life);
    partSys& real = *pool;
    startFountain(real);
    real.dt = 0.01f;
    real.scale = 33;
    real.emmiter_pos[0] = -2.7f;
    const OwnedPool copy = copyPool(real);
    Twins t{real, *copy, random};
    const int steps = 12;
    if (t.draw(0, 1)) scatterLive(t, t.draw(10, 95));
    for (int step = 0; step < steps; step++) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      killSome(t, t.draw(0, 30));
      // Now and then more particles per step than there are free records,
      // and once counters that promise records the pool does not have.
      if (step == 5) {
        const int rate = t.draw(1, 3 * shape.rate + 3);
        t.onBoth([&](partSys& p) { p.set_rate(rate); });
      }
      if (step == 9) t.onBoth([](partSys& p) { p.num_dead += 2; });
      std::string realLines, twinLines;
      {
        CaptureStdout out;
        real.update();
        realLines = out.text();
      }
      {
        CaptureStdout out;
        referenceStep(*copy);
        twinLines = out.text();
      }
      ASSERT_EQ(realLines, twinLines);
      ASSERT_EQ(difference(real, *copy), "");
    }
  }
}

}  // namespace
