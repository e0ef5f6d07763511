// Benchmarks of the field sampler, the extraction and one frame of the view,
// in one binary so that one run prints one table. The division limit of every
// kernel width comes first; the sampler rows report themselves against their
// own width's limit and the best width's, the extraction rows split their
// time by stage over grid sizes, and a summary of the goals follows the table.
#include <benchmark/benchmark.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench_culled.h"
#include "bench_drawing.h"
#include "bench_frame.h"
#include "bench_particle_files.h"
#include "bench_pool.h"
#include "bench_view.h"
#include "bench_worker.h"
#include "division_limit.h"
#include "field_reference.h"
#include "field/fieldSampler.h"
#include "view/gl_window.h"
#include "fountain/partSys.h"
#include "surface/vtkExtract.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of the calling thread.
double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int coreCount() { return usableCpuCount(); }

// The pools: the view's (230 records), and larger ones for the sampler.
struct PoolSize {
  int rate, life;
  int records() const { return rate * (life + 3); }
};
const PoolSize kView = {10, 20}, kMid = {100, 20}, kLarge = {50, 200};  // 230, 2300, 10150

// Grid sizes of the extraction rows, and the two the sampler goals are set at.
const int kGrids[] = {24, 40, 64, 96, 128, 160};
const int kFineGrid = 96;

// ---------------------------------------------------------------------------
// Results the later rows and the summary compare against

typedef std::pair<int, int> GridRecords;  // grid size, records

struct Results {
  int chosenBits = 0;
  double choiceSeconds = 0;                   // the measurement at first use
  std::map<int, double> divisionOneCore;      // divisions per second, by width
  std::map<int, double> divisionAllCores;     // the sum of every thread's own rate, by width
  std::map<int, double> widthTermsPerSecond;  // one core, grid 40, 10150 records, by width
  std::map<int, double> plainSeconds;         // grid 40, by records
  std::map<GridRecords, double> oneCoreSeconds, allCoreSeconds;  // the chosen kernel
  std::map<GridRecords, ExtractionReport> stages;                // per extraction
  std::map<long long, double> frameSeconds;  // the drawing thread's CPU time, by vertices
  std::mutex lock;
} results;

double best(const std::map<int, double>& byWidth) {
  double b = NAN;
  for (const auto& w : byWidth)
    if (!(w.second <= b)) b = w.second;
  return b;
}

int bestWidth(const std::map<int, double>& byWidth) {
  int bits = 0;
  double b = -1;
  for (const auto& w : byWidth)
    if (w.second > b) b = w.second, bits = w.first;
  return bits;
}

template <class Key>
double lookup(const std::map<Key, double>& m, const Key& key) {
  const auto it = m.find(key);
  return it == m.end() ? NAN : it->second;
}

// NaN when the whole was not measured in this run (its row filtered out).
double percent(double part, double whole) { return whole > 0 ? 100.0 * part / whole : NAN; }

// ---------------------------------------------------------------------------
// Pools and their reference volumes

struct Pool {
  OwnedPool system;
  std::vector<float> plain;  // the plain loop's grid-40 volume, once it has run
};

// Each pool is built once and kept for the whole run.
Pool& pool(const PoolSize& size) {
  static std::map<std::pair<int, int>, Pool> pools;
  Pool& p = pools[{size.rate, size.life}];
  if (!p.system) p.system = spreadPool(size.rate, size.life);
  return p;
}

const std::vector<float>& plainVolume(Pool& p) {
  if (p.plain.empty()) {
    const SamplingBox box = fixedSamplingBox(kGridSize);
    p.plain.resize(box.points());
    sampleBoxPlain(*p.system, box, p.plain.data());
  }
  return p.plain;
}

// The sampler must give the plain loop's values to the bit; a benchmark of a
// wrong sampler is worthless, so the run stops here. Grid 40 is compared
// whole with the plain loop's volume; finer grids at every 97th point, where
// the whole plain loop would take minutes.
void requireIdentical(Pool& p, const SamplingBox& box, const std::vector<float>& got,
                      const char* how) {
  const bool whole = box.counts[0] == kGridSize;
  const long long step = whole ? 1 : 97;
  for (long long n = 0; n < box.points(); n += step) {
    float want;
    if (whole) {
      want = plainVolume(p)[n];
    } else {
      const int nx = box.counts[0], ny = box.counts[1];
      float l[3] = {box.at(0, static_cast<int>(n % nx)), box.at(1, static_cast<int>(n / nx % ny)),
                    box.at(2, static_cast<int>(n / (static_cast<long long>(nx) * ny)))};
      want = p.system->get_value_atv(l);
    }
    if (std::memcmp(&want, &got[n], sizeof want) != 0) {
      fprintf(stderr,
              "sampler differs from the plain loop: %s, grid %d, %d records, point %lld: %.9g "
              "instead of %.9g\n",
              how, box.counts[0], p.system->num_part, n, static_cast<double>(got[n]),
              static_cast<double>(want));
      std::abort();
    }
  }
}

// Runs `body` once per benchmark iteration with stdout silenced and returns
// the wall time of one iteration.
template <class F>
double timeIterations(benchmark::State& state, F&& body) {
  StdoutTo quiet(nullOut());
  const Clock::time_point t0 = Clock::now();
  for (auto _ : state) body();
  return secondsSince(t0) / static_cast<double>(state.iterations());
}

std::string widthName(int bits) {
  return bits == 64 ? std::string("scalar") : std::to_string(bits) + "-bit vectors";
}

// ---------------------------------------------------------------------------
// Benchmarks

// Independent double divisions, `bits` wide: the most terms per second a core
// can reach at that width, since every term of the field is one division. Run
// on one thread and on all cores at once.
void BM_DivisionLimit(benchmark::State& state, int bits) {
  // Google Benchmark runs this more than once to settle the iteration count;
  // only the last run's rates count. Thread 0 clears them before the threads
  // start together.
  if (state.thread_index() == 0 && state.threads() > 1) results.divisionAllCores[bits] = 0;
  const long long rounds = 1 << 14;
  long long divisions = 0;
  // This thread's own rate: timed from its first round to its last, without
  // the waits for the other threads at the start and the end.
  Clock::time_point t0, t1;
  for (auto _ : state) {
    if (divisions == 0) t0 = Clock::now();
    divisions += divideIndependently(bits, rounds);
    t1 = Clock::now();
  }
  const double rate =
      static_cast<double>(divisions) / std::chrono::duration<double>(t1 - t0).count();

  state.counters["div/s"] =
      benchmark::Counter(static_cast<double>(divisions), benchmark::Counter::kIsRate);
  state.counters["div/s/core"] =
      benchmark::Counter(static_cast<double>(divisions), benchmark::Counter::kAvgThreadsRate);
  state.SetLabel(widthName(bits));
  std::lock_guard<std::mutex> guard(results.lock);
  // All cores: the sum of each thread's own rate, which is what a sampler
  // that hands out work as cores become free can reach.
  if (state.threads() == 1)
    results.divisionOneCore[bits] = rate;
  else
    results.divisionAllCores[bits] += rate;
}

// One sampling of `box` with `options`, checked, in seconds per iteration.
double timeSampling(benchmark::State& state, Pool& p, const SamplingBox& box,
                    const SamplerOptions& options, const char* how) {
  std::vector<float> volume(box.points());
  const double seconds =
      timeIterations(state, [&] { sampleBox(*p.system, box, volume.data(), options); });
  requireIdentical(p, box, volume, how);
  return seconds;
}

// Each width on one core, grid 40, against its own division limit and the
// best width's.
void BM_SamplerWidth(benchmark::State& state, int bits) {
  Pool& p = pool(kLarge);
  const SamplingBox box = fixedSamplingBox(kGridSize);
  SamplerOptions options;
  options.threads = 1;
  options.kernelBits = bits;
  const double seconds = timeSampling(state, p, box, options, "one width");
  const double terms = static_cast<double>(box.points()) * p.system->num_part;
  results.widthTermsPerSecond[bits] = terms / seconds;
  state.counters["terms/s"] = benchmark::Counter(terms * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["own_div_limit_%"] =
      percent(terms / seconds, lookup(results.divisionOneCore, bits));
  state.counters["best_div_limit_%"] = percent(terms / seconds, best(results.divisionOneCore));
  state.SetLabel(widthName(bits) + (bits == results.chosenBits ? ", chosen" : ""));
}

void BM_PlainLoop(benchmark::State& state, PoolSize size) {
  Pool& p = pool(size);
  const SamplingBox box = fixedSamplingBox(kGridSize);
  std::vector<float> volume(box.points());
  const double seconds =
      timeIterations(state, [&] { sampleBoxPlain(*p.system, box, volume.data()); });
  p.plain = volume;

  const int records = p.system->num_part;
  const double terms = static_cast<double>(box.points()) * records;
  results.plainSeconds[records] = seconds;
  state.counters["records"] = records;
  state.counters["terms/s"] = benchmark::Counter(terms * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["best_div_limit_%"] = percent(terms / seconds, best(results.divisionOneCore));
}

// The chosen kernel at grid `grid`; threads 0: all cores.
void BM_Sampler(benchmark::State& state, int grid, PoolSize size, int threads) {
  Pool& p = pool(size);
  const SamplingBox box = fixedSamplingBox(grid);
  const int n = threads > 0 ? threads : coreCount();
  SamplerOptions options;
  options.threads = n;
  const double seconds = timeSampling(state, p, box, options, "chosen width");

  const int records = p.system->num_part;
  const GridRecords key(grid, records);
  const double terms = static_cast<double>(box.points()) * records;
  state.counters["records"] = records;
  state.counters["threads"] = n;
  state.counters["terms/s"] = benchmark::Counter(terms * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["best_div_limit_%"] = percent(terms / seconds / n, best(results.divisionOneCore));
  if (grid == kGridSize && results.plainSeconds.count(records))
    state.counters["x_plain"] = results.plainSeconds[records] / seconds;
  if (n == 1) {
    results.oneCoreSeconds[key] = seconds;
  } else {
    results.allCoreSeconds[key] = seconds;
    if (results.oneCoreSeconds.count(key)) {
      const double speedup = results.oneCoreSeconds[key] / seconds;
      state.counters["x_1core"] = speedup;
      state.counters["scaling_%"] = percent(speedup, n);
    }
    state.counters["all_core_div_%"] =
        percent(terms / seconds, lookup(results.divisionAllCores, results.chosenBits));
  }
  state.SetLabel(widthName(results.chosenBits) + ", bit-identical");
}

// The stages of an extraction as ExtractionReport times them.
struct Stage {
  const char* name;
  const char* counter;
  double ExtractionReport::*seconds;
};
const Stage kStages[] = {{"sampling", "sample_ms", &ExtractionReport::sampling},
                         {"marching cubes", "mcubes_ms", &ExtractionReport::mcubes},
                         {"decimation", "decimate_ms", &ExtractionReport::decimator},
                         {"smoothing", "smooth_ms", &ExtractionReport::smoother},
                         {"normals", "normals_ms", &ExtractionReport::normals},
                         {"stripping", "strip_ms", &ExtractionReport::stripper}};

// loadHuman end to end at grid `grid`, its time split by stage.
void BM_Extraction(benchmark::State& state, int grid, PoolSize size) {
  Pool& p = pool(size);
  ExtractionSettings settings;
  settings.grid = grid;
  settings.log = false;
  ExtractionReport mean;
  vtkIdType points = 0;
  for (auto _ : state) {
    ExtractionReport one;
    vtkSmartPointer<vtkPolyData> surface = loadHuman(*p.system, 1.0f, settings, &one);
    points = surface->GetNumberOfPoints();
    for (const Stage& s : kStages) mean.*s.seconds += one.*s.seconds;
  }
  const double n = static_cast<double>(state.iterations());
  for (const Stage& s : kStages) {
    mean.*s.seconds /= n;
    state.counters[s.counter] = 1e3 * mean.*s.seconds;
  }
  results.stages[{grid, p.system->num_part}] = mean;
  state.counters["records"] = p.system->num_part;
  state.counters["sample_%"] = percent(mean.sampling, mean.total());
  state.counters["surface_points"] = static_cast<double>(points);
}

// A wavy sheet inside the sampled box: `rows` triangle strips of 2 x 256
// vertices over a (rows + 1) x 256 point grid, with unit normals.
vtkSmartPointer<vtkPolyData> makeSheet(int rows) {
  const int cols = 256;
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetNumberOfComponents(3);
  for (int r = 0; r <= rows; r++) {
    for (int c = 0; c < cols; c++) {
      const double x = 39.0 * c / (cols - 1), y = 39.0 * r / rows;
      points->InsertNextPoint(x, y, 20 + 2 * std::sin(x / 4));
      const double slope = 0.5 * std::cos(x / 4), len = std::sqrt(1 + slope * slope);
      normals->InsertNextTuple3(-slope / len, 0, 1 / len);
    }
  }
  auto strips = vtkSmartPointer<vtkCellArray>::New();
  std::vector<vtkIdType> ids(2 * cols);
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      ids[2 * c] = static_cast<vtkIdType>(r) * cols + c;
      ids[2 * c + 1] = static_cast<vtkIdType>(r + 1) * cols + c;
    }
    strips->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
  }
  auto sheet = vtkSmartPointer<vtkPolyData>::New();
  sheet->SetPoints(points);
  sheet->SetStrips(strips);
  sheet->GetPointData()->SetNormals(normals);
  return sheet;
}

// The view, shown and drawn once, then a few frames with a surface so that
// the GL driver has built its code for this state before anything is timed.
GL_Window* shownView() {
  static GL_Window* view = [] {
    auto* w = new GL_Window(0, 0, 640, 480, "isofountain bench");
    if (showAndWait(w)) {
      StdoutTo quiet(nullOut());
      w->skin_polydata = makeSheet(4);
      w->make_current();
      for (int n = 0; n < 20; n++) drawFrame(w);
      w->skin_polydata = nullptr;
    }
    return w;
  }();
  return view->valid() ? view : nullptr;
}

// One frame with a surface of `rows` strips held. What grows with the surface
// is the work of the thread that draws: copying its points and normals and
// handing every vertex to GL. That thread's CPU time is the "CPU" column; the
// rasterising runs on the GL driver's own threads and is in the wall time
// only. The summary fits a line through the sizes.
void BM_DisplayFrame(benchmark::State& state, int rows) {
  GL_Window* view = viewOrSkip(state, shownView);
  if (view == nullptr) return;
  vtkSmartPointer<vtkPolyData> sheet = makeSheet(rows);
  const long long vertices = sheet->GetStrips()->GetNumberOfConnectivityIds();
  view->skin_polydata = sheet;
  view->make_current();
  const double cpu0 = threadSeconds();
  timeIterations(state, [&] { drawFrame(view); });
  const double seconds = (threadSeconds() - cpu0) / static_cast<double>(state.iterations());
  view->skin_polydata = nullptr;

  results.frameSeconds[vertices] = seconds;
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["surface_points"] = static_cast<double>(sheet->GetNumberOfPoints());
  state.counters["cpu_ns/vertex"] = 1e9 * seconds / static_cast<double>(vertices);
}

// ---------------------------------------------------------------------------
// Registration

void registerAll() {
  using benchmark::RegisterBenchmark;
  const int cores = coreCount();
  const std::vector<int> widths = samplerKernelWidths();
  for (int bits : widths) {
    const std::string name = "DivisionLimit/" + std::to_string(bits);
    RegisterBenchmark(name.c_str(), BM_DivisionLimit, bits)->UseRealTime();
    RegisterBenchmark(name.c_str(), BM_DivisionLimit, bits)->Threads(cores)->UseRealTime();
  }
  const std::string large = std::to_string(kLarge.records());
  for (int bits : widths)
    RegisterBenchmark(("SamplerWidth/" + std::to_string(bits) + "/grid:40/" + large).c_str(),
                      BM_SamplerWidth, bits)
        ->UseRealTime()
        ->MinTime(0.5);
  for (const PoolSize& s : {kView, kMid, kLarge})
    RegisterBenchmark(("PlainLoop/grid:40/" + std::to_string(s.records())).c_str(), BM_PlainLoop, s)
        ->UseRealTime();
  struct SamplerRow {
    int grid;
    PoolSize size;
  };
  for (const SamplerRow& r : {SamplerRow{40, kView}, SamplerRow{40, kMid}, SamplerRow{40, kLarge},
                              SamplerRow{kFineGrid, kLarge}}) {
    const std::string name =
        "Sampler/grid:" + std::to_string(r.grid) + "/" + std::to_string(r.size.records());
    RegisterBenchmark((name + "/1core").c_str(), BM_Sampler, r.grid, r.size, 1)
        ->UseRealTime()
        ->MinTime(r.grid == kGridSize ? 1.0 : 0.1);
    RegisterBenchmark((name + "/allcores").c_str(), BM_Sampler, r.grid, r.size, 0)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  for (const PoolSize& s : {kView, kLarge})
    for (int grid : kGrids)
      RegisterBenchmark(
          ("Extraction/grid:" + std::to_string(grid) + "/" + std::to_string(s.records())).c_str(),
          BM_Extraction, grid, s)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(grid <= 64 ? 0.5 : 0.1);
  for (int rows : {16, 64, 256, 1024})
    RegisterBenchmark(("DisplayFrame/vertices:" + std::to_string(rows * 512)).c_str(),
                      BM_DisplayFrame, rows)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

// ---------------------------------------------------------------------------
// The summary

// One goal: its value, its target, and whether it is met; `reason` is
// printed under a goal that is not.
void goal(const char* what, double value, double target, const char* unit, bool atMost = false,
          const std::string& reason = std::string()) {
  if (std::isnan(value)) {
    printf("  %-64s not measured\n", what);
    return;
  }
  const bool met = atMost ? value <= target : value >= target;
  printf("  %-64s %8.2f%s (goal %s %.2f%s): %s\n", what, value, unit, atMost ? "<=" : ">=", target,
         unit, met ? "met" : "NOT met");
  if (!met && !reason.empty()) printf("      why: %s\n", reason.c_str());
}

std::string format(const char* fmt, double a, double b = 0, double c = 0) {
  char buf[256];
  snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// Every width's division limit and sampling rate, and the choice made at
// first use against what this run measured.
void printWidths() {
  printf("\nKernel widths (one core; sampling at grid 40, %d records):\n", kLarge.records());
  const std::vector<KernelSpeed> firstUse = samplerKernelSpeeds();
  for (int bits : samplerKernelWidths()) {
    double trial = NAN;
    for (const KernelSpeed& k : firstUse)
      if (k.bits == bits) trial = k.termsPerSecond;
    const double limit = lookup(results.divisionOneCore, bits);
    const double rate = lookup(results.widthTermsPerSecond, bits);
    printf(
        "  %3d bits: division limit %5.2f G/s, sampling %5.2f G/s (%5.1f%% of it), first-use "
        "measurement %5.2f G/s%s\n",
        bits, limit / 1e9, rate / 1e9, percent(rate, limit), trial / 1e9,
        bits == results.chosenBits ? "  <- chosen" : "");
  }
  const int fastest = bestWidth(results.widthTermsPerSecond);
  if (fastest == 0) return;
  const double chosenRate = lookup(results.widthTermsPerSecond, results.chosenBits);
  const double fastestRate = lookup(results.widthTermsPerSecond, fastest);
  printf(
      "  At first use the sampler times every width on a small box (%.1f ms here) and takes the "
      "fastest;\n  every width gives the same bits, so the choice only changes the time. "
      "Fastest in this run: %d bits;\n  the chosen %d-bit kernel samples at %.1f%% of its "
      "speed.\n",
      1e3 * results.choiceSeconds, fastest, results.chosenBits, percent(chosenRate, fastestRate));
}

// Least-squares slope of log(time) against log(N): time grows as N^slope.
double growth(int records, double ExtractionReport::*stage) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int grid : kGrids) {
    const auto it = results.stages.find({grid, records});
    if (it == results.stages.end() || !(it->second.*stage > 0)) continue;
    const double x = std::log(grid), y = std::log(it->second.*stage);
    n++, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  return n < 2 ? NAN : (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

void printGrowth() {
  printf("\nGrowth with the grid size N, time ~ N^x over N = %d to %d:\n", kGrids[0],
         kGrids[sizeof kGrids / sizeof kGrids[0] - 1]);
  printf("  %-16s %12s %14s\n", "stage", "230 records", "10150 records");
  for (const Stage& s : kStages)
    printf("  %-16s %12.2f %14.2f\n", s.name, growth(kView.records(), s.seconds),
           growth(kLarge.records(), s.seconds));
  for (const PoolSize& pool : {kView, kLarge}) {
    printf("  sampling, G terms/s (N^3 points x %d records):", pool.records());
    for (int grid : kGrids) {
      const auto it = results.stages.find({grid, pool.records()});
      const double terms = static_cast<double>(grid) * grid * grid * pool.records();
      printf(" %d: %.1f", grid,
             it == results.stages.end() ? NAN : terms / it->second.sampling / 1e9);
    }
    printf("\n");
  }
  printf(
      "  Sampling costs N^3 points times the records: the same terms per second at every size "
      "once the\n  job is large enough to keep every core busy (small jobs pay for waking the "
      "helpers, hence x < 3).\n  Marching cubes visits all N^3 cells and emits about N^2 "
      "triangles, so x lies between 2 and 3.\n  Decimation takes those N^2 triangles through a "
      "priority queue (a little more than N^2) and\n  hands on a mesh that grows only about as "
      "N; smoothing, normals and stripping follow that mesh.\n");
}

// Least-squares line through the frames' CPU times against their vertex
// counts, and how far the sizes lie off it.
void printFrameLine() {
  const auto& f = results.frameSeconds;
  if (f.size() < 2) return;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& p : f) {
    const double x = static_cast<double>(p.first), y = p.second;
    n++, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - slope * sx) / n;
  double worst = 0;
  for (const auto& p : f)
    worst = std::max(
        worst, std::fabs(p.second - (offset + slope * static_cast<double>(p.first))) / p.second);
  printf(
      "  frame CPU time = %.0f us + %.1f ns per vertex (%zu sizes, %lld to %lld vertices; largest "
      "deviation %.1f%%)\n",
      1e6 * offset, 1e9 * slope, f.size(), f.begin()->first, f.rbegin()->first, 100 * worst);
}

void printGoals() {
  const int cores = coreCount();
  const int large = kLarge.records();
  printf("\nGoals (%d cores, %s chosen at first use):\n", cores,
         widthName(results.chosenBits).c_str());
  const double bestLimit = best(results.divisionOneCore);
  const int bestLimitBits = bestWidth(results.divisionOneCore);
  const double ownLimit = lookup(results.divisionOneCore, results.chosenBits);
  for (int grid : {kGridSize, kFineGrid}) {
    const GridRecords key(grid, large);
    const double terms = static_cast<double>(fixedSamplingBox(grid).points()) * large;
    const double one = lookup(results.oneCoreSeconds, key),
                 all = lookup(results.allCoreSeconds, key);
    const double rate = terms / one;
    std::string why;
    if (percent(rate, ownLimit) >= 90)
      why = format(
          "the chosen kernel reaches %.1f%% of its own width's limit; the best limit is "
          "another width's (%.0f bits), whose kernel samples slower",
          percent(rate, ownLimit), bestLimitBits);
    else
      why = format(
          "the kernel reaches %.1f%% of its own width's limit: besides the division "
          "each term needs two adds and a float rounding",
          percent(rate, ownLimit));
    goal(("single-core sampling, % of the best width's division limit (grid " +
          std::to_string(grid) + ", " + std::to_string(large) + ")")
             .c_str(),
         percent(rate, bestLimit), 90, "%", false, why);
    const double machine =
        percent(lookup(results.divisionAllCores, results.chosenBits), cores * ownLimit);
    const double allCoreShare =
        percent(terms / all, lookup(results.divisionAllCores, results.chosenBits));
    goal(("all-core speed-up over single-core, % of the cores (grid " + std::to_string(grid) +
          ", " + std::to_string(large) + ")")
             .c_str(),
         percent(one / all, cores), 70, "%", false,
         machine < 80 ? format("the machine's own dividers reach only %.0f%% of %.0f times the "
                               "single-core limit when all cores divide at once (other load, "
                               "or cores that share a divider)",
                               machine, cores)
                      : format("the sampler reaches %.0f%% of the machine's all-core division "
                               "limit: the helpers wait for work or for each other",
                               allCoreShare));
  }
  const GridRecords key40(kGridSize, large);
  const double plain = lookup(results.plainSeconds, large);
  goal("speed-up over the plain loop, one core (grid 40, 10150)",
       plain / lookup(results.oneCoreSeconds, key40), 3, "x");
  goal("speed-up over the plain loop, all cores (grid 40, 10150)",
       plain / lookup(results.allCoreSeconds, key40), 20.0 * cores / 16, "x");
  const auto view = results.stages.find({kGridSize, kView.records()});
  const bool viewed = view != results.stages.end();
  const double viewOneCore =
      lookup(results.oneCoreSeconds, GridRecords(kGridSize, kView.records()));
  goal("sampling share of loadHuman (grid 40, 230)",
       viewed ? percent(view->second.sampling, view->second.total()) : NAN, 25, "%", true,
       viewed ? format("sampling took %.2f ms of %.2f ms on all cores, %.1f times less than on "
                       "one; a job this small is over in about the time the helpers take to wake",
                       1e3 * view->second.sampling, 1e3 * view->second.total(),
                       viewOneCore / view->second.sampling)
              : std::string());
  const double allLimit = lookup(results.divisionAllCores, results.chosenBits);
  if (allLimit > 0 && ownLimit > 0)
    printf("  machine: all-core division limit is %.2fx the single-core one (%s)\n",
           allLimit / ownLimit, widthName(results.chosenBits).c_str());
  printFrameLine();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--first-sampling") return firstSampling(argv[2]);
  const Clock::time_point choosing = Clock::now();
  results.chosenBits = samplerKernelBits();
  results.choiceSeconds = secondsSince(choosing);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string widths;
  for (int bits : samplerKernelWidths())
    widths += (widths.empty() ? "" : ", ") + std::to_string(bits);
  benchmark::AddCustomContext("cores", std::to_string(coreCount()));
  benchmark::AddCustomContext("sampler widths", widths + " bits");
  benchmark::AddCustomContext("sampler kernel",
                              std::to_string(results.chosenBits) + " bits, chosen at first use");
  benchmark::AddCustomContext("compiler", ISOFOUNTAIN_COMPILER);
  benchmark::AddCustomContext("compiler flags", ISOFOUNTAIN_CXX_FLAGS);
  registerAll();
  registerWorkerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  printWidths();
  printGrowth();
  printGoals();
  printCulledGoals();
  printWorkerGoals();
  printPoolGoals();
  printDrawingGoals();
  printFrameGoals();
  printParticleFileGoals();
  benchmark::Shutdown();
  return 0;
}
