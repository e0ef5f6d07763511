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
//    a relative error below (n + 8) 2^-52: six roundings per term (the
//    difference, its square, two sums of squares, the division) and at most
//    n / 4 + 2 in the four-lane sums. Each factor (1 + e) of steps 2 to 4 is
//    then within exp(+-k), k = n 2^-22 + 2^-21 + (n + 8) 2^-52 <= 1/4 + 2^-20,
//    and exp(k) <= 1 + 2k, exp(-k) >= 1 - k, so the value lies in
//        [L (1 - 2k) - (n + 1) 2^-124,  U (1 + 4k) + (n + 1) 2^-124],
//    margins that also cover the rounding of these last products.
// 5. An upper bound below 1e38 means q_n is finite; then the value is q_n, or
//    0 where q_n is 0, which lies within the same bounds.
//
// Anything outside the argument is not proved: a coordinate or strength that
// is not finite (the pool is then not bounded at all), a block a record lies
// in or next to (A < 1e-20), a sum that may overflow, more than 2^20 records.
//
// Big pools are bounded from a tree over the records instead, which bounds
// the real sum E = sum s_m^2 / |P - R_m|^2 over a whole block without a pass
// over every record:
//
// 6. The tree gives E within [E_lo, E_hi] at every grid point of the block,
//    each computed as a sum of N terms in double; each term is within a
//    relative 2^-46 of a true bound (see ParticleTree::boxReach) and the sum
//    adds at most N 2^-53, so E_lo (1 - g) <= E <= E_hi (1 + g) with
//    g = N 2^-52 + 2^-45. It also gives a lower bound of the squared distance
//    from the block's grid points to every record of any strength (a record
//    inside the span is as near as the nearest grid coordinate along each
//    axis, a record outside it as near as the span): where that is at least
//    1e-20, step 2 holds for every record at every point P of the block, with
//    |P - R_m|^2 in place of A and B: t_m within s_m^2 / |P - R_m|^2 (1 +- r),
//    so T = sum t_m lies within E (1 +- r).
// 7. Step 3 bounds the stored sum by T alone, whatever the order of the
//    records: (1 - d)^n T - n 2^-124 <= q_n <= (1 + d)^n T + n 2^-124, now
//    with d = (1 + 2^-52)(1 + 2^-23) - 1 < 2^-23 (1 + 2^-28) taken as it is,
//    and (1 - d)^n >= 1 - n d, (1 + d)^n <= exp(n d). The value then lies in
//        [E_lo (1 - g)(1 - r)(1 - n d)(1 - 2^-48) - (n + 1) 2^-124,
//         E_hi (1 + g)(1 + r) exp(n d)(1 + 2^-40) + (n + 1) 2^-124],
//    the last factors covering the rounding of exp and of these products,
//    and step 5 holds as before.
// A block's side at an isovalue is settled from the tree by narrowing
// these bounds only where they are widest and only until they tell (see
// ParticleTree::settle); a cell's upper bound there is measured from the
// block's nearest point less the cell's radius and its rounding, which no
// record of the cell comes nearer than, so each term is again within a
// relative 2^-46 of a true bound and the sums are fresh ones of N terms.
// The relative room n d grows with the pool: 1/8 at a million records, 1/2
// at 2^22, where the lower bound is half the real sum's; beyond 2^22 records
// nothing is proved. A block a record lies in or next to is not proved by a
// pass over every record; from the tree, only one that a record lies on or
// next to a grid point of.
#include "field/fieldBounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "field/fieldSampler.h"
#include "field/particleTree.h"

namespace {

constexpr double kNearest = 1e-20;  // least squared distance the argument covers
constexpr double kLargest = 1e38;   // largest upper bound that proves a finite sum
constexpr int kMostRecords = 1 << 20;
constexpr int kMostTreeRecords = 1 << 22;
// Pools of more records than kMostRecords are bounded from the tree, and
// those for which records times blocks exceeds kTreeTerms: measured on 10,000
// to 1,000,000 records at grids 24 to 160, the tree's build and walks took
// less time than the passes over every record from about there on.
constexpr long long kTreeTerms = 600000000;
// How far each cell's bounds may differ in the bounds of a block.
constexpr double kCloseSpread = 0.25;
// Most cells opened to settle one block's side (a large block's, which
// only spares the walks of its blocks): past that, it is left to be
// sampled. Measured on 100,000 and 1,000,000 records: as many blocks proved
// as with no limit but for a few hundredths of a percent of the points.
constexpr int kMostOpened = 1 << 13, kMostOpenedCoarse = 1 << 10;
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

std::array<double, 3> spanLows(const Span spans[3], int a, int b, int c) {
  return {spans[0].lo[a], spans[1].lo[b], spans[2].lo[c]};
}
std::array<double, 3> spanHighs(const Span spans[3], int a, int b, int c) {
  return {spans[0].hi[a], spans[1].hi[b], spans[2].hi[c]};
}

// Every point's coordinate along each axis, and the coordinates of a
// block's points.
class BlockCoordinates {
public:
  void prepare(const SamplingBox& box, const BlockGrid& grid) {
    grid_ = grid;
    for (int c = 0; c < 3; c++) {
      lines_[c].resize(box.counts[c]);
      for (int i = 0; i < box.counts[c]; i++) lines_[c][i] = box.at(c, i);
    }
  }

  ParticleTree::GridLines of(const std::array<int, 3>& block) const {
    ParticleTree::GridLines lines;
    for (int c = 0; c < 3; c++) {
      const int first = grid_.firstPoint(block[c]);
      lines.at[c] = lines_[c].data() + first;
      lines.count[c] = grid_.lastPoint(c, block[c]) - first + 1;
    }
    return lines;
  }

private:
  BlockGrid grid_;
  std::vector<double> lines_[3];
};

// The records as the bounds read them: positions widened to double, four
// at a time. The padding lies far away with strength 0, so its terms are 0.
typedef double Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 4;

struct LaneRecords {
  int n = 0;  // records before the padding
  std::vector<double> x, y, z, s2;
};

LaneRecords laneRecords(const FieldRecords& r) {
  LaneRecords l;
  l.n = r.n;
  const size_t padded = (static_cast<size_t>(r.n) + kLanes - 1) / kLanes * kLanes;
  l.x.assign(padded, 1e30);
  l.y.assign(padded, 1e30);
  l.z.assign(padded, 1e30);
  l.s2.assign(padded, 0.0);
  std::copy(r.x.begin(), r.x.end(), l.x.begin());
  std::copy(r.y.begin(), r.y.end(), l.y.begin());
  std::copy(r.z.begin(), r.z.end(), l.z.begin());
  std::copy(r.s2.begin(), r.s2.end(), l.s2.begin());
  return l;
}

// Sum of s^2 / A over every record, and the least A; with `farthest`, the sum
// of s^2 / B (and the least B).
// Per axis, with d = lo - r and e = r - hi, the nearest distance is
// max(0, d, e) and the farthest max(-d, -e) (steps 2 and 4). Written out in
// one body, so that the vectors never cross a call.
__attribute__((target_clones("avx2", "default"))) void distanceSums(const LaneRecords& r,
                                                                    const double lo[3],
                                                                    const double hi[3],
                                                                    bool farthest, double& sum,
                                                                    double& least) {
  const std::vector<double>* at[3] = {&r.x, &r.y, &r.z};
  const Lanes zero = {0, 0, 0, 0};
  Lanes total = zero, nearest = zero + kInfinity;
  for (size_t m = 0; m < r.x.size(); m += kLanes) {
    Lanes squared = zero;
    for (int c = 0; c < 3; c++) {
      Lanes v;
      std::memcpy(&v, at[c]->data() + m, sizeof v);
      const Lanes d = lo[c] - v, e = v - hi[c];
      const Lanes nearer = d > e ? d : e, further = -d > -e ? -d : -e;
      const Lanes axis = farthest ? further : nearer > zero ? nearer : zero;
      squared += axis * axis;
    }
    nearest = squared < nearest ? squared : nearest;
    Lanes s2;
    std::memcpy(&s2, r.s2.data() + m, sizeof s2);
    total += s2 / squared;
  }
  sum = (total[0] + total[1]) + (total[2] + total[3]);
  least = std::min(std::min(nearest[0], nearest[1]), std::min(nearest[2], nearest[3]));
}

// Everything the bounds of one block need: the records, the error margins of
// steps 3 and 4, and each axis's block spans.
class Bounder {
public:
  // False where the argument does not cover the pool or the box.
  bool prepare(const partSys& p, const SamplingBox& box, const BlockGrid& grid) {
    if (grid.blocks() <= 0 || p.num_part > kMostRecords) return false;
    const FieldRecords records = copyRecords(p);
    if (!allFinite(records)) return false;
    records_ = laneRecords(records);
    for (int c = 0; c < 3; c++)
      if (!blockSpans(box, grid, c, spans_[c])) return false;
    coordinates_.prepare(box, grid);
    const double n = records.n;
    k_ = n * 0x1p-22 + 0x1p-21 + (n + 8) * 0x1p-52;
    slack_ = (n + 1) * 0x1p-124;
    return true;
  }

  // The upper bound of block (a, b, c), or false where it proves nothing.
  bool upper(int a, int b, int c, double& bound) const {
    double sum, nearest;
    distanceSums(records_, lo(a, b, c).data(), hi(a, b, c).data(), false, sum, nearest);
    // A record inside the block: as near as the nearest of its points.
    if (!(nearest >= kNearest)) nearestToPoints(coordinates_.of({a, b, c}), sum, nearest);
    if (!(nearest >= kNearest)) return false;  // a record on or next to a point
    bound = sum * (1 + 4 * k_) + slack_;
    return bound < kLargest;
  }

  // The lower bound, once upper() has proved something.
  double lower(int a, int b, int c) const {
    double sum, farthest;
    distanceSums(records_, lo(a, b, c).data(), hi(a, b, c).data(), true, sum, farthest);
    return std::max(0.0, sum * (1 - 2 * k_) - slack_);
  }

  // Which side of `iso` block (a, b, c) lies on, as far as is proved; the
  // lower bound only where the upper one does not settle it.
  BlockSide side(int a, int b, int c, double iso) const {
    double high;
    if (!upper(a, b, c, high)) return BlockSide::crossing;
    if (high < iso) return BlockSide::below;
    if (lower(a, b, c) >= iso) return BlockSide::above;
    return BlockSide::crossing;
  }

  // Both bounds of block (a, b, c), or false where nothing is proved.
  bool bounds(int a, int b, int c, double& low, double& high) const {
    if (!upper(a, b, c, high)) return false;
    low = lower(a, b, c);
    return true;
  }

private:
  // Sum of s^2 / A over every record and the least A, A the squared
  // distance to the nearest of the block's points along each axis (step 2
  // holds for it as for the span's).
  void nearestToPoints(const ParticleTree::GridLines& lines, double& sum, double& least) const {
    sum = 0;
    least = kInfinity;
    for (int m = 0; m < records_.n; m++) {
      const double p[3] = {records_.x[m], records_.y[m], records_.z[m]};
      const double near2 = lines.nearest2(p);
      least = std::min(least, near2);
      sum += records_.s2[m] / near2;
    }
  }

  std::array<double, 3> lo(int a, int b, int c) const { return spanLows(spans_, a, b, c); }
  std::array<double, 3> hi(int a, int b, int c) const { return spanHighs(spans_, a, b, c); }

  LaneRecords records_;
  Span spans_[3];
  BlockCoordinates coordinates_;
  double k_ = 0, slack_ = 0;
};

// Block bounds from a tree over the records (steps 6 and 7), one walk of the
// tree per block.
class TreeBounder {
public:
  bool prepare(const ParticleTree& tree, const SamplingBox& box, const BlockGrid& grid) {
    if (grid.blocks() <= 0 || tree.records() > kMostTreeRecords) return false;
    tree_ = &tree;
    for (int c = 0; c < 3; c++)
      if (!blockSpans(box, grid, c, spans_[c])) return false;
    coordinates_.prepare(box, grid);
    mostOpened_ = grid.cells > kBlockCells ? kMostOpenedCoarse : kMostOpened;
    const double nd = tree.records() * (0x1p-23 * (1 + 0x1p-28));
    grow_ = std::exp(nd) * (1 + 0x1p-21) * (1 + 0x1p-40);
    shrink_ = (1 - nd) * (1 - 0x1p-21) * (1 - 0x1p-48);
    slack_ = (tree.records() + 1.0) * 0x1p-124;
    return true;
  }

  bool bounds(int a, int b, int c, double& low, double& high, double spread = kCloseSpread) const {
    const std::array<double, 3> l = spanLows(spans_, a, b, c), h = spanHighs(spans_, a, b, c);
    const ParticleTree::GridLines lines = coordinates_.of({a, b, c});
    const ParticleTree::BoxReach reach =
        tree_->boxReach(l.data(), h.data(), spread, kNearest, &lines);
    if (!(reach.nearest2 >= kNearest)) return false;  // a record in or next to the block
    return widened(reach.range, reach.terms, low, high);
  }

  // Which side of `iso` block (a, b, c) lies on, from bounds narrowed only
  // as far as it takes to tell.
  BlockSide side(int a, int b, int c, double iso) const {
    const std::array<double, 3> l = spanLows(spans_, a, b, c), h = spanHighs(spans_, a, b, c);
    const Judging judging{this, iso};
    switch (tree_->settle(l.data(), h.data(), coordinates_.of({a, b, c}), kNearest, judge, &judging,
                          mostOpened_)) {
      case ParticleTree::Side::below:
        return BlockSide::below;
      case ParticleTree::Side::above:
        return BlockSide::above;
      default:
        return BlockSide::crossing;
    }
  }

private:
  // Bounds of the stored value from the tree's bounds of the real sum, a
  // sum of `terms` terms (steps 6 and 7); false where they do not prove it
  // finite.
  bool widened(const FieldRange& range, long long terms, double& low, double& high) const {
    const double g = static_cast<double>(terms) * 0x1p-52 + 0x1p-45;
    high = range.upper * (1 + g) * grow_ + slack_;
    low = std::max(0.0, range.lower * (1 - g) * shrink_ - slack_);
    return high < kLargest;
  }

  struct Judging {
    const TreeBounder* bounder;
    double iso;
  };
  static ParticleTree::Side judge(const void* context, const FieldRange& range, long long terms) {
    const Judging& j = *static_cast<const Judging*>(context);
    double low, high;
    if (!j.bounder->widened(range, terms, low, high)) return ParticleTree::Side::open;
    if (high < j.iso) return ParticleTree::Side::below;
    if (low >= j.iso) return ParticleTree::Side::above;
    return ParticleTree::Side::open;
  }

  const ParticleTree* tree_ = nullptr;
  Span spans_[3];
  BlockCoordinates coordinates_;
  int mostOpened_ = kMostOpened;
  double grow_ = 0, shrink_ = 0, slack_ = 0;
};

// Runs f(i) for every i from 0 to count - 1 on the crew, a few blocks at a
// time.
template <class F>
void forEach(const Crew& crew, long long count, const F& f) {
  forEachOnSamplingThreads(count, 4, f, crew);
}

// Where the zeros outside a closed box meet a wall block on the other side of
// the isovalue, that block's cells towards them are crossed: it is walled.
void crossAtWalls(const BlockGrid& grid, double iso, std::vector<BlockSide>& sides) {
  // The zeros are inside where 0 >= isovalue.
  const BlockSide walls = 0 >= iso ? BlockSide::above : BlockSide::below;
  for (int c = 0; c < grid.counts[2]; c++)
    for (int b = 0; b < grid.counts[1]; b++)
      for (int a = 0; a < grid.counts[0]; a++) {
        const bool wall = a == 0 || b == 0 || c == 0 || a == grid.counts[0] - 1 ||
                          b == grid.counts[1] - 1 || c == grid.counts[2] - 1;
        BlockSide& side = sides[grid.index(a, b, c)];
        if (wall && side != walls && side != BlockSide::crossing) side = BlockSide::walled;
      }
}

// Blocks of this many blocks per axis are classified first; only the blocks
// inside one that may hold a crossing are classified one by one.
constexpr int kCoarse = 4;

}  // namespace

BlockGrid::BlockGrid(const SamplingBox& box, int blockCells) : cells(blockCells) {
  for (int c = 0; c < 3; c++) {
    pointCounts[c] = box.counts[c];
    counts[c] = box.counts[c] >= 2 ? (box.counts[c] - 1 + cells - 1) / cells : 0;
  }
}

int BlockGrid::lastPoint(int axis, int block) const {
  return std::min(cells * (block + 1), pointCounts[axis] - 1);
}

namespace {

// Whether the bounds of `p` over `grid` come from the tree.
bool fromTree(const partSys& p, const BlockGrid& grid, BoundsFrom from) {
  if (from != BoundsFrom::cheaper) return from == BoundsFrom::tree;
  const long long n = std::max(p.num_part, 0);
  return n > kMostRecords || n * grid.blocks() > kTreeTerms;
}

// Whether every position and strength of the pool is finite: the tree is
// built only over such a pool.
bool poolFinite(const partSys& p) {
  for (int m = 0; m < p.num_part; m++) {
    const Particle& r = *p.Plist[m];
    if (!finite(r.pos[0]) || !finite(r.pos[1]) || !finite(r.pos[2]) || !finite(r.strength))
      return false;
  }
  return true;
}

// A tree over the records of `p`, or none where the tree bounds cannot cover them.
std::unique_ptr<ParticleTree> boundingTree(const partSys& p, const Crew& crew) {
  if (p.num_part > kMostTreeRecords || !poolFinite(p)) return nullptr;
  return std::make_unique<ParticleTree>(p, crew);
}

int blockA(const BlockGrid& g, long long i) { return static_cast<int>(i % g.counts[0]); }
int blockB(const BlockGrid& g, long long i) {
  return static_cast<int>(i / g.counts[0] % g.counts[1]);
}
int blockC(const BlockGrid& g, long long i) {
  return static_cast<int>(i / g.counts[0] / g.counts[1]);
}

template <class Bounds>
void fillBounds(const Bounds& bounder, const Crew& crew, FieldBounds& bounds) {
  const BlockGrid& grid = bounds.grid;
  bounds.lower.assign(grid.blocks(), 0.0);
  bounds.upper.assign(grid.blocks(), kInfinity);
  forEach(crew, grid.blocks(), [&](long long i) {
    double lower, upper;
    if (!bounder.bounds(blockA(grid, i), blockB(grid, i), blockC(grid, i), lower, upper)) return;
    bounds.lower[i] = lower;
    bounds.upper[i] = upper;
  });
  bounds.proved = true;
}

// What one block's bounds cost in terms of the field (a grid point times a
// record): a pass over every record about two terms a record; opening a cell
// of the tree about as long as this many terms.
constexpr double kRecordTerms = 2, kCellTerms = 100;

// Whether classifying the `open` blocks of `grid` one by one may cost more
// than sampling the points outside them: see blockSides.
bool costlier(const partSys& p, const BlockGrid& grid, bool tree, long long open) {
  const double records = std::max(p.num_part, 0);
  const double cost =
      static_cast<double>(open) * (tree ? kMostOpened * kCellTerms : records * kRecordTerms);
  const double points = static_cast<double>(grid.pointCounts[0]) *
                        static_cast<double>(grid.pointCounts[1]) *
                        static_cast<double>(grid.pointCounts[2]);
  const double spared =
      points * (1 - static_cast<double>(open) / static_cast<double>(grid.blocks())) * records;
  return open > 0 && cost >= spared;
}

// Every block of out.grid classified by `fine`, those inside a block of
// `coarse` that `large` proves taking its side; with `weighed`, nothing
// proved where classifying the rest one by one would cost too much.
// Blocks times records a thread bounds from every record that are worth
// waking it for; from the tree every thread is worth it.
constexpr long long kBoundedPerThread = 1 << 16;

// `crew` for bounding `blocks` blocks.
Crew boundingCrew(const Crew& crew, long long blocks, const partSys& p, bool tree) {
  return tree ? crew : crew.sizedFor(blocks * std::max(p.num_part, 1), kBoundedPerThread);
}

template <class Bounds>
void classify(const Bounds& fine, const Bounds& large, const BlockGrid& coarse, double iso,
              const partSys& p, bool weighed, const Crew& crew, BlockSides& out) {
  const BlockGrid& grid = out.grid;
  // A large block's bounds hold for every block inside it.
  std::vector<BlockSide> coarseSides(coarse.blocks());
  forEach(boundingCrew(crew, coarse.blocks(), p, out.fromTree), coarse.blocks(), [&](long long i) {
    coarseSides[i] = large.side(blockA(coarse, i), blockB(coarse, i), blockC(coarse, i), iso);
  });
  std::vector<long long> open;  // the blocks inside large ones that may hold a crossing
  for (int c = 0; c < grid.counts[2]; c++)
    for (int b = 0; b < grid.counts[1]; b++)
      for (int a = 0; a < grid.counts[0]; a++) {
        const BlockSide side = coarseSides[coarse.index(a / kCoarse, b / kCoarse, c / kCoarse)];
        if (side == BlockSide::crossing)
          open.push_back(grid.index(a, b, c));
        else
          out.sides[grid.index(a, b, c)] = side;
      }
  if (weighed && costlier(p, grid, out.fromTree, static_cast<long long>(open.size()))) {
    out.costly = true;
    return;
  }
  const long long opened = static_cast<long long>(open.size());
  forEach(boundingCrew(crew, opened, p, out.fromTree), opened, [&](long long n) {
    const long long i = open[n];
    out.sides[i] = fine.side(blockA(grid, i), blockB(grid, i), blockC(grid, i), iso);
  });
  out.proved = true;
}

}  // namespace

FieldBounds fieldBounds(const partSys& p, const SamplingBox& box, BoundsFrom from,
                        const Crew& crew) {
  FieldBounds bounds;
  bounds.grid = BlockGrid(box);
  bounds.fromTree = fromTree(p, bounds.grid, from);
  if (bounds.fromTree) {
    const std::unique_ptr<ParticleTree> tree = boundingTree(p, crew);
    TreeBounder bounder;
    if (tree && bounder.prepare(*tree, box, bounds.grid)) fillBounds(bounder, crew, bounds);
  } else {
    Bounder bounder;
    if (bounder.prepare(p, box, bounds.grid)) fillBounds(bounder, crew, bounds);
  }
  return bounds;
}

BlockSides blockSides(const partSys& p, const SamplingBox& box, float isovalue, bool closedWalls,
                      BoundsFrom from, bool weighed, const Crew& crew) {
  BlockSides out;
  out.grid = BlockGrid(box);
  const BlockGrid coarse(box, kBlockCells * kCoarse);
  out.sides.assign(out.grid.blocks(), BlockSide::crossing);
  out.fromTree = fromTree(p, out.grid, from);
  if (out.fromTree) {
    const std::unique_ptr<ParticleTree> tree = boundingTree(p, crew);
    TreeBounder fine, large;
    if (tree && fine.prepare(*tree, box, out.grid) && large.prepare(*tree, box, coarse))
      classify(fine, large, coarse, isovalue, p, weighed, crew, out);
  } else {
    Bounder fine, large;
    if (fine.prepare(p, box, out.grid) && large.prepare(p, box, coarse))
      classify(fine, large, coarse, isovalue, p, weighed, crew, out);
  }
  if (out.proved && closedWalls) crossAtWalls(out.grid, isovalue, out.sides);
  return out;
}

bool sideAbove(BlockSide side, float isovalue) {
  // A walled block lies on the other side from the zeros, which are inside
  // where 0 >= isovalue.
  return side == BlockSide::above || (side == BlockSide::walled && !(0 >= isovalue));
}

// Along each wall the walled blocks are taken in runs along x (along y on
// the walls across x), a range for each run of up to kWallRun blocks: the
// sampler takes a row of points along x a vector at a time, and shares the
// ranges among its threads, one range to a thread.
constexpr int kWallRun = 8;

std::vector<PointRange> wallRanges(const BlockGrid& grid, const std::vector<BlockSide>& sides,
                                   int layers) {
  std::vector<PointRange> ranges;
  for (int axis = 0; axis < 3; axis++)
    for (const bool far : {false, true}) {
      const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;  // along a run, across runs
      int at[3];
      at[axis] = far ? grid.counts[axis] - 1 : 0;
      const int wallFirst = grid.firstPoint(at[axis]);
      const int wallCount = grid.lastPoint(axis, at[axis]) - wallFirst + 1;
      for (at[v] = 0; at[v] < grid.counts[v]; at[v]++)
        for (int bu = 0; bu < grid.counts[u]; bu++) {
          const auto walled = [&](int b) {
            at[u] = b;
            return sides[grid.index(at[0], at[1], at[2])] == BlockSide::walled;
          };
          if (!walled(bu)) continue;
          const int first = bu;
          while (bu + 1 < grid.counts[u] && bu + 1 - first < kWallRun && walled(bu + 1)) bu++;
          PointRange r;
          r.first[u] = grid.firstPoint(first);
          r.count[u] = grid.lastPoint(u, bu) - r.first[u] + 1;
          r.first[v] = grid.firstPoint(at[v]);
          r.count[v] = grid.lastPoint(v, at[v]) - r.first[v] + 1;
          r.count[axis] = std::min(layers, wallCount);
          r.first[axis] = far ? wallFirst + wallCount - r.count[axis] : wallFirst;
          ranges.push_back(r);
        }
    }
  return ranges;
}

// A run's far face along y (or z) is left to the ranges of the next row (or
// layer) where every block of the run has a crossing neighbour there: take
// any point of a crossing block, and of the crossing blocks holding it the
// one of the highest layer and then the highest row. If the point is on that
// block's far face along z, the block beyond it is not crossing (it would
// hold the point), so that block's range reaches its far face; the same for
// y. Along x, runs reach their far face.
// Adds `r` to `ranges`, or deepens the last range of the same rows when `r`
// begins where that one ends (or on its last layer): one tall range samples
// faster than a stack of short ones, since what a column shares across
// layers is formed once per range.
typedef std::map<std::array<int, 4>, size_t> Columns;  // rows' extent -> last range
void addRange(const PointRange& r, std::vector<PointRange>& ranges, Columns& columns) {
  const std::array<int, 4> rows = {r.first[0], r.count[0], r.first[1], r.count[1]};
  const auto below = columns.find(rows);
  if (below != columns.end()) {
    PointRange& q = ranges[below->second];
    if (r.first[2] <= q.first[2] + q.count[2]) {
      q.count[2] = std::max(q.count[2], r.first[2] + r.count[2] - q.first[2]);
      return;
    }
  }
  columns[rows] = ranges.size();
  ranges.push_back(r);
}

std::vector<PointRange> crossingRanges(const BlockGrid& grid, const std::vector<BlockSide>& sides) {
  std::vector<PointRange> ranges;
  Columns columns;
  const auto crossing = [&](int a, int b, int c) {
    return b < grid.counts[1] && c < grid.counts[2] &&
           sides[grid.index(a, b, c)] == BlockSide::crossing;
  };
  for (int c = 0; c < grid.counts[2]; c++)
    for (int b = 0; b < grid.counts[1]; b++)
      for (int a = 0; a < grid.counts[0]; a++) {
        if (!crossing(a, b, c)) continue;
        const int first = a;
        bool closeY = !crossing(a, b + 1, c), closeZ = !crossing(a, b, c + 1);
        while (a + 1 < grid.counts[0] && crossing(a + 1, b, c)) {
          a++;
          closeY = closeY || !crossing(a, b + 1, c);
          closeZ = closeZ || !crossing(a, b, c + 1);
        }
        PointRange r;
        r.first[0] = grid.firstPoint(first);
        r.first[1] = grid.firstPoint(b);
        r.first[2] = grid.firstPoint(c);
        r.count[0] = grid.lastPoint(0, a) - r.first[0] + 1;
        r.count[1] = grid.lastPoint(1, b) - r.first[1] + (closeY ? 1 : 0);
        r.count[2] = grid.lastPoint(2, c) - r.first[2] + (closeZ ? 1 : 0);
        addRange(r, ranges, columns);
      }
  return ranges;
}

std::vector<BlockSide> withNeighboursCrossing(const BlockGrid& grid,
                                              const std::vector<BlockSide>& sides) {
  std::vector<BlockSide> grown(sides);
  const auto inside = [&](int a, int axis) { return a >= 0 && a < grid.counts[axis]; };
  for (int c = 0; c < grid.counts[2]; c++)
    for (int b = 0; b < grid.counts[1]; b++)
      for (int a = 0; a < grid.counts[0]; a++) {
        if (sides[grid.index(a, b, c)] != BlockSide::crossing) continue;
        for (int dc = -1; dc <= 1; dc++)
          for (int db = -1; db <= 1; db++)
            for (int da = -1; da <= 1; da++)
              if (inside(a + da, 0) && inside(b + db, 1) && inside(c + dc, 2))
                grown[grid.index(a + da, b + db, c + dc)] = BlockSide::crossing;
      }
  return grown;
}
