#include "field/compactField.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The bounds are summed in float as the values are; this much slack keeps
// their rounding from ever culling a block the surface crosses.
const float kBoundSlack = 1e-4f;

// floor(x) - 1 or less, and ceil(x) + 1 or more, for x above -64 (for x
// below, 0 or less and below 0): the bounds of the points a particle may
// reach, without the cost of rounding.
int below(float x) { return static_cast<int>(x + 64.0f) - 65; }
int above(float x) { return static_cast<int>(x + 64.0f) - 62; }

// A block being sampled: its points' coordinates along each axis (along x
// with the padding's), room for a particle's squared distances to them, and
// the values, rows of x padded so that points go sixteen at a time.
struct BlockPoints {
  float* out;
  int nx, ny;
  int count[3];
  float low[3];
  float inverseCell, reach, reach2, slack;
  const float* at[3];
  float* squares[3];
};

// One particle's shares of the points of a block it reaches: rows of x
// within the ranges given along y and z. Each row is taken whole over the
// particle's span along x, sixteen points at a time: points beyond the reach
// add exact zeros, and the padding after the row takes what falls on it, so
// no row needs its own reach worked out.
template <bool Cubic>
inline __attribute__((always_inline)) void scatterRows(const BlockPoints& b, float s,
                                                       const int from[3], const int to[3],
                                                       const CompactKernel& w) {
  // Locals, so that the stores into the rows are not taken to change them.
  float* __restrict out = b.out;
  const float* __restrict dx2 = b.squares[0];
  const float *dy2 = b.squares[1], *dz2 = b.squares[2];
  const float reach2 = b.reach2;
  const size_t nx = static_cast<size_t>(b.nx), ny = static_cast<size_t>(b.ny);
  const int x0 = from[0], x1 = to[0];
  for (int i = from[2]; i <= to[2]; i++) {
    const float z2 = dz2[i];
    if (z2 >= reach2) continue;
    for (int j = from[1]; j <= to[1]; j++) {
      const float base = z2 + dy2[j];
      if (base >= reach2) continue;
      float* __restrict row = out + (static_cast<size_t>(i) * ny + static_cast<size_t>(j)) * nx;
      for (int c = x0; c <= x1; c += 16)
        for (int l = 0; l < 16; l++) row[c + l] += s * w.shaped<Cubic>(base + dx2[c + l]);
    }
  }
}

// The points within a particle's reach along one axis, a cell more on each
// side (what lies beyond adds exact zeros). Along x, where the points go
// sixteen at a time, a slack of a little more than the rounding of the
// reach's ends instead: fewer rows take two steps.
inline void span(const BlockPoints& b, int a, float v, int& from, int& to) {
  const float near = (v - b.reach - b.low[a]) * b.inverseCell;
  const float far = (v + b.reach - b.low[a]) * b.inverseCell;
  if (a == 0) {
    from = std::max(0, below(near - b.slack + 1));
    to = std::min(b.count[0] - 1, above(far + b.slack - 1));
  } else {
    from = std::max(0, below(near));
    to = std::min(b.count[a] - 1, above(far));
  }
}

template <bool Cubic>
inline __attribute__((always_inline)) void scatterAll(
    const BlockPoints& b, const CompactParticles& p,
    const std::vector<std::pair<uint32_t, uint32_t>>& ranges, const CompactKernel& w) {
  for (const auto& [begin, end] : ranges)
    for (uint32_t n = begin; n < end; n++) {
      const float v[3] = {p.x[n], p.y[n], p.z[n]};
      int from[3], to[3];
      bool none = false;
      for (int a = 0; a < 3; a++) {
        span(b, a, v[a], from[a], to[a]);
        none = none || from[a] > to[a];
      }
      if (none) continue;
      for (int a = 0; a < 3; a++) {
        const int last = a == 0 ? to[0] + 16 : to[a];
        const float* at = b.at[a];
        float* squares = b.squares[a];
        for (int q = from[a]; q <= last; q++) {
          const float d = at[q] - v[a];
          squares[q] = d * d;
        }
      }
      scatterRows<Cubic>(b, p.s[n], from, to, w);
    }
}

// Every particle of `ranges` into the block. Built for the widest vectors
// the processor has; every lane does the same float operations as one point
// alone, so every build gives the same bits.
#if defined(__x86_64__) && !defined(ISOFOUNTAIN_GENERIC_SAMPLER) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void scatter(const BlockPoints& b, const CompactParticles& p,
             const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
             const CompactKernel& kernel) {
  const CompactKernel w = kernel;
  if (w.cubic())
    scatterAll<true>(b, p, ranges, w);
  else
    scatterAll<false>(b, p, ranges, w);
}

}  // namespace

CompactField::CompactField(const CompactParticles& particles, const CompactKernel& kernel,
                           double cell)
    : kernel_(kernel) {
  if (particles.size() == 0) throw std::length_error("no particles");
  double low[3], high[3];
  particleExtent(particles, low, high);
  boundable_ = std::all_of(particles.s.begin(), particles.s.end(), [](float s) { return s >= 0; });
  grid_ = gridAround(low, high, kernel, cell);
  cells_ = std::make_unique<CellList>(particles, grid_.origin, double(kernel.support()));
}

CompactField::CompactField(const CompactParticles& particles, const CompactKernel& kernel,
                           const CompactGrid& grid)
    : kernel_(kernel), grid_(grid) {
  boundable_ = std::all_of(particles.s.begin(), particles.s.end(), [](float s) { return s >= 0; });
  cells_ = std::make_unique<CellList>(particles, grid_.origin, double(kernel.support()));
}

CompactGrid CompactField::gridAround(const double low[3], const double high[3],
                                     const CompactKernel& kernel, double cell) {
  const double margin = double(kernel.support()) + 2 * cell;
  CompactGrid grid;
  grid.cell = cell;
  for (int c = 0; c < 3; c++) {
    grid.origin[c] = low[c] - margin;
    const double along = std::ceil((high[c] - low[c] + 2 * margin) / cell) + 1;
    if (!(along <= double(kMostGridPoints)))
      throw std::length_error("more than " + std::to_string(kMostGridPoints) +
                              " points along an axis");
    grid.points[c] = static_cast<int64_t>(along);
  }
  return grid;
}

std::vector<BlockIndex> CompactField::reachedBlocks() const {
  const CellList& list = *cells_;
  const std::vector<int64_t> occupied = list.occupiedCells();
  const int64_t along[3] = {grid_.blocksAlong(0), grid_.blocksAlong(1), grid_.blocksAlong(2)};
  // A block spans points b B - 1 to b B + B + 1 (its cells, and the layer
  // about them its gradients read).
  auto blockRange = [&](int axis, int64_t c, int64_t& first, int64_t& last) {
    const double lowWorld = list.origin()[axis] + double(c - 1) * list.cell();
    const double highWorld = list.origin()[axis] + double(c + 2) * list.cell();
    const auto lowPoint =
        static_cast<int64_t>(std::floor((lowWorld - grid_.origin[axis]) / grid_.cell)) - 1;
    const auto highPoint =
        static_cast<int64_t>(std::ceil((highWorld - grid_.origin[axis]) / grid_.cell)) + 1;
    first = std::max<int64_t>(0, (lowPoint - kBlockCells - 1) / kBlockCells);
    last = std::min<int64_t>(along[axis] - 1, (highPoint + 1) / kBlockCells);
  };
  std::vector<uint64_t> keys;
  const double total = double(along[0]) * double(along[1]) * double(along[2]);
  std::vector<unsigned char> marks;
  const bool dense = total <= double(1 << 26);
  if (dense) marks.assign(static_cast<size_t>(total), 0);
  for (size_t c = 0; c < occupied.size(); c += 3) {
    int64_t first[3], last[3];
    for (int a = 0; a < 3; a++) blockRange(a, occupied[c + a], first[a], last[a]);
    for (int64_t z = first[2]; z <= last[2]; z++)
      for (int64_t y = first[1]; y <= last[1]; y++)
        for (int64_t x = first[0]; x <= last[0]; x++) {
          const auto key = static_cast<uint64_t>((z * along[1] + y) * along[0] + x);
          if (dense)
            marks[key] = 1;
          else
            keys.push_back(key);
        }
  }
  if (dense) {
    for (size_t k = 0; k < marks.size(); k++)
      if (marks[k] != 0) keys.push_back(k);
  } else {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  std::vector<BlockIndex> blocks;
  blocks.reserve(keys.size());
  for (uint64_t key : keys) {
    const auto k = static_cast<int64_t>(key);
    blocks.push_back({k % along[0], k / along[0] % along[1], k / along[0] / along[1]});
  }
  return blocks;
}

BlockSample CompactField::sample(const int64_t first[3], const int count[3], const float* isovalue,
                                 float* out,
                                 std::vector<std::pair<uint32_t, uint32_t>>& ranges) const {
  const CellList& list = *cells_;
  const float reach = kernel_.support(), reach2 = kernel_.supportSquared();
  float low[3], high[3];
  int64_t cellLow[3], cellHigh[3];
  for (int a = 0; a < 3; a++) {
    low[a] = grid_.at(a, first[a]);
    high[a] = grid_.at(a, first[a] + count[a] - 1);
    cellLow[a] = list.cellOf(a, double(low[a]) - double(reach));
    cellHigh[a] = list.cellOf(a, double(high[a]) + double(reach));
  }
  ranges.clear();
  list.rangesIn(cellLow, cellHigh, ranges);
  if (ranges.empty()) return BlockSample::empty;
  const CompactParticles& p = list.sorted();
  if (isovalue != nullptr && boundable_) {
    float upper = 0, lower = 0;
    for (const auto& [from, to] : ranges)
      for (uint32_t n = from; n < to; n++) {
        const float at[3] = {p.x[n], p.y[n], p.z[n]};
        float near2 = 0, far2 = 0;
        for (int a = 0; a < 3; a++) {
          const float below = low[a] - at[a], above = at[a] - high[a];
          const float out1 = std::max(0.0f, std::max(below, above));
          const float out2 = std::max(std::fabs(below), std::fabs(above));
          near2 += out1 * out1;
          far2 += out2 * out2;
        }
        upper += p.s[n] * kernel_.value(near2);
        lower += p.s[n] * kernel_.value(far2);
      }
    if (upper * (1 + kBoundSlack) < *isovalue) return BlockSample::below;
    if (lower * (1 - kBoundSlack) > *isovalue) return BlockSample::above;
  }
  const int nx = rowStride(count[0]), ny = count[1], nz = count[2];
  std::fill(out, out + static_cast<size_t>(nx) * ny * nz, 0.0f);
  // Along x the padding has coordinates and squares too.
  const int along[3] = {nx, ny, nz};
  std::vector<float> at[3], squares[3];
  for (int a = 0; a < 3; a++) {
    at[a].resize(static_cast<size_t>(along[a]));
    squares[a].resize(static_cast<size_t>(along[a]));
    for (int q = 0; q < along[a]; q++) at[a][q] = grid_.at(a, first[a] + q);
  }
  const float inverseCell = static_cast<float>(1 / grid_.cell);
  BlockPoints b{out,
                nx,
                ny,
                {count[0], count[1], count[2]},
                {low[0], low[1], low[2]},
                inverseCell,
                reach,
                reach2,
                1e-2f + 1e-5f * reach * inverseCell,
                {at[0].data(), at[1].data(), at[2].data()},
                {squares[0].data(), squares[1].data(), squares[2].data()}};
  scatter(b, p, ranges, kernel_);
  return BlockSample::sampled;
}

float CompactField::valueAt(int64_t k, int64_t j, int64_t i) const {
  const CompactParticles& p = cells_->sorted();
  const float x = grid_.at(0, k), y = grid_.at(1, j), z = grid_.at(2, i);
  float sum = 0;
  for (size_t n = 0; n < p.size(); n++) {
    const float dx = x - p.x[n], dy = y - p.y[n], dz = z - p.z[n];
    const float base = dz * dz + dy * dy;
    sum += p.s[n] * kernel_.value(base + dx * dx);
  }
  return sum;
}
