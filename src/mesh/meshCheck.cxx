/*
 * Measures a triangle mesh and puts the findings into words. Polygons and strips are first
 * flattened into one triangle list, whose sides are sorted so that all uses of an edge stand
 * together. The size of each such group tells open, paired and crowded edges apart, and the pairs
 * give the adjacency from which the fans of triangles around a point are joined. checkMesh runs
 * these steps in that order and adds area, signed volume and parts; describeMesh works from the
 * finished report alone.
 */
#include "mesh/meshCheck.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mesh/meshParts.h"

std::vector<MeshTriangle> meshTriangles(vtkPolyData* mesh) {
  std::vector<MeshTriangle> found;
  vtkCellArray* polys = mesh->GetPolys();
  for (vtkIdType c = 0; polys != nullptr && c < polys->GetNumberOfCells(); c++) {
    vtkIdType n;
    const vtkIdType* ids;
    polys->GetCellAtId(c, n, ids);
    // A polygon is cut into a fan around its first point: ids 0 1 2 3 give (0,1,2) and (0,2,3). A
    // cell of fewer than three points gives nothing.
    for (vtkIdType k = 1; k + 1 < n; k++) found.push_back({ids[0], ids[k], ids[k + 1]});
  }
  vtkCellArray* strips = mesh->GetStrips();
  for (vtkIdType c = 0; strips != nullptr && c < strips->GetNumberOfCells(); c++) {
    vtkIdType n;
    const vtkIdType* ids;
    strips->GetCellAtId(c, n, ids);
    for (vtkIdType k = 0; k + 2 < n; k++) {
      // Strip triangles alternate in winding, so odd ones swap their first two ids to keep the
      // direction of the first: 0 1 2 3 gives (0,1,2) and (2,1,3).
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
      // A side from a point to itself is no edge. The triangle (5,5,7) still records edge 5-7
      // twice, once in each direction.
      if (from == to) continue;
      uses.push_back({std::min(from, to), std::max(from, to), static_cast<vtkIdType>(t), from, e});
    }
  std::sort(uses.begin(), uses.end(), [](const EdgeUse& a, const EdgeUse& b) {
    if (a.low != b.low) return a.low < b.low;
    if (a.high != b.high) return a.high < b.high;
    return a.triangle < b.triangle;
  });
  return uses;
}

// One past the last use of the edge at `first`. This needs the order edgeUses sorts into; with
// `first` inside the list the result is larger than `first`, so the loops that step by it move on.
size_t edgeUsesEnd(const std::vector<EdgeUse>& uses, size_t first) {
  size_t last = first;
  while (last < uses.size() && uses[last].low == uses[first].low &&
         uses[last].high == uses[first].high)
    last++;
  return last;
}

// For each side of each triangle, the triangle across it. The -1 stays where an edge has one use
// or more than two, and on sides of no length, so fans are not joined there.
MeshNeighbours twoSidedNeighbours(size_t triangles, const std::vector<EdgeUse>& uses) {
  MeshNeighbours neighbours(triangles, {-1, -1, -1});
  for (size_t first = 0; first < uses.size();) {
    const size_t last = edgeUsesEnd(uses, first);
    if (last - first == 2) {
      const EdgeUse &a = uses[first], &b = uses[first + 1];
      neighbours[a.triangle][a.edge] = b.triangle;
      neighbours[b.triangle][b.edge] = a.triangle;
    }
    first = last;
  }
  return neighbours;
}

namespace {

void countEdges(const std::vector<EdgeUse>& uses, MeshReport& report) {
  for (size_t first = 0; first < uses.size();) {
    const size_t last = edgeUsesEnd(uses, first);
    const size_t count = last - first;
    if (count == 1) report.boundaryEdges++;
    if (count > 2) report.nonManifoldEdges++;
    // Consistently wound neighbours run along their shared edge in opposite directions: (0,1,2)
    // goes from 1 to 2, (2,1,3) from 2 to 1. The same direction twice means that one of them is
    // turned over.
    if (count == 2 && uses[first].forward() == uses[first + 1].forward()) report.misorientedEdges++;
    first = last;
  }
}

// Points off every edge of three triangles or more (those are counted as
// edges) whose triangles fall into two fans or more.
long long countPinchedPoints(const std::vector<MeshTriangle>& triangles,
                             const std::vector<EdgeUse>& uses, vtkIdType points) {
  std::vector<bool> onCrowdedEdge(static_cast<size_t>(points), false);
  for (size_t first = 0; first < uses.size();) {
    const size_t last = edgeUsesEnd(uses, first);
    if (last - first > 2) onCrowdedEdge[uses[first].low] = onCrowdedEdge[uses[first].high] = true;
    first = last;
  }
  const std::vector<vtkIdType> fans =
      cornerFans(triangles, twoSidedNeighbours(triangles.size(), uses));
  std::vector<int> fansAt(static_cast<size_t>(points), 0);
  // A fan is counted once, at the corner that is its own first. Corner 7 is position 1 of triangle
  // 2.
  for (size_t c = 0; c < fans.size(); c++)
    if (fans[c] == static_cast<vtkIdType>(c)) fansAt[triangles[c / 3][c % 3]]++;
  long long pinched = 0;
  for (vtkIdType i = 0; i < points; i++) pinched += fansAt[i] > 1 && !onCrowdedEdge[i];
  return pinched;
}

}  // namespace

// Gives each corner, numbered 3 * triangle + position, the lowest corner of its fan. Corners join
// when their triangles share a two-sided edge ending at that point, so two cones that meet only at
// their tips keep two fans there.
std::vector<vtkIdType> cornerFans(const std::vector<MeshTriangle>& triangles,
                                  const MeshNeighbours& neighbours) {
  const vtkIdType corners = 3 * static_cast<vtkIdType>(triangles.size());
  PointSets fans(corners);
  for (size_t t = 0; t < triangles.size(); t++)
    for (int k = 0; k < 3; k++) {
      const vtkIdType corner = 3 * static_cast<vtkIdType>(t) + k;
      // A triangle's corners at one point (a degenerate one) are one corner.
      if (triangles[t][k] == triangles[t][(k + 1) % 3])
        fans.join(corner, 3 * static_cast<vtkIdType>(t) + (k + 1) % 3);
      const vtkIdType across = neighbours[t][k];
      if (across < 0) continue;
      for (int end = 0; end < 2; end++)
        for (int j = 0; j < 3; j++)
          if (triangles[across][j] == triangles[t][(k + end) % 3])
            fans.join(3 * static_cast<vtkIdType>(t) + (k + end) % 3, 3 * across + j);
    }
  std::vector<vtkIdType> firstOfSet(static_cast<size_t>(corners), -1), first(firstOfSet);
  for (vtkIdType c = 0; c < corners; c++) {
    // The root may be any member of a set, but corners are visited in rising order, so the first
    // one met names it: a set of 4, 7 and 9 gives 4 for all three.
    vtkIdType& f = firstOfSet[fans.root(c)];
    if (f < 0) f = c;
    first[c] = f;
  }
  return first;
}

MeshReport checkMesh(vtkPolyData* mesh) {
  MeshReport report;
  const std::vector<MeshTriangle> triangles = meshTriangles(mesh);
  report.points = mesh->GetNumberOfPoints();
  report.triangles = static_cast<long long>(triangles.size());
  const std::vector<EdgeUse> uses = edgeUses(triangles);
  countEdges(uses, report);
  report.pinchedPoints = countPinchedPoints(triangles, uses, report.points);

  for (const MeshTriangle& t : triangles) {
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) report.degenerateTriangles++;
    double a[3], b[3], c[3];
    mesh->GetPoint(t[0], a);
    mesh->GetPoint(t[1], b);
    mesh->GetPoint(t[2], c);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product is twice the triangle's area long and follows its winding. For (1,0,0),
    // (0,1,0), (0,0,1) it is (1,1,1), which adds about 0.866 to the area and 1/6 to the volume.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    report.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The divergence theorem: each triangle's signed cone from the origin.
    report.volume += (a[0] * n[0] + a[1] * n[1] + a[2] * n[2]) / 6.0;
  }
  for (const MeshPart& part : meshParts(mesh->GetPoints(), triangles)) {
    report.parts++;
    report.inwardParts += part.facing == PartFacing::inwards;
    report.flatParts += part.facing == PartFacing::flat;
  }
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
        counted(r.degenerateTriangles, "degenerate triangle") +
        (r.pinchedPoints > 0 ? ", " + counted(r.pinchedPoints, "point") + " where sheets touch"
                             : "") +
        ")");
  // The first case that holds wins, and facing is reported only once the edges agree. Of three
  // parts, one inward and one flat name the inward part alone; two inward and one flat make the
  // whole mesh inward.
  if (r.misorientedEdges > 0)
    add("not consistently oriented (" + counted(r.misorientedEdges, "edge") +
        " between triangles wound alike)");
  else if (r.inwardParts > 0 && r.inwardParts + r.flatParts < r.parts)
    add(counted(r.inwardParts, "part") + " oriented inwards");
  else if (r.inwardParts > 0 || (r.closed() && r.flatParts == 0 && r.volume <= 0))
    add("oriented inwards");
  else if (r.closed() && r.flatParts < r.parts)
    add("oriented outwards");
  else if (!r.closed())
    add("consistently oriented");
  if (r.flatParts > 0) add(counted(r.flatParts, "part") + " of no thickness");
  add(counted(r.parts, "part"));
  char figures[96];
  snprintf(figures, sizeof figures, "area %.6g", r.area);
  add(figures);
  // Only a closed mesh encloses anything.
  if (r.closed()) {
    // The sign only shows the winding, which the orientation wording covers: a unit cube wound
    // inwards sums to -1 and prints as 1.
    snprintf(figures, sizeof figures, "volume %.6g", std::fabs(r.volume));
    add(figures);
  }
  return text;
}
