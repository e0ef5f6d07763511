// Frames of a fountain of about 100,000 live particles (5,000 per step living
// 21 steps) in the view: the whole animated frame, a step and the drawing,
// and the particles' drawing alone, from batches against one begin/end pair
// for each particle as they were first drawn, side by side in one context.
#include "bench_drawing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "../tests/particle_reference.h"
#include "../tests/test_pool.h"
#include "bench_view.h"
#include "fountain/fountainModel.h"
#include "fountain/particleDrawing.h"
#include "view/gl_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 5000, kLife = 21, kWarmUpSteps = 30;
constexpr double kFramesGoal = 30;

struct Figures {
  int live = 0;
  double frameSeconds = NAN, batchedSeconds = NAN, oneByOneSeconds = NAN;
  size_t runs = 0;
} figures;

// The view with the big fountain in flow, framed, shown and drawn once.
GL_Window* bigView() {
  static GL_Window* view = [] {
    auto* v = new GL_Window(0, 0, 640, 480, "isofountain drawing bench");
    v->particles = newFountain(kRate, kLife);
    startFountain(*v->particles);
    {
      StdoutTo quiet(nullOut());
      for (int s = 0; s < kWarmUpSteps; s++) v->particles->update();
    }
    if (showAndWait(v)) v->frameScene();
    return v;
  }();
  return view->valid() ? view : nullptr;
}

template <class Draw>
double secondsPerIteration(benchmark::State& state, Draw draw) {
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) {
    draw();
    glFinish();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() /
         static_cast<double>(state.iterations());
}

// A whole frame as the animated view draws it: one step of the pool, the
// particles and the overlays.
void BM_BigFountainFrame(benchmark::State& state) {
  GL_Window* view = viewOrSkip(state, bigView);
  if (view == nullptr) return;
  view->make_current();
  StdoutTo quiet(nullOut());
  figures.frameSeconds = secondsPerIteration(state, [&] { view->display(); });
  figures.live = view->particles->num_alive;
  state.counters["live"] = figures.live;
  state.counters["frames/s"] = 1 / figures.frameSeconds;
}

// The particles alone, in the view's context and state as a frame leaves it.
void BM_BigFountainParticles(benchmark::State& state, bool batched) {
  GL_Window* view = viewOrSkip(state, bigView);
  if (view == nullptr) return;
  view->make_current();
  const partSys& p = *view->particles;
  ParticleBatches batches;
  if (batched) {
    figures.batchedSeconds = secondsPerIteration(state, [&] {
      batches.collect(p);
      batches.draw(p.cr, p.cg, p.cb);
    });
    figures.runs = batches.runs().size();
    state.counters["draw_calls"] = static_cast<double>(figures.runs);
  } else {
    figures.oneByOneSeconds = secondsPerIteration(state, [&] { drawParticlesOneByOne(p); });
  }
  state.counters["live"] = p.num_alive;
}

BENCHMARK(BM_BigFountainFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_BigFountainParticles, batched, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_BigFountainParticles, one_call_each, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

void printDrawingGoals() {
  const Figures& f = figures;
  if (std::isnan(f.frameSeconds)) return;
  const double fps = 1 / f.frameSeconds;
  printf("\nBig fountain in the view (%d live particles):\n", f.live);
  printf("  %-64s %8.1f frames/s (goal >= %.0f)%s\n", "animated frame, step and drawing", fps,
         kFramesGoal, fps >= kFramesGoal ? "" : ": NOT met");
  printf("  %-64s %8.2f ms in %zu draw calls; one call each %.2f ms (%.1fx)\n",
         "the particles drawn from batches", 1e3 * f.batchedSeconds, f.runs,
         1e3 * f.oneByOneSeconds, f.oneByOneSeconds / f.batchedSeconds);
}
