// Field sampling: the particle field at every point of a box of grid points,
// bit for bit the value get_value_atv gives there, computed by the vector
// kernel that runs fastest on this processor, on every CPU the caller may
// use and in the caller's floating-point mode.
#ifndef FIELDSAMPLER_H
#define FIELDSAMPLER_H

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "field/threadCrew.h"
#include "fountain/partSys.h"

// A box of grid points (k, j, i), k fastest in storage, then j, then i. Point
// (k, j, i) lies at world (origin[0] + k h, origin[1] + j h, origin[2] + i h)
// for spacing h, each product and each sum rounded to float.
struct SamplingBox {
  float origin[3] = {0, 0, 0};
  float spacing = 1;
  int counts[3] = {0, 0, 0};  // points along x, y and z

  SamplingBox() = default;
  SamplingBox(float ox, float oy, float oz, float h, int nx, int ny, int nz)
      : origin{ox, oy, oz}, spacing(h), counts{nx, ny, nz} {}

  // World coordinate of grid index `index` along `axis` (0 x, 1 y, 2 z).
  float at(int axis, int index) const { return origin[axis] + static_cast<float>(index) * spacing; }
  long long points() const { return static_cast<long long>(counts[0]) * counts[1] * counts[2]; }
};

// The fixed box at `n` points per axis (n >= 2): origin (0, -20, -20) and
// spacing 39 / (n - 1), so that it spans x 0 to 39 and y, z -20 to 19 for
// every n. For n = 40 its points are the integer points (k, j - 20, i - 20).
SamplingBox fixedSamplingBox(int n);

// An allocator whose elements start uninitialised where no value is given:
// storage that threads fill side by side is first touched by them, not by
// one thread zeroing it beforehand.
template <class T>
struct FreshAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = FreshAllocator<U>;
  };
  FreshAllocator() = default;
  template <class U>
  FreshAllocator(const FreshAllocator<U>&) noexcept {}  // NOLINT: converts as std::allocator does
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Positions and strength^2 of every record, copied out of the pool once per
// sampling so that the kernels stream through flat arrays in pool order.
struct FieldRecords {
  int n = 0;
  std::vector<float, FreshAllocator<float>> x, y, z;
  std::vector<double, FreshAllocator<double>> s2;
};

// Copied on the crew (`crew`) where the pool is large.
FieldRecords copyRecords(const partSys& p, const Crew& crew = Crew());

struct SamplerOptions {
  int threads = 0;     // 0 or less: the CPUs the caller may run on, fewer for a small job
  int kernelBits = 0;  // one of samplerKernelWidths(); anything else: the fastest here
  int niceness = kCallersNiceness;  // of the crew's helpers that share the work
  // The most a table of every layer's terms for every record may take; a box
  // and pool that would need more are sampled as sampleMarked samples, with
  // the terms formed as the records go by (the same bits, a little slower).
  long long layerTableBytes = 64LL << 20;
};

// Stores the field of `p` at every point of `box` into `out`, box.points()
// floats in storage order: out[k + nx (j + ny i)] is p.get_value_atv at point
// (k, j, i), bit for bit, whatever the kernel, the thread count and the
// caller's rounding and flush-to-zero modes. Prints nothing. What any of its
// threads throws (std::bad_alloc when memory runs out) is thrown on the
// calling thread once all of them have stopped.
void sampleBox(const partSys& p, const SamplingBox& box, float* out,
               const SamplerOptions& options = SamplerOptions());

// The points of a box with indices first[a] to first[a] + count[a] - 1
// along each axis a.
struct PointRange {
  int first[3] = {0, 0, 0};
  int count[3] = {0, 0, 0};
  long long points() const { return static_cast<long long>(count[0]) * count[1] * count[2]; }
};

// Samples the points of each range of `box`, range after range into `out`
// (the sum of their points() floats), each range in storage order with k
// fastest: bit for bit what sampleBox stores at those points, on the same
// terms. Ranges may overlap; each is sampled on its own, the points of a
// layer of it gathered into whole vectors, rows and all, so that a narrow
// range fills its lanes, and without a pass over the whole box (see
// sampleMarked, which samples each point once however many ranges hold
// it). A small job before the first that measures the kernels' speeds runs
// on the widest instead of measuring them.
void sampleRanges(const partSys& p, const SamplingBox& box, const std::vector<PointRange>& ranges,
                  float* out, const SamplerOptions& options = SamplerOptions());

// Where each point of a box goes in memory: point (k, j, i) at
// origin[k + row j + layer i], which may lie in a larger volume.
struct PointLayout {
  float* origin;
  long long row, layer;
  float* at(long long k, long long j, long long i) const {
    return origin + i * layer + j * row + k;
  }
};

// Samples the points of `box` marked nonzero in `marked` (box.points() bytes
// in storage order), each stored at out.at(k, j, i): bit for bit what
// sampleBox stores at that point, on the same terms. Nothing else of `out` is
// written. Points are sampled in vectors of points anywhere in the box that
// share their marked layers, so that a thin wall of points fills every lane;
// the layer terms are formed as the records go by, so that nothing the size
// of the pool is made per layer. Each call passes over every mark, which
// costs more than sampleRanges on a small pool.
// Returns how many points were sampled.
long long sampleMarked(const partSys& p, const SamplingBox& box, const unsigned char* marked,
                       const PointLayout& out, const SamplerOptions& options = SamplerOptions());

// The kernel widths in bits that this build runs on this processor, narrowest
// first: 64 (scalar) and 128, and on x86 also 256 (AVX2) and 512 (AVX-512F)
// where the processor has them.
std::vector<int> samplerKernelWidths();

// How fast each width sampled in the short measurement made at first use,
// in terms (grid points times records) per second on one thread.
struct KernelSpeed {
  int bits;
  double termsPerSecond;
};
std::vector<KernelSpeed> samplerKernelSpeeds();

// The width sampleBox uses unless told otherwise: the fastest measured.
int samplerKernelBits();

// True where only the generic kernels are built: off x86, or where the build
// asks for them (ISOFOUNTAIN_GENERIC_SAMPLER).
bool samplerIsGeneric();

// Threads sampleBox runs a job of `terms` terms on by default: every usable
// CPU, but no more than there are quarter-millions of terms, since waking a
// thread for a tiny job costs more than it saves.
int samplerThreadCount(long long terms);

// runOnCrew as the sampling runs its own work: in builds made for the tests,
// with the faults they inject.
void runSamplingWork(int threads, int jobs, const std::function<void()>& work,
                     int niceness = kCallersNiceness);

// forEachOnCrew on the same terms: every usable CPU unless `crew` says fewer.
template <class F>
void forEachOnSamplingThreads(long long count, long long piece, const F& f,
                              const Crew& crew = Crew()) {
  forEachPiece(count, piece, f, [&crew](int jobs, const std::function<void()>& work) {
    runSamplingWork(crew.threads > 0 ? crew.threads : usableCpuCount(), jobs, work, crew.niceness);
  });
}

#ifdef ISOFOUNTAIN_SAMPLER_FAULTS
// Only in builds of the sampler made for the tests: until called with 0,
// every run of a job the sampler shares among threads fails with
// std::bad_alloc before it samples anything, on the helper threads
// (kFaultOnHelpers), on the calling thread (kFaultOnCaller) or on both.
enum SamplerFaultSite : unsigned { kFaultOnHelpers = 1, kFaultOnCaller = 2 };
void injectSamplerFaults(unsigned sites);
#endif

#endif
