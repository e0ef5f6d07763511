// Benchmarks of the field sampler, the extraction and one frame of the view,
// in one binary so that one run prints one table. The rows that follow the
// division limit report themselves against it and against the plain loop
// measured before them; a summary of the goals follows the table.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/gl.h>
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "division_limit.h"
#include "field_reference.h"
#include "gl_window.h"
#include "partSys.h"
#include "vtkExtract.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPoints = kGridSize * kGridSize * kGridSize;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of the calling thread.
double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int coreCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// ---------------------------------------------------------------------------
// Console output

// Points the C stdout at another stream while alive. The program prints 40
// lines per sampling, its stage log per extraction and a line per frame;
// they would otherwise run through the table.
class StdoutTo {
public:
  explicit StdoutTo(FILE* to) : saved_(stdout) {
    fflush(stdout);
    stdout = to;
  }
  ~StdoutTo() {
    fflush(stdout);
    stdout = saved_;
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

private:
  FILE* saved_;
};

FILE* nullOut() {
  static FILE* f = fopen("/dev/null", "w");
  return f;
}

// A line-buffered stream that notes when each line was printed and drops the
// text. loadHuman prints a line as it starts sampling, after sampling, and at
// the start and end of its stages, so these times split its run by stage
// without touching it.
class LineClock {
public:
  LineClock() {
    cookie_io_functions_t io = {nullptr, &LineClock::write, nullptr, nullptr};
    file_ = fopencookie(this, "w", io);
    setvbuf(file_, nullptr, _IOLBF, 1 << 12);
  }
  ~LineClock() { fclose(file_); }
  LineClock(const LineClock&) = delete;
  LineClock& operator=(const LineClock&) = delete;

  FILE* file() { return file_; }
  void clear() { lines_.clear(); }

  // Time of the first or last line that starts with `prefix`; false if none.
  bool first(const char* prefix, Clock::time_point& t) const {
    for (const auto& line : lines_)
      if (line.second.rfind(prefix, 0) == 0) return t = line.first, true;
    return false;
  }
  bool last(const char* prefix, Clock::time_point& t) const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
      if (it->second.rfind(prefix, 0) == 0) return t = it->first, true;
    return false;
  }

private:
  static ssize_t write(void* self, const char* buf, size_t size) {
    LineClock* c = static_cast<LineClock*>(self);
    const Clock::time_point now = Clock::now();
    c->pending_.append(buf, size);
    size_t start = 0;
    for (size_t nl; (nl = c->pending_.find('\n', start)) != std::string::npos; start = nl + 1)
      if (nl > start) c->lines_.emplace_back(now, c->pending_.substr(start, nl - start));
    c->pending_.erase(0, start);
    return static_cast<ssize_t>(size);
  }

  FILE* file_;
  std::string pending_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
};

// ---------------------------------------------------------------------------
// Results the later rows and the summary compare against

struct Results {
  int vectorBits = 0;
  double divisionsPerCore = 0;  // at the sampler's vector width, one thread
  double divisionsAllCores = 0;
  std::map<int, double> plainSeconds;  // by pool size
  std::map<int, double> oneCoreSeconds;
  std::map<int, double> allCoreSeconds;
  std::map<int, double> samplingShare;  // of loadHuman's time
  // The drawing thread's CPU time per frame, by surface vertices.
  std::map<long long, double> frameSeconds;
  std::mutex lock;
} results;

// ---------------------------------------------------------------------------
// Pools

struct Pool {
  OwnedPool system;
  std::vector<float> plain;  // the plain loop's volume, once it has run
};

// Each pool is built once and kept for the whole run.
Pool& pool(int rate, int life) {
  static std::map<std::pair<int, int>, Pool> pools;
  Pool& p = pools[{rate, life}];
  if (!p.system) {
    p.system.reset(new partSys(rate, life));
    StdoutTo quiet(nullOut());
    runSpreadFountain(*p.system);
  }
  return p;
}

const std::vector<float>& plainVolume(Pool& p) {
  if (p.plain.empty()) {
    p.plain.resize(kPoints);
    StdoutTo quiet(nullOut());
    sampleFieldPlain(*p.system, p.plain.data());
  }
  return p.plain;
}

// The sampler must give the plain loop's volume to the bit; a benchmark of a
// wrong sampler is worthless, so the run stops here.
void requireIdentical(const std::vector<float>& fast, const std::vector<float>& plain, int records,
                      int threads) {
  if (std::memcmp(fast.data(), plain.data(), kPoints * sizeof(float)) == 0) return;
  for (int n = 0; n < kPoints; n++) {
    if (std::memcmp(&fast[n], &plain[n], sizeof(float)) != 0) {
      fprintf(stderr,
              "sampler differs from the plain loop: %d records, %d threads, point %d: %.9g "
              "instead of %.9g\n",
              records, threads, n, static_cast<double>(fast[n]), static_cast<double>(plain[n]));
      break;
    }
  }
  std::abort();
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

// NaN when the whole was not measured in this run (its row filtered out).
double percent(double part, double whole) { return whole > 0 ? 100.0 * part / whole : NAN; }

template <class Key>
double lookup(const std::map<Key, double>& m, Key key) {
  const auto it = m.find(key);
  return it == m.end() ? NAN : it->second;
}

// ---------------------------------------------------------------------------
// Benchmarks

// Independent double divisions, `bits` wide: the most terms per second a core
// can reach, since every term of the field is one division. Run on one thread
// and on all cores at once.
void BM_DivisionLimit(benchmark::State& state, int bits) {
  if (state.thread_index() == 0 && state.threads() > 1) results.divisionsAllCores = 0;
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
  state.SetLabel(bits == 64 ? "scalar" : std::to_string(bits) + "-bit vectors");
  if (bits != results.vectorBits) return;
  std::lock_guard<std::mutex> guard(results.lock);
  // All cores: the sum of each thread's own rate, which is what a sampler
  // that hands out work as cores become free can reach.
  if (state.threads() == 1)
    results.divisionsPerCore = rate;
  else
    results.divisionsAllCores += rate;
}

void BM_PlainLoop(benchmark::State& state, int rate, int life) {
  Pool& p = pool(rate, life);
  std::vector<float> volume(kPoints);
  const double seconds = timeIterations(state, [&] { sampleFieldPlain(*p.system, volume.data()); });
  p.plain = volume;

  const int records = p.system->num_part;
  const double terms = static_cast<double>(kPoints) * records;
  results.plainSeconds[records] = seconds;
  state.counters["records"] = records;
  state.counters["terms/s"] =
      benchmark::Counter(terms * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["div_limit_%"] = percent(terms / seconds, results.divisionsPerCore);
}

// threads 0: all cores.
void BM_Sampler(benchmark::State& state, int rate, int life, int threads) {
  Pool& p = pool(rate, life);
  const int n = threads > 0 ? threads : coreCount();
  std::vector<float> volume(kPoints);
  const double seconds =
      timeIterations(state, [&] { sampleFieldThreads(*p.system, volume.data(), n); });

  const int records = p.system->num_part;
  requireIdentical(volume, plainVolume(p), records, n);

  const double terms = static_cast<double>(kPoints) * records;
  state.counters["records"] = records;
  state.counters["threads"] = n;
  state.counters["terms/s"] =
      benchmark::Counter(terms * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["div_limit_%"] = percent(terms / seconds / n, results.divisionsPerCore);
  if (results.plainSeconds.count(records))
    state.counters["x_plain"] = results.plainSeconds[records] / seconds;
  if (n == 1) {
    results.oneCoreSeconds[records] = seconds;
  } else {
    results.allCoreSeconds[records] = seconds;
    if (results.oneCoreSeconds.count(records)) {
      const double speedup = results.oneCoreSeconds[records] / seconds;
      state.counters["x_1core"] = speedup;
      state.counters["scaling_%"] = percent(speedup, n);
    }
    state.counters["all_core_div_%"] = percent(terms / seconds, results.divisionsAllCores);
  }
  state.SetLabel("bit-identical");
}

// loadHuman end to end, and its time split by stage from the times its own
// console lines were printed.
void BM_LoadHuman(benchmark::State& state, int rate, int life) {
  Pool& p = pool(rate, life);
  LineClock lines;
  // A stage runs from the first line starting with `from` to the last one
  // starting with `to`.
  struct Stage {
    const char* name;
    const char* from;
    const char* to;
    double seconds;
  } stages[] = {{"sample_ms", "o at", "value at is", 0},
                {"mcubes_ms", "mcubes start", "mcubes end", 0},
                {"decimate_ms", "decimator start", "tdecimator end", 0},
                {"smooth_ms", "smoother start", "normals start", 0},
                {"normals_ms", "normals start", "stripper start", 0},
                {"strip_ms", "stripper start", "done", 0}};
  double total = 0;
  vtkIdType points = 0;
  for (auto _ : state) {
    lines.clear();
    const Clock::time_point t0 = Clock::now();
    {
      StdoutTo timed(lines.file());
      vtkSmartPointer<vtkPolyData> surface = loadHuman(*p.system, 1.0f);
      points = surface->GetNumberOfPoints();
    }
    total += secondsSince(t0);
    for (Stage& s : stages) {
      Clock::time_point a, b;
      if (!lines.first(s.from, a) || !lines.last(s.to, b)) {
        state.SkipWithError(
            (std::string("no line \"") + s.from + "\" or \"" + s.to + "\"").c_str());
        return;
      }
      s.seconds += std::chrono::duration<double>(b - a).count();
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  double staged = 0;
  for (const Stage& s : stages) {
    state.counters[s.name] = 1e3 * s.seconds / iterations;
    staged += s.seconds;
  }
  state.counters["other_ms"] = 1e3 * (total - staged) / iterations;
  state.counters["sample_%"] = percent(stages[0].seconds, total);
  state.counters["records"] = p.system->num_part;
  state.counters["surface_points"] = static_cast<double>(points);
  results.samplingShare[p.system->num_part] = stages[0].seconds / total;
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

// The view, shown once, and how often it has drawn itself.
class FrameWindow : public GL_Window {
public:
  using GL_Window::GL_Window;
  void draw() override {
    GL_Window::draw();
    draws++;
  }
  int draws = 0;
};

// One frame of the view as draw() runs it, completed with glFinish so that the
// rasterising is in it and not just queued.
void frame(FrameWindow* view) {
  view->display();
  glFinish();
}

// The view, shown and drawn once, then a few frames with a surface so that
// the GL driver has built its code for this state before anything is timed.
FrameWindow* shownView() {
  static FrameWindow* view = [] {
    auto* w = new FrameWindow(0, 0, 640, 480, "isofountain bench");
    StdoutTo quiet(nullOut());
    w->show();
    const Clock::time_point t0 = Clock::now();
    while (w->draws == 0 && secondsSince(t0) < 10) Fl::wait(0.05);
    if (w->draws > 0) {
      w->skin_polydata = makeSheet(4);
      w->make_current();
      for (int n = 0; n < 20; n++) frame(w);
      w->skin_polydata = nullptr;
    }
    return w;
  }();
  return view->draws > 0 ? view : nullptr;
}

// One frame with a surface of `rows` strips held. What grows with the surface
// is the work of the thread that draws: copying its points and normals and
// handing every vertex to GL. That thread's CPU time is the "CPU" column; the
// rasterising runs on the GL driver's own threads and is in the wall time
// only. The summary fits a line through the sizes.
void BM_DisplayFrame(benchmark::State& state, int rows) {
  if (getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  FrameWindow* view = shownView();
  if (view == nullptr) {
    state.SkipWithError("the view never drew");
    return;
  }
  vtkSmartPointer<vtkPolyData> sheet = makeSheet(rows);
  const long long vertices = sheet->GetStrips()->GetNumberOfConnectivityIds();
  view->skin_polydata = sheet;
  view->make_current();
  const double cpu0 = threadSeconds();
  timeIterations(state, [&] { frame(view); });
  const double seconds = (threadSeconds() - cpu0) / static_cast<double>(state.iterations());
  view->skin_polydata = nullptr;

  results.frameSeconds[vertices] = seconds;
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["surface_points"] = static_cast<double>(sheet->GetNumberOfPoints());
  state.counters["cpu_ns/vertex"] = 1e9 * seconds / static_cast<double>(vertices);
}

// ---------------------------------------------------------------------------
// Registration and the goals

struct PoolSize {
  int rate, life;
};
const PoolSize kPools[] = {{10, 20}, {100, 20}, {50, 200}};  // 230, 2300, 10150 records

void registerAll() {
  using benchmark::RegisterBenchmark;
  const int cores = coreCount();
  for (int bits : {64, results.vectorBits}) {
    RegisterBenchmark(("DivisionLimit/" + std::to_string(bits)).c_str(), BM_DivisionLimit, bits)
        ->UseRealTime();
    if (bits == results.vectorBits)
      RegisterBenchmark(("DivisionLimit/" + std::to_string(bits)).c_str(), BM_DivisionLimit, bits)
          ->Threads(cores)
          ->UseRealTime();
  }
  for (const PoolSize& s : kPools) {
    const std::string records = std::to_string(s.rate * (s.life + 3));
    RegisterBenchmark(("PlainLoop/" + records).c_str(), BM_PlainLoop, s.rate, s.life)
        ->UseRealTime();
    RegisterBenchmark(("Sampler/" + records + "/1core").c_str(), BM_Sampler, s.rate, s.life, 1)
        ->UseRealTime()
        ->MinTime(1.0);
    RegisterBenchmark(("Sampler/" + records + "/allcores").c_str(), BM_Sampler, s.rate, s.life, 0)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  for (const PoolSize& s : {kPools[0], kPools[2]}) {
    const std::string records = std::to_string(s.rate * (s.life + 3));
    RegisterBenchmark(("LoadHuman/" + records).c_str(), BM_LoadHuman, s.rate, s.life)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  for (int rows : {16, 64, 256, 1024})
    RegisterBenchmark(("DisplayFrame/vertices:" + std::to_string(rows * 512)).c_str(),
                      BM_DisplayFrame, rows)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

void goal(const char* what, double value, double target, const char* unit, bool atMost = false) {
  if (std::isnan(value)) {
    printf("  %-58s not measured\n", what);
    return;
  }
  const bool met = atMost ? value <= target : value >= target;
  printf("  %-58s %8.2f%s (goal %s %.2f%s): %s\n", what, value, unit, atMost ? "<=" : ">=", target,
         unit, met ? "met" : "NOT met");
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
    worst = std::max(worst, std::fabs(p.second - (offset + slope * p.first)) / p.second);
  printf(
      "  frame CPU time = %.0f us + %.1f ns per vertex (%zu sizes, %lld to %lld vertices; largest "
      "deviation %.1f%%)\n",
      1e6 * offset, 1e9 * slope, f.size(), f.begin()->first, f.rbegin()->first, 100 * worst);
}

void printGoals() {
  const int cores = coreCount();
  const int big = 10150, small = 230;
  const double terms = static_cast<double>(kPoints) * big;
  const double one = lookup(results.oneCoreSeconds, big), all = lookup(results.allCoreSeconds, big),
               plain = lookup(results.plainSeconds, big);
  printf("\nGoals (%d cores, %d-bit vectors):\n", cores, results.vectorBits);
  goal("single-core sampling, % of the division limit (10150)",
       percent(terms / one, results.divisionsPerCore), 50, "%");
  goal("all-core speed-up over single-core, % of the cores (10150)", percent(one / all, cores), 70,
       "%");
  goal("speed-up over the plain loop, one core (10150)", plain / one, 3, "x");
  goal("speed-up over the plain loop, all cores (10150)", plain / all, 20.0 * cores / 16, "x");
  goal("sampling share of loadHuman (230)", 100 * lookup(results.samplingShare, small), 25, "%",
       true);
  if (results.divisionsAllCores > 0 && results.divisionsPerCore > 0)
    printf("  machine: all-core division limit is %.2fx the single-core one\n",
           results.divisionsAllCores / results.divisionsPerCore);
  printFrameLine();
}

}  // namespace

int main(int argc, char** argv) {
  results.vectorBits = sampleFieldVectorBits();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("cores", std::to_string(coreCount()));
  benchmark::AddCustomContext("sampler vectors",
                              std::to_string(results.vectorBits) + " bits, chosen at run time");
  benchmark::AddCustomContext("compiler", ISOFOUNTAIN_COMPILER);
  benchmark::AddCustomContext("compiler flags", ISOFOUNTAIN_CXX_FLAGS);
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  printGoals();
  benchmark::Shutdown();
  return 0;
}
