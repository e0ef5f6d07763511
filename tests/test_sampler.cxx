// The field sampler against the field as written: every value of a box bit
// for bit, for every kernel width this processor runs, on 1, 3 and all
// threads, in boxes whose rows divide no vector width, and in the caller's
// floating-point mode. Built twice: against the kernels chosen at run time,
// and against the generic ones alone (test_sampler_generic).
#include <gtest/gtest.h>

#include <pthread.h>
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "field_reference.h"
#include "thread_niceness.h"
#include "caller_cpus.h"
#include "field/autoIsovalue.h"
#include "field/fieldSampler.h"
#include "field/recordField.h"
#include "fountain/partSys.h"

namespace {

// Index of the first value whose bits differ, or -1.
long long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t n = 0; n < a.size(); n++)
    if (std::memcmp(&a[n], &b[n], sizeof(float)) != 0) return static_cast<long long>(n);
  return -1;
}

// "(k, j, i): got instead of want" for the first difference.
std::string describeDifference(const SamplingBox& box, const std::vector<float>& got,
                               const std::vector<float>& want) {
  const long long n = firstDifference(got, want);
  if (n < 0) return "none";
  const long long nx = box.counts[0], ny = box.counts[1];
  return "(" + std::to_string(n % nx) + ", " + std::to_string(n / nx % ny) + ", " +
         std::to_string(n / (nx * ny)) + "): " + std::to_string(got[n]) + " instead of " +
         std::to_string(want[n]);
}

void place(Particle* P, float x, float y, float z, float strength) {
  P->pos[0] = x;
  P->pos[1] = y;
  P->pos[2] = z;
  P->strength = strength;
}

// Puts record `m` exactly on grid point (k, j, i) of `box`.
void placeOnGrid(partSys& p, int m, const SamplingBox& box, int k, int j, int i, float strength) {
  place(p.Plist[m], box.at(0, k), box.at(1, j), box.at(2, i), strength);
}

// Records exactly on grid points (an infinite term, or 0/0 for strength 0),
// on the last grid point of the box (so the last layer's last value is 0), a
// strength whose squares overflow float near a grid point, one between grid
// points, and never-emitted records at the origin.
OwnedPool recordsOnGridPoints(const SamplingBox& box) {
  OwnedPool p(new partSys(1, 9));  // 12 records, all strength 0 at the origin
  const int nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
  placeOnGrid(*p, 0, box, nx / 8, ny / 3, nz / 5, 1.5f);
  placeOnGrid(*p, 1, box, nx / 2, ny / 2, nz / 3, 0);
  place(p->Plist[2], box.at(0, nx / 3) + 0.25f * box.spacing, box.at(1, ny / 4) + 0.5f,
        box.at(2, nz / 2) - 0.75f, 0.8f);
  placeOnGrid(*p, 4, box, nx - 1, ny - 1, nz - 1, 2);
  place(p->Plist[5], box.at(0, 3 * nx / 4) + 0.5f * box.spacing, box.at(1, ny / 4),
        box.at(2, 3 * nz / 4), 2e19f);
  placeOnGrid(*p, 9, box, 0, ny - 1, 0, 3);
  return p;
}

// One record placed (found by a search) so that at grid point (26, 0, 0) of
// the 40-point box the squared distance summed as (dx^2 + dy^2) + dz^2 and as
// dx^2 + (dy^2 + dz^2) round to neighbouring doubles whose quotients round to
// different floats: there the value tells the order of the sum apart.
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

// A box of the kind that follows the particles: origin and spacing that are
// no whole numbers, counts that divide no vector width.
SamplingBox freeBox() { return SamplingBox(3.3f, -7.1f, -12.6f, 0.7f, 13, 7, 21); }

struct Case {
  const char* name;
  SamplingBox box;
  OwnedPool (*make)(const SamplingBox& box);
  bool large = false;  // every width on all threads only: the other rows cover 1 and 3
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

OwnedPool spread230(const SamplingBox&) { return spreadPool(10, 20); }
OwnedPool spread2300(const SamplingBox&) { return spreadPool(100, 20); }
OwnedPool spread10150(const SamplingBox&) { return spreadPool(50, 200); }
OwnedPool sumOrder(const SamplingBox&) { return sumOrderRecord(); }
OwnedPool subnormal(const SamplingBox&) { return subnormalSums(); }
OwnedPool empty(const SamplingBox&) { return OwnedPool(new partSys(0, 20)); }

const Case kCases[] = {
    {"Spread230Grid40", fixedSamplingBox(40), spread230},
    {"Spread2300Grid40", fixedSamplingBox(40), spread2300},
    {"Spread10150Grid40", fixedSamplingBox(40), spread10150, true},
    {"OnGridPointsGrid40", fixedSamplingBox(40), recordsOnGridPoints},
    {"SumOrderGrid40", fixedSamplingBox(40), sumOrder},
    {"SubnormalSumsGrid40", fixedSamplingBox(40), subnormal},
    {"EmptyPoolGrid40", fixedSamplingBox(40), empty},
    {"Spread230Grid10", fixedSamplingBox(10), spread230},
    {"Spread230Grid24", fixedSamplingBox(24), spread230},
    {"Spread230Grid97", fixedSamplingBox(97), spread230},
    {"OnGridPointsGrid97", fixedSamplingBox(97), recordsOnGridPoints},
    {"OnGridPointsGrid160", fixedSamplingBox(160), recordsOnGridPoints},
    {"Spread230FreeBox", freeBox(), spread230},
    {"OnGridPointsFreeBox", freeBox(), recordsOnGridPoints},
};

std::vector<float> sampled(partSys& p, const SamplingBox& box, const SamplerOptions& options) {
  std::vector<float> v(box.points(), -1.0f);
  sampleBox(p, box, v.data(), options);
  return v;
}

std::vector<float> plain(partSys& p, const SamplingBox& box) {
  std::vector<float> v(box.points());
  sampleBoxPlain(p, box, v.data());
  return v;
}

// Every width this processor runs, on 1, 3 and all threads (or all only),
// and the default.
std::vector<SamplerOptions> everyWay(bool allThreadsOnly = false) {
  std::vector<SamplerOptions> ways = {SamplerOptions()};
  for (int bits : samplerKernelWidths())
    for (int threads : {1, 3, 0}) {
      if (allThreadsOnly && threads != 0) continue;
      SamplerOptions o;
      o.kernelBits = bits;
      o.threads = threads;
      ways.push_back(o);
    }
  return ways;
}

std::string describe(const SamplerOptions& o) {
  return std::to_string(o.kernelBits) + "-bit kernel (0: the chosen one), " +
         std::to_string(o.threads) + " threads (0: all)";
}

class SamplerMatchesPlainLoop : public testing::TestWithParam<Case> {};

TEST_P(SamplerMatchesPlainLoop, SameBitsWithEveryKernelAndThreadCount) {
  const SamplingBox& box = GetParam().box;
  const OwnedPool pool = GetParam().make(box);
  const std::vector<float> want = plain(*pool, box);
  // Each way with the table of layer terms and, as a pool too large for it
  // is sampled, without.
  for (SamplerOptions way : everyWay(GetParam().large))
    for (const long long table : {way.layerTableBytes, 0LL}) {
      way.layerTableBytes = table;
      SCOPED_TRACE(describe(way) + (table == 0 ? ", no layer table" : ""));
      const std::vector<float> got = sampled(*pool, box, way);
      EXPECT_EQ(firstDifference(got, want), -1) << describeDifference(box, got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, SamplerMatchesPlainLoop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Some points of a box

// Which points of a box are marked for sampleMarked.
struct Marks {
  const char* name;
  bool (*marked)(const SamplingBox& box, int k, int j, int i);
};

bool onWall(const SamplingBox& b, int k, int j, int i) {
  return k == 0 || j == 0 || i == 0 || k == b.counts[0] - 1 || j == b.counts[1] - 1 ||
         i == b.counts[2] - 1;
}

const Marks kMarks[] = {
    {"walls", onWall},
    // Scattered, so that columns have every kind of list of layers.
    {"scattered",
     [](const SamplingBox&, int k, int j, int i) { return (k * 7 + j * 13 + i * 3) % 11 < 2; }},
    {"one point",
     [](const SamplingBox& b, int k, int j, int i) {
       return k == b.counts[0] / 3 && j == b.counts[1] - 1 && i == b.counts[2] / 2;
     }},
    {"none", [](const SamplingBox&, int, int, int) { return false; }},
};

// Every marked point of a box sampled into a volume one point larger on
// every side holds the plain loop's bits; every other point keeps what it held.
TEST_P(SamplerMatchesPlainLoop, MarkedPointsGetTheSameBitsAndNothingElseIsWritten) {
  const SamplingBox& box = GetParam().box;
  const OwnedPool pool = GetParam().make(box);
  const std::vector<float> want = plain(*pool, box);
  const long long nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
  const long long px = nx + 2, py = ny + 2;
  for (const Marks& marks : kMarks) {
    std::vector<unsigned char> marked(box.points());
    long long count = 0;
    for (int i = 0; i < nz; i++)
      for (int j = 0; j < ny; j++)
        for (int k = 0; k < nx; k++)
          count += marked[(i * ny + j) * nx + k] = marks.marked(box, k, j, i) ? 1 : 0;
    for (const SamplerOptions& way : everyWay(GetParam().large)) {
      SCOPED_TRACE(std::string(marks.name) + ", " + describe(way));
      std::vector<float> volume(px * py * (nz + 2), -1.0f);
      const PointLayout out{volume.data() + px * py + px + 1, px, px * py};
      EXPECT_EQ(sampleMarked(*pool, box, marked.data(), out, way), count);
      std::vector<float> got(box.points()), expected(box.points());
      for (long long n = 0; n < box.points(); n++) {
        got[n] = *out.at(n % nx, n / nx % ny, n / (nx * ny));
        expected[n] = marked[n] != 0 ? want[n] : -1.0f;
      }
      EXPECT_EQ(firstDifference(got, expected), -1) << describeDifference(box, got, expected);
      long long padding = 0;
      for (float f : volume) padding += f == -1.0f ? 1 : 0;
      EXPECT_EQ(padding, static_cast<long long>(volume.size()) - box.points() +
                             std::count(expected.begin(), expected.end(), -1.0f));
    }
  }
}

// Ranges of a box for sampleRanges: the whole box, one point on its far
// corner, two that overlap, a row one point short of a vector, and an empty
// one between them.
std::vector<PointRange> someRanges(const SamplingBox& b) {
  const int nx = b.counts[0], ny = b.counts[1], nz = b.counts[2];
  const auto range = [](int k, int j, int i, int cx, int cy, int cz) {
    PointRange r;
    r.first[0] = k, r.first[1] = j, r.first[2] = i;
    r.count[0] = cx, r.count[1] = cy, r.count[2] = cz;
    return r;
  };
  return {range(0, 0, 0, nx, ny, nz),
          range(nx - 1, ny - 1, nz - 1, 1, 1, 1),
          range(nx / 3, 0, nz / 2, nx - nx / 3, ny, nz - nz / 2),
          range(0, 0, 0, 0, ny, nz),
          range(0, ny / 2, 0, (nx + 1) / 2, ny - ny / 2, (nz + 1) / 2),
          range(1, ny - 1, 0, std::min(nx - 1, 7), 1, 1)};
}

// Each range's points, range after range, hold the plain loop's bits.
TEST_P(SamplerMatchesPlainLoop, RangesGetTheSameBits) {
  const SamplingBox& box = GetParam().box;
  const OwnedPool pool = GetParam().make(box);
  const std::vector<float> want = plain(*pool, box);
  const long long nx = box.counts[0], ny = box.counts[1];
  const std::vector<PointRange> ranges = someRanges(box);
  std::vector<float> expected;
  for (const PointRange& r : ranges)
    for (int i = r.first[2]; i < r.first[2] + r.count[2]; i++)
      for (int j = r.first[1]; j < r.first[1] + r.count[1]; j++)
        for (int k = r.first[0]; k < r.first[0] + r.count[0]; k++)
          expected.push_back(want[(i * ny + j) * nx + k]);
  for (const SamplerOptions& way : everyWay(GetParam().large)) {
    SCOPED_TRACE(describe(way));
    std::vector<float> got(expected.size(), -1.0f);
    sampleRanges(*pool, box, ranges, got.data(), way);
    EXPECT_EQ(firstDifference(got, expected), -1);
  }
}

// The hand-placed records must really produce the values the cases are
// about, or the comparisons above prove little.
TEST(SamplerCases, EachCaseReachesWhatItIsAbout) {
  const SamplingBox box40 = fixedSamplingBox(40);
  std::vector<float> v = sampled(*sumOrderRecord(), box40, SamplerOptions());
  auto at = [&](const SamplingBox& box, int k, int j, int i) {
    return v[k + box.counts[0] * (j + static_cast<size_t>(box.counts[1]) * i)];
  };
  const double dx = static_cast<double>(26 - kSumOrderRecord[0]),
               dy = static_cast<double>(0 - kSumOrderRecord[1]),
               dz = static_cast<double>(0 - kSumOrderRecord[2]);
  const double s2 = static_cast<double>(kSumOrderStrength) * kSumOrderStrength;
  EXPECT_EQ(at(box40, 26, 20, 20), static_cast<float>(s2 / ((dx * dx + dy * dy) + dz * dz)));
  EXPECT_NE(at(box40, 26, 20, 20), static_cast<float>(s2 / (dx * dx + (dy * dy + dz * dz))));

  for (const SamplingBox& box : {box40, fixedSamplingBox(97), freeBox()}) {
    SCOPED_TRACE(box.counts[0]);
    const int nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
    v = sampled(*recordsOnGridPoints(box), box, SamplerOptions());
    EXPECT_EQ(at(box, nx / 8, ny / 3, nz / 5), 0.0f);          // strength 1.5 hit exactly
    EXPECT_EQ(at(box, nx / 2, ny / 2, nz / 3), 0.0f);          // strength 0 hit: 0/0
    EXPECT_EQ(at(box, nx - 1, ny - 1, nz - 1), 0.0f);          // the last grid point
    EXPECT_EQ(at(box, 3 * nx / 4, ny / 4, 3 * nz / 4), 0.0f);  // beyond float
    EXPECT_GT(at(box, 1, 1, 1), 0.0f);
  }

  v = sampled(*subnormalSums(), box40, SamplerOptions());
  int subnormal = 0;
  for (float f : v) subnormal += f > 0 && f < 1.17549435e-38f;
  EXPECT_GT(subnormal, static_cast<int>(v.size()) / 2);
}

// ---------------------------------------------------------------------------
// The caller's floating-point mode

// Sets a floating-point mode on the calling thread while alive.
class FloatModeOnCaller {
public:
  explicit FloatModeOnCaller(void (*set)()) {
    fegetenv(&saved_);
#if defined(__x86_64__)
    savedCsr_ = _mm_getcsr();
#endif
    set();
  }
  ~FloatModeOnCaller() {
    fesetenv(&saved_);
#if defined(__x86_64__)
    _mm_setcsr(savedCsr_);
#endif
  }
  FloatModeOnCaller(const FloatModeOnCaller&) = delete;
  FloatModeOnCaller& operator=(const FloatModeOnCaller&) = delete;

private:
  fenv_t saved_;
#if defined(__x86_64__)
  unsigned savedCsr_ = 0;
#endif
};

struct ModeCase {
  const char* name;
  void (*set)();
  OwnedPool (*make)();
};

const ModeCase kModes[] = {
#if defined(__x86_64__)
    // Flush-to-zero and denormals-are-zero: every subnormal sum becomes 0.
    {"FlushToZero", [] { _mm_setcsr(_mm_getcsr() | 0x8040); }, subnormalSums},
#endif
    {"RoundTowardZero", [] { fesetround(FE_TOWARDZERO); }, [] { return spreadPool(10, 20); }},
    {"RoundUpward", [] { fesetround(FE_UPWARD); }, [] { return spreadPool(10, 20); }},
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SamplerInCallersMode : public testing::TestWithParam<ModeCase> {};

// The helper threads exist before the caller changes its mode, so they must
// take the mode from the caller with each job.
TEST_P(SamplerInCallersMode, MatchesThePlainLoopInThatMode) {
  const SamplingBox box = fixedSamplingBox(40);
  const OwnedPool pool = GetParam().make();
  const std::vector<float> usual = plain(*pool, box);
  SamplerOptions helpers;
  helpers.threads = 3;
  sampled(*pool, box, helpers);

  FloatModeOnCaller mode(GetParam().set);
  const std::vector<float> want = plain(*pool, box);
  ASSERT_NE(firstDifference(want, usual), -1) << "the mode changes nothing here";
  for (const SamplerOptions& way : everyWay()) {
    SCOPED_TRACE(describe(way));
    const std::vector<float> got = sampled(*pool, box, way);
    EXPECT_EQ(firstDifference(got, want), -1) << describeDifference(box, got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SamplerInCallersMode, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<ModeCase>& row) {
                           return row.param.name;
                         });

// ---------------------------------------------------------------------------
// Threads and kernels

// Run under `taskset -c 0,1`, the sampler uses two threads, not one per CPU
// of the machine; the sampling stays exact whatever crew it finds.
TEST(SamplerThreads, AreAsManyAsTheCpusTheCallerMayUse) {
  const OwnedPool pool = spreadPool(10, 20);
  const SamplingBox box = fixedSamplingBox(24);
  const std::vector<float> want = plain(*pool, box);
  for (int cpus : {1, 2}) {
    const cpu_set_t set = firstCpus(cpus);
    CpusOfCaller only(set);
    ASSERT_TRUE(only.ok());
    EXPECT_EQ(usableCpuCount(), CPU_COUNT(&set));
    EXPECT_EQ(samplerThreadCount(1LL << 40), CPU_COUNT(&set));
    EXPECT_EQ(firstDifference(sampled(*pool, box, SamplerOptions()), want), -1);
  }
  EXPECT_EQ(samplerThreadCount(1), 1);  // a tiny job stays on the caller
}

// A caller niced below the rest (the view's extraction beside it) gets
// helpers as nice as it, even once a caller of normal priority has started
// helpers of its own: on a busy machine they yield as their caller does.
TEST(SamplerThreads, HelpersAreAsNiceAsTheirCaller) {
  const OwnedPool pool = spreadPool(10, 20);
  const SamplingBox box = fixedSamplingBox(24);
  SamplerOptions three;
  three.threads = 3;
  std::vector<float> out(box.points());
  sampleBox(*pool, box, out.data(), three);
  const int before = threadsByNiceness()[7];
  std::thread niced([&] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 7);
    sampleBox(*pool, box, out.data(), three);
  });
  niced.join();
  EXPECT_GE(threadsByNiceness()[7] - before, 2);
  EXPECT_EQ(firstDifference(out, plain(*pool, box)), -1);
}

TEST(SamplerKernels, TheDefaultIsTheFastestMeasuredWidth) {
  const std::vector<int> widths = samplerKernelWidths();
  const std::vector<KernelSpeed> speeds = samplerKernelSpeeds();
  ASSERT_EQ(speeds.size(), widths.size());
  const KernelSpeed* fastest = &speeds[0];
  for (size_t w = 0; w < widths.size(); w++) {
    EXPECT_EQ(speeds[w].bits, widths[w]);
    EXPECT_GT(speeds[w].termsPerSecond, 0);
    if (speeds[w].termsPerSecond > fastest->termsPerSecond) fastest = &speeds[w];
  }
  EXPECT_EQ(samplerKernelBits(), fastest->bits);

#if defined(__x86_64__) && !defined(ISOFOUNTAIN_GENERIC_SAMPLER)
  EXPECT_FALSE(samplerIsGeneric());
  __builtin_cpu_init();
  std::vector<int> expected = {64, 128};
  if (__builtin_cpu_supports("avx2")) expected.push_back(256);
  if (__builtin_cpu_supports("avx512f")) expected.push_back(512);
  EXPECT_EQ(widths, expected);
#else
  EXPECT_TRUE(samplerIsGeneric());
  EXPECT_EQ(widths, (std::vector<int>{64, 128}));
#endif
}

// ---------------------------------------------------------------------------
// The field at records, without their own terms

// Records on top of each other (an infinite term, and 0/0 for strength 0)
// among a spread pool's.
OwnedPool coincidentRecords() {
  OwnedPool p = spreadPool(10, 20);
  place(p->Plist[3], 5, 1, 2, 1);
  place(p->Plist[40], 5, 1, 2, 0.5f);
  place(p->Plist[41], -3, 4, 1, 0);
  place(p->Plist[77], -3, 4, 1, 0);
  return p;
}

// The sum order record, seen from a record at the grid point where the
// order of the squared distance's sum tells.
OwnedPool sumOrderSeenFromARecord() {
  OwnedPool p = sumOrderRecord();
  const SamplingBox box = fixedSamplingBox(40);
  placeOnGrid(*p, 0, box, 26, 20, 20, 1);
  return p;
}

// Every record, then a shuffled run of them with repeats, of a length that
// fills no vector of sums.
std::vector<int> recordsToTake(int n) {
  std::vector<int> at;
  for (int m = 0; m < n; m++) at.push_back(m);
  for (int k = 0; k < 1001; k++) at.push_back(static_cast<int>((k * 7919LL) % n));
  return at;
}

const ModeCase kRecordCases[] = {
    {"Spread", [] {}, [] { return spreadPool(10, 20); }},
    {"Coincident", [] {}, coincidentRecords},
    {"SumOrder", [] {}, sumOrderSeenFromARecord},
    {"Subnormal", [] {}, subnormalSums},
#if defined(__x86_64__)
    {"SubnormalFlushToZero", [] { _mm_setcsr(_mm_getcsr() | 0x8040); }, subnormalSums},
#endif
    {"RoundUpward", [] { fesetround(FE_UPWARD); }, [] { return spreadPool(100, 20); }},
};

class RecordFieldMatchesOneSumAfterAnother : public testing::TestWithParam<ModeCase> {};

TEST_P(RecordFieldMatchesOneSumAfterAnother, SameBitsWithEveryWidthAndThreadCount) {
  const OwnedPool pool = GetParam().make();
  const std::vector<int> at = recordsToTake(pool->num_part);
  const FieldRecords records = copyRecords(*pool);
  fieldsWithoutOwnTerm(records, {0}, std::vector<float>(1).data(), 3);  // helpers started
  FloatModeOnCaller mode(GetParam().set);
  std::vector<float> want;
  for (const int m : at) want.push_back(fieldWithoutRecord(*pool, m));
  for (const int bits : recordFieldWidths())
    for (const int threads : {1, 3, 0}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(threads) + " threads");
      std::vector<float> got(at.size(), -1);
      fieldsWithoutOwnTerm(records, at, got.data(), threads, bits);
      const long long n = firstDifference(got, want);
      EXPECT_EQ(n, -1) << "record " << at[n] << ": " << got[n] << " instead of " << want[n];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFieldMatchesOneSumAfterAnother,
                         testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<ModeCase>& row) {
                           return row.param.name;
                         });

TEST(RecordField, EachCaseReachesWhatItIsAbout) {
  const OwnedPool coincident = coincidentRecords(), subnormal = subnormalSums();
  EXPECT_EQ(fieldWithoutRecord(*coincident, 3), 0) << "an infinite term";
  EXPECT_EQ(fieldWithoutRecord(*coincident, 41), 0) << "0/0";
  EXPECT_GT(fieldWithoutRecord(*coincident, 0), 0);
  float least = 1;
  for (int m = 0; m < subnormal->num_part; m++)
    if (fieldWithoutRecord(*subnormal, m) > 0)
      least = std::min(least, fieldWithoutRecord(*subnormal, m));
  EXPECT_LT(least, 1.17549435e-38f) << "a subnormal sum";
#if defined(__x86_64__) && !defined(ISOFOUNTAIN_GENERIC_SAMPLER)
  EXPECT_EQ(recordFieldWidths().back(), __builtin_cpu_supports("avx512f") ? 512
                                        : __builtin_cpu_supports("avx2")  ? 256
                                                                          : 128);
#else
  EXPECT_EQ(recordFieldWidths(), std::vector<int>{128});
#endif
}

}  // namespace
