#include "mesh/meshCleanup.h"

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyDataNormals.h>
#include <vtkTriangleFilter.h>

#include <algorithm>
#include <vector>

#include "mesh/meshCheck.h"
#include "mesh/meshParts.h"
#include "mesh/meshSheets.h"

namespace {

// Triangles only, with every point joined to the others at exactly its
// position; a triangle left with a point twice is dropped.
vtkSmartPointer<vtkPolyData> joinedTriangles(vtkPolyData* surface) {
  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputData(surface);
  triangles->PassVertsOff();
  triangles->PassLinesOff();
  vtkNew<vtkCleanPolyData> joined;
  joined->SetInputConnection(triangles->GetOutputPort());
  joined->PointMergingOn();
  joined->ToleranceIsAbsoluteOn();
  joined->SetAbsoluteTolerance(0.0);  // exact coordinates only
  joined->ConvertPolysToLinesOff();
  joined->ConvertLinesToPointsOff();
  joined->ConvertStripsToPolysOff();
  joined->Update();
  return joined->GetOutput();
}

// For each triangle, whether every edge of it is used an even number of
// times, as all are on a closed surface.
std::vector<bool> closedAbout(const std::vector<MeshTriangle>& triangles) {
  std::vector<bool> closed(triangles.size(), true);
  const std::vector<EdgeUse> uses = edgeUses(triangles);
  for (size_t first = 0; first < uses.size();) {
    const size_t last = edgeUsesEnd(uses, first);
    if ((last - first) % 2 != 0)
      for (size_t u = first; u < last; u++) closed[uses[u].triangle] = false;
    first = last;
  }
  return closed;
}

// Triangles on the same three points cancel in pairs wound opposite ways
// (a flap of no thickness, where a cap meets a wall or the decimation folds
// a sheet flat), and a triangle listed twice the same way is kept once: what
// is left uses every edge at most once each way. Where the surface is closed
// about a triangle listed an even number of times, though, all its copies
// go: one kept would turn each of its edges into a border (the decimation
// leaves such a pair in a fold whose other triangles are flaps).
std::vector<MeshTriangle> withoutFlaps(const std::vector<MeshTriangle>& triangles) {
  // Each triangle by its corners in ascending order, and which way it runs
  // (+1 as sorted up to rotation, -1 the other way).
  struct Keyed {
    MeshTriangle sorted;
    int way;
    size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(triangles.size());
  for (size_t t = 0; t < triangles.size(); t++) {
    MeshTriangle s = triangles[t];
    std::sort(s.begin(), s.end());
    const MeshTriangle& c = triangles[t];
    const bool rotation = (c[0] == s[0] && c[1] == s[1]) || (c[1] == s[0] && c[2] == s[1]) ||
                          (c[2] == s[0] && c[0] == s[1]);
    keyed.push_back({s, rotation ? 1 : -1, t});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.sorted < b.sorted; });
  const std::vector<bool> closed = closedAbout(triangles);
  std::vector<bool> keep(triangles.size(), false);
  for (size_t first = 0; first < keyed.size();) {
    size_t last = first;
    int net = 0;
    for (; last < keyed.size() && keyed[last].sorted == keyed[first].sorted; last++)
      net += keyed[last].way;
    if ((last - first) % 2 == 0 && closed[keyed[first].index]) net = 0;
    // The first one that runs the way the rest do not cancel.
    for (size_t k = first; net != 0 && k < last; k++)
      if (keyed[k].way == (net > 0 ? 1 : -1)) {
        keep[keyed[k].index] = true;
        break;
      }
    first = last;
  }
  std::vector<MeshTriangle> kept;
  for (size_t t = 0; t < triangles.size(); t++)
    if (keep[t]) kept.push_back(triangles[t]);
  return kept;
}

// Which triangles to turn round so that, across every edge two triangles
// share, they run opposite ways. Each connected part keeps the winding most
// of its triangles had: the extraction winds nearly all of them facing out of
// the field's high side, and the few it winds the other way follow their
// neighbours.
std::vector<bool> turnsToAgree(const std::vector<MeshTriangle>& triangles) {
  const std::vector<EdgeUse> uses = edgeUses(triangles);
  // Neighbours across edges of exactly two triangles, and whether the two
  // run the same way along it (one of them has to turn).
  struct Neighbour {
    vtkIdType triangle;
    bool alike;
  };
  std::vector<std::vector<Neighbour>> neighbours(triangles.size());
  for (size_t first = 0; first < uses.size();) {
    const size_t last = edgeUsesEnd(uses, first);
    if (last - first == 2) {
      const EdgeUse &a = uses[first], &b = uses[first + 1];
      const bool alike = a.forward() == b.forward();
      neighbours[a.triangle].push_back({b.triangle, alike});
      neighbours[b.triangle].push_back({a.triangle, alike});
    }
    first = last;
  }

  std::vector<bool> turn(triangles.size(), false), seen(triangles.size(), false);
  std::vector<vtkIdType> part;
  for (size_t seed = 0; seed < triangles.size(); seed++) {
    if (seen[seed]) continue;
    part.assign(1, static_cast<vtkIdType>(seed));
    seen[seed] = true;
    for (size_t next = 0; next < part.size(); next++)
      for (const Neighbour& n : neighbours[part[next]]) {
        if (seen[n.triangle]) continue;
        seen[n.triangle] = true;
        turn[n.triangle] = turn[part[next]] != n.alike;
        part.push_back(n.triangle);
      }
    size_t turned = 0;
    for (vtkIdType t : part) turned += turn[t];
    if (2 * turned > part.size())
      for (vtkIdType t : part) turn[t] = !turn[t];
  }
  return turn;
}

// Each closed part facing outwards, with thickness: a part of none (a sheet
// folded flat onto itself) goes, and a part wound into the field is turned
// round, a cavity kept facing into its hollow (mesh/meshParts.h).
// A mesh with every part right is left as it is.
void facingOutwards(vtkPoints* points, std::vector<MeshTriangle>& triangles,
                    std::vector<bool>& turn) {
  std::vector<MeshTriangle> wound = triangles;
  for (size_t t = 0; t < wound.size(); t++)
    if (turn[t]) std::swap(wound[t][1], wound[t][2]);
  std::vector<bool> flat(triangles.size(), false);
  bool mended = false;
  for (const MeshPart& part : meshParts(points, wound)) {
    if (part.facing != PartFacing::inwards && part.facing != PartFacing::flat) continue;
    mended = true;
    for (size_t t : part.triangles) {
      if (part.facing == PartFacing::inwards) turn[t] = !turn[t];
      flat[t] = part.facing == PartFacing::flat;
    }
  }
  if (!mended) return;
  size_t kept = 0;
  for (size_t t = 0; t < triangles.size(); t++) {
    if (flat[t]) continue;
    triangles[kept] = triangles[t];
    turn[kept] = turn[t];
    kept++;
  }
  triangles.resize(kept);
  turn.resize(kept);
}

// The points `triangles` use, in their order, and the triangles renumbered.
vtkSmartPointer<vtkPoints> usedPoints(vtkPoints* points, std::vector<MeshTriangle>& triangles) {
  const vtkIdType n = points != nullptr ? points->GetNumberOfPoints() : 0;
  std::vector<vtkIdType> renumbered(static_cast<size_t>(n), -1);
  vtkIdType next = 0;
  for (MeshTriangle& t : triangles)
    for (vtkIdType& id : t) {
      if (renumbered[id] < 0) renumbered[id] = next++;
      id = renumbered[id];
    }
  auto used = vtkSmartPointer<vtkPoints>::New();
  used->SetDataTypeToFloat();
  used->SetNumberOfPoints(next);
  for (vtkIdType i = 0; i < n; i++)
    if (renumbered[i] >= 0) used->SetPoint(renumbered[i], points->GetPoint(i));
  return used;
}

vtkSmartPointer<vtkCellArray> woundTriangles(const std::vector<MeshTriangle>& triangles,
                                             const std::vector<bool>& turn) {
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->AllocateExact(static_cast<vtkIdType>(triangles.size()),
                       3 * static_cast<vtkIdType>(triangles.size()));
  for (size_t t = 0; t < triangles.size(); t++) {
    const MeshTriangle& c = triangles[t];
    const vtkIdType ids[3] = {c[0], turn[t] ? c[2] : c[1], turn[t] ? c[1] : c[2]};
    cells->InsertNextCell(3, ids);
  }
  return cells;
}

// One normal per point, the mean of its triangles' normals: no point is
// split again.
vtkSmartPointer<vtkPolyData> withPointNormals(vtkPolyData* mesh) {
  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputData(mesh);
  normals->SplittingOff();
  normals->ConsistencyOff();
  normals->AutoOrientNormalsOff();
  normals->ComputePointNormalsOn();
  normals->ComputeCellNormalsOff();
  normals->Update();
  return normals->GetOutput();
}

}  // namespace

vtkSmartPointer<vtkPolyData> cleanedMesh(vtkPolyData* surface) {
  const vtkSmartPointer<vtkPolyData> joined = joinedTriangles(surface);
  std::vector<MeshTriangle> triangles = withoutFlaps(meshTriangles(joined));
  std::vector<bool> turn = turnsToAgree(triangles);
  const vtkSmartPointer<vtkPoints> apart = sheetsApart(joined->GetPoints(), triangles, turn);
  facingOutwards(apart, triangles, turn);
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(usedPoints(apart, triangles));
  mesh->SetPolys(woundTriangles(triangles, turn));
  if (triangles.empty()) return mesh;
  return withPointNormals(mesh);
}
