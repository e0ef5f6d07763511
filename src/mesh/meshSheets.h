// Sheets of a triangle mesh that touch, at an edge or at a point, given points
// of their own, so that the mesh is manifold. Joining points by position
// joins two sheets the extraction left touching (where a sample is exactly
// the isovalue): an edge then has four triangles or more, or a point two fans.
#ifndef MESH_MESHSHEETS_H
#define MESH_MESHSHEETS_H

#include <vtkPoints.h>
#include <vtkSmartPointer.h>

#include <vector>

#include "mesh/meshCheck.h"

// `points` with a copy of a point for each fan of its triangles past the
// first, moved a little into its own fan (far less than its triangles'
// size, at least to the next float) so that joining by position leaves
// the fans apart, and `triangles` renumbered to use them. About an edge of three triangles or more,
// triangles wound opposite ways (as `turned` says) are paired across it: the two ends of one sheet
// at either of the edge's points first, so that the point comes apart into one fan per sheet; then,
// turning about the edge, across each wedge both face away from, so that the solid between them
// keeps its two walls. A triangle left unpaired (an odd count) has the edge as a border of its own.
// Where no point is in two fans, or there are no triangles, `points` itself and `triangles` as they
// are.
vtkSmartPointer<vtkPoints> sheetsApart(vtkPoints* points, std::vector<MeshTriangle>& triangles,
                                       const std::vector<bool>& turned);

#endif
