/*
 * Reduces a polygon mesh to plain triangles, then derives everything else from that list. Each
 * triangle yields up to three directed edge uses, and sorting these puts the uses of one edge side
 * by side, so one pass over the runs tells boundary, shared and non-manifold edges apart. A second
 * pass over the triangles joins their points into sets to count parts and sums area and signed
 * volume. The resulting report is finally worded as one line of text.
 */
#include "files/meshCheck.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

std::vector<MeshTriangle> meshTriangles(vtkPolyData* mesh) {
  std::vector<MeshTriangle> found;
  vtkCellArray* polys = mesh->GetPolys();
  for (vtkIdType c = 0; polys != nullptr && c < polys->GetNumberOfCells(); c++) {
    vtkIdType n;
    const vtkIdType* ids;
    polys->GetCellAtId(c, n, ids);
    // A polygon of n corners gives n - 2 triangles: corners 0 to 4 become (0,1,2), (0,2,3),
    // (0,3,4). Fewer than three corners give none.
    for (vtkIdType k = 1; k + 1 < n; k++) found.push_back({ids[0], ids[k], ids[k + 1]});
  }
  vtkCellArray* strips = mesh->GetStrips();
  for (vtkIdType c = 0; strips != nullptr && c < strips->GetNumberOfCells(); c++) {
    vtkIdType n;
    const vtkIdType* ids;
    strips->GetCellAtId(c, n, ids);
    for (vtkIdType k = 0; k + 2 < n; k++) {
      // The strip 0, 1, 2, 3 gives (0,1,2) and then (2,1,3): the shared edge runs 1 to 2 in the
      // first and 2 to 1 in the second, as consistent winding requires.
      if (k % 2 == 0)
        found.push_back({ids[k], ids[k + 1], ids[k + 2]});
      else
        found.push_back({ids[k + 1], ids[k], ids[k + 2]});
    }
  }
  return found;
}

std::vector<EdgeUse> edgeUses(const std::vector<MeshTriangle>& triangles) {
  std::vector<EdgeUse> uses;
  uses.reserve(3 * triangles.size());
  for (size_t t = 0; t < triangles.size(); t++)
    for (int e = 0; e < 3; e++) {
      const vtkIdType from = triangles[t][e], to = triangles[t][(e + 1) % 3];
      // A triangle (5,5,7) thus keeps only the uses 5 to 7 and 7 to 5.
      if (from == to) continue;
      uses.push_back({std::min(from, to), std::max(from, to), static_cast<vtkIdType>(t), from});
    }
  std::sort(uses.begin(), uses.end(), [](const EdgeUse& a, const EdgeUse& b) {
    if (a.low != b.low) return a.low < b.low;
    if (a.high != b.high) return a.high < b.high;
    return a.triangle < b.triangle;
  });
  return uses;
}

namespace {

// Sets of points joined by triangles, with path halving.
class PointSets {
public:
  explicit PointSets(vtkIdType n) : parent_(static_cast<size_t>(n)) {
    std::iota(parent_.begin(), parent_.end(), vtkIdType{0});
  }
  // Each step hangs a point under its grandparent, which shortens later walks; a root is its own
  // parent.
  vtkIdType root(vtkIdType i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(vtkIdType a, vtkIdType b) { parent_[root(a)] = root(b); }

private:
  std::vector<vtkIdType> parent_;
};

// Needs `uses` sorted as edgeUses leaves them, since a run of equal ends is taken as all the uses
// of that edge.
void countEdges(const std::vector<EdgeUse>& uses, MeshReport& report) {
  for (size_t first = 0; first < uses.size();) {
    size_t last = first;
    while (last < uses.size() && uses[last].low == uses[first].low &&
           uses[last].high == uses[first].high)
      last++;
    const size_t count = last - first;
    if (count == 1) report.boundaryEdges++;
    if (count > 2) report.nonManifoldEdges++;
    // Neighbours wound alike cross their common edge in opposite directions. Edges of three or
    // more uses are not judged here.
    if (count == 2 && uses[first].forward() == uses[first + 1].forward()) report.misorientedEdges++;
    first = last;
  }
}

}  // namespace

MeshReport checkMesh(vtkPolyData* mesh) {
  MeshReport report;
  const std::vector<MeshTriangle> triangles = meshTriangles(mesh);
  report.points = mesh->GetNumberOfPoints();
  report.triangles = static_cast<long long>(triangles.size());
  countEdges(edgeUses(triangles), report);

  PointSets sets(report.points);
  // A point in no triangle stays its own root and would otherwise count as a part.
  std::vector<bool> used(static_cast<size_t>(report.points), false);
  for (const MeshTriangle& t : triangles) {
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) report.degenerateTriangles++;
    // Two joins link all three corners, so triangles touching at a single point already belong to
    // one part.
    sets.join(t[0], t[1]);
    sets.join(t[1], t[2]);
    for (vtkIdType id : t) used[id] = true;
    double a[3], b[3], c[3];
    mesh->GetPoint(t[0], a);
    mesh->GetPoint(t[1], b);
    mesh->GetPoint(t[2], c);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    // The cross product's length is twice the triangle's area.
    report.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The divergence theorem: each triangle's signed cone from the origin.
    report.volume += (a[0] * n[0] + a[1] * n[1] + a[2] * n[2]) / 6.0;
  }
  // Each set has exactly one root, so counting used roots counts the parts.
  for (vtkIdType i = 0; i < report.points; i++) report.parts += used[i] && sets.root(i) == i;
  return report;
}

std::string describeMesh(const MeshReport& r) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  auto counted = [](long long n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  if (r.triangles == 0) return "empty: no triangles";
  add(r.closed() ? "closed" : "open (" + counted(r.boundaryEdges, "boundary edge") + ")");
  if (r.manifold())
    add("manifold");
  else
    add("not manifold (" + counted(r.nonManifoldEdges, "edge") + " of three triangles or more, " +
        counted(r.degenerateTriangles, "degenerate triangle") + ")");
  if (r.misorientedEdges > 0)
    add("not consistently oriented (" + counted(r.misorientedEdges, "edge") +
        " between triangles wound alike)");
  else if (r.closed())
    add(r.volume > 0 ? "oriented outwards" : "oriented inwards");
  else
    add("consistently oriented");
  add(counted(r.parts, "part"));
  char figures[96];
  snprintf(figures, sizeof figures, "area %.6g", r.area);
  add(figures);
  // Only a closed mesh encloses anything.
  if (r.closed()) {
    // The sign only reflects the winding, so the size alone is printed.
    snprintf(figures, sizeof figures, "volume %.6g", std::fabs(r.volume));
    add(figures);
  }
  return text;
}
