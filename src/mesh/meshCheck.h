// What other programs ask of a triangle mesh: whether it is closed, manifold
// and consistently wound, how many connected parts it has, its area and the
// volume it encloses, and which closed parts face inwards or have no
// thickness (mesh/meshParts.h). Counted edge by edge, exactly, on the mesh
// as given.
#ifndef MESH_MESHCHECK_H
#define MESH_MESHCHECK_H

#include <vtkType.h>

#include <array>
#include <string>
#include <vector>

class vtkPolyData;

using MeshTriangle = std::array<vtkIdType, 3>;

// Every triangle of `mesh`: its polygons (a polygon of more corners as a fan
// from its first corner) and its strips' triangles, every second one of a
// strip turned round so that all run the strip's way.
std::vector<MeshTriangle> meshTriangles(vtkPolyData* mesh);

// One triangle's use of one of its edges, running from `from` to `to`.
struct EdgeUse {
  vtkIdType low, high;  // the edge's points, the lower id first
  vtkIdType triangle;
  bool forward() const { return from == low; }
  vtkIdType from;
  int edge;  // which of the triangle's edges: from corner `edge` to the next
};

// The uses of every edge of `triangles` (degenerate edges, a point to itself,
// left out), sorted so that the uses of one edge lie together, in triangle
// order.
std::vector<EdgeUse> edgeUses(const std::vector<MeshTriangle>& triangles);

// Where the uses of the edge whose first use is uses[first] end.
size_t edgeUsesEnd(const std::vector<EdgeUse>& uses, size_t first);

// Across each triangle's edge k (from corner k to the next), the triangle on
// the other side, or -1.
using MeshNeighbours = std::vector<std::array<vtkIdType, 3>>;

// Neighbours across the edges exactly two triangles use, every other edge
// left without.
MeshNeighbours twoSidedNeighbours(size_t triangles, const std::vector<EdgeUse>& uses);

// The fans of corners: corner 3 t + k (triangle t's corner k) joined to the
// corner of each neighbour at the same point. For each corner, the first
// corner of its fan; a point whose corners fall into two fans or more is
// where sheets touch.
std::vector<vtkIdType> cornerFans(const std::vector<MeshTriangle>& triangles,
                                  const MeshNeighbours& neighbours);

struct MeshReport {
  long long points = 0, triangles = 0;
  long long degenerateTriangles = 0;  // a point named twice
  long long boundaryEdges = 0;        // used by one triangle only
  long long nonManifoldEdges = 0;     // used by three triangles or more
  long long pinchedPoints = 0;        // off such edges, with triangles in two fans or more
  long long misorientedEdges = 0;     // two triangles running the same way along it
  long long parts = 0;                // sets of triangles joined through their points
  long long inwardParts = 0;          // closed parts wound into the field (mesh/meshParts.h)
  long long flatParts = 0;            // closed parts of no thickness
  double area = 0;
  double volume = 0;  // signed: positive where the triangles face outwards

  bool closed() const { return triangles > 0 && boundaryEdges == 0; }
  bool manifold() const {
    return nonManifoldEdges == 0 && degenerateTriangles == 0 && pinchedPoints == 0;
  }
  // Neighbours wound alike, every closed part judged faces towards the lower
  // field (outwards, a cavity into its hollow) and has thickness, and a
  // closed mesh faces outwards.
  bool oriented() const {
    return misorientedEdges == 0 && inwardParts == 0 && flatParts == 0 && (!closed() || volume > 0);
  }
};

MeshReport checkMesh(vtkPolyData* mesh);

// The report as one line: "closed, manifold, oriented outwards, 1 part, area
// 1234.5, volume 678.9", each failing property with its count ("3 parts
// oriented inwards", "12 parts of no thickness").
std::string describeMesh(const MeshReport& report);

#endif
