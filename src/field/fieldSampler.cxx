// The field sampler: vector kernels of every width, the choice among them by
// measurement, and the crew of helper threads that runs them in the caller's
// floating-point mode.
#include "field/fieldSampler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// On x86-64 the wider kernels use instruction sets found at run time, and the
// floating-point mode is the SSE control register. Elsewhere, or when the
// build asks for it, only the generic kernels are built, plain C++ with GCC
// vector types, and the mode is the C floating-point environment.
#if defined(__x86_64__) && !defined(ISOFOUNTAIN_GENERIC_SAMPLER)
#define FIELD_SAMPLER_X86 1
#include <xmmintrin.h>
#else
#define FIELD_SAMPLER_X86 0
#include <cfenv>
#endif

SamplingBox fixedSamplingBox(int n) {
  return SamplingBox(0, -20, -20, 39.0f / static_cast<float>(n - 1), n, n, n);
}

// Records copied a piece at a time, and the least a pool has for the copy to
// be shared among threads: below it, waking them costs more than it saves.
constexpr long long kCopyPiece = 1 << 15, kSharedCopyRecords = 1 << 17;

FieldRecords copyRecords(const partSys& p, const Crew& crew) {
  FieldRecords r;
  r.n = std::max(p.num_part, 0);
  r.x.resize(r.n);
  r.y.resize(r.n);
  r.z.resize(r.n);
  r.s2.resize(r.n);
  Crew copying = crew;
  if (r.n < kSharedCopyRecords) copying.threads = 1;
  forEachOnCrew(copying, (r.n + kCopyPiece - 1) / kCopyPiece, 1, [&](long long piece) {
    const int end = static_cast<int>(std::min<long long>(r.n, (piece + 1) * kCopyPiece));
    for (int m = static_cast<int>(piece * kCopyPiece); m < end; m++) {
      const Particle* P = p.Plist[m];
      r.x[m] = P->pos[0];
      r.y[m] = P->pos[1];
      r.z[m] = P->pos[2];
      const double s = P->strength;
      r.s2[m] = s * s;  // exact: 24 bits times 24
    }
  });
  return r;
}

namespace {

// ---------------------------------------------------------------------------
// What the kernels read

// The widest kernel's lanes: the x coordinates are padded to a multiple.
constexpr int kMostLanes = 8;

// Everything one sampling shares between its threads. The grid's x
// coordinates are padded with copies of the last one to whole vectors; the
// padding lanes are sampled and never stored. dz2 holds, layer by layer,
// every record's dz^2 = (z_i - z_m)^2, the part of the squared distance that
// is the same for every point of a layer.
struct Sampling {
  const FieldRecords* records = nullptr;
  int nx = 0, ny = 0, nz = 0;
  std::vector<float> x, y, z;
  std::vector<double> dz2;  // dz2[i * n + m]
  float* out = nullptr;
};

void gridLines(const SamplingBox& box, Sampling& s) {
  s.nx = box.counts[0];
  s.ny = box.counts[1];
  s.nz = box.counts[2];
  s.x.resize(static_cast<size_t>((s.nx + kMostLanes - 1) / kMostLanes) * kMostLanes);
  for (int k = 0; k < static_cast<int>(s.x.size()); k++) s.x[k] = box.at(0, std::min(k, s.nx - 1));
  s.y.resize(s.ny);
  for (int j = 0; j < s.ny; j++) s.y[j] = box.at(1, j);
  s.z.resize(s.nz);
  for (int i = 0; i < s.nz; i++) s.z[i] = box.at(2, i);
}

void layerTerms(Sampling& s) {
  const FieldRecords& r = *s.records;
  s.dz2.resize(static_cast<size_t>(s.nz) * r.n);
  for (int i = 0; i < s.nz; i++) {
    double* to = s.dz2.data() + static_cast<size_t>(i) * r.n;
    const float z = s.z[i];
    for (int m = 0; m < r.n; m++) {
      const float dz = z - r.z[m];
      to[m] = static_cast<double>(dz) * dz;
    }
  }
}

// Records whose column terms a kernel forms at a time: few enough to stay in
// the first-level cache, many enough that the running sums stay in registers
// for long stretches.
constexpr int kChunk = 512;

// How one width splits the work. A column is one vector of `lanes`
// consecutive x points of one row (y) of the box, rows in storage order; a
// group is `groupColumns` consecutive columns, the unit one thread takes.
// Past the last column a group repeats it, sampled and not stored.
struct Plan {
  const Sampling* sampling;
  int lanes, columnsPerRow, columns, groupColumns, groups;
};

// Points gathered from anywhere in a box, for sampling a few of its points:
// every lane of a column has its own x and y, and every group of columns its
// own list of layers, not necessarily adjacent. Lanes past the points of a
// group repeat its last point and are not stored (offset -1). The layer
// terms are formed chunk by chunk of records as the kernel goes, so that
// nothing the size of the pool is made per layer.
struct GatherGroup {
  int column;              // its first column; it has the kernel's columns per group
  int firstLayer, layers;  // its layers: entries [firstLayer, firstLayer + layers) of z and layerAt
};

struct Gathering {
  const FieldRecords* records = nullptr;
  int lanes = 0, groupColumns = 0;
  std::vector<float> x, y;         // by lane, column after column
  std::vector<long long> at;       // by lane: where its point of layer 0 goes in out, or -1
  std::vector<float> z;            // by layer entry: its z coordinate
  std::vector<long long> layerAt;  // by layer entry: where its layer begins in out
  std::vector<GatherGroup> groups;
  int deepest = 0;  // most layers of a group
  float* out = nullptr;
};

// Scratch memory of one thread, aligned for the widest vectors.
class Scratch {
public:
  explicit Scratch(size_t doubles) {
    const size_t bytes = (doubles * sizeof(double) + 63) / 64 * 64;
    data_.reset(static_cast<double*>(std::aligned_alloc(64, std::max<size_t>(bytes, 64))));
    if (!data_) throw std::bad_alloc();
  }
  double* data() const { return data_.get(); }

private:
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double, Free> data_;
};

// ---------------------------------------------------------------------------
// The kernels

// Vector types of `Lanes` doubles and of `Lanes` floats. One lane is a plain
// double and float: GCC keeps one-lane vectors in memory.
template <int Lanes>
struct Vectors {
  typedef double Doubles __attribute__((vector_size(8 * Lanes)));
  typedef float Floats __attribute__((vector_size(4 * Lanes)));
};
template <>
struct Vectors<1> {
  typedef double Doubles;
  typedef float Floats;
};

// Conversions between them, lane by lane: to float rounded, to double exact.
template <class Floats, class Doubles>
__attribute__((always_inline)) inline void narrow(const Doubles& d, Floats& f) {
  f = __builtin_convertvector(d, Floats);
}
inline void narrow(const double& d, float& f) { f = static_cast<float>(d); }
template <class Doubles, class Floats>
__attribute__((always_inline)) inline void widenExactly(const Floats& f, Doubles& d) {
  d = __builtin_convertvector(f, Doubles);
}
inline void widenExactly(const float& f, double& d) { d = f; }

// Hides a value from the optimiser at the point where it is computed. GCC 12
// packs the scalar kernel's running sums into vectors and drops their
// rounding to float on the way; a value it cannot see through stays rounded.
inline void opaque(float& f) {
#if defined(__x86_64__)
  asm("" : "+x"(f));
#elif defined(__aarch64__)
  asm("" : "+w"(f));
#else
  asm("" : "+m"(f));
#endif
}

// Samples groups of `Columns` columns of `Lanes` points through every layer.
// Every lane does the arithmetic of get_value_atv: float differences, double
// squares summed as (dx^2 + dy^2) + dz^2, a true double division, and the sum
// rounded to float after every record, records in pool order. What is the
// same across points is formed once: dz^2 per layer and record for the whole
// sampling, dx^2 + dy^2 per column and record for a chunk of records, used
// in every layer. What the division waits on is then only loads, one add and
// the rounding of the running sums, so the divider stays busy: `Layers`
// layers of a group go through the records together, Columns * Layers
// independent sums in registers.
template <int Lanes, int Columns, int Layers>
struct Kernel {
  typedef typename Vectors<Lanes>::Doubles Doubles;
  typedef typename Vectors<Lanes>::Floats Floats;
  static constexpr int kLanes = Lanes, kColumns = Columns;

  // Float lanes widened to double, each exactly. GCC splits a wide
  // conversion into two half-width ones, so on x86 the AVX form is written
  // out: one instruction for the whole register.
  __attribute__((always_inline)) static void widen(const Floats& f, Doubles& d) {
#if FIELD_SAMPLER_X86 && defined(__GNUC__) && !defined(__clang__)
    if constexpr (Lanes >= 4) {
      asm("vcvtps2pd %1, %0" : "=v"(d) : "v"(f));
      return;
    }
#endif
    widenExactly(f, d);
  }

  // Column `column` of the plan: its row and its first x.
  __attribute__((always_inline)) static void place(const Plan& plan, int column, int& row,
                                                   int& x0) {
    column = std::min(column, plan.columns - 1);
    row = column / plan.columnsPerRow;
    x0 = column % plan.columnsPerRow * Lanes;
  }

  // dx^2 + dy^2 of every column of group `g` for records m0 .. m0 + count - 1.
  __attribute__((always_inline)) static void columnTerms(const Plan& plan, int g, int m0, int count,
                                                         Doubles* sxy) {
    const Sampling& s = *plan.sampling;
    const float* rx = s.records->x.data() + m0;
    const float* ry = s.records->y.data() + m0;
    for (int v = 0; v < Columns; v++) {
      int row, x0;
      place(plan, g * Columns + v, row, x0);
      Floats x;
      std::memcpy(&x, s.x.data() + x0, sizeof x);
      const float y = s.y[row];
      Doubles* to = sxy + v * kChunk;
      for (int m = 0; m < count; m++) {
        Doubles dx;
        widen(x - rx[m], dx);
        const float dy = y - ry[m];
        const double dy2 = static_cast<double>(dy) * dy;
        to[m] = dx * dx + dy2;
      }
    }
  }

  // The running sums of `Depth` layers of the group through `count` records.
  template <int Depth>
  __attribute__((always_inline)) static void accumulate(const double* s2, const Doubles* sxy,
                                                        const double* dz2, size_t layerStride,
                                                        int count, Doubles* sums) {
    Doubles q[Depth][Columns];
    for (int u = 0; u < Depth; u++)
      for (int v = 0; v < Columns; v++) q[u][v] = sums[u * Columns + v];
    for (int m = 0; m < count; m++) {
      const double strength2 = s2[m];
      for (int u = 0; u < Depth; u++) {
        const double d = dz2[u * layerStride + m];
        for (int v = 0; v < Columns; v++) {
          const Doubles t = strength2 / (d + sxy[v * kChunk + m]);  // dz^2 + (dx^2 + dy^2)
          Floats sum;
          narrow(q[u][v] + t, sum);
          if constexpr (Lanes == 1) opaque(sum);
          Doubles rounded;  // a fresh value, so that q stays in registers
          widen(sum, rounded);
          q[u][v] = rounded;
        }
      }
    }
    for (int u = 0; u < Depth; u++)
      for (int v = 0; v < Columns; v++) sums[u * Columns + v] = q[u][v];
  }

  // accumulate<depth> for a depth known only at run time, 1 to Depth.
  template <int Depth>
  __attribute__((always_inline)) static void accumulateLayers(int depth, const double* s2,
                                                              const Doubles* sxy, const double* dz2,
                                                              size_t layerStride, int count,
                                                              Doubles* sums) {
    if (depth == Depth) return accumulate<Depth>(s2, sxy, dz2, layerStride, count, sums);
    if constexpr (Depth > 1)
      accumulateLayers<Depth - 1>(depth, s2, sxy, dz2, layerStride, count, sums);
  }

  // Only a positive, finite sum is kept; a record hit exactly makes it
  // infinite or not a number, which fails both tests.
  __attribute__((always_inline)) static void store(const Plan& plan, int g, const Doubles* sums) {
    const Sampling& s = *plan.sampling;
    for (int v = 0; v < Columns; v++) {
      if (g * Columns + v >= plan.columns) break;
      int row, x0;
      place(plan, g * Columns + v, row, x0);
      const size_t lanes = std::min(Lanes, s.nx - x0);
      for (int i = 0; i < s.nz; i++) {
        const Doubles q = sums[i * Columns + v];
        const Doubles kept = ((q > 0) & (q < 3.4028235e38)) ? q : 0.0;
        Floats f;
        narrow(kept, f);
        std::memcpy(s.out + (static_cast<size_t>(i) * s.ny + row) * s.nx + x0, &f,
                    lanes * sizeof(float));
      }
    }
  }

  // The gathered form of columnTerms: dx^2 + dy^2 of every lane of the
  // group's columns, each lane at its own x and y.
  __attribute__((always_inline)) static void columnTerms(const Gathering& s, int g, int m0,
                                                         int count, Doubles* sxy) {
    const GatherGroup& group = s.groups[g];
    const float* rx = s.records->x.data() + m0;
    const float* ry = s.records->y.data() + m0;
    for (int v = 0; v < Columns; v++) {
      Floats x, y;
      const size_t lane = static_cast<size_t>(group.column + v) * Lanes;
      std::memcpy(&x, s.x.data() + lane, sizeof x);
      std::memcpy(&y, s.y.data() + lane, sizeof y);
      Doubles* to = sxy + v * kChunk;
      for (int m = 0; m < count; m++) {
        Doubles dx, dy;
        widen(x - rx[m], dx);
        widen(y - ry[m], dy);
        to[m] = dx * dx + dy * dy;
      }
    }
  }

  // dz^2 of layers i .. i + depth - 1 of group `g` for records m0 .. m0 +
  // count - 1, layer after layer `stride` apart: those of the sampling's
  // table for a box, formed in `scratch` for gathered points as layerTerms
  // forms them.
  __attribute__((always_inline)) static const double* layerTerms(const Plan& plan, int, int i, int,
                                                                 int m0, int, double*,
                                                                 size_t& stride) {
    const Sampling& s = *plan.sampling;
    stride = s.records->n;
    return s.dz2.data() + static_cast<size_t>(i) * stride + m0;
  }
  __attribute__((always_inline)) static const double* layerTerms(const Gathering& s, int g, int i,
                                                                 int depth, int m0, int count,
                                                                 double* scratch, size_t& stride) {
    const float* rz = s.records->z.data() + m0;
    const int first = s.groups[g].firstLayer + i;
    for (int u = 0; u < depth; u++) {
      const float z = s.z[first + u];
      double* to = scratch + static_cast<size_t>(u) * kChunk;
      for (int m = 0; m < count; m++) {
        const float dz = z - rz[m];
        to[m] = static_cast<double>(dz) * dz;
      }
    }
    stride = kChunk;
    return scratch;
  }

  __attribute__((always_inline)) static void store(const Gathering& s, int g, const Doubles* sums) {
    const GatherGroup& group = s.groups[g];
    for (int v = 0; v < Columns; v++) {
      const long long* at = s.at.data() + static_cast<size_t>(group.column + v) * Lanes;
      for (int u = 0; u < group.layers; u++) {
        const Doubles q = sums[u * Columns + v];
        const Doubles kept = ((q > 0) & (q < 3.4028235e38)) ? q : 0.0;
        Floats f;
        narrow(kept, f);
        float lanes[Lanes];
        std::memcpy(lanes, &f, sizeof f);
        float* layer = s.out + s.layerAt[group.firstLayer + u];
        for (int l = 0; l < Lanes; l++)
          if (at[l] >= 0) layer[at[l]] = lanes[l];
      }
    }
  }

  static const FieldRecords& recordsOf(const Plan& plan) { return *plan.sampling->records; }
  static const FieldRecords& recordsOf(const Gathering& s) { return *s.records; }
  static int layersOf(const Plan& plan, int) { return plan.sampling->nz; }
  static int layersOf(const Gathering& s, int g) { return s.groups[g].layers; }

  // Samples group `g` of a box's plan or of gathered points: record chunk by
  // record chunk, its column terms, then its layers in runs of at most
  // `Layers`, all of about the same depth. `scratch` holds the column terms
  // of a chunk, the layer terms of a run where they are formed as it goes,
  // and the running sums of every layer (KernelEntry::scratchDoubles()).
  template <class Work>
  __attribute__((always_inline)) static void sample(const Work& work, int g, double* scratch) {
    const FieldRecords& r = recordsOf(work);
    const int layers = layersOf(work, g);
    Doubles* sxy = reinterpret_cast<Doubles*>(scratch);
    double* dz2 = scratch + static_cast<size_t>(Columns) * Lanes * kChunk;
    Doubles* sums = reinterpret_cast<Doubles*>(dz2 + static_cast<size_t>(Layers) * kChunk);
    for (int n = 0; n < layers * Columns; n++) sums[n] = Doubles{};
    const int runs = (layers + Layers - 1) / Layers;
    for (int m0 = 0; m0 < r.n; m0 += kChunk) {
      const int count = std::min(kChunk, r.n - m0);
      columnTerms(work, g, m0, count, sxy);
      for (int run = 0, i = 0; run < runs; run++) {
        const int depth = layers / runs + (run < layers % runs ? 1 : 0);
        size_t stride;
        const double* terms = layerTerms(work, g, i, depth, m0, count, dz2, stride);
        accumulateLayers<Layers>(depth, r.s2.data() + m0, sxy, terms, stride, count,
                                 sums + static_cast<size_t>(i) * Columns);
        i += depth;
      }
    }
    store(work, g, sums);
  }
};

// Every width samples 2 columns through 5 layers at once: 10 running sums,
// enough independent divisions to cover the divider's latency, and few
// enough registers that none of them spills.
constexpr int kLayersAtOnce = 5;
typedef Kernel<1, 2, kLayersAtOnce> Kernel64;
typedef Kernel<2, 2, kLayersAtOnce> Kernel128;
typedef Kernel<4, 2, kLayersAtOnce> Kernel256;
typedef Kernel<8, 2, kLayersAtOnce> Kernel512;

typedef void (*GroupSampler)(const Plan& plan, int g, double* scratch);
typedef void (*GatheredSampler)(const Gathering& s, int g, double* scratch);

// Each width's entry points, compiled for its instruction set: `Work` is a
// Plan (groups of a box) or a Gathering (groups of points anywhere).
template <class Work>
void sample64(const Work& work, int g, double* scratch) {
  Kernel64::sample(work, g, scratch);
}
template <class Work>
void sample128(const Work& work, int g, double* scratch) {
  Kernel128::sample(work, g, scratch);
}
#if FIELD_SAMPLER_X86
template <class Work>
__attribute__((target("avx2"))) void sample256(const Work& work, int g, double* scratch) {
  Kernel256::sample(work, g, scratch);
}
template <class Work>
__attribute__((target("avx512f"))) void sample512(const Work& work, int g, double* scratch) {
  Kernel512::sample(work, g, scratch);
}
#endif

struct KernelEntry {
  int bits;
  int lanes;
  int columns;  // per group
  GroupSampler sample;
  GatheredSampler sampleGathered;

  // Scratch of one thread for groups `layers` deep: see Kernel::sample.
  size_t scratchDoubles(int layers) const {
    return static_cast<size_t>(columns) * lanes * (kChunk + layers) +
           static_cast<size_t>(kLayersAtOnce) * kChunk;
  }
};

template <class K>
KernelEntry entry(int bits, GroupSampler sample, GatheredSampler gathered) {
  return {bits, K::kLanes, K::kColumns, sample, gathered};
}

// The kernels this build has and this processor runs, narrowest first.
const std::vector<KernelEntry>& kernels() {
  static const std::vector<KernelEntry> list = [] {
    std::vector<KernelEntry> k = {entry<Kernel64>(64, sample64<Plan>, sample64<Gathering>),
                                  entry<Kernel128>(128, sample128<Plan>, sample128<Gathering>)};
#if FIELD_SAMPLER_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
      k.push_back(entry<Kernel256>(256, sample256<Plan>, sample256<Gathering>));
    if (__builtin_cpu_supports("avx512f"))
      k.push_back(entry<Kernel512>(512, sample512<Plan>, sample512<Gathering>));
#endif
    return k;
  }();
  return list;
}

Plan makePlan(const Sampling& s, const KernelEntry& k) {
  Plan plan;
  plan.sampling = &s;
  plan.lanes = k.lanes;
  plan.columnsPerRow = (s.nx + k.lanes - 1) / k.lanes;
  plan.columns = plan.columnsPerRow * s.ny;
  plan.groupColumns = k.columns;
  plan.groups = (plan.columns + k.columns - 1) / k.columns;
  return plan;
}

// ---------------------------------------------------------------------------
// Threads

#ifdef ISOFOUNTAIN_SAMPLER_FAULTS
std::atomic<unsigned> injected_faults{0};  // see injectSamplerFaults

// `work` failing as injectSamplerFaults asks. A helper's fault must not
// depend on whether the helper wakes before the caller has done all the
// work: the caller waits for one first (a while, in case none wakes).
void runFaulty(int threads, int jobs, const std::function<void()>& work, int niceness) {
  const std::thread::id caller = std::this_thread::get_id();
  const bool helpers = std::max(1, std::min(threads, jobs)) > 1;
  std::atomic<bool> helperFailed{false};
  const std::function<void()> faulty = [&] {
    const unsigned faults = injected_faults.load();
    if (std::this_thread::get_id() != caller) {
      if (faults & kFaultOnHelpers) {
        helperFailed = true;
        throw std::bad_alloc();
      }
    } else {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (helpers && (faults & kFaultOnHelpers) && !helperFailed &&
             std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
      if (faults & kFaultOnCaller) throw std::bad_alloc();
    }
    work();
  };
  runOnCrew(threads, jobs, faulty, niceness);
}
#endif

// Runs `work` on the calling thread and on the crew's helpers at `niceness`,
// `threads` in all (at least one, at most `jobs`, one for each piece of work
// `work` takes turns at).
void runOnThreads(int threads, int jobs, const std::function<void()>& work, int niceness) {
#ifdef ISOFOUNTAIN_SAMPLER_FAULTS
  runFaulty(threads, jobs, work, niceness);
#else
  runOnCrew(threads, jobs, work, niceness);
#endif
}

// Samples every group of `plan` with `kernel` on `threads` threads. Each
// thread takes the next unsampled group until none is left; groups are
// disjoint, so the threads write disjoint parts of the volume.
void sampleGroups(const Plan& plan, const KernelEntry& kernel, int threads,
                  int niceness = kCallersNiceness) {
  std::atomic<int> next{0};
  const std::function<void()> work = [&] {
    const Scratch scratch(kernel.scratchDoubles(plan.sampling->nz));
    for (int g; (g = next.fetch_add(1, std::memory_order_relaxed)) < plan.groups;)
      kernel.sample(plan, g, scratch.data());
  };
  runOnThreads(threads, plan.groups, work, niceness);
}

// Everything a sampling shares before the kernels run: the grid lines and
// the layer terms, made on the calling thread in its mode.
void prepare(const FieldRecords& records, const SamplingBox& box, float* out, Sampling& s) {
  s.records = &records;
  s.out = out;
  gridLines(box, s);
  layerTerms(s);
}

// ---------------------------------------------------------------------------
// The choice of kernel

// A small sampling every width can do in whole vectors: 512 records spread
// through a box of 16 x 2 x 10 points, about a millisecond for all widths.
struct Trial {
  FieldRecords records;
  SamplingBox box{3.5f, -1.25f, -6.5f, 1.5f, 16, 2, 10};

  Trial() {
    const int n = 512;
    records.n = n;
    for (int m = 0; m < n; m++) {
      const float t = static_cast<float>(m);
      records.x.push_back(20 + 19 * std::sin(t * 0.37f));
      records.y.push_back(19 * std::sin(t * 0.71f));
      records.z.push_back(19 * std::sin(t * 1.13f));
      records.s2.push_back(1 + 0.001 * m);
    }
  }
};

// Terms per second of `kernel` on one thread, the best of a few runs.
double trialSpeed(const Trial& trial, const KernelEntry& kernel) {
  std::vector<float> out(trial.box.points());
  Sampling s;
  prepare(trial.records, trial.box, out.data(), s);
  const Plan plan = makePlan(s, kernel);
  double best = 0;
  for (int run = 0; run < 3; run++) {
    const auto t0 = std::chrono::steady_clock::now();
    sampleGroups(plan, kernel, 1);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double terms = static_cast<double>(trial.box.points()) * trial.records.n;
    if (seconds > 0) best = std::max(best, terms / seconds);
  }
  return best;
}

// Each width's speed, measured once, and the fastest of them. Every width
// gives the same bits, so the choice changes only the time taken.
struct Choice {
  std::vector<KernelSpeed> speeds;
  const KernelEntry* fastest = nullptr;
};

std::atomic<bool> choiceMade{false};

const Choice& choice() {
  static const Choice c = [] {
    Choice made;
    const Trial trial;
    double best = -1;
    for (const KernelEntry& k : kernels()) {
      const double speed = trialSpeed(trial, k);
      made.speeds.push_back({k.bits, speed});
      if (speed > best) best = speed, made.fastest = &k;
    }
    choiceMade.store(true);
    return made;
  }();
  return c;
}

const KernelEntry& kernelFor(int bits) {
  for (const KernelEntry& k : kernels())
    if (k.bits == bits) return k;
  return *choice().fastest;
}

// Measuring the widths takes about a millisecond: a job of fewer terms than
// this runs on the widest until they have been measured (the same bits on
// any width, and the widest is the fastest wherever it has been measured so
// far), so that a small first sampling does not pay for the measurement.
constexpr long long kUnmeasuredTerms = 1LL << 24;

const KernelEntry& kernelFor(int bits, long long terms) {
  const bool named = std::any_of(kernels().begin(), kernels().end(),
                                 [bits](const KernelEntry& k) { return k.bits == bits; });
  if (!named && terms < kUnmeasuredTerms && !choiceMade.load()) return kernels().back();
  return kernelFor(bits);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

#ifdef ISOFOUNTAIN_SAMPLER_FAULTS
void injectSamplerFaults(unsigned sites) { injected_faults.store(sites); }
#endif

std::vector<int> samplerKernelWidths() {
  std::vector<int> widths;
  for (const KernelEntry& k : kernels()) widths.push_back(k.bits);
  return widths;
}

std::vector<KernelSpeed> samplerKernelSpeeds() { return choice().speeds; }

int samplerKernelBits() { return choice().fastest->bits; }

bool samplerIsGeneric() { return !FIELD_SAMPLER_X86; }

void runSamplingWork(int threads, int jobs, const std::function<void()>& work, int niceness) {
  runOnThreads(threads, jobs, work, niceness);
}

int samplerThreadCount(long long terms) {
  const long long most = std::max(1LL, terms >> 18);
  return static_cast<int>(std::min<long long>(usableCpuCount(), most));
}

void sampleBox(const partSys& p, const SamplingBox& box, float* out,
               const SamplerOptions& options) {
  if (box.points() <= 0) return;
  // A table of every layer's terms grows with layers x records: 8 bytes each,
  // 800 MB for a million records at grid 96.
  const long long tableBytes = 8LL * box.counts[2] * p.num_part;
  if (tableBytes > options.layerTableBytes) {
    const std::vector<unsigned char> every(static_cast<size_t>(box.points()), 1);
    const long long row = box.counts[0], layer = row * box.counts[1];
    sampleMarked(p, box, every.data(), PointLayout{out, row, layer}, options);
    return;
  }
  const KernelEntry& kernel = kernelFor(options.kernelBits);
  const FieldRecords records = copyRecords(p, Crew{options.threads, options.niceness});
  Sampling s;
  prepare(records, box, out, s);
  const int threads =
      options.threads > 0 ? options.threads : samplerThreadCount(box.points() * records.n);
  sampleGroups(makePlan(s, kernel), kernel, threads, options.niceness);
}

// ---------------------------------------------------------------------------
// Sampling some points of a box

namespace {

// The points (k, j) of a layer that have any marked point above or below
// them, each as k + nx j, by the list of their marked layers: points with
// the same list are sampled together.
typedef std::map<std::vector<int>, std::vector<long long>> PointsByLayers;

PointsByLayers markedPoints(const SamplingBox& box, const unsigned char* marked) {
  const long long layer = static_cast<long long>(box.counts[0]) * box.counts[1];
  // The marked layers of every point of a layer, found in one pass through
  // the marks in storage order: how many first, then which.
  std::vector<int> first(static_cast<size_t>(layer) + 1, 0);
  for (int i = 0; i < box.counts[2]; i++)
    for (long long xy = 0; xy < layer; xy++) first[xy + 1] += marked[i * layer + xy] != 0 ? 1 : 0;
  for (long long xy = 0; xy < layer; xy++) first[xy + 1] += first[xy];
  std::vector<int> layers(static_cast<size_t>(first[layer]));
  std::vector<int> filled(first.begin(), first.end() - 1);
  for (int i = 0; i < box.counts[2]; i++)
    for (long long xy = 0; xy < layer; xy++)
      if (marked[i * layer + xy] != 0) layers[filled[xy]++] = i;
  PointsByLayers byLayers;
  for (long long xy = 0; xy < layer; xy++)
    if (first[xy + 1] > first[xy])
      byLayers[std::vector<int>(layers.begin() + first[xy], layers.begin() + first[xy + 1])]
          .push_back(xy);
  return byLayers;
}

// The points of `byLayers` in groups of `kernel`'s columns, with the grid
// lines of `whole` and the places in `out` of box `whole` is made for.
// Deepest groups first, so that the threads finish together.
Gathering gathering(const Sampling& whole, const PointsByLayers& byLayers, const PointLayout& out,
                    const KernelEntry& kernel) {
  Gathering g;
  g.records = whole.records;
  g.lanes = kernel.lanes;
  g.groupColumns = kernel.columns;
  const size_t perGroup = static_cast<size_t>(kernel.lanes) * kernel.columns;
  for (const auto& [layers, points] : byLayers) {
    const int firstLayer = static_cast<int>(g.z.size());
    for (const int i : layers) {
      g.z.push_back(whole.z[i]);
      g.layerAt.push_back(i * out.layer);
    }
    g.deepest = std::max(g.deepest, static_cast<int>(layers.size()));
    for (size_t first = 0; first < points.size(); first += perGroup) {
      g.groups.push_back({static_cast<int>(g.x.size() / kernel.lanes), firstLayer,
                          static_cast<int>(layers.size())});
      for (size_t n = first; n < first + perGroup; n++) {
        const long long xy = points[std::min(n, points.size() - 1)];
        const int k = static_cast<int>(xy % whole.nx), j = static_cast<int>(xy / whole.nx);
        g.x.push_back(whole.x[k]);
        g.y.push_back(whole.y[j]);
        g.at.push_back(n < points.size() ? j * out.row + k : -1);
      }
    }
  }
  std::stable_sort(g.groups.begin(), g.groups.end(),
                   [](const GatherGroup& a, const GatherGroup& b) { return a.layers > b.layers; });
  return g;
}

// The points of `ranges` in groups of `kernel`'s columns, range after range
// into an output that holds them the same way (see sampleRanges), with the
// grid lines of `whole`: every point of a range's layer goes in its lanes,
// rows and all, so that narrow ranges fill their vectors. Deepest groups
// first, so that the threads finish together.
Gathering gatheredRanges(const Sampling& whole, const std::vector<PointRange>& ranges,
                         const KernelEntry& kernel) {
  Gathering g;
  g.records = whole.records;
  g.lanes = kernel.lanes;
  g.groupColumns = kernel.columns;
  const long long perGroup = static_cast<long long>(kernel.lanes) * kernel.columns;
  long long offset = 0;  // of the range's first point in the output
  for (const PointRange& r : ranges) {
    const long long layer = static_cast<long long>(r.count[0]) * r.count[1];
    if (r.points() <= 0) continue;
    const int firstLayer = static_cast<int>(g.z.size());
    for (int i = 0; i < r.count[2]; i++) {
      g.z.push_back(whole.z[r.first[2] + i]);
      g.layerAt.push_back(offset + i * layer);
    }
    g.deepest = std::max(g.deepest, r.count[2]);
    for (long long first = 0; first < layer; first += perGroup) {
      g.groups.push_back({static_cast<int>(g.x.size() / kernel.lanes), firstLayer, r.count[2]});
      for (long long n = first; n < first + perGroup; n++) {
        const long long q = std::min(n, layer - 1);
        g.x.push_back(whole.x[r.first[0] + q % r.count[0]]);
        g.y.push_back(whole.y[r.first[1] + q / r.count[0]]);
        g.at.push_back(n < layer ? q : -1);
      }
    }
    offset += r.points();
  }
  std::stable_sort(g.groups.begin(), g.groups.end(),
                   [](const GatherGroup& a, const GatherGroup& b) { return a.layers > b.layers; });
  return g;
}

// Samples every group of `g` with `kernel`, each thread taking the next
// group until none is left.
void sampleGathering(const Gathering& g, const KernelEntry& kernel, const SamplerOptions& options) {
  long long lanes = 0;
  for (const GatherGroup& group : g.groups) lanes += group.layers;
  lanes *= static_cast<long long>(kernel.lanes) * kernel.columns;
  std::atomic<size_t> next{0};
  const std::function<void()> work = [&] {
    const Scratch scratch(kernel.scratchDoubles(g.deepest));
    for (size_t n; (n = next.fetch_add(1, std::memory_order_relaxed)) < g.groups.size();)
      kernel.sampleGathered(g, static_cast<int>(n), scratch.data());
  };
  runOnThreads(options.threads > 0 ? options.threads : samplerThreadCount(lanes * g.records->n),
               static_cast<int>(g.groups.size()), work, options.niceness);
}

}  // namespace

void sampleRanges(const partSys& p, const SamplingBox& box, const std::vector<PointRange>& ranges,
                  float* out, const SamplerOptions& options) {
  if (ranges.empty() || box.points() <= 0) return;
  const FieldRecords records = copyRecords(p, Crew{options.threads, options.niceness});
  Sampling whole;
  whole.records = &records;
  gridLines(box, whole);
  long long points = 0;
  for (const PointRange& r : ranges) points += r.points();
  const KernelEntry& kernel = kernelFor(options.kernelBits, points * records.n);
  Gathering g = gatheredRanges(whole, ranges, kernel);
  g.out = out;
  sampleGathering(g, kernel, options);
}

long long sampleMarked(const partSys& p, const SamplingBox& box, const unsigned char* marked,
                       const PointLayout& out, const SamplerOptions& options) {
  if (box.points() <= 0) return 0;
  const KernelEntry& kernel = kernelFor(options.kernelBits);
  const FieldRecords records = copyRecords(p, Crew{options.threads, options.niceness});
  Sampling whole;
  whole.records = &records;
  gridLines(box, whole);
  const PointsByLayers byLayers = markedPoints(box, marked);
  Gathering g = gathering(whole, byLayers, out, kernel);
  g.out = out.origin;

  long long points = 0;
  for (const auto& [layers, columns] : byLayers)
    points += static_cast<long long>(layers.size() * columns.size());
  sampleGathering(g, kernel, options);
  return points;
}
