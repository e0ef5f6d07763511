#include "field/recordField.h"

#include <algorithm>
#include <atomic>

namespace {

#if defined(__x86_64__) && !defined(ISOFOUNTAIN_GENERIC_SAMPLER)
#define RECORD_FIELD_X86 1
#else
#define RECORD_FIELD_X86 0
#endif

// Independent vectors of sums in flight: four of narrow vectors, two of the
// widest, where the divider sets the pace and more measured no faster. Fewer
// points to a group share the points out more evenly among the threads.
template <int Lanes>
constexpr int kChains = Lanes >= 8 ? 2 : 4;

template <int Lanes>
struct SumVectors {
  typedef double Doubles __attribute__((vector_size(8 * Lanes)));
  typedef float Floats __attribute__((vector_size(4 * Lanes)));
  typedef long long Indices __attribute__((vector_size(8 * Lanes)));
};

// One record's terms into every chain's sums; with `Own`, a lane whose own
// record it is gets +0 instead, which leaves its float sum as it was: the
// same as skipping it.
template <int Lanes, bool Own>
__attribute__((always_inline)) inline void addRecord(const FieldRecords& r, int m,
                                                     const typename SumVectors<Lanes>::Floats* px,
                                                     const typename SumVectors<Lanes>::Floats* py,
                                                     const typename SumVectors<Lanes>::Floats* pz,
                                                     const typename SumVectors<Lanes>::Indices* own,
                                                     typename SumVectors<Lanes>::Floats* q) {
  typedef typename SumVectors<Lanes>::Doubles Doubles;
  typedef typename SumVectors<Lanes>::Floats Floats;
  const float x = r.x[m], y = r.y[m], z = r.z[m];
  const double s2 = r.s2[m];
  for (int c = 0; c < kChains<Lanes>; c++) {
    const Doubles dx = __builtin_convertvector(px[c] - x, Doubles);
    const Doubles dy = __builtin_convertvector(py[c] - y, Doubles);
    const Doubles dz = __builtin_convertvector(pz[c] - z, Doubles);
    const Doubles t = s2 / ((dx * dx + dy * dy) + dz * dz);
    Doubles term = t;
    if (Own) term = own[c] == static_cast<long long>(m) ? Doubles{} : t;
    q[c] = __builtin_convertvector(__builtin_convertvector(q[c], Doubles) + term, Floats);
  }
}

// The sums of up to Lanes * kChains records at[0 .. count - 1] into out;
// lanes past `count` repeat the last record and are not stored. Only at the
// lanes' own records is a lane's term looked at: the rest run unmasked.
template <int Lanes>
__attribute__((always_inline)) inline void sumGroup(const FieldRecords& r, const int* at, int count,
                                                    float* out) {
  typedef typename SumVectors<Lanes>::Floats Floats;
  typedef typename SumVectors<Lanes>::Indices Indices;
  Floats px[kChains<Lanes>], py[kChains<Lanes>], pz[kChains<Lanes>], q[kChains<Lanes>];
  Indices own[kChains<Lanes>];
  int owns[Lanes * kChains<Lanes>];
  for (int c = 0; c < kChains<Lanes>; c++)
    for (int l = 0; l < Lanes; l++) {
      const int m = at[std::min(c * Lanes + l, count - 1)];
      px[c][l] = r.x[m];
      py[c][l] = r.y[m];
      pz[c][l] = r.z[m];
      own[c][l] = m;
      q[c][l] = 0;
      owns[c * Lanes + l] = m;
    }
  std::sort(owns, owns + Lanes * kChains<Lanes>);
  const int distinct = static_cast<int>(std::unique(owns, owns + Lanes * kChains<Lanes>) - owns);
  int m = 0;
  for (int o = 0; o <= distinct; o++) {
    const int stop = o < distinct ? owns[o] : r.n;
    for (; m < stop; m++) addRecord<Lanes, false>(r, m, px, py, pz, own, q);
    if (o < distinct) addRecord<Lanes, true>(r, m++, px, py, pz, own, q);
  }
  for (int n = 0; n < count; n++) {
    const float v = q[n / Lanes][n % Lanes];
    out[n] = 0 < v && static_cast<double>(v) < 3.4028235e38 ? v : 0;
  }
}

typedef void (*GroupSummer)(const FieldRecords& r, const int* at, int count, float* out);

void sum2(const FieldRecords& r, const int* at, int count, float* out) {
  sumGroup<2>(r, at, count, out);
}
#if RECORD_FIELD_X86
__attribute__((target("avx2"))) void sum4(const FieldRecords& r, const int* at, int count,
                                          float* out) {
  sumGroup<4>(r, at, count, out);
}
__attribute__((target("avx512f"))) void sum8(const FieldRecords& r, const int* at, int count,
                                             float* out) {
  sumGroup<8>(r, at, count, out);
}
#endif

struct Summer {
  int bits, lanes, chains;
  GroupSummer sum;
};

// The widths this processor runs, narrowest first.
const std::vector<Summer>& summers() {
  static const std::vector<Summer> list = [] {
    std::vector<Summer> s = {{128, 2, kChains<2>, sum2}};
#if RECORD_FIELD_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) s.push_back({256, 4, kChains<4>, sum4});
    if (__builtin_cpu_supports("avx512f")) s.push_back({512, 8, kChains<8>, sum8});
#endif
    return s;
  }();
  return list;
}

const Summer& summerFor(int bits) {
  for (const Summer& s : summers())
    if (s.bits == bits) return s;
  return summers().back();
}

}  // namespace

std::vector<int> recordFieldWidths() {
  std::vector<int> widths;
  for (const Summer& s : summers()) widths.push_back(s.bits);
  return widths;
}

void fieldsWithoutOwnTerm(const FieldRecords& records, const std::vector<int>& at, float* out,
                          int threads, int bits) {
  if (at.empty()) return;
  const Summer& summer = summerFor(bits);
  const int perGroup = summer.lanes * summer.chains;
  const int groups = static_cast<int>((at.size() + perGroup - 1) / perGroup);
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) {
      const size_t first = static_cast<size_t>(g) * perGroup;
      const int count = static_cast<int>(std::min<size_t>(perGroup, at.size() - first));
      summer.sum(records, at.data() + first, count, out + first);
    }
  };
  const long long terms = static_cast<long long>(at.size()) * records.n;
  runSamplingWork(threads > 0 ? threads : samplerThreadCount(terms), groups, work);
}
