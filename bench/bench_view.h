// The view in the benchmarks: shown on the display and drawn once before
// anything is timed, frames drawn as draw() draws them, and a benchmark
// skipped with the reason where no view can be shown.
#ifndef BENCH_VIEW_H
#define BENCH_VIEW_H

#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "field_reference.h"
#include "view/gl_window.h"

// Shows `view` and waits up to ten seconds for its first frame, with what it
// prints kept out of the table. True once it has drawn.
inline bool showAndWait(GL_Window* view) {
  StdoutTo quiet(nullOut());
  view->show();
  const auto t0 = std::chrono::steady_clock::now();
  while (!view->valid() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
    Fl::wait(0.05);
  return view->valid();
}

// The view `shown` gives, or null once the benchmark is skipped: without an
// X display no window opens at all, and `shown` gives null for a view that
// never drew.
template <class View>
View* viewOrSkip(benchmark::State& state, View* (*shown)()) {
  if (getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display");
    return nullptr;
  }
  View* view = shown();
  if (view == nullptr) state.SkipWithError("the view never drew");
  return view;
}

// One frame of the view as draw() runs it, completed with glFinish so that the
// rasterising is in it and not just queued. The view's context is current.
inline void drawFrame(GL_Window* view) {
  view->display();
  glFinish();
}

// Seconds per iteration of `draw` over the benchmark's iterations, each
// completed with glFinish.
template <class Draw>
double secondsPerIteration(benchmark::State& state, Draw draw) {
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    draw();
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
         static_cast<double>(state.iterations());
}

// Frames as the event loop draws them while animating: one frame, then a pass
// of the loop, which shows any surface the worker has finished.
struct FrameLoop {
  GL_Window* view;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  double longest = 0;
  long frames = 0, surfaces = 0;

  void frame() {
    drawFrame(view);
    vtkPolyData* before = view->skin_polydata;
    Fl::check();
    view->make_current();
    surfaces += view->skin_polydata.Get() != before;
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
    frames++;
  }
};

#endif
