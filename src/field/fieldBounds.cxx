// Bounds of the sampled field over blocks of grid points.
//
// What is bounded is the float sampleBox stores at a grid point P, not the
// real field: for records m = 1 .. n in pool order, with P and each record's
// position R_m and strength s_m floats,
//
//   d_c  = fl32(P_c - R_mc)                      for each axis c
//   D    = fl64(fl64(d_x^2 + d_y^2) + d_z^2)     (each square exact: 24 x 24 bits)
//   t_m  = fl64(s_m^2 / D)                       (s_m^2 exact)
//   q_m  = fl32(fl64(q_{m-1} + t_m)),  q_0 = 0
//
// and the value is q_n where it is positive and finite, else 0. The argument
// holds in every rounding mode, with or without flushing denormals to zero:
//
// 1. A float operation's result is a(1 + e) + f with |e| <= u = 2^-23 and
//    |f| <= 2^-125 (the absolute part only below the smallest normal float,
//    where it also covers an input read as zero); a double operation's is
//    a(1 + e) with |e| <= 2^-52 (no double result here comes near the
//    denormal range except squares of differences below 1e-150, which step 2
//    keeps out).
// 2. Let a_c and b_c be the real nearest and farthest distances along axis c
//    from R_m to the block's span of float coordinates [lo_c, hi_c] (the
//    least and the greatest coordinate of its points as the sampler forms
//    them), A = sum a_c^2 and B = sum b_c^2. Then a_c <= |P_c - R_mc| <= b_c,
//    and by 1, |d_c| lies within |P_c - R_mc|(1 +- u) +- 2^-123. Where
//    A >= 1e-20 (otherwise the block is not proved at all), the absolute
//    parts change D by a relative 2^-60 at most, so
//        A (1 - u)^2 (1 - 2^-52)^2 (1 - 2^-60) <= D <= B (1 + u)^2 (1 + 2^-52)^2 (1 + 2^-60)
//    and with the division's own rounding, s^2/B (1 - r) <= t_m <= s^2/A (1 + r),
//    r = 2^-21 (which exceeds every product of these factors).
// 3. Every t_m >= 0, so each step is q_m = (q_{m-1} + t_m)(1 + e_m) + f_m with
//    |e_m| <= d = (1 + 2^-52)(1 + u) - 1 < 2^-22 and |f_m| <= 2^-125, and
//        (1 - d)^n T - n 2^-124 <= q_n <= (1 + d)^n T + n 2^-124,   T = sum t_m.
//    With n d <= 1/4: (1 - d)^n >= 1 - n d and (1 + d)^n <= 1 + 2 n d.
// 4. The sums L = sum s^2/B and U = sum s^2/A computed here in double carry
//    a relative error below (n + 8) 2^-52 (five roundings per term, n in the
//    sum). With k = n 2^-22 + 2^-21 + (n + 8) 2^-52, the value lies in
//        [L (1 - 2k) - (n + 1) 2^-124,  U (1 + 4k) + (n + 1) 2^-124],
//    margins that also cover the rounding of these last products.
// 5. An upper bound below 1e38 means q_n is finite; then the value is q_n, or
//    0 where q_n is 0, which lies within the same bounds.
//
// Anything outside the argument is not proved: a coordinate or strength that
// is not finite (the pool is then not bounded at all), a block a record lies
// in or next to (A < 1e-20), a sum that may overflow, more than 2^20 records.
#include "field/fieldBounds.h"

#include <vtkSMPTools.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNearest = 1e-20;  // least squared distance the argument covers
constexpr double kLargest = 1e38;   // largest upper bound that proves a finite sum
constexpr int kMostRecords = 1 << 20;
const double kInfinity = std::numeric_limits<double>::infinity();

bool finite(float f) { return std::isfinite(f); }

// Whether every position and strength is finite.
bool allFinite(const FieldRecords& r) {
  for (int m = 0; m < r.n; m++)
    if (!finite(r.x[m]) || !finite(r.y[m]) || !finite(r.z[m]) || !std::isfinite(r.s2[m]))
      return false;
  return true;
}

// The least and greatest float coordinate of each block's points along one
// axis, formed as SamplingBox::at forms them, in the caller's rounding.
struct Span {
  std::vector<double> lo, hi;
};

bool blockSpans(const SamplingBox& box, const BlockGrid& grid, int axis, Span& span) {
  span.lo.resize(grid.counts[axis]);
  span.hi.resize(grid.counts[axis]);
  for (int b = 0; b < grid.counts[axis]; b++) {
    float lo = box.at(axis, grid.firstPoint(b)), hi = lo;
    for (int i = grid.firstPoint(b); i <= grid.lastPoint(axis, b); i++) {
      const float c = box.at(axis, i);
      if (!finite(c)) return false;
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    span.lo[b] = lo;
    span.hi[b] = hi;
  }
  return true;
}

// Real nearest and farthest distance from r to [lo, hi], each to double.
inline void distances(double lo, double hi, double r, double& nearest, double& farthest) {
  const double below = lo - r, above = r - hi;
  nearest = std::max(0.0, std::max(below, above));
  farthest = std::max(std::fabs(below), std::fabs(above));
}

// Sums of s^2 / A and s^2 / B over every record for one block (steps 2 and
// 4), and the least A met.
struct BlockSums {
  double upper = 0, lower = 0, nearest = kInfinity;
};

BlockSums blockSums(const FieldRecords& r, const double lo[3], const double hi[3]) {
  BlockSums sums;
  for (int m = 0; m < r.n; m++) {
    double ax, bx, ay, by, az, bz;
    distances(lo[0], hi[0], r.x[m], ax, bx);
    distances(lo[1], hi[1], r.y[m], ay, by);
    distances(lo[2], hi[2], r.z[m], az, bz);
    const double a = ax * ax + ay * ay + az * az;
    const double b = bx * bx + by * by + bz * bz;
    sums.nearest = std::min(sums.nearest, a);
    sums.upper += r.s2[m] / a;
    sums.lower += r.s2[m] / b;
  }
  return sums;
}

}  // namespace

BlockGrid::BlockGrid(const SamplingBox& box) {
  for (int c = 0; c < 3; c++) {
    pointCounts[c] = box.counts[c];
    counts[c] = box.counts[c] >= 2 ? (box.counts[c] - 1 + kBlockCells - 1) / kBlockCells : 0;
  }
}

int BlockGrid::lastPoint(int axis, int block) const {
  return std::min(kBlockCells * (block + 1), pointCounts[axis] - 1);
}

FieldBounds fieldBounds(const partSys& p, const SamplingBox& box) {
  FieldBounds bounds;
  bounds.grid = BlockGrid(box);
  const BlockGrid& grid = bounds.grid;
  if (grid.blocks() <= 0 || p.num_part > kMostRecords) return bounds;
  const FieldRecords records = copyRecords(p);
  if (!allFinite(records)) return bounds;
  Span spans[3];
  for (int c = 0; c < 3; c++)
    if (!blockSpans(box, grid, c, spans[c])) return bounds;

  const double n = records.n;
  const double k = n * 0x1p-22 + 0x1p-21 + (n + 8) * 0x1p-52;
  const double slack = (n + 1) * 0x1p-124;
  bounds.lower.assign(grid.blocks(), 0.0);
  bounds.upper.assign(grid.blocks(), kInfinity);
  auto boundBlocks = [&](vtkIdType first, vtkIdType end) {
    for (vtkIdType i = first; i < end; i++) {
      const int a = static_cast<int>(i % grid.counts[0]);
      const int b = static_cast<int>(i / grid.counts[0] % grid.counts[1]);
      const int c = static_cast<int>(i / grid.counts[0] / grid.counts[1]);
      const double lo[3] = {spans[0].lo[a], spans[1].lo[b], spans[2].lo[c]};
      const double hi[3] = {spans[0].hi[a], spans[1].hi[b], spans[2].hi[c]};
      const BlockSums sums = blockSums(records, lo, hi);
      if (!(sums.nearest >= kNearest)) continue;  // a record in or next to the block
      const double upper = sums.upper * (1 + 4 * k) + slack;
      if (!(upper < kLargest)) continue;
      bounds.upper[i] = upper;
      bounds.lower[i] = std::max(0.0, sums.lower * (1 - 2 * k) - slack);
    }
  };
  vtkSMPTools::For(0, grid.blocks(), boundBlocks);
  bounds.proved = true;
  return bounds;
}

std::vector<BlockSide> classifyBlocks(const FieldBounds& bounds, float isovalue, bool closedWalls) {
  const BlockGrid& grid = bounds.grid;
  std::vector<BlockSide> sides(grid.blocks(), BlockSide::crossing);
  if (!bounds.proved) return sides;
  const double iso = isovalue;
  // The zeros outside a closed box are inside where 0 >= isovalue.
  const BlockSide walls = 0 >= iso ? BlockSide::above : BlockSide::below;
  for (int c = 0; c < grid.counts[2]; c++)
    for (int b = 0; b < grid.counts[1]; b++)
      for (int a = 0; a < grid.counts[0]; a++) {
        const long long i = grid.index(a, b, c);
        BlockSide side = BlockSide::crossing;
        if (bounds.upper[i] < iso)
          side = BlockSide::below;
        else if (bounds.lower[i] >= iso)
          side = BlockSide::above;
        const bool wall = a == 0 || b == 0 || c == 0 || a == grid.counts[0] - 1 ||
                          b == grid.counts[1] - 1 || c == grid.counts[2] - 1;
        if (closedWalls && wall && side != walls) side = BlockSide::crossing;
        sides[i] = side;
      }
  return sides;
}

std::vector<PointRange> crossingRanges(const BlockGrid& grid, const std::vector<BlockSide>& sides) {
  std::vector<PointRange> ranges;
  for (int c = 0; c < grid.counts[2]; c++)
    for (int b = 0; b < grid.counts[1]; b++)
      for (int a = 0; a < grid.counts[0]; a++) {
        if (sides[grid.index(a, b, c)] != BlockSide::crossing) continue;
        const int first = a;
        while (a + 1 < grid.counts[0] && sides[grid.index(a + 1, b, c)] == BlockSide::crossing) a++;
        PointRange r;
        r.first[0] = grid.firstPoint(first);
        r.first[1] = grid.firstPoint(b);
        r.first[2] = grid.firstPoint(c);
        r.count[0] = grid.lastPoint(0, a) - r.first[0] + 1;
        r.count[1] = grid.lastPoint(1, b) - r.first[1] + 1;
        r.count[2] = grid.lastPoint(2, c) - r.first[2] + 1;
        ranges.push_back(r);
      }
  return ranges;
}
