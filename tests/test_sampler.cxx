// The fast field sampler against the field as written: every value of the
// volume bit for bit, and the forty layer lines, on any number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../bench/field_reference.h"
#include "partSys.h"
#include "test_support.h"
#include "vtkExtract.h"

namespace {

constexpr int kPoints = kGridSize * kGridSize * kGridSize;

struct Sampled {
  std::vector<float> volume = std::vector<float>(kPoints);
  std::string lines;
};

Sampled sampleWith(const std::function<void(float*)>& sampler) {
  Sampled s;
  CaptureStdout out;
  sampler(s.volume.data());
  s.lines = out.text();
  return s;
}

// Index of the first value whose bits differ, or -1.
int firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (int n = 0; n < kPoints; n++)
    if (std::memcmp(&a[n], &b[n], sizeof(float)) != 0) return n;
  return -1;
}

void place(Particle* P, float x, float y, float z, float strength) {
  P->pos[0] = x;
  P->pos[1] = y;
  P->pos[2] = z;
  P->strength = strength;
}

// Pools built the way the benchmarks build them: the fountain run for 30
// steps with widely spread launch velocities.
OwnedPool spreadPool(int rate, int life) {
  OwnedPool p(new partSys(rate, life));
  CaptureStdout quiet;  // the emitter warns once the pool runs out
  runSpreadFountain(*p);
  return p;
}

// Records exactly on grid points (an infinite term, or 0/0 for strength 0),
// on the last grid point of the volume (so the last layer line shows 0), a
// strength whose squares overflow float near it, one between grid points and
// never-emitted records at the origin.
OwnedPool recordsOnGridPoints() {
  OwnedPool p(new partSys(1, 9));  // 12 records, all strength 0 at the origin
  place(p->Plist[0], 5, -3, 2, 1.5f);
  place(p->Plist[2], 12.25f, 7.5f, -4.75f, 0.8f);
  place(p->Plist[4], 39, 19, 19, 2);
  place(p->Plist[5], 30.5f, -10.5f, 10.5f, 2e19f);
  place(p->Plist[7], 20.000002f, 0, 0, 1);
  place(p->Plist[9], 3, 0, 7, 3);
  return p;
}

// One record placed (found by a search) so that at grid point (26, 0, 0) the
// squared distance summed as (dx^2 + dy^2) + dz^2 and as dx^2 + (dy^2 + dz^2)
// round to neighbouring doubles whose quotients round to different floats:
// there the value tells the order of the sum apart.
const float kSumOrderRecord[3] = {0x1.9153e4p+4f, 0x1.fe2344p-8f, 0x1.505148p-13f};
const float kSumOrderStrength = 0x1.525cdap-1f;

OwnedPool sumOrderRecord() {
  OwnedPool p(new partSys(1, 0));  // 3 records, the others strength 0 at the origin
  place(p->Plist[1], kSumOrderRecord[0], kSumOrderRecord[1], kSumOrderRecord[2], kSumOrderStrength);
  return p;
}

// Strengths so small that every sum is a subnormal float, or rounds to 0.
OwnedPool subnormalSums() {
  OwnedPool p = spreadPool(10, 20);
  for (int m = 0; m < p->num_part; m++)
    p->Plist[m]->strength = 1e-21f * static_cast<float>(1 + m % 7);
  return p;
}

struct PoolCase {
  const char* name;
  OwnedPool (*make)();
};

const PoolCase kCases[] = {
    {"Spread230", [] { return spreadPool(10, 20); }},
    {"Spread2300", [] { return spreadPool(100, 20); }},
    {"Spread10150", [] { return spreadPool(50, 200); }},
    {"RecordsOnGridPoints", recordsOnGridPoints},
    {"SumOrderRecord", sumOrderRecord},
    {"SubnormalSums", subnormalSums},
    {"EmptyPool", [] { return OwnedPool(new partSys(0, 20)); }},
};

class SamplerMatchesPlainLoop : public testing::TestWithParam<PoolCase> {};

TEST_P(SamplerMatchesPlainLoop, SameBitsAndLinesOnAnyThreadCount) {
  const OwnedPool pool = GetParam().make();
  partSys& p = *pool;
  const Sampled plain = sampleWith([&](float* v) { sampleFieldPlain(p, v); });
  ASSERT_EQ(splitLines(plain.lines).size(), 40u);

  struct Run {
    const char* how;
    std::function<void(float*)> sampler;
  } runs[] = {
      {"sampleField", [&](float* v) { sampleField(p, v); }},
      {"1 thread", [&](float* v) { sampleFieldThreads(p, v, 1); }},
      {"3 threads", [&](float* v) { sampleFieldThreads(p, v, 3); }},
      {"128-bit vectors", [&](float* v) { sampleFieldThreads(p, v, 2, 128); }},
      {"256-bit vectors", [&](float* v) { sampleFieldThreads(p, v, 2, 256); }},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.how);
    const Sampled fast = sampleWith(run.sampler);
    const int n = firstDifference(fast.volume, plain.volume);
    EXPECT_EQ(n, -1) << "point (" << n % kGridSize << ", " << n / kGridSize % kGridSize << ", "
                     << n / (kGridSize * kGridSize) << "): " << fast.volume[n] << " instead of "
                     << plain.volume[n];
    EXPECT_EQ(fast.lines, plain.lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, SamplerMatchesPlainLoop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PoolCase>& info) {
                           return info.param.name;
                         });

// The hand-placed records must really produce the values the cases are
// about, or the comparison above proves little.
TEST(SamplerCases, EachCaseReachesWhatItIsAbout) {
  std::vector<float> v(kPoints);
  auto at = [&](int x, int y, int z) {
    return v[x + kGridSize * (y + 20) + kGridSize * kGridSize * (z + 20)];
  };

  {
    CaptureStdout quiet;
    sampleField(*sumOrderRecord(), v.data());
  }
  const double dx = static_cast<double>(26 - kSumOrderRecord[0]),
               dy = static_cast<double>(0 - kSumOrderRecord[1]),
               dz = static_cast<double>(0 - kSumOrderRecord[2]);
  const double s2 = static_cast<double>(kSumOrderStrength) * kSumOrderStrength;
  EXPECT_EQ(at(26, 0, 0), static_cast<float>(s2 / ((dx * dx + dy * dy) + dz * dz)));
  EXPECT_NE(at(26, 0, 0), static_cast<float>(s2 / (dx * dx + (dy * dy + dz * dz))));

  {
    CaptureStdout quiet;
    sampleField(*recordsOnGridPoints(), v.data());
  }
  EXPECT_EQ(at(5, -3, 2), 0.0f);     // strength 1.5 hit exactly
  EXPECT_EQ(at(0, 0, 0), 0.0f);      // strength 0 at the origin: 0/0
  EXPECT_EQ(at(39, 19, 19), 0.0f);   // the last grid point
  EXPECT_EQ(at(30, -10, 10), 0.0f);  // next to the 2e19 record: beyond float
  EXPECT_GT(at(1, 1, 1), 0.0f);

  {
    CaptureStdout quiet;
    sampleField(*subnormalSums(), v.data());
  }
  int subnormal = 0;
  for (float f : v) subnormal += f > 0 && f < 1.17549435e-38f;
  EXPECT_GT(subnormal, kPoints / 2);
}

}  // namespace
