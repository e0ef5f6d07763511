// The fitted box against the fixed one: the view's pool after a second of
// flow, one quiet extraction per iteration at grids 40 and 96, each stage's
// time. The fitted box is closed at its walls (one more layer of zeros on
// every side) and has fewer points on its shorter sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "test_pool.h"
#include "fountain/fountainModel.h"
#include "surface/vtkExtract.h"

namespace {

// The view's fountain with the README's example settings, 60 frames on.
OwnedPool flowingFountain() {
  OwnedPool p(newFountain());
  startFountain(*p);
  FILE* shown = stdout;
  stdout = fopen("/dev/null", "w");  // the emitter's warnings, if any
  for (int n = 0; n < 60; n++) p->update();
  fclose(stdout);
  stdout = shown;
  return p;
}

void BM_BoxExtraction(benchmark::State& state, int grid, bool fit) {
  static OwnedPool pool = flowingFountain();
  ExtractionSettings settings;
  settings.grid = grid;
  settings.log = false;
  settings.fitBox = fit;

  ExtractionReport sum, last;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loadHuman(*pool, 1.0f, settings, &last).GetPointer());
    sum.sampling += last.sampling;
    sum.mcubes += last.mcubes;
    sum.decimator += last.decimator;
    sum.smoother += last.smoother;
    sum.normals += last.normals;
    sum.stripper += last.stripper;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sampling_ms"] = 1e3 * sum.sampling / n;
  state.counters["mcubes_ms"] = 1e3 * sum.mcubes / n;
  state.counters["decimation_ms"] = 1e3 * sum.decimator / n;
  state.counters["normals_ms"] = 1e3 * sum.normals / n;
  state.counters["strips_ms"] = 1e3 * sum.stripper / n;
  state.counters["points"] = static_cast<double>(last.box.points());
  char label[96];
  snprintf(label, sizeof label, "%s box %d x %d x %d", fit ? "fitted, closed" : "fixed",
           last.box.counts[0], last.box.counts[1], last.box.counts[2]);
  state.SetLabel(label);
}

BENCHMARK_CAPTURE(BM_BoxExtraction, fixed40, 40, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoxExtraction, fitted40, 40, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoxExtraction, fixed96, 96, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoxExtraction, fitted96, 96, true)->Unit(benchmark::kMillisecond);

}  // namespace
