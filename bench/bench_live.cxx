// Live frames with the standard chain in the frame, as the live view ran them
// before its surfaces were made beside it (bench_worker.cxx has the view as
// it runs now): the view's pool in flow, and every frame one step, one quiet
// extraction at the grid size and the drawing of particles and surface.
// Reported: frames per second against the goal, the share of each stage,
// and the stage that limits the rate.
//
// Why the stages weigh what they do: sampling evaluates every record at
// every grid point, N^3 x 230 divisions, so it grows with the cube of the
// grid; marching cubes visits the N^3 cells once, with far less work per
// cell; decimation, smoothing, normals and strips work on the triangles,
// about N^2 of them; the step and the drawing depend on the pool and on the
// surface's vertices (one immediate-mode call each), about N^2 as well.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "test_pool.h"
#include "bench_view.h"
#include "view/gl_window.h"
#include "surface/vtkExtract.h"

namespace {

using Clock = std::chrono::steady_clock;

// The view, shown once; live and animating, with a fountain in flow.
GL_Window* liveView() {
  static GL_Window* view = [] {
    auto* v = new GL_Window(0, 0, 600, 600, "isofountain live bench");
    startFountain(*v->particles);
    showAndWait(v);
    return v;
  }();
  return view->valid() ? view : nullptr;
}

struct Stage {
  const char* name;
  double ExtractionReport::*seconds;  // null: the rest of the frame
  const char* why;
};
const Stage kStages[] = {
    {"sampling", &ExtractionReport::sampling, "N^3 points x 230 records, a division each"},
    {"mcubes", &ExtractionReport::mcubes, "visits all N^3 cells"},
    {"decimation", &ExtractionReport::decimator, "every triangle, about N^2"},
    {"smoothing", &ExtractionReport::smoother, "hands the mesh on"},
    {"normals", &ExtractionReport::normals, "every point, about N^2"},
    {"strips", &ExtractionReport::stripper, "every triangle, about N^2"},
    {"step+draw", nullptr, "one GL call per vertex sent"},
};
constexpr int kStageCount = sizeof kStages / sizeof kStages[0];

void BM_LiveFrame(benchmark::State& state, int grid, double goal) {
  GL_Window* view = viewOrSkip(state, liveView);
  if (view == nullptr) return;
  view->extraction.grid = grid;
  view->make_current();
  StdoutTo quiet(nullOut());                     // the "avg at" line of every frame
  for (int i = 0; i < 30; i++) view->display();  // the pool fills: 20 steps of life
  ExtractionSettings quietly = view->extraction;
  quietly.log = false;

  double seconds[kStageCount] = {};
  double total = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    view->skin_polydata =
        loadHuman(*view->particles, view->isoval, quietly, &view->last_extraction);
    drawFrame(view);
    const double frame = std::chrono::duration<double>(Clock::now() - t0).count();
    total += frame;
    double extraction = 0;
    for (int s = 0; s + 1 < kStageCount; s++) {
      const double t = view->last_extraction.*kStages[s].seconds;
      seconds[s] += t;
      extraction += t;
    }
    seconds[kStageCount - 1] += frame - extraction;
  }

  const double fps = static_cast<double>(state.iterations()) / total;
  state.counters["frames/s"] = fps;
  int limit = 0;
  for (int s = 0; s < kStageCount; s++) {
    state.counters[std::string(kStages[s].name) + "_%"] = 100 * seconds[s] / total;
    if (seconds[s] > seconds[limit]) limit = s;
  }
  std::string label =
      std::string("limit: ") + kStages[limit].name + " (" + kStages[limit].why + ")";
  if (goal > 0) {
    char met[64];
    snprintf(met, sizeof met, "goal >= %.0f frames/s %s; ", goal, fps >= goal ? "met" : "NOT met");
    label = met + label;
  }
  state.SetLabel(label);
}

BENCHMARK_CAPTURE(BM_LiveFrame, grid40, 40, 60.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_LiveFrame, grid64, 64, 0.0)  // no goal: between the two
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_LiveFrame, grid96, 96, 10.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
