// Extraction beside the view: the chains side by side on the calling thread
// (the standard chain, which live frames ran in the frame before, and the
// live chain), then the view itself at 600 x 600 with the fountain in flow:
// live frames and surfaces per second, the longest wait between two frames
// while a grid-160 extraction runs, and how soon a key is answered. The goals
// are printed beside the figures after the table.
#include "bench_worker.h"

#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <dirent.h>
#include <sched.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_pool.h"
#include "bench_view.h"
#include "field/fieldSampler.h"
#include "fountain/fountainModel.h"
#include "view/gl_window.h"
#include "surface/liveChain.h"
#include "surface/vtkExtract.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Box {
  const char* name;
  int grid;
  bool fitted;
};
const Box kFixed96 = {"fixed", 96, false}, kFitted96 = {"fitted", 96, true},
          kFitted160 = {"fitted", 160, true}, kFixed40 = {"fixed", 40, false},
          kFixed160 = {"fixed", 160, false};

std::string boxName(const Box& b) {
  return std::string(b.name) + "/grid:" + std::to_string(b.grid);
}

ExtractionSettings settingsFor(const Box& b) {
  ExtractionSettings s;
  s.log = false;
  s.grid = b.grid;
  s.fitBox = b.fitted;
  return s;
}

// What the rows measured, for the goals after the table.
std::map<std::string, double> g_figures;

// A pool of the view's kind in flow, 30 steps in: its records all in use.
OwnedPool flowingPool() {
  OwnedPool pool(newFountain());
  startFountain(*pool);
  StdoutTo quiet(nullOut());
  for (int i = 0; i < 30; i++) pool->update();
  return pool;
}

// How far a surface's point normals are off the field's own normal there,
// the direction of its gradient (sum over every record of
// -2 s^2 (x - p) / |x - p|^4), in degrees on average, whichever way they face.
double normalErrorDegrees(vtkPolyData* surface, const partSys& p) {
  vtkDataArray* normals = surface->GetPointData()->GetNormals();
  if (normals == nullptr || surface->GetNumberOfPoints() == 0) return 0;
  double sum = 0;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    double x[3], n[3], g[3] = {0, 0, 0};
    surface->GetPoint(i, x);
    x[1] -= 20;
    x[2] -= 20;  // the view's shift back to world coordinates
    for (int r = 0; r < p.num_part; r++) {
      const Particle* P = p.Plist[r];
      const double d[3] = {x[0] - P->pos[0], x[1] - P->pos[1], x[2] - P->pos[2]};
      const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      const double s2 = static_cast<double>(P->strength) * P->strength;
      for (int c = 0; c < 3; c++) g[c] += -2 * s2 * d[c] / (d2 * d2);
    }
    normals->GetTuple(i, n);
    const double gn = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double cosine = std::fabs(n[0] * g[0] + n[1] * g[1] + n[2] * g[2]) / (gn * nn);
    sum += std::acos(std::min(1.0, cosine)) * 180 / M_PI;
  }
  return sum / static_cast<double>(surface->GetNumberOfPoints());
}

// ---------------------------------------------------------------------------
// The chains on the calling thread, one step of the pool between surfaces.

void BM_Chain(benchmark::State& state, Box box, bool live) {
  OwnedPool pool = flowingPool();
  const ExtractionSettings settings = settingsFor(box);
  double seconds = 0, sampling = 0, contour = 0, error = 0;
  for (auto _ : state) {
    {
      StdoutTo quiet(nullOut());
      pool->update();
    }
    const Clock::time_point t0 = Clock::now();
    ExtractionReport report;
    vtkSmartPointer<vtkPolyData> s = live ? liveSurface(*pool, 1.0f, settings, 0, &report)
                                          : loadHuman(*pool, 1.0f, settings, &report);
    seconds += secondsSince(t0);
    sampling += report.sampling;
    contour += report.mcubes;
    state.PauseTiming();
    error += normalErrorDegrees(s, *pool);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const double rate = n / seconds;
  state.counters["surfaces/s"] = rate;
  state.counters["sampling_ms"] = 1e3 * sampling / n;
  state.counters["contour_ms"] = 1e3 * contour / n;
  state.counters["normal_error_deg"] = error / n;
  g_figures[std::string(live ? "live normal error " : "standard normal error ") + boxName(box)] =
      error / n;
  g_figures[std::string(live ? "live chain " : "standard chain ") + boxName(box)] = rate;
}

// ---------------------------------------------------------------------------
// The view

// Lets the worker finish what it was asked, showing it.
void waitIdle(GL_Window* view) {
  while (view->extractionPending()) Fl::wait(0.01);
}

GL_Window* workerView() {
  static GL_Window* view = [] {
    auto* v = new GL_Window(0, 0, 600, 600, "isofountain worker bench");
    v->animating = [] { return true; };
    showAndWait(v);
    return v;
  }();
  return view->valid() ? view : nullptr;
}

// The view's pool back to a fountain in flow, 30 steps in.
void restartFountain(GL_Window* view) {
  view->replaceParticles(newFountain(), true);
  startFountain(*view->particles);
  StdoutTo quiet(nullOut());
  for (int i = 0; i < 30; i++) view->particles->update();
}

// The view, shown, with a fountain in flow, sampling `box` as a user would
// (every line printed), live or not; its context current. Null: skipped.
GL_Window* preparedView(benchmark::State& state, const Box& box, bool live) {
  GL_Window* view = viewOrSkip(state, workerView);
  if (view == nullptr) return nullptr;
  restartFountain(view);
  view->extraction = settingsFor(box);
  view->extraction.log = true;
  view->live = live;
  view->make_current();
  return view;
}

// Every thread of the process kept to the first `n` CPUs it may use while
// alive, as taskset would start it; the masks are put back afterwards.
// Threads started meanwhile keep the narrow mask, so this comes last.
class OnFewCpus {
public:
  explicit OnFewCpus(int n) {
    cpu_set_t wide;
    sched_getaffinity(0, sizeof wide, &wide);
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int c = 0, kept = 0; c < CPU_SETSIZE && kept < n; c++)
      if (CPU_ISSET(c, &wide)) {
        CPU_SET(c, &narrow);
        kept++;
      }
    if (DIR* dir = opendir("/proc/self/task")) {
      while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const pid_t tid = static_cast<pid_t>(atoi(e->d_name));
        cpu_set_t mask;
        if (sched_getaffinity(tid, sizeof mask, &mask) != 0) continue;
        saved_.push_back({tid, mask});
        sched_setaffinity(tid, sizeof narrow, &narrow);
      }
      closedir(dir);
    }
  }
  ~OnFewCpus() {
    for (const auto& [tid, mask] : saved_) sched_setaffinity(tid, sizeof mask, &mask);
  }

private:
  std::vector<std::pair<pid_t, cpu_set_t>> saved_;
};

// Live and animating for three seconds: frames and surfaces per second, on
// every CPU or on `cpus` of them.
void BM_LiveView(benchmark::State& state, Box box, int cpus) {
  GL_Window* view = preparedView(state, box, true);
  if (view == nullptr) return;
  StdoutTo quiet(nullOut());
  std::unique_ptr<OnFewCpus> pinned(cpus > 0 ? new OnFewCpus(cpus) : nullptr);
  const std::string where = (cpus > 0 ? std::to_string(cpus) + " cpus " : "") + boxName(box);
  for (auto _ : state) {
    FrameLoop loop{view};
    for (int i = 0; i < 20; i++) loop.frame();  // the first surfaces arrive
    loop = FrameLoop{view};
    const Clock::time_point t0 = Clock::now();
    while (secondsSince(t0) < 3.0) loop.frame();
    const double span = secondsSince(t0);
    state.counters["frames/s"] = static_cast<double>(loop.frames) / span;
    state.counters["surfaces/s"] = static_cast<double>(loop.surfaces) / span;
    state.counters["longest_frame_ms"] = 1e3 * loop.longest;
    g_figures["live view surfaces/s " + where] = static_cast<double>(loop.surfaces) / span;
    g_figures["live view frames/s " + where] = static_cast<double>(loop.frames) / span;
  }
  view->live = false;
  waitIdle(view);
}

// Animating (not live) while Update's extraction at grid 160 on the fixed box
// runs beside the view: the longest interval between two frames, against
// what that frame would have waited with the extraction in it.
void BM_ViewNeverWaits(benchmark::State& state) {
  GL_Window* view = preparedView(state, kFixed160, false);
  if (view == nullptr) return;
  StdoutTo quiet(nullOut());
  double longest = 0, extraction = 0;
  for (auto _ : state) {
    vtkPolyData* before = view->skin_polydata;
    view->load();  // beside the view at grid 160
    FrameLoop loop{view};
    const Clock::time_point t0 = Clock::now();
    while (view->skin_polydata.Get() == before && secondsSince(t0) < 30) loop.frame();
    loop.frame();
    longest = std::max(longest, loop.longest);
    extraction = std::max(extraction, view->last_extraction.total());
  }
  state.counters["longest_frame_ms"] = 1e3 * longest;
  state.counters["extraction_ms"] = 1e3 * extraction;
  g_figures["longest frame interval, grid 160 beside"] = longest;
  g_figures["grid 160 extraction, in a frame"] = extraction;
}

// A key pressed while live: from the event to the end of the next frame, the
// longest of 20 presses (the stats overlay on and off, the grid up and down).
void BM_KeyAnswer(benchmark::State& state, Box box) {
  GL_Window* view = preparedView(state, box, true);
  if (view == nullptr) return;
  StdoutTo quiet(nullOut());
  double longest = 0;
  for (auto _ : state) {
    FrameLoop loop{view};
    for (int i = 0; i < 10; i++) loop.frame();
    for (int i = 0; i < 20; i++) {
      static char text[2];
      text[0] = "i[i]"[i % 4];
      Fl::e_keysym = text[0];
      Fl::e_text = text;
      Fl::e_length = 1;
      Fl::e_state = 0;
      const Clock::time_point t0 = Clock::now();
      view->handle(FL_SHORTCUT);
      loop.frame();
      longest = std::max(longest, secondsSince(t0));
      for (int f = 0; f < 3; f++) loop.frame();
    }
  }
  view->look.show_stats = false;
  view->live = false;
  waitIdle(view);
  state.counters["longest_answer_ms"] = 1e3 * longest;
  g_figures["key answer " + boxName(box)] = longest;
}

}  // namespace

void registerWorkerBenchmarks() {
  using benchmark::RegisterBenchmark;
  auto timed = [](benchmark::internal::Benchmark* b) {
    return b->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  for (const Box& b : {kFixed96, kFitted96, kFitted160})
    for (bool live : {false, true}) {
      const std::string name = std::string("Chain/") + (live ? "live/" : "standard/") + boxName(b);
      timed(RegisterBenchmark(name.c_str(), BM_Chain, b, live))->MinTime(1.0);
    }
  for (const Box& b : {kFixed40, kFixed96, kFitted96, kFitted160})
    timed(RegisterBenchmark(("LiveView/" + boxName(b)).c_str(), BM_LiveView, b, 0))->Iterations(1);
  timed(RegisterBenchmark("ViewNeverWaits/fixed/grid:160", BM_ViewNeverWaits))->Iterations(3);
  for (const Box& b : {kFixed40, kFixed96, kFitted160})
    timed(RegisterBenchmark(("KeyAnswer/live/" + boxName(b)).c_str(), BM_KeyAnswer, b))
        ->Iterations(1);
  // Last: threads started on two CPUs stay there.
  timed(RegisterBenchmark(("LiveView/2cpus/" + boxName(kFitted160)).c_str(), BM_LiveView,
                          kFitted160, 2))
      ->Iterations(1);
}

namespace {

double figure(const std::string& name) {
  const auto it = g_figures.find(name);
  return it == g_figures.end() ? 0 : it->second;
}

void workerGoal(const std::string& what, double value, double target, const char* unit,
                bool atMost = false) {
  const bool met = atMost ? value <= target : value >= target;
  printf("  %-64s %8.2f%s (goal %s %.2f%s): %s\n", what.c_str(), value, unit,
         atMost ? "<=" : ">=", target, unit,
         g_figures.count(what) == 0 ? "not measured"
         : met                      ? "met"
                                    : "NOT met");
}

}  // namespace

void printWorkerGoals() {
  printf("\nThe view never waits (%d cores):\n", usableCpuCount());
  workerGoal("live view surfaces/s fitted/grid:96", figure("live view surfaces/s fitted/grid:96"),
             60, "/s");
  workerGoal("live view surfaces/s fitted/grid:160", figure("live view surfaces/s fitted/grid:160"),
             25, "/s");
  workerGoal("live view surfaces/s fixed/grid:96", figure("live view surfaces/s fixed/grid:96"), 30,
             "/s");
  workerGoal("live view frames/s 2 cpus fitted/grid:160",
             figure("live view frames/s 2 cpus fitted/grid:160"), 30, "/s");
  printf("    with %.2f surfaces/s on those two\n",
         figure("live view surfaces/s 2 cpus fitted/grid:160"));
  workerGoal("longest frame interval, grid 160 beside",
             1e3 * figure("longest frame interval, grid 160 beside"), 50, " ms", true);
  printf("    beside it: the same extraction in a frame takes %.1f ms\n",
         1e3 * figure("grid 160 extraction, in a frame"));
  for (const Box& b : {kFixed40, kFixed96, kFitted160})
    workerGoal("key answer " + boxName(b), 1e3 * figure("key answer " + boxName(b)), 100, " ms",
               true);
  printf(
      "  side by side on one thread, standard chain / live chain: surfaces/s, and the mean\n"
      "  angle of the point normals from the field's gradient in degrees:\n");
  for (const Box& b : {kFixed96, kFitted96, kFitted160})
    printf("    %-20s %8.2f / %8.2f    %6.2f / %6.2f\n", boxName(b).c_str(),
           figure("standard chain " + boxName(b)), figure("live chain " + boxName(b)),
           figure("standard normal error " + boxName(b)),
           figure("live normal error " + boxName(b)));
}
