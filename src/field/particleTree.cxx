#include "field/particleTree.h"

#include <vtkSMPTools.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <future>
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

struct Tables {
  struct Exponent {
    int e[3];
  };
  std::vector<Exponent> monomials;  // by degree, then as listed below
  std::vector<int> parent, axis;    // monomial i = monomial parent[i] * coordinate axis[i]
  int index[P + 1][P + 1][P + 1];

  // A coefficient of the expansion: multiplies monomial `monomial` of r and
  // adds to the sum of power `group` of 1 / r^2 (see expansionAt). It is made
  // of the raw moments sum w d^b listed in `terms` with their factors.
  struct Coefficient {
    int monomial, group;
    std::vector<std::pair<int, double>> terms;
  };
  std::vector<Coefficient> coefficients;

  // Moving raw moments to another centre: moment b gains moment g times
  // binomial(b, g) s^(b - g) for every g <= b, s the shift.
  struct Shift {
    int to, from, by;
    double factor;
  };
  std::vector<Shift> shifts;

  Tables() {
    for (int degree = 0; degree <= P; degree++)
      for (int a = degree; a >= 0; a--)
        for (int b = degree - a; b >= 0; b--) {
          const int c = degree - a - b;
          index[a][b][c] = static_cast<int>(monomials.size());
          monomials.push_back({{a, b, c}});
        }
    parent.assign(monomials.size(), 0);
    axis.assign(monomials.size(), 0);
    for (size_t i = 1; i < monomials.size(); i++) {
      Exponent e = monomials[i];
      int k = 0;
      while (e.e[k] == 0) k++;
      e.e[k]--;
      axis[i] = k;
      parent[i] = index[e.e[0]][e.e[1]][e.e[2]];
    }
    // Order n, j = 0 .. n / 2: U_n(mu) t^n = sum_j c(n, j) (r.d)^(n-2j) |d|^2j / r^(2n-2j),
    // with c(n, j) = (-1)^j binomial(n - j, j) 2^(n - 2j). (r.d)^m is the sum over
    // exponents a of degree m of m! / a! r^a d^a, and |d|^2j the sum over k of
    // degree j of j! / k! d^2k.
    for (int m = 0; m <= P; m++)
      for (int j = 0; m + 2 * j <= P; j++) {
        const int n = m + 2 * j;
        const double c = (j % 2 ? -1.0 : 1.0) * static_cast<double>(binomial(n - j, j)) *
                         std::ldexp(1.0, n - 2 * j);
        for (int a0 = m; a0 >= 0; a0--)
          for (int a1 = m - a0; a1 >= 0; a1--) {
            const int a2 = m - a0 - a1;
            const double multinomial =
                static_cast<double>(factorial(m)) /
                static_cast<double>(factorial(a0) * factorial(a1) * factorial(a2));
            Coefficient q{index[a0][a1][a2], m + j, {}};
            for (int k0 = j; k0 >= 0; k0--)
              for (int k1 = j - k0; k1 >= 0; k1--) {
                const int k2 = j - k0 - k1;
                const double spread =
                    static_cast<double>(factorial(j)) /
                    static_cast<double>(factorial(k0) * factorial(k1) * factorial(k2));
                q.terms.push_back(
                    {index[a0 + 2 * k0][a1 + 2 * k1][a2 + 2 * k2], c * multinomial * spread});
              }
            coefficients.push_back(q);
          }
      }
    for (size_t b = 0; b < monomials.size(); b++) {
      const int* eb = monomials[b].e;
      for (int g0 = 0; g0 <= eb[0]; g0++)
        for (int g1 = 0; g1 <= eb[1]; g1++)
          for (int g2 = 0; g2 <= eb[2]; g2++) {
            const double factor = static_cast<double>(binomial(eb[0], g0) * binomial(eb[1], g1) *
                                                      binomial(eb[2], g2));
            shifts.push_back({static_cast<int>(b), index[g0][g1][g2],
                              index[eb[0] - g0][eb[1] - g1][eb[2] - g2], factor});
          }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

constexpr int kMonomials = (P + 1) * (P + 2) * (P + 3) / 6;
using Moments = std::array<double, kMonomials>;

// Every monomial of v up to degree P.
void monomialsOf(const double v[3], double* out) {
  const Tables& t = tables();
  out[0] = 1;
  for (int i = 1; i < kMonomials; i++) out[i] = out[t.parent[i]] * v[t.axis[i]];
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
// before it is built. That lets the top subtrees be built on threads of
// their own.
struct ParticleTree::Build {
  ParticleTree& tree;
  std::vector<float> px, py, pz;
  std::vector<double> pw;
  std::vector<int> order;
  std::map<int, std::pair<int, int>> layout;  // records -> (nodes, nodes with an expansion)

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

  const float* coordinate(int k) const {
    return k == 0 ? px.data() : k == 1 ? py.data() : pz.data();
  }

  void record(int i, double out[3]) const {
    out[0] = px[i];
    out[1] = py[i];
    out[2] = pz[i];
  }

  // Fills node `at` over records order[first .. first + count) and returns
  // their raw moments about its centre.
  Moments build(int at, int expansion, int first, int count, int depth) {
    Node& node = tree.nodes_[at];
    node.first = first;
    node.count = count;
    double low[3], high[3];
    boundingBox(first, count, low, high);
    int longest = 0;
    for (int k = 1; k < 3; k++)
      if (high[k] - low[k] > high[longest] - low[longest]) longest = k;
    Moments raw{};
    if (count <= kLeafRecords || !(high[longest] > low[longest])) {
      centreOf(node, first, count, low, high);
      for (int m = first; m < first + count; m++) {
        double d[3], powers[kMonomials];
        record(order[m], d);
        for (int k = 0; k < 3; k++) d[k] -= node.centre[k];
        monomialsOf(d, powers);
        for (int b = 0; b < kMonomials; b++) raw[b] += pw[order[m]] * powers[b];
      }
      return raw;
    }
    const int half = count / 2;
    const float* c = coordinate(longest);
    std::nth_element(order.begin() + first, order.begin() + first + half,
                     order.begin() + first + count, [c](int a, int b) { return c[a] < c[b]; });
    node.left = at + 1;
    node.right = at + 1 + sizes(half).first;
    node.expansion = expansion;
    const int leftExpansion = expansion + 1, rightExpansion = expansion + 1 + sizes(half).second;
    Moments left, right;
    if (depth < 4) {
      auto other = std::async(std::launch::async, [&] {
        return build(node.left, leftExpansion, first, half, depth + 1);
      });
      right = build(node.right, rightExpansion, first + half, count - half, depth + 1);
      left = other.get();
    } else {
      left = build(node.left, leftExpansion, first, half, depth + 1);
      right = build(node.right, rightExpansion, first + half, count - half, depth + 1);
    }
    centreOf(node, first, count, low, high);
    shiftInto(tree.nodes_[node.left], node, left, raw);
    shiftInto(tree.nodes_[node.right], node, right, raw);
    expand(raw, tree.coefficients_.data() + static_cast<size_t>(expansion) * coefficientCount());
    return raw;
  }

  void boundingBox(int first, int count, double low[3], double high[3]) const {
    for (int k = 0; k < 3; k++) {
      low[k] = std::numeric_limits<double>::infinity();
      high[k] = -low[k];
    }
    for (int m = first; m < first + count; m++) {
      double p[3];
      record(order[m], p);
      for (int k = 0; k < 3; k++) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
      }
    }
  }

  // The records' centroid by strength^2 (the middle of their box when all
  // strengths are 0), their total, and the farthest record's distance.
  void centreOf(Node& node, int first, int count, const double low[3], const double high[3]) {
    double sum[3] = {0, 0, 0}, weight = 0;
    for (int m = first; m < first + count; m++) {
      double p[3];
      record(order[m], p);
      const double w = pw[order[m]];
      weight += w;
      for (int k = 0; k < 3; k++) sum[k] += w * p[k];
    }
    node.weight = weight;
    for (int k = 0; k < 3; k++) {
      const double middle = 0.5 * (low[k] + high[k]);
      // Rounding may put a centroid a hair outside the box; keep it inside.
      node.centre[k] = weight > 0 ? std::clamp(sum[k] / weight, low[k], high[k]) : middle;
    }
    double far2 = 0;
    for (int m = first; m < first + count; m++) {
      double d[3];
      record(order[m], d);
      for (int k = 0; k < 3; k++) d[k] -= node.centre[k];
      far2 = std::max(far2, squaredLength(d));
    }
    node.radius2 = far2;
  }

  static void shiftInto(const Node& child, const Node& parent, const Moments& from, Moments& to) {
    double s[3], powers[kMonomials];
    for (int k = 0; k < 3; k++) s[k] = child.centre[k] - parent.centre[k];
    monomialsOf(s, powers);
    for (const Tables::Shift& shift : tables().shifts)
      to[shift.to] += shift.factor * powers[shift.by] * from[shift.from];
  }

  static void expand(const Moments& raw, double* out) {
    const std::vector<Tables::Coefficient>& all = tables().coefficients;
    for (size_t q = 0; q < all.size(); q++) {
      double sum = 0;
      for (const auto& term : all[q].terms) sum += term.second * raw[term.first];
      out[q] = sum;
    }
  }

  static size_t coefficientCount() { return tables().coefficients.size(); }
};

ParticleTree::ParticleTree(const partSys& p) {
  const int n = std::max(p.num_part, 0);
  Build b{*this, {}, {}, {}, {}, {}, {}};
  b.px.resize(n);
  b.py.resize(n);
  b.pz.resize(n);
  b.pw.resize(n);
  b.order.resize(n);
  for (int i = 0; i < n; i++) {
    const Particle* r = p.Plist[i];
    b.px[i] = r->pos[0];
    b.py[i] = r->pos[1];
    b.pz[i] = r->pos[2];
    const double s = r->strength;
    b.pw[i] = s * s;
    b.order[i] = i;
  }
  if (n == 0) return;
  const std::pair<int, int> sizes = b.sizes(n);
  nodes_.assign(sizes.first, Node{});
  coefficients_.assign(static_cast<size_t>(sizes.second) * Build::coefficientCount(), 0.0);
  b.build(0, 0, 0, n, 0);
  x_.resize(n);
  y_.resize(n);
  z_.resize(n);
  w_.resize(n);
  for (int i = 0; i < n; i++) {
    x_[i] = b.px[b.order[i]];
    y_[i] = b.py[b.order[i]];
    z_[i] = b.pz[b.order[i]];
    w_[i] = b.pw[b.order[i]];
  }
}

size_t ParticleTree::bytes() const {
  return nodes_.capacity() * sizeof(Node) + coefficients_.capacity() * sizeof(double) +
         (x_.capacity() + y_.capacity() + z_.capacity()) * sizeof(float) +
         w_.capacity() * sizeof(double);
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
  const double* a = coefficients_.data() + static_cast<size_t>(n.expansion) * t.coefficients.size();
  double groups[P + 1] = {};
  for (size_t q = 0; q < t.coefficients.size(); q++)
    groups[t.coefficients[q].group] += a[q] * powers[t.coefficients[q].monomial];
  const double inverse = 1 / r2;
  double sum = groups[P];
  for (int g = P - 1; g >= 0; g--) sum = sum * inverse + groups[g];
  return sum * inverse;
}

double ParticleTree::direct(const Node& n, const double x[3]) const {
  double sum = 0;
  for (int m = n.first; m < n.first + n.count; m++) {
    const double d[3] = {x[0] - x_[m], x[1] - y_[m], x[2] - z_[m]};
    sum += w_[m] / squaredLength(d);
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

// Bounds are widened by far more than their rounding.
constexpr double kBoundRoom = 1e-12;

}  // namespace

FieldRange ParticleTree::boxBounds(const double low[3], const double high[3], double spread) const {
  FieldRange range;
  if (nodes_.empty()) return range;
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    const Node& n = nodes_[stack.back()];
    stack.pop_back();
    if (!(n.weight > 0)) continue;  // records of no strength add nothing off their own points
    double near2, far2;
    distancesToBox(n.centre, low, high, near2, far2);
    const double b = std::sqrt(n.radius2), near = std::sqrt(near2), far = std::sqrt(far2);
    const double lower = n.weight / ((far + b) * (far + b));
    const double upper = near > b ? n.weight / ((near - b) * (near - b)) : infinity;
    if (upper <= (1 + spread) * lower) {
      range.lower += lower;
      range.upper += upper;
    } else if (n.left >= 0) {
      stack.push_back(n.left);
      stack.push_back(n.right);
    } else {
      for (int m = n.first; m < n.first + n.count; m++) {
        const double p[3] = {x_[m], y_[m], z_[m]};
        double recordNear2, recordFar2;
        distancesToBox(p, low, high, recordNear2, recordFar2);
        range.lower += w_[m] / recordFar2;
        range.upper += recordNear2 > 0 ? w_[m] / recordNear2 : (w_[m] > 0 ? infinity : 0);
      }
    }
  }
  range.lower *= 1 - kBoundRoom;
  range.upper *= 1 + kBoundRoom;
  return range;
}

// ---------------------------------------------------------------------------
// Sampling a box

void sampleTreeField(const partSys& p, const SamplingBox& box, double tolerance, float* out) {
  if (box.points() <= 0) return;
  const ParticleTree tree(p);
  const double ratio = ParticleTree::openingRatio(tolerance);
  const int nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
  vtkSMPTools::For(0, static_cast<vtkIdType>(ny) * nz, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType row = begin; row < end; row++) {
      const int j = static_cast<int>(row % ny), i = static_cast<int>(row / ny);
      float* to = out + row * nx;
      for (int k = 0; k < nx; k++) {
        const double x[3] = {box.at(0, k), box.at(1, j), box.at(2, i)};
        const float q = static_cast<float>(tree.fieldAtRatio(x, ratio));
        to[k] = 0 < q && q < std::numeric_limits<float>::max() ? q : 0.0f;
      }
    }
  });
}
