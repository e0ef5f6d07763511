#include "surface/extractionWorker.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

#include "base/consoleLines.h"
#include "field/fieldSampler.h"
#include "surface/liveChain.h"

ExtractionRequest::ExtractionRequest(const partSys& p, float iso, const ExtractionSettings& s)
    : system(p), isovalue(iso), settings(s) {
  records.reserve(static_cast<size_t>(p.num_part));
  for (int i = 0; i < p.num_part; i++) records.push_back(*p.Plist[i]);
  system.Plist = nullptr;  // pointed at the copies when the request runs
}

namespace {

// Every worker alive, so that the process can stop them all when it exits.
std::mutex g_workers_mutex;
std::set<ExtractionWorker*>& workers() {
  static auto* all = new std::set<ExtractionWorker*>;  // outlives the exit handlers
  return *all;
}

// The tests' hold: extractions wait at it, before their sampling, while it
// is on. The flag is read alone first, so that an extraction outside the
// tests takes no lock for it.
std::atomic<bool> g_hold{false};
std::mutex g_hold_mutex;
std::condition_variable g_hold_changed;
int g_held = 0;  // extractions waiting at the hold

void waitWhileHeld(const std::atomic<bool>& stop) {
  if (!g_hold.load()) return;
  std::unique_lock<std::mutex> lock(g_hold_mutex);
  g_held++;
  g_hold_changed.notify_all();
  g_hold_changed.wait(lock, [&] { return !g_hold.load() || stop.load(); });
  g_held--;
}

// Wakes an extraction waiting at the hold, to see that its worker stops.
void wakeTheHeld() {
  { std::lock_guard<std::mutex> lock(g_hold_mutex); }
  g_hold_changed.notify_all();
}

}  // namespace

// How far below the window's thread the worker runs (nice levels).
constexpr int kWorkerNiceness = 5;

// How long exit waits for an extraction to give up before it ends the
// process without it.
constexpr auto kExitWait = std::chrono::milliseconds(150);

// At exit (Quit, or the last window closed) no extraction may hold the
// process up: each worker is stopped and its thread joined once idle. One
// that does not give up in time is busy where it cannot be stopped (inside
// the sampling); the process then ends at once through quick_exit, with what
// it printed flushed and the exit status 0 of both ways of ending it, before
// the exit handlers tear down what that thread still uses.
void stopWorkersAtExit() {
  std::lock_guard<std::mutex> lock(g_workers_mutex);
  for (ExtractionWorker* worker : workers()) {
    worker->stop();
    if (!worker->waitIdle(kExitWait)) {
      fflush(stdout);
      quick_exit(0);
    }
    if (worker->thread_.joinable()) worker->thread_.join();
  }
  workers().clear();
}

// The sampler's helper threads start at their first use and are stopped by a
// static destructor at exit, which runs before every exit handler registered
// earlier. Starting them here, before the exit handler of the workers is
// registered, makes that handler run first: no extraction is left inside the
// sampler when its helpers go.
static void startSamplerHelpers() {
  partSys one(1, 1);
  std::vector<float> values(size_t{64} * 64 * 16);
  SamplerOptions two;
  two.threads = 2;
  try {
    sampleBox(one, SamplingBox(0, 0, 0, 1, 64, 64, 16), values.data(), two);
  } catch (...) {
    // No memory or thread for a helper now: the first real extraction
    // starts them, or samples without them.
  }
  releaseRecords(one);
}

ExtractionWorker::ExtractionWorker(std::function<void()> finished)
    : finished_callback_(std::move(finished)) {
  static const bool registered = [] {
    startSamplerHelpers();
    return atexit(stopWorkersAtExit) == 0;
  }();
  (void)registered;
  thread_ = std::thread(&ExtractionWorker::run, this);
  std::lock_guard<std::mutex> lock(g_workers_mutex);
  workers().insert(this);
}

ExtractionWorker::~ExtractionWorker() {
  {
    std::lock_guard<std::mutex> lock(g_workers_mutex);
    workers().erase(this);
  }
  stop();
  if (thread_.joinable()) thread_.join();
}

void ExtractionWorker::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  waiting_.reset();
  wake_.notify_all();
  wakeTheHeld();
}

void ExtractionWorker::holdForTesting(bool hold) {
  {
    std::lock_guard<std::mutex> lock(g_hold_mutex);
    g_hold = hold;
  }
  g_hold_changed.notify_all();
}

bool ExtractionWorker::waitHeldForTesting(Clock::duration limit) {
  std::unique_lock<std::mutex> lock(g_hold_mutex);
  return g_hold_changed.wait_for(lock, limit, [] { return g_held > 0; });
}

void ExtractionWorker::request(ExtractionRequest request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_) return;
  if (request.liveChain && waiting_ && !waiting_->liveChain) return;
  waiting_.emplace(std::move(request));
  activity_.waiting = true;
  wake_.notify_all();
}

void ExtractionWorker::dropWaiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.reset();
  activity_.waiting = false;
}

std::vector<ExtractionResult> ExtractionWorker::takeFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  has_finished_ = false;
  return std::exchange(finished_, {});
}

ExtractionWorker::Activity ExtractionWorker::activity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activity_;
}

bool ExtractionWorker::waitIdle(Clock::duration limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return !activity_.running && !waiting_; });
}

void ExtractionWorker::run() {
  // Below the window's thread: on a busy machine the frames come first. The
  // crew's helpers that share its sampling are asked for at the same level
  // (see extract); the threads VTK's filters start inherit it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNiceness);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || waiting_; });
    if (stop_) break;
    ExtractionRequest job = std::move(*waiting_);
    waiting_.reset();
    activity_ = {true, job.settings.grid, Clock::now(), false};
    lock.unlock();
    ExtractionResult result = extract(job);
    lock.lock();
    activity_.running = false;
    const bool keep = !stop_;
    if (keep) {
      finished_.push_back(std::move(result));
      has_finished_ = true;
    }
    idle_.notify_all();
    if (keep && finished_callback_) {
      lock.unlock();
      finished_callback_();
      lock.lock();
    }
  }
  activity_.running = false;
  idle_.notify_all();
}

// Runs on the worker's thread, on the request's own copies of the records;
// what the extraction prints is kept with its result.
ExtractionResult ExtractionWorker::extract(ExtractionRequest& job) {
  std::vector<Particle*> pointers;
  pointers.reserve(job.records.size());
  for (Particle& record : job.records) pointers.push_back(&record);
  job.system.Plist = pointers.data();
  job.settings.cancel = &stop_;
  job.settings.crew.niceness = kWorkerNiceness;

  ExtractionResult result;
  result.serial = job.serial;
  result.liveChain = job.liveChain;
  waitWhileHeld(stop_);
  if (stop_) return result;
  ConsoleBuffer console;
  result.surface = surfaceOrReport([&]() -> vtkSmartPointer<vtkPolyData> {
    if (!job.liveChain)
      return extractSurface(job.system, job.isovalue, job.settings, &result.report,
                            job.attribute.get());
    ExtractionSettings settings = job.settings;
    if (settings.compact.compact()) {
      // Quiet: a line per frame would bury everything else.
      CompactSettings quiet = settings.compact;
      quiet.radiusLine = quiet.blocksLine = quiet.failureLine = quiet.timings = false;
      return compactViewSurface(job.system, job.isovalue, quiet, &result.report,
                                job.attribute.get());
    }
    settings.log = false;
    const vtkSmartPointer<vtkImageData> volume =
        extractionVolume(job.system, job.isovalue, settings, result.report, true);
    if (stop_) return nullptr;
    return live_chain_.run(volume, job.isovalue, job.liveSmoothing, &stop_, result.report);
  });
  result.console = console.take();
  job.system.Plist = nullptr;
  return result;
}
