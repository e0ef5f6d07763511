// Bounds of the field at a record without its own term, as
// fieldsWithoutOwnTerm sums it: for the other records m = 1 .. n in pool
// order, with P the record's position,
//
//   t_m = fl64(s_m^2 / fl64(fl64(d_x^2 + d_y^2) + d_z^2)),  d_c = fl32(P_c - R_mc)
//   q_m = fl32(fl64(q_{m-1} + t_m)),  q_0 = 0,
//
// the value q_n where it is positive and finite, else 0. The argument holds
// in every rounding mode, with or without flushing denormals to zero, for
// pools whose coordinates and strengths are each 0 or of a magnitude within
// [1e-20, 1e15] and of at most 2^22 records (others are summed in full):
//
// 1. Two such floats differ by 0 or by a normal float, so d_c = 0 exactly
//    where P_c = R_mc and otherwise d_c = (P_c - R_mc)(1 + e), |e| <= 2^-23;
//    the squares are exact and no double here comes near the denormal range.
//    Where the positions differ, t_m lies within s_m^2 / |P - R_m|^2 (1 +- r),
//    r = 2^-21; where they are the same, t_m is infinite or not a number and
//    the value is 0 (a "twin").
// 2. Every t_m >= 0, so each step is q_m = (q_{m-1} + t_m)(1 + e_m) + f_m with
//    |e_m| <= d = (1 + 2^-52)(1 + 2^-23) - 1 (to nearest 2^-53 and 2^-24) and
//    |f_m| <= 2^-125. Unrolled, t_m is multiplied by k_m factors 1 + e_j,
//    k_m <= n - m + 1 the steps from m on, which lie within 1 - k_m d and
//    1 + k_m d exp(n d), so that with T = sum t_m and W = sum t_m k_m <= n T
//        T - d W - n 2^-124 <= q_n <= T + d W exp(n d) + n 2^-124,
//    and T (1 - n d) - n 2^-124 <= q_n where W is not bounded.
// 3. Where no other record lies within rho of P, rho^2 = 4 S exp(n d) / 1e38
//    for S the sum of every s^2, T exp(n d) stays below 1e38 (1 + r) / 4:
//    q_n is finite, and the value is q_n, within the bounds of 2 clamped at 0.
//    A record that may lie within rho (a "close" one) leaves the value
//    unbounded: it is summed in full.
// 4. T and W are bounded from a tree of cells: the cubes of a grid over the
//    records' box, each split in eight while it holds more than kLeafRecords
//    records. A cell whose bounds are close enough is taken whole; another is
//    opened, and a leaf's records are summed term by term as in 1, in double
//    (n 2^-53 of room). With S_C a cell's sum of s^2, c any point of the box
//    of its records, D = sum s^2 (R - c), M = sum s^2 |R - c|^2, v = P - c,
//    and a and b the nearest and farthest distances from P to the box:
//    S_C / b^2 <= the cell's real sum <= S_C / a^2, and with
//    f(R) = 1 / |P - R|^2 expanded about c, whose second derivative along
//    any line lies within [-2, 6] / |P - X|^4 at X on it (the box holds the
//    line from c to R),
//        real sum = S_C / |v|^2 + 2 v.D / |v|^4 + E,  -M / a^4 <= E <= 3 M / a^4;
//    its records' part of W is at most sum s^2 k / a^2 (1 + r). A cell that
//    holds the record itself gives only (S_C - s_own^2) / b^2 below. The
//    cell's sums are computed in double, each within (count + 8) 2^-50 of
//    itself (D within that of sum s^2 |R - c| per axis); their rounding and
//    that of the bounds themselves is allowed for by the margins below.
// Every record first gets a lower bound, its own leaf summed; then those of
// the least lower bounds get both, until every record left has a lower
// bound above the highest value the upper rank may take: the upper bound at
// that rank among those found, since as many values lie at or below it. The
// lowest the lower rank may take is the lower bound at its rank. A record
// whose upper bound lies below that lowest value is below both ranks, one
// whose lower bound lies above that highest value is above them; the rest
// are summed in full, and the ranks are taken among them.
#include "field/isovalueBounds.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numeric>

#include "field/recordField.h"

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
// The magnitudes of coordinates and strengths the argument covers (or 0).
constexpr double kLeast = 1e-20, kMost = 1e15;
constexpr int kMostRecords = 1 << 22;
// Root cells along the longest side of the records' box: every record's
// bounds look at each of them.
constexpr int kRootCells = 32;
// At most this many of them hold records, coarser where they would be more.
constexpr long long kMostRoots = 1024;
// Records whose bounds are worked out on one thread before the next piece.
constexpr long long kRecordPiece = 1 << 16, kQueryPiece = 4;
// Records given both bounds beyond the upper rank before the first look.
constexpr size_t kMoreBounded = 32;
// A term from float differences against s^2 / |P - R|^2.
const double kTerm = 0x1p-21;
// Room for the rounding of a sum of at most 2^22 positive terms, and of a
// few operations on the result.
const double kSumRoom = 0x1p-36, kOpRoom = 0x1p-45;

// 1 where `v` is 0 or of a magnitude the argument covers, else 0; without
// branches, so that a loop over many vectorises.
int covered(float v) {
  const float a = std::fabs(v);
  return (a == 0) | ((a >= static_cast<float>(kLeast)) & (a <= static_cast<float>(kMost)));
}

// The box of the records and whether each coordinate and strength lies
// where the argument holds, a piece of the pool at a time on every CPU.
struct Survey {
  bool covered = true;
  float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
};

Survey surveyed(const FieldRecords& r) {
  const long long pieces = (r.n + kRecordPiece - 1) / kRecordPiece;
  std::vector<Survey> parts(static_cast<size_t>(pieces));
  const float* axes[3] = {r.x.data(), r.y.data(), r.z.data()};
  const double least2 = kLeast * kLeast, most2 = kMost * kMost;
  forEachOnCrew(Crew(), pieces, 1, [&](long long piece) {
    Survey& part = parts[static_cast<size_t>(piece)];
    const int first = static_cast<int>(piece * kRecordPiece);
    const int end = static_cast<int>(std::min<long long>(r.n, (piece + 1) * kRecordPiece));
    int all = 1;
    for (int a = 0; a < 3; a++) {
      const float* v = axes[a];
      float low = v[first], high = v[first];
      for (int m = first; m < end; m++) {
        all &= covered(v[m]);
        low = std::min(low, v[m]);
        high = std::max(high, v[m]);
      }
      part.low[a] = low;
      part.high[a] = high;
    }
    for (int m = first; m < end; m++) {
      const double s2 = r.s2[m];
      all &= (s2 == 0) | ((s2 >= least2) & (s2 <= most2));
    }
    part.covered = all != 0;
  });
  Survey all = parts.empty() ? Survey{} : parts[0];
  all.covered = r.n <= kMostRecords && !parts.empty();
  for (const Survey& part : parts) {
    all.covered &= part.covered;
    for (int a = 0; a < 3; a++) {
      all.low[a] = std::min(all.low[a], part.low[a]);
      all.high[a] = std::max(all.high[a], part.high[a]);
    }
  }
  return all;
}

// A cell of the tree over the records: a box of a root cell, split in eight
// while it holds more than kLeafRecords, with the sums its bounds need.
struct Cell {
  float low[3], high[3];     // the box of its records
  double centre[3];          // their centre by s^2, moved into the box
  double weight = 0;         // sum s^2
  double dipole[3];          // sum s^2 (R - centre)
  double reach = 0;          // sum s^2 |R - centre| along each axis, summed
  double spread = 0;         // sum s^2 |R - centre|^2
  double steps = 0;          // sum s^2 k, k the steps of the float sum from the record on
  double room = 0;           // relative rounding of these sums
  int first = 0, count = 0;  // its records, in grid order
  int end = 0;               // one past the last cell below it: the cells are in preorder
  bool leaf = true;
};

constexpr int kLeafRecords = 64, kDeepest = 20;

struct Grid {
  double origin[3] = {0, 0, 0};
  double width = 0;  // of a root cell
  int counts[3] = {1, 1, 1};
  std::vector<Cell> cells;  // every root cell's tree in turn, in preorder
  // The records in the order of the cells, and where each record went.
  std::vector<float, FreshAllocator<float>> x, y, z;
  std::vector<double, FreshAllocator<double>> s2;
  std::vector<int, FreshAllocator<int>> record, slot;
  double weight = 0;  // of every record, rounded up
};

int axisIndex(const Grid& g, int axis, float v) {
  const double at = (static_cast<double>(v) - g.origin[axis]) / g.width;
  return std::clamp(static_cast<int>(at), 0, g.counts[axis] - 1);
}

// The box of every record, in cubes of kRootCells along its longest side;
// false where the pool is not one the argument covers or every record lies
// at one point.
bool placeCells(const FieldRecords& r, Grid& g) {
  const Survey survey = surveyed(r);
  if (!survey.covered) return false;
  double longest = 0;
  for (int a = 0; a < 3; a++) longest = std::max(longest, double{survey.high[a]} - survey.low[a]);
  if (!(longest > 0)) return false;
  g.width = longest / kRootCells * (1 + 0x1p-20);
  for (int a = 0; a < 3; a++) {
    g.origin[a] = survey.low[a];
    g.counts[a] =
        std::clamp(static_cast<int>(std::ceil((double{survey.high[a]} - survey.low[a]) / g.width)),
                   1, kRootCells);
  }
  return true;
}

// The records sorted by root cell, pool order within each: counted and
// placed a piece of the pool at a time on every CPU. Returns each occupied
// root cell's range and box corner.
struct RootCell {
  int first, count;
  double corner[3];
};

std::vector<RootCell> sortRecords(const FieldRecords& r, Grid& g) {
  const long long fine = static_cast<long long>(g.counts[0]) * g.counts[1] * g.counts[2];
  const long long pieces = (r.n + kRecordPiece - 1) / kRecordPiece;
  std::vector<int, FreshAllocator<int>> cellOf(static_cast<size_t>(r.n));
  std::vector<std::vector<int>> counted(static_cast<size_t>(pieces));
  forEachOnCrew(Crew(), pieces, 1, [&](long long piece) {
    std::vector<int>& count = counted[static_cast<size_t>(piece)];
    count.assign(static_cast<size_t>(fine), 0);
    const int end = static_cast<int>(std::min<long long>(r.n, (piece + 1) * kRecordPiece));
    for (int m = static_cast<int>(piece * kRecordPiece); m < end; m++) {
      const int c = axisIndex(g, 0, r.x[m]) +
                    g.counts[0] * (axisIndex(g, 1, r.y[m]) + g.counts[1] * axisIndex(g, 2, r.z[m]));
      cellOf[m] = c;
      count[static_cast<size_t>(c)]++;
    }
  });
  // Where the records fill many cells, fewer and larger ones: every
  // record's bounds look at each root cell.
  std::vector<int> total(static_cast<size_t>(fine), 0);
  for (const std::vector<int>& count : counted)
    for (long long c = 0; c < fine; c++)
      total[static_cast<size_t>(c)] += count[static_cast<size_t>(c)];
  std::vector<int> rootOf(static_cast<size_t>(fine));
  int counts[3];
  for (int factor = 1;; factor *= 2) {
    for (int a = 0; a < 3; a++) counts[a] = (g.counts[a] + factor - 1) / factor;
    std::vector<char> taken(static_cast<size_t>(counts[0]) * counts[1] * counts[2], 0);
    long long occupied = 0;
    for (long long c = 0; c < fine; c++) {
      const long long i = c % g.counts[0] / factor, j = c / g.counts[0] % g.counts[1] / factor,
                      k = c / g.counts[0] / g.counts[1] / factor;
      const long long root = i + counts[0] * (j + counts[1] * k);
      rootOf[static_cast<size_t>(c)] = static_cast<int>(root);
      if (total[static_cast<size_t>(c)] > 0 && !taken[static_cast<size_t>(root)]++) occupied++;
    }
    if (occupied <= kMostRoots || factor >= kRootCells) {
      g.width *= factor;
      break;
    }
  }
  std::copy(counts, counts + 3, g.counts);
  const long long roots = static_cast<long long>(counts[0]) * counts[1] * counts[2];
  for (std::vector<int>& count : counted) {
    std::vector<int> merged(static_cast<size_t>(roots), 0);
    for (long long c = 0; c < fine; c++)
      merged[static_cast<size_t>(rootOf[static_cast<size_t>(c)])] += count[static_cast<size_t>(c)];
    count.swap(merged);
  }
  std::vector<RootCell> cells;
  int at = 0;
  for (long long c = 0; c < roots; c++) {
    const int first = at;
    for (std::vector<int>& count : counted) {
      const int n = count[static_cast<size_t>(c)];
      count[static_cast<size_t>(c)] = at;
      at += n;
    }
    if (at == first) continue;
    const long long index[3] = {c % g.counts[0], c / g.counts[0] % g.counts[1],
                                c / g.counts[0] / g.counts[1]};
    RootCell root{first, at - first, {0, 0, 0}};
    for (int a = 0; a < 3; a++)
      root.corner[a] = g.origin[a] + static_cast<double>(index[a]) * g.width;
    cells.push_back(root);
  }
  for (auto* v : {&g.x, &g.y, &g.z}) v->resize(static_cast<size_t>(r.n));
  g.s2.resize(static_cast<size_t>(r.n));
  g.record.resize(static_cast<size_t>(r.n));
  g.slot.resize(static_cast<size_t>(r.n));
  forEachOnCrew(Crew(), pieces, 1, [&](long long piece) {
    std::vector<int>& next = counted[static_cast<size_t>(piece)];
    const int end = static_cast<int>(std::min<long long>(r.n, (piece + 1) * kRecordPiece));
    for (int m = static_cast<int>(piece * kRecordPiece); m < end; m++) {
      const int to = next[static_cast<size_t>(rootOf[static_cast<size_t>(cellOf[m])])]++;
      g.x[to] = r.x[m];
      g.y[to] = r.y[m];
      g.z[to] = r.z[m];
      g.s2[to] = r.s2[m];
      g.record[to] = m;
    }
  });
  return cells;
}

// A cell's box, centre and sums over its records.
void describeCell(const Grid& g, int records, Cell& c) {
  const float* axes[3] = {g.x.data(), g.y.data(), g.z.data()};
  double moment[3] = {0, 0, 0};
  for (int a = 0; a < 3; a++) {
    c.low[a] = c.high[a] = axes[a][c.first];
    c.dipole[a] = 0;
  }
  for (int j = c.first; j < c.first + c.count; j++) {
    c.weight += g.s2[j];
    c.steps += g.s2[j] * (records - g.record[j]);
    for (int a = 0; a < 3; a++) {
      const float v = axes[a][j];
      c.low[a] = std::min(c.low[a], v);
      c.high[a] = std::max(c.high[a], v);
      moment[a] += g.s2[j] * v;
    }
  }
  for (int a = 0; a < 3; a++) {
    const double centre = c.weight > 0 ? moment[a] / c.weight : c.low[a];
    c.centre[a] = std::clamp(centre, double{c.low[a]}, double{c.high[a]});
  }
  for (int j = c.first; j < c.first + c.count; j++) {
    double far2 = 0;
    for (int a = 0; a < 3; a++) {
      const double d = axes[a][j] - c.centre[a];
      c.dipole[a] += g.s2[j] * d;
      c.reach += g.s2[j] * std::fabs(d);
      far2 += d * d;
    }
    c.spread += g.s2[j] * far2;
  }
  c.room = (c.count + 8) * 0x1p-50;
}

// Splits the records [first, first + count) of the cell at `corner` of side
// `side` into its eighths, each in turn below it in `cells`, records moved
// into the order of their eighths (pool order within each).
struct Splitter {
  Grid& g;
  int records;
  std::vector<Cell>& cells;
  std::vector<float> x, y, z;
  std::vector<double> s2;
  std::vector<int> record;

  void split(int first, int count, const double corner[3], double side, int depth) {
    const size_t at = cells.size();
    cells.emplace_back();
    cells[at].first = first;
    cells[at].count = count;
    describeCell(g, records, cells[at]);
    const Cell& c = cells[at];
    const bool point = c.low[0] == c.high[0] && c.low[1] == c.high[1] && c.low[2] == c.high[2];
    if (count > kLeafRecords && depth < kDeepest && !point) {
      cells[at].leaf = false;
      const double half = side / 2;
      const double middle[3] = {corner[0] + half, corner[1] + half, corner[2] + half};
      const auto eighth = [&](int j) {
        return (g.x[j] >= middle[0] ? 1 : 0) + (g.y[j] >= middle[1] ? 2 : 0) +
               (g.z[j] >= middle[2] ? 4 : 0);
      };
      int starts[9] = {0};
      for (int j = first; j < first + count; j++) starts[eighth(j) + 1]++;
      for (int e = 0; e < 8; e++) starts[e + 1] += starts[e];
      int next[8];
      std::copy(starts, starts + 8, next);
      x.resize(static_cast<size_t>(count));
      y.resize(static_cast<size_t>(count));
      z.resize(static_cast<size_t>(count));
      s2.resize(static_cast<size_t>(count));
      record.resize(static_cast<size_t>(count));
      for (int j = first; j < first + count; j++) {
        const auto to = static_cast<size_t>(next[eighth(j)]++);
        x[to] = g.x[j], y[to] = g.y[j], z[to] = g.z[j], s2[to] = g.s2[j], record[to] = g.record[j];
      }
      std::copy(x.begin(), x.begin() + count, g.x.begin() + first);
      std::copy(y.begin(), y.begin() + count, g.y.begin() + first);
      std::copy(z.begin(), z.begin() + count, g.z.begin() + first);
      std::copy(s2.begin(), s2.begin() + count, g.s2.begin() + first);
      std::copy(record.begin(), record.begin() + count, g.record.begin() + first);
      for (int e = 0; e < 8; e++) {
        if (starts[e + 1] == starts[e]) continue;
        const double from[3] = {e & 1 ? middle[0] : corner[0], e & 2 ? middle[1] : corner[1],
                                e & 4 ? middle[2] : corner[2]};
        split(first + starts[e], starts[e + 1] - starts[e], from, half, depth + 1);
      }
    }
    cells[at].end = static_cast<int>(cells.size());
  }
};

bool buildGrid(const FieldRecords& r, Grid& g) {
  if (!placeCells(r, g)) return false;
  const std::vector<RootCell> roots = sortRecords(r, g);
  // Each root cell's tree on its own, then one after another.
  std::vector<std::vector<Cell>> trees(roots.size());
  forEachOnCrew(Crew(), static_cast<long long>(roots.size()), 1, [&](long long k) {
    const RootCell& root = roots[static_cast<size_t>(k)];
    Splitter splitter{g, r.n, trees[static_cast<size_t>(k)], {}, {}, {}, {}, {}};
    splitter.split(root.first, root.count, root.corner, g.width, 0);
  });
  std::vector<size_t> offsets(trees.size() + 1, 0);
  for (size_t k = 0; k < trees.size(); k++) offsets[k + 1] = offsets[k] + trees[k].size();
  g.cells.resize(offsets.back());
  forEachOnCrew(Crew(), static_cast<long long>(trees.size()), 1, [&](long long k) {
    const size_t offset = offsets[static_cast<size_t>(k)];
    const std::vector<Cell>& tree = trees[static_cast<size_t>(k)];
    for (size_t i = 0; i < tree.size(); i++) {
      g.cells[offset + i] = tree[i];
      g.cells[offset + i].end += static_cast<int>(offset);
    }
    for (int j = tree[0].first; j < tree[0].first + tree[0].count; j++) g.slot[g.record[j]] = j;
  });
  for (const std::vector<Cell>& tree : trees) g.weight += tree[0].weight * (1 + tree[0].room);
  g.weight *= 1 + kSumRoom;
  return true;
}

// Nearest and farthest distance from `p` to a cell's box, squared, the one
// rounded down and the other up.
void boxDistances(const Cell& c, const double p[3], double& near2, double& far2) {
  near2 = far2 = 0;
  for (int a = 0; a < 3; a++) {
    const double low = c.low[a], high = c.high[a];
    const double outside = std::max({low - p[a], 0.0, p[a] - high});
    const double across = std::max(std::fabs(p[a] - low), std::fabs(p[a] - high));
    near2 += outside * outside;
    far2 += across * across;
  }
  near2 *= 1 - kOpRoom;
  far2 *= 1 + kOpRoom;
}

// Bounds of a cell's real sum of s^2 / |P - R|^2 (step 4), and of the same
// times each record's steps; for a cell that holds the own record, of weight
// `own`, only a lower bound without it.
struct CellBounds {
  double lower = 0, upper = kInfinity, steps = kInfinity;
  double near2 = 0;  // from the box, rounded down
};

CellBounds cellBounds(const Cell& c, const double p[3], bool holdsOwn, double own) {
  double near2, far2;
  boxDistances(c, p, near2, far2);
  CellBounds b;
  b.near2 = near2;
  const double others = std::max(0.0, c.weight * (1 - c.room) - (holdsOwn ? own : 0));
  b.lower = far2 > 0 ? others / far2 : 0;  // 0 for records on the point itself
  if (!(near2 > 0) || holdsOwn) return b;
  b.upper = c.weight * (1 + c.room) / near2 * (1 + kOpRoom);
  b.steps = c.steps * (1 + c.room) / near2 * (1 + kOpRoom);
  double v[3], r2 = 0, dot = 0, dotSize = 0;
  for (int a = 0; a < 3; a++) {
    v[a] = p[a] - c.centre[a];
    r2 += v[a] * v[a];
    dot += v[a] * c.dipole[a];
    dotSize += std::fabs(v[a] * c.dipole[a]);
  }
  const double r4 = r2 * r2;
  const double main = c.weight / r2, dipole = 2 * dot / r4;
  const double r2low = r2 * (1 - kOpRoom);
  const double dipoleRoom =
      kOpRoom * 2 * dotSize / r4 + 2 * c.room * c.reach / (r2low * std::sqrt(r2low));
  const double rest = c.spread * (1 + c.room) / (near2 * near2);
  const double mainRoom = main * (c.room + kOpRoom);
  const double slack = kOpRoom * (main + std::fabs(dipole) + dipoleRoom + 3 * rest);
  b.lower = std::max(b.lower, main - mainRoom + dipole - dipoleRoom - rest - slack);
  b.upper = std::min(b.upper, main + mainRoom + dipole + dipoleRoom + 3 * rest + slack);
  return b;
}

enum class Kind : unsigned char { clear, twin, close };

// Bounds of T (then of the value) at one record, and of W = sum t_m k_m,
// k_m the steps of the float sum from record m on.
struct Bound {
  Kind kind = Kind::clear;
  bool both = false;  // the upper bound worked out
  double lower = 0, upper = kInfinity, steps = kInfinity;
};

// A cell's bounds are taken as they are where the upper is within this of
// the lower (first for a lower bound alone, then for both); otherwise it is
// opened, and a leaf's records are summed one by one once both bounds are
// wanted.
constexpr double kLooseLower = 1.0 / 4, kLooseBoth = 1.0 / 32;

struct Query {
  const FieldRecords& r;
  const Grid& g;
  int own, slot;
  float at[3];
  double p[3];
  Query(const FieldRecords& records, const Grid& grid, int record)
      : r(records),
        g(grid),
        own(record),
        slot(grid.slot[static_cast<size_t>(record)]),
        at{records.x[record], records.y[record], records.z[record]},
        p{at[0], at[1], at[2]} {}

  bool holdsOwn(const Cell& c) const { return c.first <= slot && slot < c.first + c.count; }

  double distance2(int j) const {
    const float dx = at[0] - g.x[j], dy = at[1] - g.y[j], dz = at[2] - g.z[j];
    return (static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) +
           static_cast<double>(dz) * dz;
  }

  // The sums of the computed terms of a cell's records other than the own
  // (step 1), and of them times their steps.
  void summed(const Cell& c, double& terms, double& steps) const {
    for (int j = c.first; j < c.first + c.count; j++) {
      if (j == slot) continue;
      const double t = g.s2[j] / distance2(j);
      terms += t;
      steps += t * (r.n - g.record[j]);
    }
  }

  // Walks the cells in preorder: `open(cell)` says whether to go into it.
  template <class Open>
  void walk(const Open& open) const {
    for (size_t i = 0; i < g.cells.size();) {
      const Cell& c = g.cells[i];
      i = open(c) ? i + 1 : static_cast<size_t>(c.end);
    }
  }

  // Whether another record of a leaf lies at the record's position or may
  // lie within the square root of `limit` of it (step 3).
  Kind kindAmong(const Cell& c, double limit) const {
    Kind found = Kind::clear;
    for (int j = c.first; j < c.first + c.count; j++) {
      if (j == slot) continue;
      if (at[0] == g.x[j] && at[1] == g.y[j] && at[2] == g.z[j]) return Kind::twin;
      if (distance2(j) <= limit) found = Kind::close;
    }
    return found;
  }

  // Whether another record lies at the record's position or may lie within
  // sqrt(close2) of it, and where neither, a lower bound from the cells, the
  // own leaf summed: every cell that may come that near is opened down to
  // its records.
  void lowerBound(Bound& b, double close2) const {
    const double limit = close2 * (1 + 0x1p-20);
    double cells = 0, terms = 0, steps = 0;
    walk([&](const Cell& c) {
      if (b.kind == Kind::twin) return false;
      const bool holds = holdsOwn(c);
      const CellBounds bounds = cellBounds(c, p, holds, g.s2[slot]);
      const bool near = !(bounds.near2 > limit);
      if (!holds && !near && bounds.upper <= (1 + kLooseLower) * bounds.lower) {
        cells += bounds.lower;
        return false;
      }
      if (!c.leaf) return true;
      if (near) {
        const Kind kind = kindAmong(c, limit);
        if (kind != Kind::clear) b.kind = kind;
      }
      if (holds)
        summed(c, terms, steps);
      else
        cells += bounds.lower;
      return false;
    });
    b.lower = cells * (1 - kTerm) * (1 - kSumRoom) + terms * (1 - kSumRoom);
  }

  // Both bounds, the leaves whose bounds are loose summed term by term.
  void bothBounds(Bound& b) const {
    double lower = 0, upper = 0, cellSteps = 0, terms = 0, steps = 0;
    walk([&](const Cell& c) {
      const CellBounds bounds = cellBounds(c, p, holdsOwn(c), g.s2[slot]);
      if (bounds.upper <= (1 + kLooseBoth) * bounds.lower) {
        lower += bounds.lower;
        upper += bounds.upper;
        cellSteps += bounds.steps;
        return false;
      }
      if (!c.leaf) return true;
      summed(c, terms, steps);
      return false;
    });
    b.lower = lower * (1 - kTerm) * (1 - kSumRoom) + terms * (1 - kSumRoom);
    b.upper = upper * (1 + kTerm) * (1 + kSumRoom) + terms * (1 + kSumRoom);
    b.steps = cellSteps * (1 + kTerm) * (1 + kSumRoom) + steps * (1 + kSumRoom);
    b.both = true;
  }
};

// Bounds of T turned into bounds of the value (step 2), `step` the
// relative rounding of one step of the float sum.
void valueBounds(Bound& b, int records, double step) {
  const double n = records, grown = std::exp(n * step) * (1 + kOpRoom);
  const double tiny = (n + 1) * 0x1p-124;
  if (!b.both) {
    b.lower = std::max(0.0, b.lower * (1 - n * step) * (1 - kOpRoom) - tiny);
    return;
  }
  const double steps = std::min(b.steps, n * b.upper) * step * (1 + kOpRoom);
  b.lower = std::max(0.0, (b.lower - steps) * (1 - kOpRoom) - tiny);
  b.upper = (b.upper + steps * grown) * (1 + kOpRoom) + tiny;
}

// The relative rounding of one step of the float sum, q = fl32(fl64(q + t)),
// in the caller's rounding mode, which the crew's helpers share: half a
// float's unit in the last place to nearest, a whole one otherwise.
double stepRounding() {
  const double ulp = std::fegetround() == FE_TONEAREST ? 0x1p-24 : 0x1p-23;
  return ulp * (1 + 0x1p-28);
}

// The two ranks a percentile of `count` values interpolates between.
struct Ranks {
  size_t low, high;
  double fraction;
  Ranks(size_t count, double percentile) {
    const double rank = percentile / 100 * static_cast<double>(count - 1);
    low = static_cast<size_t>(std::floor(rank));
    high = std::min(low + 1, count - 1);
    fraction = rank - static_cast<double>(low);
  }
  float between(float lowValue, float highValue) const {
    return static_cast<float>(lowValue + (static_cast<double>(highValue) - lowValue) * fraction);
  }
};

// The `k`-th least (from 0) of `values`.
double kthLeast(std::vector<double> values, size_t k) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
  return values[k];
}

std::vector<float> summedAt(const FieldRecords& records, const std::vector<int>& at) {
  std::vector<float> values(at.size());
  fieldsWithoutOwnTerm(records, at, values.data());
  return values;
}

}  // namespace

float percentileOf(std::vector<float> values, double percentile) {
  std::sort(values.begin(), values.end());
  const Ranks ranks(values.size(), percentile);
  return ranks.between(values[ranks.low], values[ranks.high]);
}

FieldPercentile summedFieldPercentile(const FieldRecords& records, const std::vector<int>& at,
                                      double percentile) {
  FieldPercentile result;
  result.value = percentileOf(summedAt(records, at), percentile);
  result.summed = static_cast<long long>(at.size());
  return result;
}

FieldPercentile fieldPercentile(const FieldRecords& records, const std::vector<int>& at,
                                double percentile) {
  Grid g;
  if (!buildGrid(records, g)) return summedFieldPercentile(records, at, percentile);
  const double step = stepRounding();
  const double close2 = 4 * g.weight * std::exp(records.n * step) / 1e38 * (1 + kOpRoom);

  const size_t n = at.size();
  const Ranks ranks(n, percentile);
  std::vector<Bound> bounds(n);
  forEachOnCrew(Crew(), static_cast<long long>(n), kQueryPiece, [&](long long i) {
    const Query q(records, g, at[static_cast<size_t>(i)]);
    Bound& b = bounds[static_cast<size_t>(i)];
    q.lowerBound(b, close2);
    if (b.kind == Kind::twin) {  // 0 exactly
      b.both = true;
      b.lower = b.upper = 0;
    } else if (b.kind == Kind::close) {
      b.lower = 0;
    } else {
      valueBounds(b, records.n, step);
    }
  });

  // Upper bounds for the records of the least lower bounds, then for every
  // record whose lower bound lies below the highest value the upper rank may
  // take, which only falls as more are bounded.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return bounds[a].lower < bounds[b].lower || (bounds[a].lower == bounds[b].lower && a < b);
  });
  size_t done = 0, wanted = std::min(n, ranks.high + 1 + kMoreBounded);
  double highest = kInfinity;  // that the upper rank may take
  for (;;) {
    forEachOnCrew(Crew(), static_cast<long long>(wanted - done), 1, [&](long long k) {
      const size_t i = order[done + static_cast<size_t>(k)];
      Bound& b = bounds[i];
      if (b.kind != Kind::clear) return;
      Query(records, g, at[i]).bothBounds(b);
      valueBounds(b, records.n, step);
    });
    done = wanted;
    std::vector<double> uppers(done);
    for (size_t k = 0; k < done; k++) uppers[k] = bounds[order[k]].upper;
    highest = done > ranks.high ? kthLeast(uppers, ranks.high) : kInfinity;
    while (wanted < n && !(bounds[order[wanted]].lower > highest)) wanted++;
    if (wanted == done) break;
  }

  // Below both ranks, above both, or to be summed.
  std::vector<double> lowers(n);
  for (size_t i = 0; i < n; i++) lowers[i] = bounds[i].lower;
  const double lowest = kthLeast(lowers, ranks.low);  // that the lower rank may take
  size_t below = 0;
  std::vector<int> open;
  std::vector<float> values;
  for (size_t i = 0; i < n; i++) {
    const Bound& b = bounds[i];
    if (b.both && b.upper < lowest) {
      below++;
    } else if (!(b.lower > highest)) {
      if (b.kind == Kind::twin)
        values.push_back(0);
      else
        open.push_back(at[i]);
    }
  }
  const std::vector<float> summed = summedAt(records, open);
  values.insert(values.end(), summed.begin(), summed.end());
  if (below > ranks.low || ranks.high - below >= values.size())
    return summedFieldPercentile(records, at, percentile);
  std::sort(values.begin(), values.end());
  FieldPercentile result;
  result.value = ranks.between(values[ranks.low - below], values[ranks.high - below]);
  result.summed = static_cast<long long>(open.size());
  result.bounded = true;
  return result;
}
