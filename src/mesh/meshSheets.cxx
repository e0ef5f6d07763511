#include "mesh/meshSheets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Vector {
  double x, y, z;
};
Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector cross(const Vector& a, const Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector pointAt(vtkPoints* points, vtkIdType id) {
  double p[3];
  points->GetPoint(id, p);
  return {p[0], p[1], p[2]};
}

// One triangle about an edge: the angle of its third point turning about the
// edge (right-handed about low to high), and whether it faces up, the way the
// angle grows: wound from low to high.
struct Blade {
  double angle;
  bool facesUp;
  const EdgeUse* use;
};

std::vector<Blade> bladesAbout(const EdgeUse* first, const EdgeUse* last,
                               const std::vector<MeshTriangle>& triangles,
                               const std::vector<bool>& turned, vtkPoints* points) {
  const Vector low = pointAt(points, first->low);
  const Vector axis = pointAt(points, first->high) - low;
  // Two directions across the edge, from the coordinate axis it leans on least.
  const double ax = std::fabs(axis.x), ay = std::fabs(axis.y), az = std::fabs(axis.z);
  const Vector least = ax <= ay && ax <= az ? Vector{1, 0, 0}
                       : ay <= az           ? Vector{0, 1, 0}
                                            : Vector{0, 0, 1};
  const double length = std::sqrt(dot(axis, axis));
  const Vector unit = {axis.x / length, axis.y / length, axis.z / length};
  const Vector across = cross(unit, least), onwards = cross(unit, across);
  std::vector<Blade> blades;
  for (const EdgeUse* use = first; use != last; use++) {
    const vtkIdType third = triangles[use->triangle][(use->edge + 2) % 3];
    const Vector out = pointAt(points, third) - low;
    const bool runsUp = use->forward() != turned[use->triangle];
    blades.push_back({std::atan2(dot(out, onwards), dot(out, across)), runsUp, use});
  }
  std::sort(blades.begin(), blades.end(), [](const Blade& a, const Blade& b) {
    return a.angle != b.angle ? a.angle < b.angle : a.use->triangle < b.use->triangle;
  });
  return blades;
}

void pair(const Blade& a, const Blade& b, MeshNeighbours& neighbours) {
  neighbours[a.use->triangle][a.use->edge] = b.use->triangle;
  neighbours[b.use->triangle][b.use->edge] = a.use->triangle;
}

// Pairs the blades whose triangles are the two ends of one sheet at `point`
// (joined through edges of two triangles, `sheets` their corners' fans) and
// are wound opposite ways: closing that sheet round the point. Returns the
// blades left.
std::vector<Blade> pairEndsOfSheets(std::vector<Blade> blades, vtkIdType point,
                                    const std::vector<MeshTriangle>& triangles,
                                    const std::vector<vtkIdType>& sheets,
                                    MeshNeighbours& neighbours) {
  auto sheetOf = [&](const Blade& b) {
    const MeshTriangle& t = triangles[b.use->triangle];
    const int corner = t[0] == point ? 0 : t[1] == point ? 1 : 2;
    return sheets[3 * static_cast<size_t>(b.use->triangle) + corner];
  };
  std::vector<bool> paired(blades.size(), false);
  for (size_t i = 0; i < blades.size(); i++)
    for (size_t j = i + 1; j < blades.size() && !paired[i]; j++)
      if (!paired[j] && blades[i].facesUp != blades[j].facesUp &&
          sheetOf(blades[i]) == sheetOf(blades[j])) {
        pair(blades[i], blades[j], neighbours);
        paired[i] = paired[j] = true;
      }
  std::vector<Blade> left;
  for (size_t i = 0; i < blades.size(); i++)
    if (!paired[i]) left.push_back(blades[i]);
  return left;
}

// Pairs the blades left about one edge by their solids: a blade facing down
// (its solid side at greater angles) with the next unpaired one facing up,
// round and round until no such pair is left; the wedge between each pair
// is solid.
void pairAcrossSolids(std::vector<Blade> blades, MeshNeighbours& neighbours) {
  for (bool paired = true; paired && blades.size() > 1;) {
    paired = false;
    for (size_t i = 0; i < blades.size() && !paired; i++) {
      const size_t next = (i + 1) % blades.size();
      if (blades[i].facesUp || !blades[next].facesUp) continue;
      pair(blades[i], blades[next], neighbours);
      blades.erase(blades.begin() + static_cast<std::ptrdiff_t>(std::max(i, next)));
      blades.erase(blades.begin() + static_cast<std::ptrdiff_t>(std::min(i, next)));
      paired = true;
    }
  }
}

// Neighbours across every edge: the two triangles of an edge of two, and
// pairs about an edge of more. There the two triangles that end one sheet at
// either of the edge's points pair first, closing that sheet round the
// point, so that the point comes apart into one fan per sheet; the rest pair
// across solids.
MeshNeighbours pairedNeighbours(const std::vector<MeshTriangle>& triangles,
                                const std::vector<bool>& turned, vtkPoints* points) {
  const std::vector<EdgeUse> uses = edgeUses(triangles);
  MeshNeighbours neighbours = twoSidedNeighbours(triangles.size(), uses);
  const std::vector<vtkIdType> sheets = cornerFans(triangles, neighbours);
  for (size_t first = 0; first < uses.size();) {
    const size_t last = edgeUsesEnd(uses, first);
    if (last - first > 2) {
      std::vector<Blade> blades =
          bladesAbout(&uses[first], &uses[0] + last, triangles, turned, points);
      for (vtkIdType end : {uses[first].low, uses[first].high})
        blades = pairEndsOfSheets(blades, end, triangles, sheets, neighbours);
      pairAcrossSolids(blades, neighbours);
    }
    first = last;
  }
  return neighbours;
}

// Where a copy of a point goes: moved into its own fan (`fan` its corners,
// 3 t + k for triangle t's corner k, `triangles` using copies numbered on
// from the points, `copied` the point each copy is of) towards its
// triangles' middles, by a hundredth of their mean distance, at most a tenth
// of the least height of a triangle over its edge opposite the point, and at
// least to the next float: it then differs from the point and from every
// other copy of it, and joining by position leaves the sheets apart.
std::array<double, 3> intoFan(vtkPoints* points, const std::vector<vtkIdType>& copied,
                              const std::vector<MeshTriangle>& triangles,
                              const std::vector<size_t>& fan) {
  const vtkIdType n = points->GetNumberOfPoints();
  auto original = [&](vtkIdType id) { return pointAt(points, id < n ? id : copied[id - n]); };
  const Vector p = original(triangles[fan.front() / 3][fan.front() % 3]);
  Vector towards{0, 0, 0};
  double reach = 0, lowest = HUGE_VAL;
  for (size_t corner : fan) {
    const MeshTriangle& c = triangles[corner / 3];
    const size_t at = corner % 3;
    const Vector a = original(c[(at + 1) % 3]) - p, b = original(c[(at + 2) % 3]) - p;
    const Vector middle = {(a.x + b.x) / 3, (a.y + b.y) / 3, (a.z + b.z) / 3};
    towards = {towards.x + middle.x, towards.y + middle.y, towards.z + middle.z};
    reach += std::sqrt(dot(middle, middle));
    const Vector edge = b - a, twice = cross(a, b);
    const double across = std::sqrt(dot(edge, edge));
    if (across > 0) lowest = std::min(lowest, std::sqrt(dot(twice, twice)) / across);
  }
  const double length = std::sqrt(dot(towards, towards));
  const double middle = reach / static_cast<double>(fan.size());
  const double step = length > 0 ? std::min(0.01 * middle, 0.1 * lowest) / length : 0;
  const float start[3] = {static_cast<float>(p.x), static_cast<float>(p.y),
                          static_cast<float>(p.z)};
  const double way[3] = {towards.x, towards.y, towards.z};
  float moved[3];
  for (int k = 0; k < 3; k++) moved[k] = static_cast<float>(start[k] + step * way[k]);
  if (moved[0] == start[0] && moved[1] == start[1] && moved[2] == start[2]) {
    int most = 0;
    for (int k = 1; k < 3; k++)
      if (std::fabs(way[k]) > std::fabs(way[most])) most = k;
    moved[most] = std::nextafter(start[most], way[most] < 0 ? -HUGE_VALF : HUGE_VALF);
  }
  return {moved[0], moved[1], moved[2]};
}

}  // namespace

vtkSmartPointer<vtkPoints> sheetsApart(vtkPoints* points, std::vector<MeshTriangle>& triangles,
                                       const std::vector<bool>& turned) {
  if (triangles.empty()) return points;
  const std::vector<vtkIdType> fans =
      cornerFans(triangles, pairedNeighbours(triangles, turned, points));
  // The first fan at a point keeps it; each other fan takes a copy.
  const vtkIdType n = points->GetNumberOfPoints();
  std::vector<bool> taken(static_cast<size_t>(n), false);
  std::vector<vtkIdType> pointOfFan(fans.size(), -1), copied;
  for (size_t c = 0; c < fans.size(); c++) {
    if (fans[c] != static_cast<vtkIdType>(c)) continue;
    const vtkIdType point = triangles[c / 3][c % 3];
    if (taken[point]) {
      pointOfFan[c] = n + static_cast<vtkIdType>(copied.size());
      copied.push_back(point);
    }
    taken[point] = true;
  }
  if (copied.empty()) return points;

  for (size_t c = 0; c < fans.size(); c++)
    if (pointOfFan[fans[c]] >= 0) triangles[c / 3][c % 3] = pointOfFan[fans[c]];
  auto apart = vtkSmartPointer<vtkPoints>::New();
  apart->DeepCopy(points);
  std::vector<std::vector<size_t>> fanCorners(copied.size());
  for (size_t c = 0; c < fans.size(); c++)
    if (pointOfFan[fans[c]] >= 0) fanCorners[pointOfFan[fans[c]] - n].push_back(c);
  for (const std::vector<size_t>& fan : fanCorners)
    apart->InsertNextPoint(intoFan(points, copied, triangles, fan).data());
  return apart;
}
