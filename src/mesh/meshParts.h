// The connected parts of a triangle mesh, each judged on its own: whether it
// is closed, the volume it encloses, whether it has any thickness, and
// whether it faces the way its place among the others asks. The field is
// higher inside the surface, so every part faces towards the lower field:
// outwards, except a cavity (a part inside another part's solid), which faces
// into the hollow it bounds, away from the solid round it: a part nested
// inside an even number of others encloses a positive volume, one inside an
// odd number a negative one.
#ifndef MESH_MESHPARTS_H
#define MESH_MESHPARTS_H

#include <vtkType.h>

#include <vector>

#include "mesh/meshCheck.h"

class vtkPoints;

// Sets of ids (points, corners) joined one pair at a time, with path halving.
class PointSets {
public:
  explicit PointSets(vtkIdType n);
  vtkIdType root(vtkIdType i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(vtkIdType a, vtkIdType b) { parent_[root(a)] = root(b); }

private:
  std::vector<vtkIdType> parent_;
};

enum class PartFacing {
  outwards,  // towards the lower field (a cavity into its hollow)
  inwards,   // wound into the field
  flat,      // closed but of no thickness: it encloses nothing
  unjudged,  // open, or perhaps a cavity of an open part's solid
};

struct MeshPart {
  std::vector<size_t> triangles;  // indices into the mesh's triangles, in order
  bool closed = true;             // no edge of it used by one triangle only
  double area = 0;
  double volume = 0;                               // signed: positive where it faces outwards
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};  // its bounds
  PartFacing facing = PartFacing::unjudged;
};

// The sets of `triangles` (on `points`) joined through their points, in the
// order of their first triangles, each judged as above.
std::vector<MeshPart> meshParts(vtkPoints* points, const std::vector<MeshTriangle>& triangles);

#endif
