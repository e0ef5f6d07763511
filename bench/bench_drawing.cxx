// Frames of a fountain of about 100,000 live particles (5,000 per step living
// 21 steps) in the view: the whole animated frame, a step and the drawing;
// the particles' drawing alone, from batches against one begin/end pair for
// each particle as they were first drawn, side by side in one context; and
// the animated view with a live surface made beside it.
#include "bench_drawing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "particle_reference.h"
#include "test_pool.h"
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
  double liveFrames = NAN, liveSurfaces = NAN, liveLongest = NAN;
  double surfaceFrameSeconds = NAN;
} figures;

// The view with the big fountain in flow, framed, shown and drawn once.
GL_Window* bigView() {
  static GL_Window* view = [] {
    auto* v = new GL_Window(0, 0, 640, 480, "isofountain drawing bench");
    v->replaceParticles(newFountain(kRate, kLife), true);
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

// A whole frame as the animated view draws it: one step of the pool, the
// particles and the overlays; after the live rows, with the last live
// surface still shown, lighting the particles with its translucent material.
void BM_BigFountainFrame(benchmark::State& state, bool withSurface) {
  GL_Window* view = viewOrSkip(state, bigView);
  if (view == nullptr) return;
  view->make_current();
  StdoutTo quiet(nullOut());
  const double seconds = secondsPerIteration(state, [&] { view->display(); });
  (withSurface ? figures.surfaceFrameSeconds : figures.frameSeconds) = seconds;
  figures.live = view->particles->num_alive;
  state.counters["live"] = figures.live;
  state.counters["frames/s"] = 1 / seconds;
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

// Animating with a live surface on the fitted box, as `--rate 5000 --animate
// --live --box fit` runs: for three seconds, frames and surfaces a second and
// the longest interval between two frames.
void BM_BigFountainLive(benchmark::State& state) {
  GL_Window* view = viewOrSkip(state, bigView);
  if (view == nullptr) return;
  view->make_current();
  StdoutTo quiet(nullOut());
  view->animating = [] { return true; };
  view->extraction.fitBox = true;
  view->extraction.log = false;
  view->live = true;
  for (auto _ : state) {
    // As the program's own loop runs: each pass asks for a frame, and the
    // one frame drawn takes in a surface that arrived meanwhile.
    long frames = 0, surfaces = 0;
    double longest = 0;
    Clock::time_point last = Clock::now();
    auto pass = [&] {
      vtkPolyData* before = view->skin_polydata;
      view->redraw();
      Fl::check();
      surfaces += view->skin_polydata.Get() != before;
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, std::chrono::duration<double>(now - last).count());
      last = now;
      frames++;
    };
    for (int i = 0; i < 20; i++) pass();  // the first surfaces arrive
    frames = surfaces = 0;
    longest = 0;
    const Clock::time_point t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < 3.0) pass();
    const double span = std::chrono::duration<double>(Clock::now() - t0).count();
    figures.liveFrames = static_cast<double>(frames) / span;
    figures.liveSurfaces = static_cast<double>(surfaces) / span;
    figures.liveLongest = longest;
  }
  view->live = false;
  while (view->extractionPending()) Fl::wait(0.01);
  state.counters["frames/s"] = figures.liveFrames;
  state.counters["surfaces/s"] = figures.liveSurfaces;
  state.counters["longest_frame_ms"] = 1e3 * figures.liveLongest;
}

BENCHMARK_CAPTURE(BM_BigFountainFrame, particles, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_BigFountainParticles, batched, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_BigFountainParticles, one_call_each, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_BigFountainLive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_BigFountainFrame, with_surface, true)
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
  if (std::isnan(f.liveFrames)) return;
  printf("  %-64s %8.1f frames/s (goal >= %.0f)%s, %.1f surfaces/s, longest frame %.0f ms\n",
         "animated with a live surface on the fitted box", f.liveFrames, kFramesGoal,
         f.liveFrames >= kFramesGoal ? "" : ": NOT met", f.liveSurfaces, 1e3 * f.liveLongest);
  if (std::isnan(f.surfaceFrameSeconds)) return;
  printf("  %-64s %8.1f frames/s, not live: what drawing the scene costs\n",
         "animated frame with the last live surface shown", 1 / f.surfaceFrameSeconds);
}
