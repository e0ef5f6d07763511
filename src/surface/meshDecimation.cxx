/*
 * Shrinks a triangle mesh by collapsing edges in two parallel rounds. decimatedMesh copies
 * positions and triangles into a WorkMesh, sizes the pieces from the surface area, calls round
 * twice and lets assembled build the new vtkPolyData. round links triangles to points, cuts the
 * mesh, marks the fixed points and then runs one Piece per part, in that order, since a Piece
 * relies on the marks. A Piece copies its share under local numbers, works through a queue of
 * collapses by cost, and writes back only its own triangles and free points, so the threads share
 * the WorkMesh without locks.
 */
#include "surface/meshDecimation.h"

#include <vtkCellArray.h>
#include <vtkIdTypeArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

#include "field/cellList.h"

namespace {

using Corners = std::array<vtkIdType, 3>;

// Triangles to a piece: a 64th of the mesh, within these bounds: enough work
// for a thread, few enough points on the seams, enough pieces for the threads
// (the same pieces on any number of them).
constexpr double kLeastPieceTriangles = 1024, kMostPieceTriangles = 8192;

// A collapse may turn a triangle at most this far (the cosine between its
// normals before and after).
constexpr double kLeastTurnCosine = 0.2;

// The mesh as the rounds change it: positions, triangles and which are left.
struct WorkMesh {
  std::vector<double> xyz;
  std::vector<Corners> triangles;
  // One char per triangle, not vector<bool>: pieces on different threads write neighbouring flags,
  // which must not share a byte.
  std::vector<char> alive;
  // The triangles at each point (of those alive), as offsets into `at`.
  std::vector<vtkIdType> first, at;
  std::vector<char> fixed;  // the points no piece moves this round
};

// Counts the living triangles at each point one slot late, then sums, so first[p] to first[p + 1]
// bounds p's list in `at`. Points with 2, 0 and 3 triangles give first = 0, 2, 2, 5. Collapses
// make these lists stale, so each round calls this anew.
void linkPoints(WorkMesh& m) {
  const size_t points = m.xyz.size() / 3;
  m.first.assign(points + 1, 0);
  for (size_t t = 0; t < m.triangles.size(); t++)
    if (m.alive[t])
      for (vtkIdType p : m.triangles[t]) m.first[static_cast<size_t>(p) + 1]++;
  for (size_t p = 0; p < points; p++) m.first[p + 1] += m.first[p];
  m.at.assign(static_cast<size_t>(m.first.back()), 0);
  // A separate copy of the starts serves as write cursors, so that `first` itself stays intact.
  std::vector<vtkIdType> next(m.first.begin(), m.first.end() - 1);
  for (size_t t = 0; t < m.triangles.size(); t++)
    if (m.alive[t])
      for (vtkIdType p : m.triangles[t])
        m.at[static_cast<size_t>(next[static_cast<size_t>(p)]++)] = static_cast<vtkIdType>(t);
}

// Whether the triangles at `p` make one closed fan, wound alike: each one's
// corner after `p` is the corner before `p` of exactly one other, in one
// cycle through them all.
bool closedFan(const WorkMesh& m, vtkIdType p) {
  const auto begin = m.at.begin() + m.first[static_cast<size_t>(p)];
  const auto end = m.at.begin() + m.first[static_cast<size_t>(p) + 1];
  const auto n = static_cast<size_t>(end - begin);
  // A closed fan needs three triangles; this also turns away points no living triangle uses,
  // before steps[0] is read below.
  if (n < 3) return false;
  std::vector<std::pair<vtkIdType, vtkIdType>> steps;  // (after p, before p)
  steps.reserve(n);
  for (auto t = begin; t != end; ++t) {
    const Corners& c = m.triangles[static_cast<size_t>(*t)];
    const int k = c[0] == p ? 0 : c[1] == p ? 1 : 2;
    steps.emplace_back(c[(k + 1) % 3], c[(k + 2) % 3]);
  }
  std::sort(steps.begin(), steps.end());
  // Two triangles leaving `p` along the same directed edge mean a non-manifold edge or opposite
  // windings.
  for (size_t i = 1; i < n; i++)
    if (steps[i].first == steps[i - 1].first) return false;
  vtkIdType at = steps[0].first;
  for (size_t walked = 0; walked < n; walked++) {
    // Point numbers are not negative, so (at, 0) sorts no later than the pair that begins with
    // `at`.
    const auto step =
        std::lower_bound(steps.begin(), steps.end(), std::make_pair(at, vtkIdType(0)));
    if (step == steps.end() || step->first != at) return false;
    at = step->second;
    // Back at the start: one fan only if each triangle was used. Pairs (1,2) (2,3) (3,1) close
    // after 3 of 3; two fans touching at `p` close early and fail.
    if (at == steps[0].first) return walked + 1 == n;
  }
  // Reached when the walk falls into a loop that misses its start, as with (1,2) (2,3) (3,2).
  return false;
}

// A quadric: the summed squared distance to planes, as the upper half of a
// symmetric 4 x 4 matrix.
struct Quadric {
  double q[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // xx xy xz xw yy yz yw zz zw ww
  // Adds the plane n·x + d = 0, with `n` of unit length, so that error() grows by weight times the
  // squared distance. The loops fill q in the order listed above.
  void addPlane(const double n[3], double d, double weight) {
    const double v[4] = {n[0], n[1], n[2], d};
    int k = 0;
    for (int i = 0; i < 4; i++)
      for (int j = i; j < 4; j++) q[k++] += weight * v[i] * v[j];
  }
  void add(const Quadric& o) {
    for (int k = 0; k < 10; k++) q[k] += o.q[k];
  }
  // Off-diagonal terms are stored once but occur twice in the symmetric matrix, hence the factors
  // of 2.
  double error(const double p[3]) const {
    const double x = p[0], y = p[1], z = p[2];
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
           2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
  }
  // The point of least error, when the planes pin one down.
  bool least(double p[3]) const {
    const double a = q[0], b = q[1], c = q[2], d = q[4], e = q[5], f = q[7];
    // Setting the error's gradient to zero gives a 3 x 3 linear system, solved here by Cramer's
    // rule.
    const double det = a * (d * f - e * e) - b * (b * f - c * e) + c * (b * e - c * d);
    const double trace = a + d + f;
    // With unit normals the trace is the summed weight, so the test does not depend on the mesh's
    // scale. Three perpendicular planes of weight 1 give det 1 against 2.7e-8 and pass; planes
    // that are nearly parallel, or share a line, give about 0 and fail. Written negated so that
    // NaN fails too.
    if (!(std::fabs(det) > 1e-9 * trace * trace * trace)) return false;
    const double r[3] = {-q[3], -q[6], -q[8]};
    p[0] = (r[0] * (d * f - e * e) - b * (r[1] * f - e * r[2]) + c * (r[1] * e - d * r[2])) / det;
    p[1] = (a * (r[1] * f - e * r[2]) - r[0] * (b * f - c * e) + c * (b * r[2] - c * r[1])) / det;
    p[2] = (a * (d * r[2] - r[1] * e) - b * (b * r[2] - r[1] * c) + r[0] * (b * e - c * d)) / det;
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
  }
};

// The normal of triangle a, b, c by its winding, not normalised: its length is twice the area,
// which the callers use.
void cross(const double a[3], const double b[3], const double c[3], double n[3]) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One piece's collapses, on points numbered in the piece.
class Piece {
public:
  // Gives the piece's points local numbers by their rank in the sorted `points_`, and copies what
  // it needs. Quadrics and triangle lists cover this piece's triangles only, so a point on a seam
  // has just a part of its own.
  Piece(WorkMesh& mesh, const std::vector<vtkIdType>& triangles) : m_(mesh), global_(triangles) {
    for (vtkIdType t : global_)
      for (vtkIdType p : m_.triangles[static_cast<size_t>(t)]) points_.push_back(p);
    std::sort(points_.begin(), points_.end());
    points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
    const size_t n = points_.size();
    pos_.resize(3 * n);
    fixed_.resize(n);
    alivePoint_.assign(n, 1);
    version_.assign(n, 0);
    trianglesAt_.resize(n);
    quadric_.resize(n);
    for (size_t i = 0; i < n; i++) {
      const auto g = static_cast<size_t>(points_[i]);
      for (int a = 0; a < 3; a++) pos_[3 * i + static_cast<size_t>(a)] = m_.xyz[3 * g + size_t(a)];
      fixed_[i] = m_.fixed[g];
    }
    corners_.resize(global_.size());
    aliveTriangle_.assign(global_.size(), 1);
    for (size_t t = 0; t < global_.size(); t++) {
      for (int k = 0; k < 3; k++) {
        const vtkIdType g = m_.triangles[static_cast<size_t>(global_[t])][size_t(k)];
        // The search always hits, because `points_` was gathered from these same corners.
        const auto local =
            static_cast<int>(std::lower_bound(points_.begin(), points_.end(), g) - points_.begin());
        corners_[t][size_t(k)] = local;
        trianglesAt_[static_cast<size_t>(local)].push_back(static_cast<int>(t));
      }
      addPlane(t);
    }
  }

  // Collapses the cheapest edges until `goal` triangles are gone or no
  // collapse is left, then writes what changed back into the mesh.
  void decimate(long long goal) {
    // Each edge is stored lower number first, so the two triangles beside it give equal pairs and
    // it is offered once.
    std::vector<std::pair<int, int>> edges;
    for (const auto& c : corners_)
      for (int k = 0; k < 3; k++)
        edges.emplace_back(std::min(c[size_t(k)], c[size_t(k + 1) % 3]),
                           std::max(c[size_t(k)], c[size_t(k + 1) % 3]));
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (const auto& e : edges) offer(e.first, e.second);
    long long removed = 0;
    while (removed < goal && !queue_.empty()) {
      const Candidate c = queue_.top();
      queue_.pop();
      // Entries are never taken out of the queue when they go stale; they are recognised here. A
      // version that differs means the point has moved or gained planes since the offer, and a
      // newer offer was made then.
      if (!alivePoint_[size_t(c.keep)] || !alivePoint_[size_t(c.gone)] ||
          version_[size_t(c.keep)] != c.keepVersion || version_[size_t(c.gone)] != c.goneVersion)
        continue;
      // Each collapse removes the two triangles beside its edge, so an odd goal is passed by one:
      // 5 ends at 6. A refused candidate is dropped, and its edge returns only after a collapse
      // that keeps one of its ends.
      if (collapse(c)) removed += 2;
    }
    writeBack();
  }

private:
  struct Candidate {
    double cost;
    int keep, gone;
    unsigned keepVersion, goneVersion;
    double at[3];
    // The cheapest first; ties by the points' numbers, so the order is fixed.
    bool operator<(const Candidate& o) const {
      // priority_queue pops its greatest element, so the comparison is reversed: a higher cost
      // ranks lower.
      if (cost != o.cost) return cost > o.cost;
      if (keep != o.keep) return keep > o.keep;
      return gone > o.gone;
    }
  };

  const double* pos(int p) const { return &pos_[3 * size_t(p)]; }

  void addPlane(size_t t) {
    const auto& c = corners_[t];
    double n[3];
    cross(pos(c[0]), pos(c[1]), pos(c[2]), n);
    const double twiceArea = std::sqrt(dot(n, n));
    // A triangle without area has no plane and adds nothing; dividing by its length would spread
    // NaN through the quadrics.
    if (!(twiceArea > 0)) return;
    for (double& v : n) v /= twiceArea;
    const double d = -dot(n, pos(c[0]));
    // Weighting by area makes the error independent of how finely a flat patch is cut.
    for (int p : c) quadric_[size_t(p)].addPlane(n, d, twiceArea / 2);
  }

  // The collapse of edge a-b, if one of them may go: a fixed point stays
  // where it is; two free ones meet where their planes' error is least, or
  // at the better of their ends and middle.
  void offer(int a, int b) {
    if (fixed_[size_t(a)] && fixed_[size_t(b)]) return;
    Candidate c{};
    // If one end is fixed it becomes the kept one; otherwise `a` keeps its number, though it may
    // move.
    c.keep = fixed_[size_t(b)] ? b : a;
    c.gone = c.keep == a ? b : a;
    Quadric q = quadric_[size_t(a)];
    q.add(quadric_[size_t(b)]);
    const double* pa = pos(a);
    const double* pb = pos(b);
    if (fixed_[size_t(c.keep)]) {
      std::copy(pos(c.keep), pos(c.keep) + 3, c.at);
    } else {
      const double mid[3] = {(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2, (pa[2] + pb[2]) / 2};
      double best[3];
      const double d[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
      bool found = q.least(best);
      if (found) {
        const double e[3] = {best[0] - mid[0], best[1] - mid[1], best[2] - mid[2]};
        // Nearly flat neighbourhoods can put the least error far off along the surface; such a
        // point is refused.
        found = dot(e, e) <= dot(d, d);  // within the edge's length of its middle
      }
      if (!found) {
        std::copy(mid, mid + 3, best);
        // Strictly less, so on equal errors the middle stays.
        for (const double* end : {pa, pb})
          if (q.error(end) < q.error(best)) std::copy(end, end + 3, best);
      }
      std::copy(best, best + 3, c.at);
    }
    c.cost = q.error(c.at);
    c.keepVersion = version_[size_t(c.keep)];
    c.goneVersion = version_[size_t(c.gone)];
    queue_.push(c);
  }

  static int thirdCorner(const std::array<int, 3>& c, int a, int b) {
    for (int p : c)
      if (p != a && p != b) return p;
    return -1;
  }

  void neighbours(int p, std::vector<int>& out) const {
    out.clear();
    for (int t : trianglesAt_[size_t(p)])
      for (int q : corners_[size_t(t)])
        if (q != p) out.push_back(q);
    // Sorted because collapse searches the result with binary_search.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  // Whether moving triangle t's corner at point `from` to `to` keeps it facing its
  // way and of some size.
  bool keepsFacing(int t, int from, const double to[3]) const {
    const auto& c = corners_[size_t(t)];
    const double* p[3] = {pos(c[0]), pos(c[1]), pos(c[2])};
    double before[3], after[3];
    cross(p[0], p[1], p[2], before);
    for (int k = 0; k < 3; k++)
      if (c[size_t(k)] == from) p[k] = to;
    cross(p[0], p[1], p[2], after);
    const double b = dot(before, before), a = dot(after, after);
    // `a` and `b` are squared lengths, so 1e-12 means the new area must exceed a millionth of the
    // old. A triangle that had no area before passes as soon as it gains some, since both sides of
    // the second test are then 0.
    return a > 1e-12 * b && dot(before, after) >= kLeastTurnCosine * std::sqrt(a * b);
  }

  // Makes the collapse, or returns false having changed nothing but the scratch lists: every test
  // comes before the first edit.
  bool collapse(const Candidate& c) {
    const int k = c.keep, r = c.gone;
    std::vector<int>& atR = trianglesAt_[size_t(r)];
    int shared[2], opposite[2], count = 0;
    for (int t : atR) {
      const auto& cs = corners_[size_t(t)];
      if (cs[0] != k && cs[1] != k && cs[2] != k) continue;
      if (count == 2) return false;
      shared[count] = t;
      opposite[count++] = thirdCorner(cs, k, r);
    }
    if (count != 2 || opposite[0] == opposite[1]) return false;
    // The two points opposite the edge lose one triangle each, so 4 leaves the required 3. For a
    // fixed point only this piece's triangles are counted, which can only make the test stricter.
    for (int w : opposite)
      if (trianglesAt_[size_t(w)].size() < 4) return false;
    neighbours(r, aroundGone_);
    neighbours(k, aroundKept_);
    for (int x : aroundGone_) {
      if (x == k || x == opposite[0] || x == opposite[1]) continue;
      // A fixed point's other triangles are another piece's: an edge between
      // two fixed points could already be there.
      if (fixed_[size_t(k)] && fixed_[size_t(x)]) return false;
      // A further common neighbour would end up with two edges to the kept point, pinching the
      // surface there.
      if (std::binary_search(aroundKept_.begin(), aroundKept_.end(), x)) return false;
    }
    for (int t : atR)
      if (t != shared[0] && t != shared[1] && !keepsFacing(t, r, c.at)) return false;
    // When the kept point stays put, as a fixed one does, its own triangles keep their shape and
    // need no test.
    const bool moves = c.at[0] != pos(k)[0] || c.at[1] != pos(k)[1] || c.at[2] != pos(k)[2];
    if (moves)
      for (int t : trianglesAt_[size_t(k)])
        if (t != shared[0] && t != shared[1] && !keepsFacing(t, k, c.at)) return false;
    // Runs over `shared`, not `atR`, because the erase below shortens `atR` as well.
    for (int t : shared) {
      aliveTriangle_[size_t(t)] = 0;
      for (int p : corners_[size_t(t)]) {
        std::vector<int>& list = trianglesAt_[size_t(p)];
        list.erase(std::find(list.begin(), list.end(), t));
      }
    }
    std::vector<int>& atK = trianglesAt_[size_t(k)];
    for (int t : atR) {
      for (int& p : corners_[size_t(t)])
        if (p == r) p = k;
      atK.push_back(t);
    }
    atR.clear();
    alivePoint_[size_t(r)] = 0;
    std::copy(c.at, c.at + 3, &pos_[3 * size_t(k)]);
    // The kept point inherits the planes of the one removed, so later costs still measure distance
    // to the surface as this round found it.
    quadric_[size_t(k)].add(quadric_[size_t(r)]);
    // Makes the queued offers for this point stale; the loop below replaces them with its new
    // neighbours and new quadric.
    version_[size_t(k)]++;
    neighbours(k, aroundKept_);
    for (int x : aroundKept_) offer(std::min(k, x), std::max(k, x));
    return true;
  }

  // Fixed points are skipped because other pieces may be reading them at this moment; they have
  // not moved. Corners return to mesh numbers through `points_`.
  void writeBack() {
    for (size_t t = 0; t < global_.size(); t++) {
      const auto g = static_cast<size_t>(global_[t]);
      m_.alive[g] = aliveTriangle_[t];
      for (int k = 0; k < 3; k++)
        m_.triangles[g][size_t(k)] = points_[static_cast<size_t>(corners_[t][size_t(k)])];
    }
    for (size_t p = 0; p < points_.size(); p++)
      if (!fixed_[p] && alivePoint_[p])
        for (int a = 0; a < 3; a++)
          m_.xyz[3 * static_cast<size_t>(points_[p]) + size_t(a)] = pos_[3 * p + size_t(a)];
  }

  WorkMesh& m_;
  // Refers to the caller's list, which must outlive the piece.
  const std::vector<vtkIdType>& global_;
  std::vector<vtkIdType> points_;  // the piece's points' numbers in the mesh, ascending
  std::vector<double> pos_;
  std::vector<char> fixed_, alivePoint_, aliveTriangle_;
  std::vector<unsigned> version_;
  std::vector<std::vector<int>> trianglesAt_;
  std::vector<Quadric> quadric_;
  std::vector<std::array<int, 3>> corners_;
  std::priority_queue<Candidate> queue_;
  // Scratch for collapse, kept as members to reuse their memory; each is valid only until it is
  // next filled.
  std::vector<int> aroundGone_, aroundKept_;
};

// The triangles alive, in pieces of space of side `side` shifted by `shift`
// (each triangle by its centre), pieces in the order of their place.
std::vector<std::vector<vtkIdType>> pieces(const WorkMesh& m, const double low[3], double side,
                                           double shift) {
  std::vector<std::pair<std::array<int64_t, 3>, vtkIdType>> placed;
  for (size_t t = 0; t < m.triangles.size(); t++) {
    if (!m.alive[t]) continue;
    std::array<int64_t, 3> cell{};
    for (int a = 0; a < 3; a++) {
      double centre = 0;
      for (vtkIdType p : m.triangles[t]) centre += m.xyz[3 * static_cast<size_t>(p) + size_t(a)];
      // With side 10, centres at 9 and 12.5 fall in cells 0 and 1; shifted by 5 they both fall in
      // cell 1, so the old seam lies inside a piece. floor, not truncation, keeps cells below zero
      // the same size, should a moved point bring a centre under `low`.
      cell[size_t(a)] = static_cast<int64_t>(std::floor((centre / 3 - low[a] + shift) / side));
    }
    placed.emplace_back(cell, static_cast<vtkIdType>(t));
  }
  // Sorts by cell, then by triangle number, so pieces and their contents do not depend on threads.
  std::sort(placed.begin(), placed.end());
  std::vector<std::vector<vtkIdType>> out;
  for (size_t i = 0; i < placed.size(); i++) {
    if (i == 0 || placed[i].first != placed[i - 1].first) out.emplace_back();
    out.back().push_back(placed[i].second);
  }
  return out;
}

long long aliveTriangles(const WorkMesh& m) {
  return static_cast<long long>(std::count(m.alive.begin(), m.alive.end(), 1));
}

// One round: the points shared by pieces (or not in one closed fan) fixed,
// each piece left with `keep` of the triangles it holds.
void round(WorkMesh& m, const double low[3], double side, double shift, double keep, int threads) {
  linkPoints(m);
  const std::vector<std::vector<vtkIdType>> parts = pieces(m, low, side, shift);
  std::vector<int64_t> pieceOf(m.triangles.size(), -1);
  for (size_t i = 0; i < parts.size(); i++)
    for (vtkIdType t : parts[i]) pieceOf[static_cast<size_t>(t)] = static_cast<int64_t>(i);
  const size_t points = m.xyz.size() / 3;
  m.fixed.assign(points, 0);
  // Chunks of 4096 points, rounded up: 5000 points make two, the second ending at 4999.
  forEachIndex((points + 4095) / 4096, threads, [&](size_t chunk) {
    for (size_t p = chunk * 4096; p < std::min(points, (chunk + 1) * 4096); p++) {
      const auto begin = m.at.begin() + m.first[p], end = m.at.begin() + m.first[p + 1];
      bool oneHome = true;
      for (auto t = begin; t != end; ++t)
        oneHome =
            oneHome && pieceOf[static_cast<size_t>(*t)] == pieceOf[static_cast<size_t>(*begin)];
      m.fixed[p] = !(oneHome && closedFan(m, static_cast<vtkIdType>(p)));
    }
  });
  forEachIndex(parts.size(), threads, [&](size_t i) {
    const auto held = static_cast<long long>(parts[i].size());
    Piece piece(m, parts[i]);
    // The goal is how many to remove: 1000 held at keep 0.25 gives 750. Rounding up what stays
    // never asks for more than the share.
    piece.decimate(held - static_cast<long long>(std::ceil(keep * static_cast<double>(held))));
  });
}

WorkMesh workMesh(vtkPolyData* mesh) {
  WorkMesh m;
  const vtkIdType points = mesh->GetNumberOfPoints();
  m.xyz.resize(3 * static_cast<size_t>(points));
  for (vtkIdType p = 0; p < points; p++) mesh->GetPoint(p, &m.xyz[3 * static_cast<size_t>(p)]);
  vtkCellArray* polys = mesh->GetPolys();
  m.triangles.reserve(static_cast<size_t>(polys->GetNumberOfCells()));
  vtkIdType n = 0;
  const vtkIdType* c = nullptr;
  for (polys->InitTraversal(); polys->GetNextCell(n, c);) {
    // One polygon of another size empties the result, so decimatedMesh counts 0 triangles and
    // returns the input's copy.
    if (n != 3) return {};
    m.triangles.push_back({c[0], c[1], c[2]});
  }
  m.alive.assign(m.triangles.size(), 1);
  return m;
}

// Builds the output from the living triangles, dropping points none of them uses. Point data comes
// from the input point of the same number, even if that point has moved; cell data is not carried
// over.
vtkSmartPointer<vtkPolyData> assembled(vtkPolyData* mesh, const WorkMesh& m) {
  const size_t points = m.xyz.size() / 3;
  std::vector<vtkIdType> renumbered(points, -1);
  for (size_t t = 0; t < m.triangles.size(); t++)
    if (m.alive[t])
      for (vtkIdType p : m.triangles[t]) renumbered[static_cast<size_t>(p)] = 0;
  vtkIdType kept = 0;
  // Numbers the marked points in their old order: if 0, 2 and 3 of four are used, they become 0, 1
  // and 2, and point 1 stays -1.
  for (vtkIdType& id : renumbered)
    if (id == 0) id = kept++;
  vtkNew<vtkPoints> xyz;
  // Keeps the input's precision; set before the size, because changing the type replaces the
  // array.
  xyz->SetDataType(mesh->GetPoints()->GetDataType());
  xyz->SetNumberOfPoints(kept);
  auto out = vtkSmartPointer<vtkPolyData>::New();
  vtkPointData* from = mesh->GetPointData();
  vtkPointData* to = out->GetPointData();
  to->CopyAllocate(from, kept);
  for (size_t p = 0; p < points; p++) {
    if (renumbered[p] < 0) continue;
    xyz->SetPoint(renumbered[p], &m.xyz[3 * p]);
    to->CopyData(from, static_cast<vtkIdType>(p), renumbered[p]);
  }
  const long long triangles = aliveTriangles(m);
  vtkNew<vtkIdTypeArray> offsets, connectivity;
  offsets->SetNumberOfValues(triangles + 1);
  connectivity->SetNumberOfValues(3 * triangles);
  vtkIdType t = 0;
  for (size_t i = 0; i < m.triangles.size(); i++) {
    if (!m.alive[i]) continue;
    offsets->SetValue(t, 3 * t);
    for (int k = 0; k < 3; k++)
      connectivity->SetValue(3 * t + k, renumbered[static_cast<size_t>(m.triangles[i][size_t(k)])]);
    t++;
  }
  // The closing offset: two triangles need 0, 3, 6.
  offsets->SetValue(t, 3 * t);
  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);
  out->SetPoints(xyz);
  out->SetPolys(polys);
  return out;
}

}  // namespace

vtkSmartPointer<vtkPolyData> decimatedMesh(vtkPolyData* mesh, double fraction, int threads,
                                           DecimationReport* report) {
  const auto t0 = std::chrono::steady_clock::now();
  auto same = vtkSmartPointer<vtkPolyData>::New();
  same->ShallowCopy(mesh);
  WorkMesh m = workMesh(mesh);
  const auto before = static_cast<long long>(m.triangles.size());
  const bool triangles = before > 0 && mesh->GetNumberOfStrips() == 0;
  vtkSmartPointer<vtkPolyData> out = same;
  if (triangles && fraction > 0) {
    double bounds[6];
    mesh->GetPoints()->GetBounds(bounds);
    const double low[3] = {bounds[0], bounds[2], bounds[4]};
    double area = 0;
    for (const Corners& c : m.triangles) {
      double n[3];
      cross(&m.xyz[3 * size_t(c[0])], &m.xyz[3 * size_t(c[1])], &m.xyz[3 * size_t(c[2])], n);
      area += std::sqrt(dot(n, n)) / 2;
    }
    // The bounds take over below 65536 and above 524288 triangles; 128000 give 2000 to a piece.
    const double perPiece =
        std::min(kMostPieceTriangles, std::max(kLeastPieceTriangles, double(before) / 64));
    // A cube of this side holds roughly a side-by-side patch of surface: 128000 triangles over an
    // area of 1600 at 2000 to a piece give sqrt(25) = 5. The tiny floor avoids dividing by zero in
    // pieces when no triangle has area.
    const double side = std::max(1e-30, std::sqrt(perPiece * area / double(before)));
    const double keep = 1 - std::min(fraction, kMostDecimation);
    round(m, low, side, 0, keep, threads);
    // The second round, across the first one's seams, towards the whole goal.
    const auto left = static_cast<double>(aliveTriangles(m));
    // Rescales the share to what is left: to keep 10000 of 100000 when the first round left 16000,
    // each piece keeps 0.625. Capped at 1 because the first round may slightly overshoot.
    round(m, low, side, side / 2, std::min(1.0, keep * double(before) / left), threads);
    out = assembled(mesh, m);
  }
  if (report != nullptr) {
    report->trianglesBefore = before;
    report->trianglesAfter = out->GetNumberOfPolys();
    report->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  return out;
}

vtkStandardNewMacro(FastDecimation);

// Runs with the default thread count and no report; the output shares the result's arrays, which
// stay alive after the temporary mesh is released.
int FastDecimation::RequestData(vtkInformation*, vtkInformationVector** in,
                                vtkInformationVector* out) {
  vtkPolyData* input = vtkPolyData::GetData(in[0]);
  vtkPolyData* output = vtkPolyData::GetData(out);
  output->ShallowCopy(decimatedMesh(input, fraction_));
  return 1;
}
