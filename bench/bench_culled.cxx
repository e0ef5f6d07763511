// Culled sampling against full sampling on the same pool, grid and box, one
// row each, full first: the example fountain after 40 steps and the 10,150
// record spread pool, grids 40, 96 and 160, fixed and fitted boxes, at the
// start isovalue. Each row's time is the whole sampling of the volume,
// bounds included; the culled row says how it compares with its full twin
// and what share of the points it sampled.
#include "bench_culled.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "field_reference.h"
#include "field/fieldVolume.h"
#include "field/fittedBox.h"
#include "fountain/fountainModel.h"

namespace {

enum PoolKind { exampleFountain, spread10150 };
const char* const kPoolNames[] = {"example fountain", "10150 spread"};

partSys& poolOf(PoolKind kind) {
  static OwnedPool pools[2];
  OwnedPool& p = pools[kind];
  if (!p) {
    StdoutTo quiet(nullOut());
    if (kind == exampleFountain) {
      p.reset(newFountain());
      startFountain(*p);
      for (int n = 0; n < 40; n++) p->update();
    } else {
      p = spreadPool(50, 200);
    }
  }
  return *p;
}

typedef std::tuple<int, int, bool> Case;  // pool, grid, fitted

struct Measured {
  double full = NAN, culled = NAN, share = NAN;
};
std::map<Case, Measured> measured;

// The goal for culled time over full time at `grid`, and whether it is an
// upper bound.
double goalAt(int grid, bool& atMost) {
  atMost = grid > 40;
  return grid >= 160 ? 1.0 / 6 : grid >= 96 ? 1.0 / 4 : 1 / 0.9;
}

void BM_Sampling(benchmark::State& state, PoolKind kind, int grid, bool fitted, bool culled) {
  partSys& p = poolOf(kind);
  SamplingRequest request;
  request.box = fitted ? fittedSamplingBox(p, grid) : fixedSamplingBox(grid);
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
  const double share = 100.0 * static_cast<double>(report.sampled) / report.points;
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

void registerCulled() {
  for (PoolKind kind : {exampleFountain, spread10150})
    for (int grid : {40, 96, 160})
      for (bool fitted : {false, true})
        for (bool culled : {false, true}) {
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

const bool registered = (registerCulled(), true);

}  // namespace

void printCulledGoals() {
  if (measured.empty()) return;
  printf("\nCulled against full sampling (bounds included), isovalue %g:\n",
         static_cast<double>(kStartIsovalue));
  printf("  %-18s %5s %7s %10s %10s %8s %9s\n", "pool", "grid", "box", "full ms", "culled ms",
         "culled/full", "sampled");
  for (const auto& [c, m] : measured) {
    const auto [kind, grid, fitted] = c;
    bool atMost = false;
    const double goal = goalAt(grid, atMost);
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
