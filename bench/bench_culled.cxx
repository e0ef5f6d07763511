// Culled sampling against full sampling on the same pool, grid and box, one
// row each, full first: the example fountain after 40 steps and the 10,150
// record spread pool, grids 40, 96 and 160, fixed and fitted boxes, at the
// start isovalue. Each row's time is the whole sampling of the volume,
// bounds included; the culled row says how it compares with its full twin
// and what share of the points it sampled.
#include "bench_culled.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "field_reference.h"
#include "field/autoIsovalue.h"
#include "field/fieldVolume.h"
#include "field/fittedBox.h"
#include "field/threadCrew.h"
#include "fountain/fountainModel.h"

namespace {

// The values index both kPoolNames and the static array in poolOf, so a new kind needs an entry in
// each, in the same order.
enum PoolKind { exampleFountain, spread10150 };
const char* const kPoolNames[] = {"example fountain", "10150 spread"};

// Builds a pool the first time its kind is asked for and keeps it for the life of the process.
// Full and culled rows therefore sample the very same particles, as long as no caller steps the
// pool further.
partSys& poolOf(PoolKind kind) {
  static OwnedPool pools[2];
  OwnedPool& p = pools[kind];
  if (!p) {
    // Covers only the building of the pool. In a `--first-sampling` child, stdout carries the
    // figures that the parent parses, and text printed ahead of them would make its fscanf fail.
    StdoutTo quiet(nullOut());
    if (kind == exampleFountain) {
      p = newFountain();
      startFountain(*p);
      for (int n = 0; n < 40; n++) p->update();
    } else {
      p = spreadPool(50, 200);
    }
  }
  return *p;
}

// Whether the run was culled is left out of the key, so a full row and its culled twin fill the
// same entry. The tuple's order is also the order of the printed table: by pool, then grid, fixed
// before fitted.
typedef std::tuple<int, int, bool> Case;  // pool, grid, fitted

struct Measured {
  // Times are in seconds, share in percent. NAN stands for a row that has not run, for instance
  // because a benchmark filter skipped it.
  double full = NAN, culled = NAN, share = NAN;
};
std::map<Case, Measured> measured;

// The goal for culled time over full time at `grid`, and whether it is an
// upper bound.
double goalAt(int grid, bool& atMost) {
  // Grid 96 gives 0.25 and grid 160 gives 0.167, both printed as limits on culled/full. Grid 40
  // gives 1 / 0.9 = 1.11, so culling may cost up to a ninth more there, and the goal is printed
  // the other way up, as full/culled >= 0.90.
  atMost = grid > 40;
  return grid >= 160 ? 1.0 / 6 : grid >= 96 ? 1.0 / 4 : 1 / 0.9;
}

// The library may call this several times with growing iteration counts before it reports. Each
// call overwrites its half of the Measured entry, so the table shows the last call's mean.
void BM_Sampling(benchmark::State& state, PoolKind kind, int grid, bool fitted, bool culled) {
  partSys& p = poolOf(kind);
  SamplingRequest request;
  request.box = fitted ? fittedSamplingBox(p, grid) : fixedSamplingBox(grid);
  // Closing goes with the fitted box in both twins, which leaves `culled` as the only difference
  // between them.
  request.closed = fitted;
  request.isovalue = kStartIsovalue;
  request.culled = culled;
  SamplingReport report;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sampledVolume(p, request, &report).GetPointer());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  seconds /= static_cast<double>(state.iterations());
  // Taken from the last iteration's report, which can stand for the others because neither the
  // pool nor the request changes inside the loop.
  const double share =
      100.0 * static_cast<double>(report.sampled) / static_cast<double>(report.points);
  state.counters["sampled_%"] = share;
  state.counters["bounds_ms"] = 1e3 * report.bounds;
  Measured& m = measured[Case(kind, grid, fitted)];
  if (!culled) {
    m.full = seconds;
    return state.SetLabel(std::string(kPoolNames[kind]) + ", full");
  }
  m.culled = seconds;
  m.share = share;
  char label[160];
  snprintf(label, sizeof label, "%s, culled, %.1f%% of the points", kPoolNames[kind], share);
  state.SetLabel(label);
}

// ---------------------------------------------------------------------------
// The first sampling of a process, as a batch run does it once

constexpr int kFirstGrid = 96, kFirstRuns = 7;

SamplingRequest exampleRequest(partSys& p, bool culled) {
  SamplingRequest request;
  request.box = fittedSamplingBox(p, kFirstGrid);
  request.closed = true;
  request.isovalue = kStartIsovalue;
  request.culled = culled;
  return request;
}

// Times in seconds, but share is a fraction from 0 to 1 here, unlike the percentage in Measured.
// printFirstSamplings relies on that when it multiplies a time by it.
struct FirstSampling {
  double total = NAN, bounds = NAN, sample = NAN, share = NAN;
};
FirstSampling firstCulled, firstFull;

// The median of kFirstRuns fresh processes each way, interleaved.
void measureFirstSamplings() {
  char self[4096];
  // readlink writes no terminating zero, hence the byte held back for the one added below. On
  // failure the figures stay NAN and printFirstSamplings prints nothing.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = 0;
  std::vector<FirstSampling> runs[2];
  // Alternating the two ways spreads any drift in the machine's load over both, instead of letting
  // it fall on one.
  for (int n = 0; n < kFirstRuns; n++)
    for (const bool culled : {true, false}) {
      // Starts this same binary again, where firstSampling does the work and prints the result.
      // The quotes keep a path with spaces in one piece.
      const std::string command =
          "'" + std::string(self) + "' --first-sampling " + (culled ? "culled" : "full");
      FILE* child = popen(command.c_str(), "r");
      if (child == nullptr) return;
      FirstSampling f;
      long long sampled = 0, points = 1;
      // Must match the printf in firstSampling in number and order. A child that prints fewer than
      // five numbers is dropped, and the median is taken over those that remain.
      if (fscanf(child, "%lf %lf %lf %lld %lld", &f.total, &f.bounds, &f.sample, &sampled,
                 &points) == 5) {
        f.share = static_cast<double>(sampled) / static_cast<double>(points);
        runs[culled].push_back(f);
      }
      // Waits for the child to end, so two children never compete for the cores.
      pclose(child);
    }
  for (const bool culled : {true, false}) {
    std::vector<FirstSampling>& r = runs[culled];
    if (r.empty()) continue;
    // Sorting by total picks one whole run: the bounds and sampling times shown belong to that run
    // and are not medians of their own. With all seven runs present, index 3 is the fourth
    // fastest.
    std::sort(r.begin(), r.end(),
              [](const FirstSampling& a, const FirstSampling& b) { return a.total < b.total; });
    (culled ? firstCulled : firstFull) = r[r.size() / 2];
  }
}

// The time the library reports is that of all the child processes together. The figures that
// matter are left in firstCulled and firstFull for printFirstSamplings.
void BM_FirstSampling(benchmark::State& state) {
  for (auto _ : state) measureFirstSamplings();
  state.SetLabel("fresh processes, example fountain, fitted box, grid 96");
}

// ---------------------------------------------------------------------------
// Where culling is weighed: dense particles all over their box, at the
// isovalue `--isovalue auto` takes, grid 160, culled as chosen, culled
// regardless and full.

constexpr int kDenseParticles = 20000, kDenseGrid = 160;

// `weighed` lets the sampler's estimate choose between culling and full sampling, and `inFull`
// records its choice. `forced` culls with the estimate off. Times are in seconds, share is a
// fraction.
struct DenseChoice {
  double weighed = NAN, forced = NAN, full = NAN, forcedBounds = NAN;
  bool inFull = false;
  double share = NAN;
} dense;

OwnedPool denseCloud() {
  OwnedPool p = makePool(kDenseParticles / 20, 17);  // 20 x 17 + 60 records
  // The fixed seed gives the same cloud on each run, so the figures of two runs can be compared.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> along(0, 10);
  for (int m = 0; m < p->num_part; m++)
    bringToLife(*p, m, along(random), along(random), along(random), 1);
  return p;
}

void BM_DenseChoice(benchmark::State& state) {
  const OwnedPool p = denseCloud();
  const float isovalue = isovalueAtParticles(*p, 5).value;
  SamplingRequest request;
  request.box = fittedSamplingBox(*p, kDenseGrid);
  request.closed = true;
  request.isovalue = isovalue;
  // The three runs share one request, so both flags are set on every call and nothing carries over
  // from the run before.
  const auto timed = [&](bool culled, bool estimate, SamplingReport& report) {
    request.culled = culled;
    request.estimate = estimate;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sampledVolume(*p, request, &report).GetPointer());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    SamplingReport weighed, forced, full;
    dense.weighed = timed(true, true, weighed);
    dense.forced = timed(true, false, forced);
    dense.full = timed(false, true, full);
    dense.inFull = weighed.fullByEstimate;
    dense.forcedBounds = forced.bounds;
    dense.share = static_cast<double>(forced.sampled) / static_cast<double>(forced.points);
  }
  state.SetLabel(dense.inFull ? "sampled in full" : "culled");
}

void registerCulled() {
  // Real time is needed because the work happens in child processes, which this thread's CPU clock
  // does not count. One iteration is enough, as measureFirstSamplings repeats the runs itself.
  benchmark::RegisterBenchmark("Sampling/first/fountain/grid:96/fitted", BM_FirstSampling)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("Sampling/dense20000/grid:160/fitted/choice", BM_DenseChoice)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  for (PoolKind kind : {exampleFountain, spread10150})
    for (int grid : {40, 96, 160})
      for (bool fitted : {false, true})
        for (bool culled : {false, true}) {
          // Gives names such as Sampling/fountain/grid:96/fitted/culled, which a filter can select
          // by part. With `culled` as the innermost loop, twins are registered next to each other,
          // full first.
          const std::string name = std::string("Sampling/") +
                                   (kind == exampleFountain ? "fountain" : "spread10150") +
                                   "/grid:" + std::to_string(grid) +
                                   (fitted ? "/fitted" : "/fixed") + (culled ? "/culled" : "/full");
          benchmark::RegisterBenchmark(name.c_str(), BM_Sampling, kind, grid, fitted, culled)
              ->UseRealTime()
              ->Unit(benchmark::kMillisecond)
              ->MinTime(grid <= 40 ? 0.5 : 0.2);
        }
}

// The initialiser runs the registration before main, so the rows exist by the time main runs the
// benchmarks. It builds no pool, since poolOf does that on first use.
const bool registered = (registerCulled(), true);

}  // namespace

// The child's side of measureFirstSamplings. Any word other than "culled" means full. The pool and
// the fitted box are made before the clock starts, so the total covers sampledVolume alone.
int firstSampling(const char* how) {
  partSys& p = poolOf(exampleFountain);
  const SamplingRequest request = exampleRequest(p, std::strcmp(how, "culled") == 0);
  SamplingReport report;
  const auto t0 = std::chrono::steady_clock::now();
  sampledVolume(p, request, &report);
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("%.9f %.9f %.9f %lld %lld\n", total, report.bounds, report.sample, report.sampled,
         report.points);
  return 0;
}

// The first samplings' figures against their goals: culled at least 4x
// faster than full, its costs beyond its points' share of full sampling's
// under 0.5 ms.
void printFirstSamplings() {
  if (std::isnan(firstCulled.total) || std::isnan(firstFull.total)) return;
  // With full at 10 ms, culled at 1.8 ms and a share of 0.15, the points account for 1.5 ms and
  // the fixed cost is 0.3 ms, which meets the goal. Noise can make it negative.
  const double fixed = firstCulled.total - firstFull.total * firstCulled.share;
  double load = NAN;
  getloadavg(&load, 1);
  printf(
      "\nThe first sampling of a process (median of %d fresh ones each way), example fountain,\n"
      "fitted box, grid %d, load average %.0f on %d cores:\n",
      kFirstRuns, kFirstGrid, load, usableCpuCount());
  printf("  full %.2f ms; culled %.2f ms (bounds %.2f, sampling %.2f, %.1f%% of the points)\n",
         1e3 * firstFull.total, 1e3 * firstCulled.total, 1e3 * firstCulled.bounds,
         1e3 * firstCulled.sample, 100 * firstCulled.share);
  printf("  %-56s %6.1fx (goal >= 4x): %s\n", "full/culled", firstFull.total / firstCulled.total,
         firstFull.total >= 4 * firstCulled.total ? "met" : "NOT met");
  printf("  %-56s %6.2f ms (goal < 0.5 ms): %s\n",
         "culled's fixed costs (beyond its points' share of full)", 1e3 * fixed,
         fixed < 0.5e-3 ? "met" : "NOT met");
}

void printDenseChoice() {
  // `full` is the last of the three times to be set, so NAN here means the dense benchmark did not
  // run.
  if (std::isnan(dense.full)) return;
  // Judges the choice by the two unweighed runs: choosing full is right if full took no longer
  // than forced culling, and the reverse. The weighed run's own time is printed but does not enter
  // the verdict.
  const bool right = dense.inFull ? dense.full <= dense.forced : dense.forced <= dense.full;
  printf("\nDense: %d particles all over their box, isovalue auto, fitted box, grid %d:\n",
         kDenseParticles, kDenseGrid);
  printf("  culled regardless %.0f ms (bounds %.0f ms, %.1f%% of the points), full %.0f ms\n",
         1e3 * dense.forced, 1e3 * dense.forcedBounds, 100 * dense.share, 1e3 * dense.full);
  printf("  %-56s %s, %.0f ms (goal: the faster of the two): %s\n", "chosen",
         dense.inFull ? "full" : "culled", 1e3 * dense.weighed, right ? "met" : "NOT met");
}

// Call this after the benchmarks have run, since it only prints what they left in the globals.
// Sections whose benchmarks were skipped are left out.
void printCulledGoals() {
  printFirstSamplings();
  printDenseChoice();
  if (measured.empty()) return;
  printf("\nCulled against full sampling (bounds included), isovalue %g:\n",
         static_cast<double>(kStartIsovalue));
  printf("  %-18s %5s %7s %10s %10s %8s %9s\n", "pool", "grid", "box", "full ms", "culled ms",
         "culled/full", "sampled");
  for (const auto& [c, m] : measured) {
    const auto [kind, grid, fitted] = c;
    bool atMost = false;
    const double goal = goalAt(grid, atMost);
    // NAN when either twin is missing. Both comparisons below are then false, so the print tests
    // for NAN first and says "not measured" instead of "NOT met".
    const double ratio = m.culled / m.full;
    const bool met = atMost ? ratio <= goal : 1 / ratio >= 1 / goal;
    char goalText[64];
    if (atMost)
      snprintf(goalText, sizeof goalText, "goal <= %.3f", goal);
    else
      snprintf(goalText, sizeof goalText, "goal: full/culled >= %.2f", 1 / goal);
    printf("  %-18s %5d %7s %10.2f %10.2f %8.3f %8.1f%%  %s (full/culled %.1fx): %s\n",
           kPoolNames[kind], grid, fitted ? "fitted" : "fixed", 1e3 * m.full, 1e3 * m.culled, ratio,
           m.share, goalText, 1 / ratio,
           std::isnan(ratio) ? "not measured"
           : met             ? "met"
                             : "NOT met");
  }
}
