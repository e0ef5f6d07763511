#include "mesh/meshParts.h"

#include <vtkPoints.h>

#include <algorithm>
#include <cmath>
#include <numeric>

PointSets::PointSets(vtkIdType n) : parent_(static_cast<size_t>(n)) {
  std::iota(parent_.begin(), parent_.end(), vtkIdType{0});
}

namespace {

// A part thinner than this share of its size, in the mean (three times its
// volume over its area), encloses nothing: four points in one plane under
// four triangles, say. Rounding of the coordinates alone stays far below.
const double kThinnest = 1e-4;

struct Corners {
  double a[3], b[3], c[3];
};

Corners cornersOf(vtkPoints* points, const MeshTriangle& t) {
  Corners k;
  points->GetPoint(t[0], k.a);
  points->GetPoint(t[1], k.b);
  points->GetPoint(t[2], k.c);
  return k;
}

void crossOf(const double u[3], const double v[3], double n[3]) {
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
}

double dotOf(const double u[3], const double v[3]) {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

double lengthOf(const double u[3]) { return std::sqrt(dotOf(u, u)); }

// The triangles of each set of points joined through triangles, and for
// each part whether an edge of it is used by one triangle only.
std::vector<MeshPart> partsByPoints(vtkIdType points, const std::vector<MeshTriangle>& triangles) {
  PointSets sets(points);
  for (const MeshTriangle& t : triangles) {
    sets.join(t[0], t[1]);
    sets.join(t[1], t[2]);
  }
  std::vector<MeshPart> parts;
  std::vector<vtkIdType> partOfRoot(static_cast<size_t>(points), -1), partOf(triangles.size());
  for (size_t t = 0; t < triangles.size(); t++) {
    vtkIdType& part = partOfRoot[sets.root(triangles[t][0])];
    if (part < 0) {
      part = static_cast<vtkIdType>(parts.size());
      parts.emplace_back();
    }
    partOf[t] = part;
    parts[part].triangles.push_back(t);
  }
  const std::vector<EdgeUse> uses = edgeUses(triangles);
  for (size_t first = 0; first < uses.size();) {
    const size_t last = edgeUsesEnd(uses, first);
    if (last - first == 1) parts[partOf[uses[first].triangle]].closed = false;
    first = last;
  }
  return parts;
}

// Area, signed volume (from the part's first corner, for precision) and
// bounds of one part.
void measure(MeshPart& part, vtkPoints* points, const std::vector<MeshTriangle>& triangles) {
  double origin[3];
  points->GetPoint(triangles[part.triangles.front()][0], origin);
  for (int k = 0; k < 3; k++) part.low[k] = part.high[k] = origin[k];
  for (size_t t : part.triangles) {
    Corners k = cornersOf(points, triangles[t]);
    for (double* p : {k.a, k.b, k.c})
      for (int i = 0; i < 3; i++) {
        part.low[i] = std::min(part.low[i], p[i]);
        part.high[i] = std::max(part.high[i], p[i]);
        p[i] -= origin[i];
      }
    const double u[3] = {k.b[0] - k.a[0], k.b[1] - k.a[1], k.b[2] - k.a[2]};
    const double v[3] = {k.c[0] - k.a[0], k.c[1] - k.a[1], k.c[2] - k.a[2]};
    double n[3];
    crossOf(u, v, n);
    part.area += 0.5 * lengthOf(n);
    part.volume += dotOf(k.a, n) / 6.0;
  }
}

bool isFlat(const MeshPart& part) {
  const double size[3] = {part.high[0] - part.low[0], part.high[1] - part.low[1],
                          part.high[2] - part.low[2]};
  return 3 * std::fabs(part.volume) <= kThinnest * part.area * lengthOf(size);
}

bool boundsHold(const MeshPart& outer, const MeshPart& inner) {
  for (int k = 0; k < 3; k++)
    if (inner.low[k] < outer.low[k] || inner.high[k] > outer.high[k]) return false;
  return true;
}

// A point on `part` away from its edges: the middle of its largest triangle.
void pointOn(const MeshPart& part, vtkPoints* points, const std::vector<MeshTriangle>& triangles,
             double q[3]) {
  double largest = -1;
  for (size_t t : part.triangles) {
    const Corners k = cornersOf(points, triangles[t]);
    const double u[3] = {k.b[0] - k.a[0], k.b[1] - k.a[1], k.b[2] - k.a[2]};
    const double v[3] = {k.c[0] - k.a[0], k.c[1] - k.a[1], k.c[2] - k.a[2]};
    double n[3];
    crossOf(u, v, n);
    if (lengthOf(n) <= largest) continue;
    largest = lengthOf(n);
    for (int i = 0; i < 3; i++) q[i] = (k.a[i] + k.b[i] + k.c[i]) / 3;
  }
}

// How many times the closed `part` winds round `q`: its triangles' solid
// angles seen from `q` over 4 pi (Van Oosterom and Strackee), 0 outside it
// and +1 or -1 inside, as it faces.
double windingAbout(const MeshPart& part, vtkPoints* points,
                    const std::vector<MeshTriangle>& triangles, const double q[3]) {
  double sum = 0;
  for (size_t t : part.triangles) {
    Corners k = cornersOf(points, triangles[t]);
    for (double* p : {k.a, k.b, k.c})
      for (int i = 0; i < 3; i++) p[i] -= q[i];
    const double la = lengthOf(k.a), lb = lengthOf(k.b), lc = lengthOf(k.c);
    double n[3];
    crossOf(k.b, k.c, n);
    const double below =
        la * lb * lc + dotOf(k.a, k.b) * lc + dotOf(k.a, k.c) * lb + dotOf(k.b, k.c) * la;
    sum += 2 * std::atan2(dotOf(k.a, n), below);
  }
  return sum / (4 * M_PI);
}

// Judges each closed part by its volume's sign against the parity of the
// closed parts round it. A closed part within the bounds of an open one
// may be a cavity of the solid that one and the box's walls enclose, and is
// left unjudged.
void judge(std::vector<MeshPart>& parts, vtkPoints* points,
           const std::vector<MeshTriangle>& triangles) {
  for (MeshPart& part : parts)
    if (part.closed && isFlat(part)) part.facing = PartFacing::flat;
  for (size_t p = 0; p < parts.size(); p++) {
    MeshPart& part = parts[p];
    if (!part.closed || part.facing == PartFacing::flat) continue;
    bool judged = true;
    for (const MeshPart& other : parts)
      if (!other.closed && boundsHold(other, part)) judged = false;
    if (!judged) continue;
    double q[3] = {0, 0, 0};
    pointOn(part, points, triangles, q);
    int round = 0;
    for (size_t o = 0; o < parts.size(); o++) {
      const MeshPart& other = parts[o];
      if (o == p || !other.closed || other.facing == PartFacing::flat || !boundsHold(other, part))
        continue;
      round += std::fabs(windingAbout(other, points, triangles, q)) > 0.5;
    }
    const bool outwardsWanted = round % 2 == 0;
    part.facing = (part.volume > 0) == outwardsWanted ? PartFacing::outwards : PartFacing::inwards;
  }
}

}  // namespace

std::vector<MeshPart> meshParts(vtkPoints* points, const std::vector<MeshTriangle>& triangles) {
  if (points == nullptr || triangles.empty()) return {};
  std::vector<MeshPart> parts = partsByPoints(points->GetNumberOfPoints(), triangles);
  for (MeshPart& part : parts) measure(part, points, triangles);
  judge(parts, points, triangles);
  return parts;
}
