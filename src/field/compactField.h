// The field of a compact kernel on a sparse grid: points at origin + index *
// cell in world units, taken in blocks of kBlockCells cells a side. Only the
// particles whose support reaches a block are summed into it (a cell list
// finds them), so a block costs what its neighbourhood holds, and a block no
// particle reaches, or whose bounds keep it wholly on one side of the
// isovalue, need not be sampled at all.
//
// A point's value is the same float whichever block samples it: the
// particles reaching it are summed in the cell list's order, the others add
// exact zeros.
#ifndef FIELD_COMPACTFIELD_H
#define FIELD_COMPACTFIELD_H

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "field/cellList.h"
#include "field/compactKernel.h"

// Cells along each side of a block.
constexpr int kBlockCells = 32;

// The most points along any axis: a grid point's number, times its three
// edges, fits in 63 bits.
constexpr int64_t kMostGridPoints = int64_t(1) << 20;

struct CompactGrid {
  double origin[3] = {0, 0, 0};
  double cell = 1;
  int64_t points[3] = {0, 0, 0};
  // The coordinate of point `index` along `axis`, as every block samples it.
  float at(int axis, int64_t index) const {
    return static_cast<float>(origin[axis] + static_cast<double>(index) * cell);
  }
  int64_t blocksAlong(int axis) const { return (points[axis] - 2) / kBlockCells + 1; }
};

using BlockIndex = std::array<int64_t, 3>;

// What sampling a block found.
enum class BlockSample { empty, below, above, sampled };

class CompactField {
public:
  // The grid around `particles` (their support and two cells more on every
  // side), cells of `cell`. Throws std::length_error when it would have more
  // than kMostGridPoints along an axis.
  CompactField(const CompactParticles& particles, const CompactKernel& kernel, double cell);
  // The field of `particles` on `grid` as given: a brick of a larger frame
  // holds only some of its particles but samples the frame's own grid, so
  // that every point it shares with the frame has the frame's value.
  CompactField(const CompactParticles& particles, const CompactKernel& kernel,
               const CompactGrid& grid);

  // The grid the first constructor takes around particles from `low` to
  // `high` (per axis). Throws as it does.
  static CompactGrid gridAround(const double low[3], const double high[3],
                                const CompactKernel& kernel, double cell);

  const CompactGrid& grid() const { return grid_; }
  const CompactKernel& kernel() const { return kernel_; }
  const CellList& cells() const { return *cells_; }

  // Every block some particle's support may reach, in order (x fastest,
  // then y, then z); a superset of the blocks with a nonzero point.
  std::vector<BlockIndex> reachedBlocks() const;

  // Samples the points first[a] .. first[a] + count[a] - 1 into `out`,
  // point (k, j, i) at out[(i count[1] + j) rowStride(count[0]) + k],
  // unless no particle reaches them (empty) or, with `isovalue` and
  // strengths of no sign below zero, their bounds show every one of them
  // below or at least at it. Rows are padded so that points go sixteen at a
  // time. `scratch` is the caller's, reused.
  BlockSample sample(const int64_t first[3], const int count[3], const float* isovalue, float* out,
                     std::vector<std::pair<uint32_t, uint32_t>>& scratch) const;
  static int rowStride(int points) { return points + 17; }

  // The value at one point, summed over every particle in the cell list's
  // order: what sample() gives there, bit for bit.
  float valueAt(int64_t k, int64_t j, int64_t i) const;

private:
  CompactKernel kernel_;
  CompactGrid grid_;
  std::unique_ptr<CellList> cells_;
  bool boundable_ = true;  // no strength below zero: the bounds hold
};

#endif
