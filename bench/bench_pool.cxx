// Big pools: the fountain of a million records (50,000 particles per step
// living 17 steps, the command line's example settings, 40 steps on), its
// field on the fitted box at grid 96 from the tree against exact sampling,
// the tree's largest error against a double sum, a step of the pool, and the
// memory the tree field takes per record beyond the pool, each beside the
// same figure of exact sampling; and the culled exact volume of the same box
// against full exact sampling, measured whole and on a slab of its layers,
// at the start isovalue and at the one `--isovalue auto` takes.
#include "bench_pool.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <vtkSMPTools.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "test_pool.h"
#include "field/autoIsovalue.h"
#include "field/particleTree.h"
#include "field_reference.h"
#include "field/fieldSampler.h"
#include "field/fieldVolume.h"
#include "field/recordField.h"
#include "field/fittedBox.h"
#include "fountain/fountainModel.h"

// ---------------------------------------------------------------------------
// Heap use: every allocation through operator new is counted, so that the
// peak of a piece of work can be read off.

namespace {
std::atomic<long long> heapNow{0}, heapPeak{0};

void counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  const long long now = heapNow += static_cast<long long>(malloc_usable_size(p));
  long long peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  counted(p);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heapNow -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of the whole process, every thread.
double processSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

constexpr int kRate = 50000, kLife = 17, kSteps = 40, kGrid = 96;
constexpr double kTolerance = 1e-3;
constexpr double kAutoPercentile = 5;  // what `--isovalue auto` takes
// Points the tree's error is measured at, against a double sum.
constexpr int kErrorPoints = 2000;

OwnedPool bigFountain() {
  OwnedPool p(newFountain(kRate, kLife));
  startFountain(*p);
  StdoutTo quiet(nullOut());
  for (int s = 0; s < kSteps; s++) p->update();
  return p;
}

partSys* bigPoolMade = nullptr;  // until a row has asked for it

partSys& bigPool() {
  static OwnedPool pool = bigFountain();
  bigPoolMade = pool.get();
  return *pool;
}

const SamplingBox& bigBox() {
  static const SamplingBox box = fittedSamplingBox(bigPool(), kGrid);
  return box;
}

struct Figures {
  double treeCpuSeconds = NAN, exactCpuSeconds = NAN;
  double treeSeconds = NAN, treeBuildSeconds = NAN, exactSeconds = NAN, worstError = NAN,
         stepSeconds = NAN;
  double treeBytesPerRecord = NAN, exactBytesPerRecord = NAN, searchedStepSeconds = NAN;
  double culledSeconds = NAN, culledBoundsSeconds = NAN, culledShare = NAN, slabSeconds = NAN;
  double culledBytesPerRecord = NAN, wallShare = NAN, autoSeconds = NAN, autoShare = NAN;
  float autoIsovalue = NAN;
  bool culledTreeBounds = false;
  double isovalueSeconds = NAN, oneSumSeconds = NAN, isovalueCpuSeconds = NAN,
         oneSumCpuSeconds = NAN;
  long long isovalueParticles = 0, isovalueEvaluated = 0, isovalueSummed = 0;
  double everySumSeconds = NAN, everySumCpuSeconds = NAN;
  bool isovalueSameBits = false, isovalueAsEverySum = false;
} figures;

void BM_TreeField(benchmark::State& state) {
  const partSys& p = bigPool();
  const SamplingBox& box = bigBox();
  std::vector<float> out(static_cast<size_t>(box.points()));
  const Clock::time_point t0 = Clock::now();
  const double cpu0 = processSeconds();
  for (auto _ : state) sampleTreeField(p, box, kTolerance, out.data());
  figures.treeSeconds = secondsSince(t0) / static_cast<double>(state.iterations());
  figures.treeCpuSeconds = (processSeconds() - cpu0) / static_cast<double>(state.iterations());
  state.counters["points"] = static_cast<double>(box.points());
  state.SetLabel("1,000,000 records, fitted box, tolerance 1e-3");

  // The largest relative error at points of the box spread at random, each
  // against the sum over every record in double.
  std::mt19937 random(96);
  std::vector<long long> at(kErrorPoints);
  for (long long& n : at) n = std::uniform_int_distribution<long long>(0, box.points() - 1)(random);
  std::vector<double> errors(kErrorPoints);
  vtkSMPTools::For(0, kErrorPoints, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType q = begin; q < end; q++) {
      const long long n = at[q];
      const int nx = box.counts[0], ny = box.counts[1];
      const double x[3] = {box.at(0, static_cast<int>(n % nx)),
                           box.at(1, static_cast<int>(n / nx % ny)),
                           box.at(2, static_cast<int>(n / (static_cast<long long>(nx) * ny)))};
      const float stored = static_cast<float>(doubleField(p, x));
      errors[q] = std::fabs(out[n] - stored) / stored;
    }
  });
  figures.worstError = *std::max_element(errors.begin(), errors.end());
  state.counters["worst_error"] = figures.worstError;
}

// The tree alone, as the tree field builds it before its walks.
void BM_TreeBuild(benchmark::State& state) {
  const partSys& p = bigPool();
  const Clock::time_point t0 = Clock::now();
  const double cpu0 = processSeconds();
  for (auto _ : state) benchmark::DoNotOptimize(ParticleTree(p).records());
  figures.treeBuildSeconds = secondsSince(t0) / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] =
      1e3 * (processSeconds() - cpu0) / static_cast<double>(state.iterations());
  state.SetLabel("1,000,000 records");
}

void BM_Step(benchmark::State& state) {
  partSys& p = bigPool();
  StdoutTo quiet(nullOut());
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) p.update();
  figures.stepSeconds = secondsSince(t0) / static_cast<double>(state.iterations());
  state.counters["live"] = p.num_alive;
}

// What a step's emission cost when each particle searched the pool from
// record 0: the first search of a step timed and taken once per particle, a
// lower bound, since every later search goes further.
void BM_SearchFromZero(benchmark::State& state) {
  partSys& p = bigPool();
  int found = -1;
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) {
    found = -1;
    for (int i = 0; i < p.num_part && found < 0; i++)
      if (p.Plist[i]->dead > 0) found = i;
    benchmark::DoNotOptimize(found);
  }
  figures.searchedStepSeconds =
      secondsSince(t0) / static_cast<double>(state.iterations()) * p.get_rate();
  state.counters["first_free"] = found;
}

// Heap taken at its peak by one piece of work, beyond what was in use
// before it, per record of the pool.
template <class Work>
double peakBytesPerRecord(Work work) {
  const long long before = heapNow.load();
  heapPeak = before;
  work();
  return static_cast<double>(heapPeak.load() - before) / bigPool().num_part;
}

// The tree field's peak heap, tree and all.
void BM_TreeMemory(benchmark::State& state) {
  const partSys& p = bigPool();
  const SamplingBox& box = bigBox();
  std::vector<float> out(static_cast<size_t>(box.points()));
  for (auto _ : state)
    figures.treeBytesPerRecord =
        peakBytesPerRecord([&] { sampleTreeField(p, box, kTolerance, out.data()); });
  state.counters["B_per_record"] = figures.treeBytesPerRecord;
  state.SetLabel("peak heap beyond the pool, the output volume excluded");
}

// The whole box sampled exactly, timed, and its peak heap.
void BM_ExactField(benchmark::State& state) {
  const partSys& p = bigPool();
  const SamplingBox& box = bigBox();
  std::vector<float> out(static_cast<size_t>(box.points()));
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const double cpu0 = processSeconds();
    figures.exactBytesPerRecord = peakBytesPerRecord([&] { sampleBox(p, box, out.data()); });
    figures.exactSeconds = secondsSince(t0);
    figures.exactCpuSeconds = processSeconds() - cpu0;
  }
  state.counters["B_per_record"] = figures.exactBytesPerRecord;
  state.SetLabel("the whole box, every record at every point");
}

// The culled sampling at `isovalue` of the fitted box, closed at its walls,
// as the batch run samples it.
SamplingRequest bigRequest(float isovalue) {
  SamplingRequest request;
  request.box = bigBox();
  request.closed = true;
  request.isovalue = isovalue;
  return request;
}

// The isovalue `--isovalue auto` takes for the pool: percentile 5 of the
// field at the particles.
float autoIsovalue() {
  static const float value = isovalueAtParticles(bigPool(), kAutoPercentile).value;
  return value;
}

// The exact volume culled at the start isovalue, as the batch run samples
// the fitted box (closed at its walls), bounds and all.
void BM_CulledExact(benchmark::State& state) {
  partSys& p = bigPool();
  const SamplingRequest request = bigRequest(kStartIsovalue);
  SamplingReport report;
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state)
    figures.culledBytesPerRecord = peakBytesPerRecord(
        [&] { benchmark::DoNotOptimize(sampledVolume(p, request, &report).GetPointer()); });
  figures.culledSeconds = secondsSince(t0) / static_cast<double>(state.iterations());
  const int* n = request.box.counts;
  const double inner = std::max(n[0] - 2, 0) * std::max(n[1] - 2, 0) * std::max(n[2] - 2, 0);
  figures.wallShare = 1 - inner / static_cast<double>(request.box.points());
  state.counters["B_per_record"] = figures.culledBytesPerRecord;
  figures.culledBoundsSeconds = report.bounds;
  figures.culledShare = static_cast<double>(report.sampled) / static_cast<double>(report.points);
  figures.culledTreeBounds = report.treeBounds;
  state.counters["sampled_%"] = 100 * figures.culledShare;
  state.counters["bounds_ms"] = 1e3 * report.bounds;
  state.SetLabel(report.treeBounds ? "bounds from the tree" : "bounds from every record");
}

// The same at the isovalue `--isovalue auto` takes, where the surface lies
// just outside the particles instead of along the walls.
void BM_CulledAuto(benchmark::State& state) {
  partSys& p = bigPool();
  const SamplingRequest request = bigRequest(autoIsovalue());
  SamplingReport report;
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(sampledVolume(p, request, &report).GetPointer());
  figures.autoSeconds = secondsSince(t0) / static_cast<double>(state.iterations());
  figures.autoShare = static_cast<double>(report.sampled) / static_cast<double>(report.points);
  state.counters["sampled_%"] = 100 * figures.autoShare;
  state.counters["bounds_ms"] = 1e3 * report.bounds;
  figures.autoIsovalue = request.isovalue;
  state.counters["isovalue"] = request.isovalue;
  state.SetLabel("isovalue auto");
}

// The median of `values`.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `--isovalue auto` on the pool: the field at the particles it takes, bounded
// where the bounds settle which side of the percentile's ranks it lies on
// and summed over every record only where they do not, beside every sum
// taken (many sums at once in vectors), which must give the same bits; and
// those sums beside the same sums one after another on as many threads (one
// float sum per particle in turn), which must give the same bits too.
void BM_AutoIsovalue(benchmark::State& state) {
  const partSys& p = bigPool();
  IsovalueChoice choice;
  std::vector<double> walls, cpus;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const double cpu0 = processSeconds();
    choice = isovalueAtParticles(p, kAutoPercentile);
    walls.push_back(secondsSince(t0));
    cpus.push_back(processSeconds() - cpu0);
  }
  figures.isovalueSeconds = median(walls);
  figures.isovalueCpuSeconds = median(cpus);
  figures.isovalueParticles = choice.particles;
  figures.isovalueEvaluated = choice.evaluated;
  figures.isovalueSummed = choice.summed;
  walls.clear();
  cpus.clear();
  IsovalueChoice every;
  for (int run = 0; run < 3; run++) {
    const Clock::time_point t0 = Clock::now();
    const double cpu0 = processSeconds();
    every = isovalueAtParticles(p, kAutoPercentile, IsovalueSums::every);
    walls.push_back(secondsSince(t0));
    cpus.push_back(processSeconds() - cpu0);
  }
  figures.everySumSeconds = median(walls);
  figures.everySumCpuSeconds = median(cpus);
  figures.isovalueAsEverySum = std::memcmp(&choice.value, &every.value, sizeof every.value) == 0;

  std::vector<int> at;  // the particles it took: the field at each is among the sums
  for (int m = 0; m < p.num_part && static_cast<long long>(at.size()) < choice.evaluated; m++)
    if (p.Plist[m]->dead == 0) at.push_back(m);
  std::vector<float> many(at.size()), one(at.size());
  fieldsWithoutOwnTerm(copyRecords(p), at, many.data());
  const int threads = samplerThreadCount(static_cast<long long>(at.size()) * p.num_part);
  const Clock::time_point t1 = Clock::now();
  const double cpu1 = processSeconds();
  std::vector<std::thread> running;
  for (int t = 0; t < threads; t++)
    running.emplace_back([&, t] {
      for (size_t i = t; i < at.size(); i += threads) one[i] = fieldWithoutRecord(p, at[i]);
    });
  for (std::thread& thread : running) thread.join();
  figures.oneSumSeconds = secondsSince(t1);
  figures.oneSumCpuSeconds = processSeconds() - cpu1;
  figures.isovalueSameBits = std::memcmp(many.data(), one.data(), 4 * many.size()) == 0;
  state.counters["summed"] = static_cast<double>(choice.summed);
  state.counters["every_sum_ms"] = 1e3 * figures.everySumSeconds;
  state.counters["one_sum_ms"] = 1e3 * figures.oneSumSeconds;
}

// Full exact sampling of the first eighth of the box's layers (the same
// points as the box's there), scaled to the whole box.
void BM_FullSlab(benchmark::State& state) {
  const partSys& p = bigPool();
  SamplingBox slab = bigBox();
  slab.counts[2] = (slab.counts[2] + 7) / 8;
  std::vector<float> out(static_cast<size_t>(slab.points()));
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) sampleBox(p, slab, out.data());
  figures.slabSeconds = secondsSince(t0) / static_cast<double>(state.iterations()) *
                        static_cast<double>(bigBox().points()) / static_cast<double>(slab.points());
  state.SetLabel("scaled to the whole box");
}

BENCHMARK(BM_TreeField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TreeMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExactField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CulledExact)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CulledAuto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AutoIsovalue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_FullSlab)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Step)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_SearchFromZero)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

}  // namespace

void printPoolGoals() {
  const Figures& f = figures;
  if (bigPoolMade == nullptr) return;
  double load[1] = {NAN};
  getloadavg(load, 1);
  printf("\nBig pools (%d records, fitted box %lld points, %d cores, load average %.0f):\n",
         bigPool().num_part, bigBox().points(), usableCpuCount(), load[0]);
  printf("  %-64s %8.2fx (goal >= 100x)%s\n", "tree field speed-up over full exact sampling",
         f.exactSeconds / f.treeSeconds, f.exactSeconds / f.treeSeconds >= 100 ? "" : ": not met");
  printf("  %-64s %8.3f s, exact %.1f s; of it the tree's build %.3f s\n", "tree field time",
         f.treeSeconds, f.exactSeconds, f.treeBuildSeconds);
  printf("  %-64s %8.2fx (tree %.2f s, exact %.1f s of CPU)\n",
         "tree field CPU-time ratio, all threads", f.exactCpuSeconds / f.treeCpuSeconds,
         f.treeCpuSeconds, f.exactCpuSeconds);
  printf("  %-64s %8.2e (goal <= %.0e)%s\n", "tree field largest relative error", f.worstError,
         kTolerance, f.worstError <= kTolerance ? "" : ": not met");
  printf("  %-64s %8.1f B (goal <= 200 B)%s; exact sampling %.1f B\n",
         "tree field peak memory per record beyond the pool", f.treeBytesPerRecord,
         f.treeBytesPerRecord <= 200 ? "" : ": not met", f.exactBytesPerRecord);
  printf("  %-64s %8.2f ms; searching from record 0 for each particle: at least %.1f s\n",
         "one step of the pool", 1e3 * f.stepSeconds, f.searchedStepSeconds);
  const double full = std::isnan(f.exactSeconds) ? f.slabSeconds : f.exactSeconds;
  printf("  %-64s %8.2fx (goal >= 20x)%s; full %.1f s (%s), culled %.2f s\n",
         "culled exact sampling speed-up over full exact sampling", full / f.culledSeconds,
         full / f.culledSeconds >= 20 ? "" : ": NOT met", full,
         std::isnan(f.exactSeconds) ? "an eighth of the layers, scaled" : "the whole box",
         f.culledSeconds);
  printf("  %-64s %8.2fx against an eighth of the layers, scaled (%.1f s)\n", "",
         f.slabSeconds / f.culledSeconds, f.slabSeconds);
  printf("  %-64s %8.1f %% of the points (goal: a few percent), bounds %.0f ms from %s\n",
         "culled exact sampling, points sampled", 100 * f.culledShare, 1e3 * f.culledBoundsSeconds,
         f.culledTreeBounds ? "the tree" : "every record");
  // Where the field is above the isovalue all over the box, the surface runs
  // along its walls, and every wall point is a corner of a crossed cell.
  printf("  %-64s %8.1f %% of the points: at the full rate at most %.1fx\n",
         "  of which the box's walls, each needed exactly where crossed", 100 * f.wallShare,
         1 / f.wallShare);
  char autoLine[96];
  snprintf(autoLine, sizeof autoLine, "  the same at isovalue auto (%g)",
           static_cast<double>(f.autoIsovalue));
  printf("  %-64s %8.2fx (goal >= 20x)%s; culled %.2f s, %.1f %% of the points\n", autoLine,
         full / f.autoSeconds, full / f.autoSeconds >= 20 ? "" : ": NOT met", f.autoSeconds,
         100 * f.autoShare);
  char isoLine[96];
  snprintf(isoLine, sizeof isoLine,
           "--isovalue auto, %lld particles (the field at %lld, %lld summed)", f.isovalueParticles,
           f.isovalueEvaluated, f.isovalueSummed);
  printf("  %-64s %8.1f ms (goal <= 50 ms)%s; every sum %.1f ms, %s bits\n", isoLine,
         1e3 * f.isovalueSeconds, f.isovalueSeconds <= 0.05 ? "" : ": NOT met",
         1e3 * f.everySumSeconds, f.isovalueAsEverySum ? "the same" : "OTHER");
  // On a shared machine the wall time is what the other users leave: the
  // CPU time over the cores is what it would take on a quiet one.
  printf("  %-64s %8.1f ms of CPU over %d cores (every sum %.1f ms)\n", "",
         1e3 * f.isovalueCpuSeconds / usableCpuCount(), usableCpuCount(),
         1e3 * f.everySumCpuSeconds / usableCpuCount());
  printf("  %-64s %8.1f ms, %s bits as every sum at once (%.1f ms of CPU over the cores)\n",
         "  every sum one after another", 1e3 * f.oneSumSeconds,
         f.isovalueSameBits ? "the same" : "OTHER", 1e3 * f.oneSumCpuSeconds / usableCpuCount());
  printf("  %-64s %8.1f B (goal <= 200 B)%s\n",
         "culled exact sampling peak memory per record beyond the pool", f.culledBytesPerRecord,
         f.culledBytesPerRecord <= 200 ? "" : ": not met");
}
