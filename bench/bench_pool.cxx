// Big pools: the fountain of a million records (50,000 particles per step
// living 17 steps, the command line's example settings, 40 steps on), its
// field on the fitted box at grid 96 from the tree against exact sampling,
// the tree's largest error against a double sum, a step of the pool, and the
// memory the tree field takes per record beyond the pool. Full exact
// sampling of this pool takes minutes, so it is timed on a few layers of the
// box and scaled to the whole.
#include "bench_pool.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vtkSMPTools.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "../tests/test_pool.h"
#include "field/particleTree.h"
#include "field_reference.h"
#include "fieldSampler.h"
#include "fittedBox.h"
#include "fountainModel.h"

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

constexpr int kRate = 50000, kLife = 17, kSteps = 40, kGrid = 96;
constexpr double kTolerance = 1e-3;
// Slabs of layers of the box the exact sampler is timed on, spread through
// it, each as deep as the sampler's kernels take layers at once.
constexpr int kExactSlabs = 3, kSlabLayers = 5;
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
  double treeSeconds = NAN, exactSeconds = NAN, worstError = NAN, stepSeconds = NAN;
  double treeBytesPerRecord = NAN, exactBytesPerRecord = NAN;
} figures;

void BM_TreeField(benchmark::State& state) {
  const partSys& p = bigPool();
  const SamplingBox& box = bigBox();
  std::vector<float> out(static_cast<size_t>(box.points()));
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) sampleTreeField(p, box, kTolerance, out.data());
  figures.treeSeconds = secondsSince(t0) / static_cast<double>(state.iterations());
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
      double sum = 0;
      for (int i = 0; i < p.num_part; i++) {
        const Particle& r = *p.Plist[i];
        const double d[3] = {x[0] - r.pos[0], x[1] - r.pos[1], x[2] - r.pos[2]};
        const double s = r.strength;
        sum += s * s / ((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
      }
      const float stored = static_cast<float>(sum);
      errors[q] = std::fabs(out[n] - stored) / stored;
    }
  });
  figures.worstError = *std::max_element(errors.begin(), errors.end());
  state.counters["worst_error"] = figures.worstError;
}

void BM_ExactLayers(benchmark::State& state) {
  const partSys& p = bigPool();
  const SamplingBox& box = bigBox();
  std::vector<float> out(static_cast<size_t>(box.counts[0]) * box.counts[1] * kSlabLayers);
  double seconds = 0;
  for (auto _ : state) {
    seconds = 0;
    for (int l = 0; l < kExactSlabs; l++) {
      SamplingBox slab = box;
      const int i = (box.counts[2] - kSlabLayers) * l / (kExactSlabs - 1);
      slab.origin[2] = box.at(2, i);
      slab.counts[2] = kSlabLayers;
      const Clock::time_point t0 = Clock::now();
      sampleBox(p, slab, out.data());
      seconds += secondsSince(t0);
    }
  }
  figures.exactSeconds = seconds * box.counts[2] / (kExactSlabs * kSlabLayers);
  state.counters["scaled_s"] = figures.exactSeconds;
  state.SetLabel("3 slabs of 5 layers, scaled to the box");
}

void BM_Step(benchmark::State& state) {
  partSys& p = bigPool();
  StdoutTo quiet(nullOut());
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) p.update();
  figures.stepSeconds = secondsSince(t0) / static_cast<double>(state.iterations());
  state.counters["live"] = p.num_alive;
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

void BM_Memory(benchmark::State& state) {
  const partSys& p = bigPool();
  const SamplingBox& box = bigBox();
  std::vector<float> out(static_cast<size_t>(box.points()));
  for (auto _ : state) {
    figures.treeBytesPerRecord =
        peakBytesPerRecord([&] { sampleTreeField(p, box, kTolerance, out.data()); });
    figures.exactBytesPerRecord = peakBytesPerRecord([&] { sampleBox(p, box, out.data()); });
  }
  state.counters["tree_B_per_record"] = figures.treeBytesPerRecord;
  state.counters["exact_B_per_record"] = figures.exactBytesPerRecord;
  state.SetLabel("peak heap beyond the pool, the output volume excluded");
}

BENCHMARK(BM_TreeField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExactLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Step)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

void printPoolGoals() {
  const Figures& f = figures;
  if (bigPoolMade == nullptr) return;
  printf("\nBig pools (%d records, fitted box %lld points, %d cores):\n", bigPool().num_part,
         bigBox().points(), usableCpuCount());
  printf("  %-64s %8.2fx (goal >= 100x)%s\n", "tree field speed-up over full exact sampling",
         f.exactSeconds / f.treeSeconds, f.exactSeconds / f.treeSeconds >= 100 ? "" : ": not met");
  printf("  %-64s %8.3f s, exact %.1f s (scaled from %d of %d layers)\n", "tree field time",
         f.treeSeconds, f.exactSeconds, kExactSlabs * kSlabLayers, bigBox().counts[2]);
  printf("  %-64s %8.2e (goal <= %.0e)%s\n", "tree field largest relative error", f.worstError,
         kTolerance, f.worstError <= kTolerance ? "" : ": not met");
  printf("  %-64s %8.1f B (goal <= 200 B)%s; exact sampling %.1f B\n",
         "tree field peak memory per record beyond the pool", f.treeBytesPerRecord,
         f.treeBytesPerRecord <= 200 ? "" : ": not met", f.exactBytesPerRecord);
  printf("  %-64s %8.2f ms\n", "one step of the pool", 1e3 * f.stepSeconds);
}
