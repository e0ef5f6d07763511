// A cell list: the particles sorted into the cubes of a uniform grid (the
// kernel's support on a side), so that those near any box are found by the
// cells around it. Only occupied cells are kept, so the grid may be as fine
// and as large as the coordinates allow.
#ifndef FIELD_CELLLIST_H
#define FIELD_CELLLIST_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs work(0) .. work(count - 1), each once, over `threads` threads (0 or
// less: every CPU the caller may use). What one throws is thrown here once
// all have stopped.
void forEachIndex(size_t count, int threads, const std::function<void(size_t)>& work);

// Positions and strengths of the particles, one array each.
struct CompactParticles {
  std::vector<float> x, y, z, s;
  size_t size() const { return x.size(); }
};

// The least and greatest coordinates of the particles along each axis (0
// when there are none).
void particleExtent(const CompactParticles& particles, double low[3], double high[3]);

class CellList {
public:
  // Sorts `particles` into cells of side `cell` from `origin` (below every
  // particle). Within a cell they keep their order. Throws
  // std::length_error when the cells cannot be numbered in 63 bits.
  CellList(const CompactParticles& particles, const double origin[3], double cell);

  // The particles, sorted by cell (x fastest, then y, then z).
  const CompactParticles& sorted() const { return sorted_; }
  double cell() const { return cell_; }
  const double* origin() const { return origin_; }
  int64_t cellsAlong(int axis) const { return dims_[axis]; }

  // The cell holding world coordinate `v` along `axis`, clamped to the grid.
  int64_t cellOf(int axis, double v) const;

  // Appends the ranges of sorted() held by the cells from low to high
  // (inclusive, per axis), in the order z, y, x from the lowest: any two
  // particles come in the same order whatever box holds both.
  void rangesIn(const int64_t low[3], const int64_t high[3],
                std::vector<std::pair<uint32_t, uint32_t>>& ranges) const;

  // The occupied cells, as (x, y, z) indices, in order.
  std::vector<int64_t> occupiedCells() const;  // 3 per cell

private:
  uint64_t keyOf(float x, float y, float z) const;  // the number of the cell holding a point

  CompactParticles sorted_;
  double origin_[3];
  double cell_;
  int64_t dims_[3];
  std::vector<uint64_t> keys_;    // occupied cells, ascending
  std::vector<uint32_t> starts_;  // first particle of each, and the end
};

#endif
