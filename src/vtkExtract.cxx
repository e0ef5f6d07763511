#include "vtkExtract.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDecimatePro.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkOldStyleCallbackCommand.h>
#include <vtkOutputWindow.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkStripper.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------
// Stage log

char* getTime() {
  time_t ltime;
  time(&ltime);
  return ctime(&ltime);  // ends in '\n', so every log line is followed by an empty one
}

// `data` is the stage the end callback is attached to.
static int polygonsOf(void* data) {
  return static_cast<int>(
      static_cast<vtkPolyDataAlgorithm*>(data)->GetOutput()->GetNumberOfPolys());
}

void mcubesStart(void*) { printf("mcubes start at %s\n", getTime()); }
void mcubesEnd(void* data) {
  int polys = polygonsOf(data);
  printf("mcubes end with %d polygons at %s\n", polys, getTime());
}
void decimatorStart(void*) { printf("decimator start at %s\n", getTime()); }
void decimatorEnd(void* data) {
  int polys = polygonsOf(data);
  printf("tdecimator end with %d polygons at %s\n", polys, getTime());
}
void smootherStart(void*) { printf("smoother start at %s\n", getTime()); }
void normalsStart(void*) { printf("normals start at %s\n", getTime()); }
void stripperStart(void*) { printf("stripper start at %s\n", getTime()); }

// The old start/end methods of a stage are observers of its StartEvent and
// EndEvent wrapping a void f(void*) callback; the pipeline fires them just
// before and just after the stage computes.
static void attachLog(vtkAlgorithm* stage, unsigned long event, void (*f)(void*), void* data) {
  vtkNew<vtkOldStyleCallbackCommand> command;
  command->SetCallback(f);
  command->SetClientData(data);
  stage->AddObserver(event, command);
}

// Empty input is a normal result here (an isovalue no sample reaches), but the
// decimation and smoothing stages report it as an error ("No data to
// decimate!", "No data to smooth!"). An observer of ErrorEvent receives every
// error text of its stage instead of standard error; this one drops those two
// and hands any other to VTK's output window, which prints it on standard
// error. The stage still runs and logs.
static void ignoreError(vtkObject*, unsigned long, void*, void* callData) {
  const char* text = static_cast<const char*>(callData);
  if (text == nullptr) return;
  // The text reads "ERROR: In FILE, line N\nCLASS (ADDRESS): MESSAGE\n\n".
  for (const char* empty_input : {"): No data to decimate!\n", "): No data to smooth!\n"})
    if (std::strstr(text, empty_input) != nullptr) return;
  vtkOutputWindow::GetInstance()->DisplayErrorText(text);
}

void keepErrorsLocal(vtkAlgorithm* stage) {
  vtkNew<vtkCallbackCommand> command;
  command->SetCallback(ignoreError);
  stage->AddObserver(vtkCommand::ErrorEvent, command);
}

// ---------------------------------------------------------------------------
// Sampling

namespace {

// Positions and strength^2 of every record, copied out of the pool once per
// extraction so that the inner loop streams through flat arrays in pool order.
struct FieldRecords {
  int n = 0;
  std::vector<float> x, y, z;
  std::vector<double> s2;
};

// Vector types of `Lanes` doubles and of `Lanes` floats.
template <int Lanes>
struct Vectors;
template <>
struct Vectors<8> {
  typedef double Doubles __attribute__((vector_size(64)));
  typedef float Floats __attribute__((vector_size(32)));
};
template <>
struct Vectors<4> {
  typedef double Doubles __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(16)));
};
template <>
struct Vectors<2> {
  typedef double Doubles __attribute__((vector_size(16)));
  typedef float Floats __attribute__((vector_size(8)));
};

// A block of grid points sampled together: `Rows` consecutive rows of one z
// layer, `Points` consecutive x values of each, `Lanes` points per register.
// The accumulators of the whole block stay in registers for the pass over the
// records.
template <int Lanes, int Points, int Rows>
struct Block {
  typedef typename Vectors<Lanes>::Doubles Doubles;
  typedef typename Vectors<Lanes>::Floats Floats;
  static constexpr int kVectors = Points / Lanes;
  static constexpr int kPerRow = kGridSize / Points;
  static constexpr int kCount = kGridSize * kGridSize / Rows * kPerRow;  // blocks in the volume

  // Float lanes widened to double, each exactly. GCC splits a wide
  // conversion into two half-width ones, so there the AVX form is written
  // out: one instruction for the whole register.
  __attribute__((always_inline)) static void widen(const Floats& f, Doubles& d) {
#if defined(__GNUC__) && !defined(__clang__)
    if constexpr (Lanes != 2) {
      asm("vcvtps2pd %1, %0" : "=v"(d) : "v"(f));
      return;
    }
#endif
    d = __builtin_convertvector(f, Doubles);
  }

  // Samples block `b` into the volume `out`. Every lane does the arithmetic of
  // get_value_atv: float differences, double squares summed as
  // (dx^2 + dy^2) + dz^2, a true double division, and the sum rounded to float
  // after every record, records in pool order. What is the same across the
  // block is formed once per record: dz^2 for the layer, dy^2 for each row,
  // dx^2 for each x.
  __attribute__((always_inline)) static void sample(const FieldRecords& r, int b, float* out) {
    const int row = b / kPerRow * Rows;  // 40 i + j of the block's first row
    const int x0 = b % kPerRow * Points;
    const int layer = row / kGridSize;
    const float z = static_cast<float>(layer - 20);
    float y[Rows];
    for (int w = 0; w < Rows; w++) y[w] = static_cast<float>(row % kGridSize + w - 20);
    Floats x[kVectors];
    for (int v = 0; v < kVectors; v++)
      for (int l = 0; l < Lanes; l++) x[v][l] = static_cast<float>(x0 + Lanes * v + l);

    Doubles q[Rows][kVectors] = {};
    const float* rx = r.x.data();
    const float* ry = r.y.data();
    const float* rz = r.z.data();
    const double* rs2 = r.s2.data();
    for (int m = 0; m < r.n; m++) {
      const double s2 = rs2[m];
      const float dz = z - rz[m];
      const double dz2 = static_cast<double>(dz) * dz;
      Doubles dx2[kVectors];
      for (int v = 0; v < kVectors; v++) {
        Doubles dx;
        widen(x[v] - rx[m], dx);
        dx2[v] = dx * dx;
      }
      for (int w = 0; w < Rows; w++) {
        const float dy = y[w] - ry[m];
        const double dy2 = static_cast<double>(dy) * dy;
        for (int v = 0; v < kVectors; v++) {
          const Doubles t = s2 / ((dx2[v] + dy2) + dz2);
          widen(__builtin_convertvector(q[w][v] + t, Floats), q[w][v]);
        }
      }
    }

    // Only a positive, finite sum is kept; a record hit exactly makes it
    // infinite or not a number, which fails both tests.
    for (int w = 0; w < Rows; w++)
      for (int v = 0; v < kVectors; v++) {
        const Doubles s = q[w][v];
        const Doubles kept = ((s > 0) & (s < 3.4028235e38)) ? s : 0.0;
        const Floats f = __builtin_convertvector(kept, Floats);
        const int at = (row + w) * kGridSize + x0 + v * Lanes;  // first value of this register
        std::memcpy(out + at, &f, sizeof f);
      }
  }
};

// One block shape per instruction set, each with 10 accumulators: the work
// done once per record (its loads, dz^2, dy^2, dx^2) is shared by 10 vector
// divisions, and the divider always has independent divisions waiting.
typedef Block<8, 40, 2> Block512;
typedef Block<4, 20, 2> Block256;
typedef Block<2, 20, 1> Block128;

typedef void (*BlockSampler)(const FieldRecords& r, int b, float* out);

__attribute__((target("avx512f"))) void sampleBlock512(const FieldRecords& r, int b, float* out) {
  Block512::sample(r, b, out);
}
__attribute__((target("avx2"))) void sampleBlock256(const FieldRecords& r, int b, float* out) {
  Block256::sample(r, b, out);
}
void sampleBlock128(const FieldRecords& r, int b, float* out) { Block128::sample(r, b, out); }

struct BlockKernel {
  BlockSampler sample;
  int blocks;
  int bits;
};

// The widest instruction set this processor (and its operating system) runs,
// or at most `bits` wide if that is 128 or 256.
BlockKernel blockKernel(int bits) {
  __builtin_cpu_init();
  if (bits != 128 && bits != 256 && __builtin_cpu_supports("avx512f"))
    return {sampleBlock512, Block512::kCount, 512};
  if (bits != 128 && __builtin_cpu_supports("avx2")) return {sampleBlock256, Block256::kCount, 256};
  return {sampleBlock128, Block128::kCount, 128};
}

// Threads that help with the sampling, started when first needed and kept for
// the rest of the program, asleep between extractions: starting a dozen
// threads costs more than sampling a small pool. A sleeping thread can take a
// few hundred microseconds to wake, so once the work is all handed out, the
// helpers that have not woken yet are called off instead of waited for.
class SamplingCrew {
public:
  static SamplingCrew& get() {
    static SamplingCrew crew;
    return crew;
  }

  // Runs `job` on the calling thread and on up to `helpers` crew threads at
  // once; returns when every run of it that started has returned. `job` must
  // return only once there is nothing left for another run to take.
  void run(int helpers, const std::function<void()>& job) {
    std::lock_guard<std::mutex> one_at_a_time(run_lock_);
    while (static_cast<int>(members_.size()) < helpers) {
      members_.push_back(std::make_unique<Member>());
      try {
        members_.back()->thread = std::thread(&SamplingCrew::serve, this, members_.back().get());
      } catch (const std::system_error&) {
        members_.pop_back();  // no more threads to be had: the crew there is shares the work
        break;
      }
    }
    helpers = std::min(helpers, static_cast<int>(members_.size()));

    for (int h = 0; h < helpers; h++) {
      Member& m = *members_[h];
      {
        std::lock_guard<std::mutex> guard(m.lock);
        m.job = &job;
      }
      m.wake.notify_one();
    }
    job();
    for (int h = 0; h < helpers; h++) {
      std::lock_guard<std::mutex> guard(members_[h]->lock);
      members_[h]->job = nullptr;  // not taken yet: nothing left to take
    }
    std::unique_lock<std::mutex> guard(done_lock_);
    done_.wait(guard, [this] { return running_ == 0; });
  }

  ~SamplingCrew() {
    for (auto& m : members_) {
      {
        std::lock_guard<std::mutex> guard(m->lock);
        m->stop = true;
      }
      m->wake.notify_one();
    }
    for (auto& m : members_) m->thread.join();
  }

private:
  struct Member {
    std::mutex lock;
    std::condition_variable wake;
    const std::function<void()>* job = nullptr;  // set while there is work to take
    bool stop = false;
    std::thread thread;
  };

  SamplingCrew() = default;

  void serve(Member* member) {
    Member& m = *member;
    std::unique_lock<std::mutex> guard(m.lock);
    for (;;) {
      m.wake.wait(guard, [&m] { return m.stop || m.job != nullptr; });
      if (m.stop) return;
      const std::function<void()>* job = m.job;
      m.job = nullptr;
      {
        std::lock_guard<std::mutex> done(done_lock_);
        running_++;
      }
      guard.unlock();
      (*job)();
      {
        std::lock_guard<std::mutex> done(done_lock_);
        if (--running_ == 0) done_.notify_one();
      }
      guard.lock();
    }
  }

  std::mutex run_lock_;
  std::vector<std::unique_ptr<Member>> members_;
  std::mutex done_lock_;
  std::condition_variable done_;
  int running_ = 0;  // helpers of this run still working
};

}  // namespace

// Samples the records into the volume with `kernel` on `threads` threads.
static void sampleRecords(const FieldRecords& r, const BlockKernel& kernel, float* ptr,
                          int threads) {
  if (threads <= 0) {
    // All cores, but no more threads than there are quarter-millions of
    // terms: waking a thread for a tiny pool costs more than it saves.
    threads = static_cast<int>(std::thread::hardware_concurrency());
    const long long terms = static_cast<long long>(kGridSize) * kGridSize * kGridSize * r.n;
    if (threads > terms >> 18) threads = static_cast<int>(terms >> 18);
  }
  if (threads > kernel.blocks) threads = kernel.blocks;
  if (threads < 1) threads = 1;

  // Each thread takes the next unsampled block until none is left; blocks
  // are disjoint, so the threads write disjoint parts of the volume.
  std::atomic<int> next{0};
  const std::function<void()> work = [&] {
    for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) < kernel.blocks;)
      kernel.sample(r, b, ptr);
  };
  if (threads == 1)
    work();
  else
    SamplingCrew::get().run(threads - 1, work);
}

// The layer lines, in layer order: each shows the layer's last value, at
// volume point (n - 1, n - 1, i).
static void printLayerLines(const float* ptr, int n) {
  const long layer = static_cast<long>(n) * n;
  for (int i = 0; i < n; i++)
    printf("value at is %f\n", static_cast<double>(ptr[layer * (i + 1) - 1]));
}

int sampleFieldVectorBits() { return blockKernel(0).bits; }

void sampleFieldThreads(partSys& p, float* ptr, int threads, int vectorBits) {
  FieldRecords r;
  r.n = p.num_part;
  r.x.resize(r.n);
  r.y.resize(r.n);
  r.z.resize(r.n);
  r.s2.resize(r.n);
  for (int m = 0; m < r.n; m++) {
    const Particle* P = p.Plist[m];
    r.x[m] = P->pos[0];
    r.y[m] = P->pos[1];
    r.z[m] = P->pos[2];
    const double s = P->strength;
    r.s2[m] = s * s;
  }

  const BlockKernel kernel = blockKernel(vectorBits);
  sampleRecords(r, kernel, ptr, threads);
  printLayerLines(ptr, kGridSize);
}

void sampleField(partSys& p, float* ptr) { sampleFieldThreads(p, ptr, 0); }

// ---------------------------------------------------------------------------
// Extraction

// Marching cubes: the isosurface as triangles. Normals come later, from the
// decimated mesh, so none are computed here.
void configureMarchingCubes(vtkMarchingCubes* mcubes, float isovalue) {
  mcubes->ComputeScalarsOff();
  mcubes->ComputeGradientsOff();
  mcubes->ComputeNormalsOff();
  mcubes->SetValue(0, isovalue);
}

// Decimation: a mild one, removing only vertices that lie almost on the plane
// of their neighbours. vtkDecimatePro stands in for the old iterative
// decimator (error from 0 growing by 0.0002 of the bounding box for five
// iterations): the error bound is what that schedule reaches, and accumulating
// each removed vertex's error into its neighbours keeps the total deviation
// within that bound instead of letting repeated removals drift the surface.
void configureDecimator(vtkDecimatePro* decimator) {
  decimator->SetFeatureAngle(90.0f);  // was InitialFeatureAngle
  decimator->PreserveTopologyOn();
  decimator->SetMaximumError(0.0 + 4 * 0.0002);
  decimator->SetTargetReduction(1.0f);
  decimator->AccumulateErrorOn();
}

// Samples the fixed box at `n` points per axis: with h = 39 / (n - 1) in
// float, volume point (k, j, i) holds the field at world
// (k h, j h - 20, i h - 20), each product and difference rounded to float.
// For n = 40, h is 1 and this is exactly sampleField.
static void sampleFixedBox(partSys& p, float* ptr, int n, bool log) {
  if (n == kGridSize && log) {
    sampleField(p, ptr);
    return;
  }
  const float h = 39.0f / static_cast<float>(n - 1);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++) {
        float l[3] = {static_cast<float>(k) * h, static_cast<float>(j) * h - 20.0f,
                      static_cast<float>(i) * h - 20.0f};
        *ptr++ = p.get_value_atv(l);
      }
  if (log) printLayerLines(ptr - static_cast<long>(n) * n * n, n);
}

// Records the wall-clock time between a stage's StartEvent and EndEvent.
class StageClock : public vtkCommand {
public:
  static StageClock* New() { return new StageClock; }
  void Execute(vtkObject*, unsigned long event, void*) override {
    const auto now = std::chrono::steady_clock::now();
    if (event == vtkCommand::StartEvent)
      started_ = now;
    else if (seconds_ != nullptr)
      *seconds_ = std::chrono::duration<double>(now - started_).count();
  }
  double* seconds_ = nullptr;

private:
  std::chrono::steady_clock::time_point started_;
};

static void timeStage(vtkAlgorithm* stage, double* seconds) {
  vtkNew<StageClock> clock;
  clock->seconds_ = seconds;
  stage->AddObserver(vtkCommand::StartEvent, clock);
  stage->AddObserver(vtkCommand::EndEvent, clock);
}

vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue) {
  return loadHuman(p, isovalue, ExtractionSettings());
}

vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue,
                                       const ExtractionSettings& settings,
                                       ExtractionReport* report) {
  ExtractionReport times;
  const int n = settings.grid;
  const bool log = settings.log;

  // The volume: one float per grid point, origin 0 and spacing h, so the
  // surface comes out in the box the view draws it in.
  vtkNew<vtkImageData> image;
  image->SetDimensions(n, n, n);
  image->AllocateScalars(VTK_FLOAT, 1);  // was SetScalarTypeToFloat() + AllocateScalars()
  if (n != kGridSize) {
    const float h = 39.0f / static_cast<float>(n - 1);
    image->SetSpacing(h, h, h);
  }

  const double* o = image->GetOrigin();
  float origin[3] = {static_cast<float>(o[0]), static_cast<float>(o[1]), static_cast<float>(o[2])};
  if (log)
    printf("o at [%2f,%2f,%2f] \n", static_cast<double>(origin[0]), static_cast<double>(origin[1]),
           static_cast<double>(origin[2]));

  float* ptr = static_cast<float*>(image->GetScalarPointer());
  const auto sampling_started = std::chrono::steady_clock::now();
  sampleFixedBox(p, ptr, n, log);
  times.sampling =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sampling_started).count();

  vtkNew<vtkMarchingCubes> mcubes;
  mcubes->SetInputData(image);  // was SetInput(image)
  configureMarchingCubes(mcubes, isovalue);

  vtkNew<vtkDecimatePro> decimator;
  decimator->SetInputConnection(mcubes->GetOutputPort());  // was SetInput(mcubes->GetOutput())
  configureDecimator(decimator);
  keepErrorsLocal(decimator);

  // Smoothing: zero iterations, so it hands the decimated mesh on unchanged.
  vtkNew<vtkSmoothPolyDataFilter> smoother;
  smoother->SetInputConnection(decimator->GetOutputPort());
  smoother->SetNumberOfIterations(0);
  smoother->SetRelaxationFactor(0.01f);
  smoother->SetFeatureAngle(90.0f);
  smoother->FeatureEdgeSmoothingOff();
  smoother->BoundarySmoothingOff();
  smoother->SetConvergence(0.0f);
  keepErrorsLocal(smoother);

  // Normals: one per point, for lighting; edges sharper than 90 degrees split.
  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputConnection(smoother->GetOutputPort());
  normals->SetFeatureAngle(90.0f);

  // Stripping: triangle strips, what the view draws.
  vtkNew<vtkStripper> stripper;
  stripper->SetInputConnection(normals->GetOutputPort());

  // Stage log, attached once the chain is wired.
  if (log) {
    attachLog(mcubes, vtkCommand::StartEvent, mcubesStart, nullptr);
    attachLog(mcubes, vtkCommand::EndEvent, mcubesEnd, static_cast<vtkPolyDataAlgorithm*>(mcubes));
    attachLog(decimator, vtkCommand::StartEvent, decimatorStart, nullptr);
    attachLog(decimator, vtkCommand::EndEvent, decimatorEnd,
              static_cast<vtkPolyDataAlgorithm*>(decimator));
    attachLog(smoother, vtkCommand::StartEvent, smootherStart, nullptr);
    attachLog(normals, vtkCommand::StartEvent, normalsStart, nullptr);
    attachLog(stripper, vtkCommand::StartEvent, stripperStart, nullptr);
  }
  timeStage(mcubes, &times.mcubes);
  timeStage(decimator, &times.decimator);
  timeStage(smoother, &times.smoother);
  timeStage(normals, &times.normals);
  timeStage(stripper, &times.stripper);

  // The only update: runs the five stages in chain order.
  stripper->Update();
  if (log) printf("done\n");
  if (report != nullptr) *report = times;

  // Hand back a copy detached from the chain: it shares the output's arrays,
  // which outlive the stages released here.
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->ShallowCopy(stripper->GetOutput());
  return surface;
}
