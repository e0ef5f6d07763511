#include "field/particleTree.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>

namespace {

constexpr int P = ParticleTree::kOrder;

// ---------------------------------------------------------------------------
// Tables: monomials d^a of degree up to P, and how the expansion is made of
// them.

long long factorial(int n) { return n <= 1 ? 1 : n * factorial(n - 1); }
long long binomial(int n, int k) {
  return k < 0 || k > n ? 0 : factorial(n) / (factorial(k) * factorial(n - k));
}

constexpr int kMonomials = (P + 1) * (P + 2) * (P + 3) / 6;

// Coefficients of the expansion: for each order m of r and each j with
// m + 2j <= P, one per monomial of degree m.
constexpr int coefficientCount() {
  int n = 0;
  for (int m = 0; m <= P; m++) n += (m + 1) * (m + 2) / 2 * ((P - m) / 2 + 1);
  return n;
}
constexpr int kCoefficients = coefficientCount();

// The exponents of every monomial, by degree (and within one degree, the
// exponent of x falling first, then that of y), known to the compiler so
// that every product of powers is made without reading a table.
struct Exponents {
  int of[kMonomials][3];
};
constexpr Exponents exponentTable() {
  Exponents x{};
  int i = 0;
  for (int degree = 0; degree <= P; degree++)
    for (int a = degree; a >= 0; a--)
      for (int b = degree - a; b >= 0; b--, i++) {
        x.of[i][0] = a;
        x.of[i][1] = b;
        x.of[i][2] = degree - a - b;
      }
  return x;
}
constexpr Exponents kExponents = exponentTable();

struct Tables {
  int parent[kMonomials], axis[kMonomials];  // monomial i = monomial parent[i] * coordinate axis[i]
  int index[P + 1][P + 1][P + 1];

  // Coefficient q multiplies monomial monomialOf[q] of r; the coefficients
  // of group g (those that go with 1 / r^(2g + 2)) end at groupEnd[g]. Each
  // is made of the raw moments sum w d^b listed in terms[q] with factors.
  int monomialOf[kCoefficients];
  int groupEnd[P + 1];
  // The same as runs: coefficients [first, first + length) go with the
  // consecutive monomials from `monomial` on (those of one degree), in group
  // `group`.
  struct Run {
    int group, first, monomial, length;
  };
  std::vector<Run> runs;
  std::vector<std::pair<int, double>> terms[kCoefficients];

  // Moving raw moments to another centre: moment b gains moment g times
  // binomial(b, g) s^(b - g) for every g <= b, s the shift.
  struct Shift {
    int from, by;
    double factor;
  };
  std::vector<Shift> shifts;  // those of moment b end at shiftEnd[b]
  int shiftEnd[kMonomials];

  Tables() {
    for (int i = 0; i < kMonomials; i++) {
      const int* e = kExponents.of[i];
      index[e[0]][e[1]][e[2]] = i;
    }
    parent[0] = axis[0] = 0;
    for (int i = 1; i < kMonomials; i++) {
      int e[3] = {kExponents.of[i][0], kExponents.of[i][1], kExponents.of[i][2]};
      int k = 0;
      while (e[k] == 0) k++;
      e[k]--;
      axis[i] = k;
      parent[i] = index[e[0]][e[1]][e[2]];
    }
    listCoefficients();
    listShifts();
  }

  // U_n(mu) t^n = sum_j c(n, j) (r.d)^(n-2j) |d|^2j / r^(2n-2j), with
  // c(n, j) = (-1)^j binomial(n - j, j) 2^(n - 2j); (r.d)^m is the sum over
  // exponents a of degree m of m! / a! r^a d^a, and |d|^2j the sum over k of
  // degree j of j! / k! d^2k. Term (m, j) goes with 1 / r^(2(m + j) + 2).
  void listCoefficients() {
    int q = 0;
    for (int g = 0; g <= P; g++) {
      for (int m = std::max(0, 2 * g - P); m <= g; m++) {
        const int j = g - m, n = m + 2 * j;
        const double c = (j % 2 ? -1.0 : 1.0) * static_cast<double>(binomial(n - j, j)) *
                         std::ldexp(1.0, n - 2 * j);
        runs.push_back({g, q, index[m][0][0], (m + 1) * (m + 2) / 2});
        for (int a0 = m; a0 >= 0; a0--)
          for (int a1 = m - a0; a1 >= 0; a1--, q++) {
            const int a2 = m - a0 - a1;
            monomialOf[q] = index[a0][a1][a2];
            const double multinomial =
                static_cast<double>(factorial(m)) /
                static_cast<double>(factorial(a0) * factorial(a1) * factorial(a2));
            for (int k0 = j; k0 >= 0; k0--)
              for (int k1 = j - k0; k1 >= 0; k1--) {
                const int k2 = j - k0 - k1;
                const double spread =
                    static_cast<double>(factorial(j)) /
                    static_cast<double>(factorial(k0) * factorial(k1) * factorial(k2));
                terms[q].push_back(
                    {index[a0 + 2 * k0][a1 + 2 * k1][a2 + 2 * k2], c * multinomial * spread});
              }
          }
      }
      groupEnd[g] = q;
    }
  }

  void listShifts() {
    for (int b = 0; b < kMonomials; b++) {
      const int* eb = kExponents.of[b];
      for (int g0 = 0; g0 <= eb[0]; g0++)
        for (int g1 = 0; g1 <= eb[1]; g1++)
          for (int g2 = 0; g2 <= eb[2]; g2++) {
            const double factor = static_cast<double>(binomial(eb[0], g0) * binomial(eb[1], g1) *
                                                      binomial(eb[2], g2));
            shifts.push_back(
                {index[g0][g1][g2], index[eb[0] - g0][eb[1] - g1][eb[2] - g2], factor});
          }
      shiftEnd[b] = static_cast<int>(shifts.size());
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

using Moments = std::array<double, kMonomials>;

// Every monomial of v up to degree P, each a product of powers of its
// coordinates, so that none waits on another.
template <class Number>
__attribute__((always_inline)) inline void monomialsOf(const Number v[3], Number* out) {
  Number powers[3][P + 1];
  for (int k = 0; k < 3; k++) {
    powers[k][0] = v[k] * 0 + 1;
    for (int e = 1; e <= P; e++) powers[k][e] = powers[k][e - 1] * v[k];
  }
#pragma GCC unroll 128
  for (int i = 0; i < kMonomials; i++)
    out[i] = (powers[0][kExponents.of[i][0]] * powers[1][kExponents.of[i][1]]) *
             powers[2][kExponents.of[i][2]];
}

double squaredLength(const double v[3]) { return (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]; }

// The field never rounds to float on the way, and the stored value is
// rounded once: the cut of the expansion gets the tolerance less room for
// both.
constexpr double kRoundingRoom = 0x1p-23;

}  // namespace

// ---------------------------------------------------------------------------
// Building

// Records are split at their median along the longest side of their bounding
// box, so every subtree's size follows from its record count alone; nodes are
// laid out depth first, and the layout of a subtree of n records is known
// before it is built. That lets the top subtrees be built side by side on
// the crew, each in its own range of the records.
// Nodes this near the root are opened a level at a time, and the subtrees
// below them built side by side.
constexpr int kThreadedDepth = 5;
// Bounds are widened by far more than their rounding.
constexpr double kBoundRoom = 1e-12;

struct ParticleTree::Build {
  ParticleTree& tree;
  std::map<int, std::pair<int, int>> layout;  // records -> (nodes, nodes with an expansion)

  // Filled for every size the tree has before any thread reads it.
  const std::pair<int, int>& sizes(int n) {
    auto found = layout.find(n);
    if (found != layout.end()) return found->second;
    std::pair<int, int> s{1, 0};
    if (n > kLeafRecords) {
      const std::pair<int, int> l = sizes(n / 2), r = sizes(n - n / 2);
      s = {1 + l.first + r.first, 1 + l.second + r.second};
    }
    return layout.emplace(n, s).first->second;
  }
  const std::pair<int, int>& knownSizes(int n) const { return layout.find(n)->second; }

  // A node to fill: node `at` over records [first, first + count).
  struct Task {
    int at, expansion, first, count, depth;
  };
  // What filling it starts with: the records' box, and either a leaf's raw
  // moments or the two children to fill.
  struct Opened {
    double low[3], high[3];
    bool leaf = false;
    Moments raw{};
    Task left{}, right{};
  };

  // The first part of filling a node: its records' box, and a leaf's moments
  // or the split of its records between its children.
  void open(const Task& t, Opened& o) const {
    Node& node = tree.nodes_[t.at];
    node.first = t.first;
    node.count = t.count;
    const int count = t.count;
    Record* r = tree.records_.get() + t.first;
    double* low = o.low;
    double* high = o.high;
    boundingBox(r, count, low, high);
    int longest = 0;
    for (int k = 1; k < 3; k++)
      if (high[k] - low[k] > high[longest] - low[longest]) longest = k;
    Moments& raw = o.raw;
    if (count <= kLeafRecords || !(high[longest] > low[longest])) {
      double weight = 0;
      for (int m = 0; m < count; m++) weight += r[m].weight;
      placeCentre(node, weight, low, high, r);
      double d[kLeafRecords][kMonomials];
      const int direct = std::min(count, kLeafRecords);
      for (int m = 0; m < direct; m++) {
        double v[3];
        for (int k = 0; k < 3; k++) v[k] = r[m].pos[k] - node.centre[k];
        monomialsOf(v, d[m]);
      }
      // Record after record into every moment at once: each moment's sum
      // in record order as ever, the moments side by side in vectors.
      for (int m = 0; m < direct; m++)
        for (int b = 0; b < kMonomials; b++) raw[b] += r[m].weight * d[m][b];
      // Records beyond a leaf's usual size all lie on one point: the centre.
      for (int m = direct; m < count; m++) raw[0] += r[m].weight;
      o.leaf = true;
      return;
    }
    const int half = count / 2;
    std::nth_element(r, r + half, r + count, [longest](const Record& a, const Record& b) {
      return a.pos[longest] < b.pos[longest];
    });
    node.left = t.at + 1;
    node.right = t.at + 1 + knownSizes(half).first;
    node.expansion = t.expansion;
    o.left = {node.left, t.expansion + 1, t.first, half, t.depth + 1};
    o.right = {node.right, t.expansion + 1 + knownSizes(half).second, t.first + half, count - half,
               t.depth + 1};
  }

  // The rest: the node from its children's raw moments, and its own.
  Moments close(const Task& t, const Opened& o, const Moments& left, const Moments& right) const {
    Node& node = tree.nodes_[t.at];
    const Record* r = tree.records_.get() + t.first;
    const Node& l = tree.nodes_[node.left];
    const Node& rt = tree.nodes_[node.right];
    // Near the root a pass over every record would hold up the threads
    // waiting on it: there the children's spheres bound the records instead.
    const bool top = t.depth < kThreadedDepth;
    placeCentre(node, l.weight + rt.weight, o.low, o.high, top ? nullptr : r);
    if (top) node.radius2 = std::max(enclosing(node, l), enclosing(node, rt)) * (1 + kBoundRoom);
    Moments raw = o.raw;
    shiftInto(l, node, left, raw);
    shiftInto(rt, node, right, raw);
    expand(raw, tree.coefficients_.get() + static_cast<size_t>(node.expansion) * kCoefficients);
    return raw;
  }

  // Fills the subtree of `t` on the calling thread and returns its records'
  // raw moments about its centre.
  Moments build(const Task& t) const {
    Opened o;
    open(t, o);
    if (o.leaf) return o.raw;
    const Moments left = build(o.left);
    const Moments right = build(o.right);
    return close(t, o, left, right);
  }

  // Fills the whole tree over `n` records: the levels above kThreadedDepth
  // opened level by level, the nodes of a level side by side on the crew;
  // the subtrees below side by side; then the levels above closed from the
  // deepest up. Every node is filled from the same records as on one thread.
  void buildAll(int n, const Crew& crew) const {
    std::vector<std::vector<Task>> levels = {{Task{0, 0, 0, n, 0}}};
    std::vector<std::vector<Opened>> opened;
    for (int d = 0; d < kThreadedDepth; d++) {
      const std::vector<Task>& tasks = levels.back();
      std::vector<Opened> o(tasks.size());
      forEachOnCrew(crew, static_cast<long long>(tasks.size()), 1,
                    [&](long long i) { open(tasks[i], o[i]); });
      std::vector<Task> next;
      for (const Opened& split : o)
        if (!split.leaf) next.insert(next.end(), {split.left, split.right});
      opened.push_back(std::move(o));
      levels.push_back(std::move(next));
    }
    const std::vector<Task>& deep = levels.back();
    std::vector<Moments> moments(deep.size());
    forEachOnCrew(crew, static_cast<long long>(deep.size()), 1,
                  [&](long long i) { moments[i] = build(deep[i]); });
    for (int d = kThreadedDepth - 1; d >= 0; d--) {
      std::vector<Moments> up(levels[d].size());
      size_t child = 0;
      for (size_t i = 0; i < up.size(); i++) {
        const Opened& o = opened[d][i];
        if (o.leaf) {
          up[i] = o.raw;
        } else {
          up[i] = close(levels[d][i], o, moments[child], moments[child + 1]);
          child += 2;
        }
      }
      moments = std::move(up);
    }
  }

  static void boundingBox(const Record* r, int count, double low[3], double high[3]) {
    for (int k = 0; k < 3; k++) {
      low[k] = std::numeric_limits<double>::infinity();
      high[k] = -low[k];
    }
    for (int m = 0; m < count; m++)
      for (int k = 0; k < 3; k++) {
        low[k] = std::min(low[k], static_cast<double>(r[m].pos[k]));
        high[k] = std::max(high[k], static_cast<double>(r[m].pos[k]));
      }
  }

  // The middle of the records' bounding box, and the distance of the
  // farthest record from it (when the records `r` are given). The expansion
  // holds every order up to P, so any centre will do; this one keeps the
  // farthest record nearest, and cells are taken at the shortest distance.
  static void placeCentre(Node& node, double weight, const double low[3], const double high[3],
                          const Record* r) {
    node.weight = weight;
    for (int k = 0; k < 3; k++) node.centre[k] = 0.5 * (low[k] + high[k]);
    if (r == nullptr) return;
    double far2 = 0;
    for (int m = 0; m < node.count; m++) {
      double d[3];
      for (int k = 0; k < 3; k++) d[k] = r[m].pos[k] - node.centre[k];
      far2 = std::max(far2, squaredLength(d));
    }
    node.radius2 = far2;
  }

  // The squared radius about the parent's centre of a sphere holding the child's.
  static double enclosing(const Node& parent, const Node& child) {
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = child.centre[k] - parent.centre[k];
    const double reach = std::sqrt(squaredLength(d)) + std::sqrt(child.radius2);
    return reach * reach;
  }

  static void shiftInto(const Node& child, const Node& parent, const Moments& from, Moments& to) {
    const Tables& t = tables();
    double s[3], powers[kMonomials];
    for (int k = 0; k < 3; k++) s[k] = child.centre[k] - parent.centre[k];
    monomialsOf(s, powers);
    for (int b = 0, i = 0; b < kMonomials; b++) {
      double sum = 0;
      for (; i < t.shiftEnd[b]; i++)
        sum += t.shifts[i].factor * powers[t.shifts[i].by] * from[t.shifts[i].from];
      to[b] += sum;
    }
  }

  static void expand(const Moments& raw, double* out) {
    const Tables& t = tables();
    for (int q = 0; q < kCoefficients; q++) {
      double sum = 0;
      for (const auto& term : t.terms[q]) sum += term.second * raw[term.first];
      out[q] = sum;
    }
  }
};

ParticleTree::ParticleTree(const partSys& p, const Crew& crew) {
  const int n = std::max(p.num_part, 0);
  recordCount_ = n;
  records_.reset(new Record[n]);
  forEachOnCrew(crew, n, 1 << 14, [&](long long i) {
    const Particle* r = p.Plist[i];
    const double s = r->strength;
    records_[i] = {{r->pos[0], r->pos[1], r->pos[2]}, s * s};
  });
  if (n == 0) return;
  Build b{*this, {}};
  const std::pair<int, int> sizes = b.sizes(n);
  nodes_.assign(sizes.first, Node{});
  coefficientCount_ = static_cast<size_t>(sizes.second) * kCoefficients;
  coefficients_.reset(new double[coefficientCount_]);
  b.buildAll(n, crew);
}

size_t ParticleTree::bytes() const {
  return nodes_.capacity() * sizeof(Node) + coefficientCount_ * sizeof(double) +
         static_cast<size_t>(recordCount_) * sizeof(Record);
}

// ---------------------------------------------------------------------------
// The field at a point

double ParticleTree::openingRatio(double tolerance) {
  const double allowed = tolerance - kRoundingRoom;
  auto error = [](double t) { return std::pow(t, P + 1) * ((P + 2) + (P + 1) * t); };
  double low = 0, high = 1;
  if (!(allowed > 0)) return 0;
  for (int i = 0; i < 100; i++) {
    const double mid = 0.5 * (low + high);
    (error(mid) <= allowed ? low : high) = mid;
  }
  return low;
}

// The cell's expansion at r = x - centre: the sum over groups g of
// T_g / r^(2g + 2), T_g the coefficients of group g times their monomials of r.
double ParticleTree::expansionAt(const Node& n, const double r[3], double r2) const {
  const Tables& t = tables();
  double powers[kMonomials];
  monomialsOf(r, powers);
  const double* a = coefficients_.get() + static_cast<size_t>(n.expansion) * kCoefficients;
  double groups[P + 1] = {};
  for (const Tables::Run& run : t.runs) {
    // Four sums, so that the adds do not wait on one another.
    const double* c = a + run.first;
    const double* x = powers + run.monomial;
    double s[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= run.length; i += 4)
      for (int u = 0; u < 4; u++) s[u] += c[i + u] * x[i + u];
    for (; i < run.length; i++) s[0] += c[i] * x[i];
    groups[run.group] += (s[0] + s[1]) + (s[2] + s[3]);
  }
  const double inverse = 1 / r2;
  double sum = groups[P];
  for (int g = P - 1; g >= 0; g--) sum = sum * inverse + groups[g];
  return sum * inverse;
}

double ParticleTree::direct(const Node& n, const double x[3]) const {
  double sum = 0;
  for (int m = n.first; m < n.first + n.count; m++) {
    const Record& r = records_[m];
    const double d[3] = {x[0] - r.pos[0], x[1] - r.pos[1], x[2] - r.pos[2]};
    sum += r.weight / squaredLength(d);
  }
  return sum;
}

double ParticleTree::sumFrom(int root, const double x[3], double ratio2) const {
  int stack[64];
  int depth = 0;
  stack[depth++] = root;
  double sum = 0;
  while (depth > 0) {
    const Node& n = nodes_[stack[--depth]];
    const double r[3] = {x[0] - n.centre[0], x[1] - n.centre[1], x[2] - n.centre[2]};
    const double r2 = squaredLength(r);
    if (n.left < 0) {
      // Records all on one point add up to one term.
      sum += n.radius2 == 0 && r2 > 0 ? n.weight / r2 : direct(n, x);
    } else if (r2 > 0 && n.radius2 <= ratio2 * r2) {
      sum += expansionAt(n, r, r2);
    } else {
      stack[depth++] = n.left;
      stack[depth++] = n.right;
    }
  }
  return sum;
}

double ParticleTree::field(const double point[3], double tolerance) const {
  return fieldAtRatio(point, openingRatio(tolerance));
}

double ParticleTree::fieldAtRatio(const double point[3], double ratio) const {
  return nodes_.empty() ? 0 : sumFrom(0, point, ratio * ratio);
}

// ---------------------------------------------------------------------------
// The field at a few points at once

namespace {

// One double per point.
typedef double Lanes __attribute__((vector_size(8 * ParticleTree::kLanes)));

bool everyLane(const Lanes& test) {
  for (int n = 0; n < ParticleTree::kLanes; n++)
    if (test[n] == 0) return false;
  return true;
}

}  // namespace

__attribute__((target_clones("avx512f", "avx2", "default"))) void ParticleTree::fieldsAtRatio(
    const double* x, const double* y, const double* z, double ratio, double* out) const {
  Lanes px, py, pz;
  for (int n = 0; n < kLanes; n++) px[n] = x[n], py[n] = y[n], pz[n] = z[n];
  Lanes sum = {};
  const double ratio2 = ratio * ratio;
  const Tables& t = tables();
  int stack[64];
  int depth = 0;
  if (!nodes_.empty()) stack[depth++] = 0;
  while (depth > 0) {
    const Node& n = nodes_[stack[--depth]];
    const Lanes rx = px - n.centre[0], ry = py - n.centre[1], rz = pz - n.centre[2];
    const Lanes r2 = (rx * rx + ry * ry) + rz * rz;
    if (n.left < 0) {
      if (n.radius2 == 0) {
        sum += n.weight / r2;  // records all on one point: one term
        continue;
      }
      for (int m = n.first; m < n.first + n.count; m++) {
        const Record& r = records_[m];
        const Lanes dx = px - r.pos[0], dy = py - r.pos[1], dz = pz - r.pos[2];
        sum += r.weight / ((dx * dx + dy * dy) + dz * dz);
      }
    } else if (everyLane((r2 > 0) & (n.radius2 <= ratio2 * r2))) {
      // The expansion, as expansionAt, for every point.
      Lanes powers[kMonomials];
      const Lanes r[3] = {rx, ry, rz};
      monomialsOf(r, powers);
      const double* a = coefficients_.get() + static_cast<size_t>(n.expansion) * kCoefficients;
      Lanes groups[P + 1] = {};
      for (const Tables::Run& run : t.runs) {
        const double* c = a + run.first;
        const Lanes* v = powers + run.monomial;
        Lanes s0 = {}, s1 = {};
        int i = 0;
        for (; i + 2 <= run.length; i += 2) {
          s0 += c[i] * v[i];
          s1 += c[i + 1] * v[i + 1];
        }
        if (i < run.length) s0 += c[i] * v[i];
        groups[run.group] += s0 + s1;
      }
      const Lanes inverse = 1 / r2;
      Lanes s = groups[P];
      for (int g = P - 1; g >= 0; g--) s = s * inverse + groups[g];
      sum += s * inverse;
    } else {
      stack[depth++] = n.left;
      stack[depth++] = n.right;
    }
  }
  for (int n = 0; n < kLanes; n++) out[n] = sum[n];
}

// ---------------------------------------------------------------------------
// Bounds over a box

namespace {

// Nearest and farthest distance from `p` to the box, squared.
void distancesToBox(const double p[3], const double low[3], const double high[3], double& near2,
                    double& far2) {
  near2 = far2 = 0;
  for (int k = 0; k < 3; k++) {
    const double outside = std::max({low[k] - p[k], 0.0, p[k] - high[k]});
    const double across = std::max(std::fabs(p[k] - low[k]), std::fabs(p[k] - high[k]));
    near2 += outside * outside;
    far2 += across * across;
  }
}

// The square of a cell's gap to a box (or its points), less far more than
// its rounding; 0 where the cell may reach them. The computed distances are
// within a few 2^-53 of theirs, relatively, so the gap is never more than the
// real one.
double gap2(double near, double b) {
  const double gap = near - b - 0x1p-40 * (near + b);
  return gap > 0 ? gap * gap : 0.0;
}

}  // namespace

double ParticleTree::GridLines::nearest2(const double p[3]) const {
  double near2 = 0;
  for (int k = 0; k < 3; k++) {
    double nearest = std::numeric_limits<double>::infinity();
    for (int n = 0; n < count[k]; n++) nearest = std::min(nearest, std::fabs(p[k] - at[k][n]));
    near2 += nearest * nearest;
  }
  return near2;
}

// The rounding of a cell's bounds: its weight comes from at most
// kLeafRecords + 64 sums (a leaf's records, then one per level), its radius
// and distances from a few operations each (a record is within the computed
// radius to a relative 8 2^-53, the enclosing spheres near the root widened
// far beyond that), and a cell is taken only where its nearest distance
// exceeds its radius by far, so that near - b carries no cancellation
// (upper <= (1 + spread) lower gives near - b >= (far + b) / sqrt(1 + spread)).
// Each term's computed bound is thus within a relative 2^-46 of a true bound
// for spreads up to 3; a record's own bounds are within 8 2^-53.
FieldRange ParticleTree::boxBounds(const double low[3], const double high[3], double spread) const {
  FieldRange range = boxReach(low, high, spread).range;
  range.lower *= 1 - kBoundRoom;
  range.upper *= 1 + kBoundRoom;
  return range;
}

ParticleTree::BoxReach ParticleTree::boxReach(const double low[3], const double high[3],
                                              double spread, double stopNear2,
                                              const GridLines* lines) const {
  BoxReach reach;
  FieldRange& range = reach.range;
  const double infinity = std::numeric_limits<double>::infinity();
  reach.nearest2 = infinity;
  if (nodes_.empty()) return reach;
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    const Node& n = nodes_[stack.back()];
    stack.pop_back();
    double near2, far2;
    distancesToBox(n.centre, low, high, near2, far2);
    const double b = std::sqrt(n.radius2), near = std::sqrt(near2), far = std::sqrt(far2);
    if (!(n.weight > 0)) {
      // Records of no strength add nothing off their own points; only how
      // near they come counts.
      if (gap2(near, b) > 0) {
        reach.nearest2 = std::min(reach.nearest2, gap2(near, b));
        continue;
      }
      if (n.left >= 0) {
        stack.push_back(n.left);
        stack.push_back(n.right);
        continue;
      }
    }
    const double lower = n.weight / ((far + b) * (far + b));
    const double upper = near > b ? n.weight / ((near - b) * (near - b)) : infinity;
    if (n.weight > 0 && upper <= (1 + spread) * lower) {
      range.lower += lower;
      range.upper += upper;
      reach.terms++;
      reach.nearest2 = std::min(reach.nearest2, gap2(near, b));
    } else if (n.left >= 0) {
      stack.push_back(n.left);
      stack.push_back(n.right);
    } else {
      for (int m = n.first; m < n.first + n.count; m++) {
        const Record& r = records_[m];
        const double p[3] = {r.pos[0], r.pos[1], r.pos[2]};
        double recordNear2, recordFar2;
        distancesToBox(p, low, high, recordNear2, recordFar2);
        if (lines != nullptr) recordNear2 = lines->nearest2(p);
        reach.nearest2 = std::min(reach.nearest2, recordNear2 * (1 - 0x1p-50));
        if (reach.nearest2 < stopNear2) return reach;
        if (!(r.weight > 0)) continue;
        range.lower += r.weight / recordFar2;
        range.upper += recordNear2 > 0 ? r.weight / recordNear2 : infinity;
        reach.terms++;
      }
    }
  }
  return reach;
}

namespace {

// A cell whose bounds may yet be narrowed, by how much at most (infinite
// where one of its records may come near a point, so that it must be opened).
struct Pending {
  double reach;
  FieldRange range;
  int node;
};

bool narrowerThan(const Pending& a, const Pending& b) { return a.reach < b.reach; }

// Running sums of the pending cells' bounds, the upper ones of those not
// near a point; only a guide to when to judge, since they are taken from
// as well as added to.
struct PendingSums {
  FieldRange range;
  int near = 0;
  void add(const Pending& p, double sign) {
    range.lower += sign * p.range.lower;
    if (std::isinf(p.reach))
      near += sign > 0 ? 1 : -1;
    else
      range.upper += sign * p.range.upper;
  }
};

FieldRange plus(const FieldRange& a, const FieldRange& b) {
  return {a.lower + b.lower, a.upper + b.upper};
}

}  // namespace

// The bounds of a cell's records at the points: the least from the box's
// far corner, the greatest from the nearest point (as boxReach's, the gap
// less far more than its rounding).
ParticleTree::Side ParticleTree::settle(const double low[3], const double high[3],
                                        const GridLines& lines, double near2, Judge judge,
                                        const void* context, int mostSteps) const {
  if (nodes_.empty()) return judge(context, FieldRange{}, 0);
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<Pending> heap;
  PendingSums pending;
  FieldRange done;  // the records', final
  long long doneTerms = 0;
  const auto push = [&](int at) {
    const Node& n = nodes_[at];
    double boxNear2, far2;
    distancesToBox(n.centre, low, high, boxNear2, far2);
    const double b = std::sqrt(n.radius2);
    const double clear2 = gap2(std::sqrt(lines.nearest2(n.centre)), b);
    if (!(n.weight > 0) && clear2 >= near2) return;  // adds nothing, comes near no point
    Pending p;
    p.node = at;
    const double far = std::sqrt(far2);
    p.range.lower = n.weight > 0 ? n.weight / ((far + b) * (far + b)) : 0;
    p.range.upper = clear2 >= near2 ? n.weight / clear2 : infinity;
    p.reach = p.range.upper - p.range.lower;
    heap.push_back(p);
    std::push_heap(heap.begin(), heap.end(), narrowerThan);
    pending.add(p, 1);
  };
  // The sum as it stands, summed afresh: every term added, none taken away.
  const auto freshSum = [&]() {
    FieldRange sum;
    for (const Pending& p : heap) sum = plus(sum, p.range);
    return plus(done, sum);
  };
  const auto settles = [&](double sum, Side side) {
    return judge(context, FieldRange{sum, sum}, doneTerms) == side;
  };
  push(0);
  for (int step = 0;; step++) {
    if (pending.near == 0) {
      const long long terms = doneTerms + static_cast<long long>(heap.size());
      if (judge(context, plus(done, pending.range), terms) != Side::open) {
        const FieldRange sum = freshSum();
        const Side side = judge(context, sum, terms);
        if (side != Side::open) return side;
        pending.range = {sum.lower - done.lower, sum.upper - done.upper};
      }
      // However far the cells are opened, the lower bound stays below the
      // upper bounds as they stand, and the upper one above the lower.
      if (!settles(done.lower + pending.range.upper, Side::above) &&
          !settles(done.upper + pending.range.lower, Side::below))
        return Side::open;
    }
    if (heap.empty() || step == mostSteps) return Side::open;
    std::pop_heap(heap.begin(), heap.end(), narrowerThan);
    const Pending top = heap.back();
    heap.pop_back();
    pending.add(top, -1);
    const Node& n = nodes_[top.node];
    if (n.left >= 0) {
      push(n.left);
      push(n.right);
      continue;
    }
    for (int m = n.first; m < n.first + n.count; m++) {
      const Record& r = records_[m];
      const double p[3] = {r.pos[0], r.pos[1], r.pos[2]};
      double boxNear2, far2;
      distancesToBox(p, low, high, boxNear2, far2);
      const double recordNear2 = lines.nearest2(p);
      if (!(recordNear2 * (1 - 0x1p-50) >= near2)) return Side::open;
      if (!(r.weight > 0)) continue;
      done.lower += r.weight / far2;
      done.upper += r.weight / recordNear2;
      doneTerms++;
    }
  }
}

// ---------------------------------------------------------------------------
// Sampling a box

std::string fieldDescription(const FieldChoice& field) {
  if (!field.tree) return "exact field";
  char text[64];
  snprintf(text, sizeof text, "tree field, relative error below %g", field.tolerance);
  return text;
}

void sampleTreeField(const partSys& p, const SamplingBox& box, double tolerance, float* out,
                     const Crew& crew) {
  if (box.points() <= 0) return;
  const ParticleTree tree(p, crew);
  const double ratio = ParticleTree::openingRatio(tolerance);
  const int nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
  forEachOnCrew(crew, static_cast<long long>(ny) * nz, 1, [&](long long row) {
    const int j = static_cast<int>(row % ny), i = static_cast<int>(row / ny);
    float* to = out + row * nx;
    double y[ParticleTree::kLanes], z[ParticleTree::kLanes];
    for (int n = 0; n < ParticleTree::kLanes; n++) y[n] = box.at(1, j), z[n] = box.at(2, i);
    // Points along the row a few at a time; past its end the last repeats.
    for (int k0 = 0; k0 < nx; k0 += ParticleTree::kLanes) {
      double x[ParticleTree::kLanes], sums[ParticleTree::kLanes];
      for (int n = 0; n < ParticleTree::kLanes; n++) x[n] = box.at(0, std::min(k0 + n, nx - 1));
      tree.fieldsAtRatio(x, y, z, ratio, sums);
      for (int n = 0; n < ParticleTree::kLanes && k0 + n < nx; n++) {
        const float q = static_cast<float>(sums[n]);
        to[k0 + n] = 0 < q && q < std::numeric_limits<float>::max() ? q : 0.0f;
      }
    }
  });
}
