/*
 * Cuts a grid of blocks into bricks, meshes a brick on its own and joins the pieces into one
 * surface. BrickCut tells which bricks a position can reach, and brickSurface() runs
 * blockSurface() on one brick. pieceParts() then keeps only the points that brick owns and names
 * triangle corners by edge number, and joinedPieces() sorts the parts by block and turns the edge
 * numbers back into point ids. Edge numbers and block keys count over the whole grid, so the steps
 * must all be given the same grid.
 */
#include "surface/brickSurface.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace {

// Takes the edge number apart into its lower end, x first, and finds the block holding that point.
// With 20 points a side, edge 1793 starts at point 597, which is (17, 9, 1); if blocks were 8
// cells wide, that would be block (2, 1, 0).
BlockIndex blockOfEdge(const CompactGrid& grid, uint64_t edge) {
  uint64_t point = edge / 3;
  BlockIndex block;
  for (int a = 0; a < 3; a++) {
    block[a] = static_cast<int64_t>(point % static_cast<uint64_t>(grid.points[a])) / kBlockCells;
    point /= static_cast<uint64_t>(grid.points[a]);
  }
  return block;
}

// Must stay the same formula as blockKey() in blockSurface.cxx: joinedPieces() orders points by
// this key and triangles by the keys blockSurface() wrote.
uint64_t keyOf(const CompactGrid& grid, const BlockIndex& b) {
  return static_cast<uint64_t>((b[2] * grid.blocksAlong(1) + b[1]) * grid.blocksAlong(0) + b[0]);
}

// The upper end is left out, so a block on the face between two bricks belongs to only one of
// them.
bool holds(const BrickRange& brick, const BlockIndex& b) {
  for (int a = 0; a < 3; a++)
    if (b[a] < brick.low[a] || b[a] >= brick.high[a]) return false;
  return true;
}

// A surface of triangles as blockSurface() makes one: float points, a unit
// normal a point ("Normals"), the triangles as offsets and connectivity.
vtkSmartPointer<vtkPolyData> triangleSurface(const std::vector<float>& points,
                                             const std::vector<float>& normals,
                                             const std::vector<vtkIdType>& corners) {
  const auto count = static_cast<vtkIdType>(points.size() / 3);
  const auto triangles = static_cast<vtkIdType>(corners.size() / 3);
  vtkNew<vtkFloatArray> xyz, unit;
  xyz->SetNumberOfComponents(3);
  xyz->SetNumberOfTuples(count);
  std::copy(points.begin(), points.end(), xyz->GetPointer(0));
  unit->SetName("Normals");
  unit->SetNumberOfComponents(3);
  unit->SetNumberOfTuples(count);
  std::copy(normals.begin(), normals.end(), unit->GetPointer(0));
  vtkNew<vtkIdTypeArray> offsets, connectivity;
  offsets->SetNumberOfValues(triangles + 1);
  for (vtkIdType t = 0; t <= triangles; t++) offsets->SetValue(t, 3 * t);
  connectivity->SetNumberOfValues(3 * triangles);
  std::copy(corners.begin(), corners.end(), connectivity->GetPointer(0));
  return triangleMesh(xyz, offsets, connectivity, unit);
}

// The cast is unchecked: the array must be a vtkFloatArray, as triangleMesh() takes for both
// points and normals.
const float* floatsOf(vtkDataArray* array) {
  return static_cast<vtkFloatArray*>(array)->GetPointer(0);
}

// The ids of the triangles' corners, in order.
std::vector<vtkIdType> cornersOf(vtkPolyData* surface) {
  vtkCellArray* polys = surface->GetPolys();
  vtkNew<vtkIdTypeArray> ids;
  // The legacy layout puts a count before each cell's ids (3, a, b, c), hence the step of 4 below.
  // It holds only for a surface made of nothing but triangles.
  polys->ExportLegacyFormat(ids);
  std::vector<vtkIdType> corners;
  corners.reserve(static_cast<size_t>(3 * polys->GetNumberOfCells()));
  for (vtkIdType at = 0; at < ids->GetNumberOfValues(); at += 4)
    corners.insert(corners.end(),
                   {ids->GetValue(at + 1), ids->GetValue(at + 2), ids->GetValue(at + 3)});
  return corners;
}

// The cuts along each axis into `bricks` in all whose faces between bricks
// are the smallest, counted in blocks.
void chooseCuts(const CompactGrid& grid, int bricks, size_t cuts[3]) {
  const double along[3] = {double(grid.blocksAlong(0)), double(grid.blocksAlong(1)),
                           double(grid.blocksAlong(2))};
  // Stands only if the loops find nothing to try; for one brick or more, the case x = y = 1 always
  // divides and replaces it.
  cuts[0] = static_cast<size_t>(bricks), cuts[1] = cuts[2] = 1;
  double least = std::numeric_limits<double>::max();
  for (int x = 1; x <= bricks; x++)
    for (int y = 1; x * y <= bricks; y++) {
      if (bricks % (x * y) != 0) continue;
      const int z = bricks / (x * y);
      const double faces = double(x - 1) * along[1] * along[2] +
                           double(y - 1) * along[0] * along[2] +
                           double(z - 1) * along[0] * along[1];
      // On a tie the first one found stays, so the same grid and count give the same cuts each
      // time. For 8 x 4 x 4 blocks and 4 bricks, 2 x 1 x 2, 2 x 2 x 1 and 4 x 1 x 1 all cost 48,
      // and 2 x 1 x 2 is kept.
      if (faces < least) {
        least = faces;
        cuts[0] = static_cast<size_t>(x), cuts[1] = static_cast<size_t>(y);
        cuts[2] = static_cast<size_t>(z);
      }
    }
}

// Layer `i` of `cuts` along `axis`: its blocks from `low` to `high` - 1.
void layerOf(const CompactGrid& grid, int axis, size_t i, size_t cuts, int64_t& low,
             int64_t& high) {
  // Rounding down both ends the same way makes each layer start where the one before it stopped:
  // 10 blocks in 4 layers are cut at 0, 2, 5, 7 and 10. With more layers than blocks some are
  // empty: 2 blocks in 3 layers are cut at 0, 0, 1 and 2.
  const int64_t along = grid.blocksAlong(axis);
  low = along * static_cast<int64_t>(i) / static_cast<int64_t>(cuts);
  high = along * static_cast<int64_t>(i + 1) / static_cast<int64_t>(cuts);
}

}  // namespace

bool BrickRange::empty() const {
  return low[0] >= high[0] || low[1] >= high[1] || low[2] >= high[2];
}

std::vector<BrickRange> cutIntoBricks(const CompactGrid& grid, int bricks) {
  size_t cuts[3];
  chooseCuts(grid, bricks, cuts);
  std::vector<BrickRange> out;
  // x runs fastest, and reachingBricks() works out brick numbers by the same order. Empty bricks
  // are kept in the list so that the numbers hold.
  for (size_t k = 0; k < cuts[2]; k++)
    for (size_t j = 0; j < cuts[1]; j++)
      for (size_t i = 0; i < cuts[0]; i++) {
        BrickRange b;
        const size_t at[3] = {i, j, k};
        for (int a = 0; a < 3; a++) layerOf(grid, a, at[a], cuts[a], b.low[a], b.high[a]);
        out.push_back(b);
      }
  return out;
}

void brickReach(const CompactGrid& grid, const CompactKernel& kernel, const BrickRange& brick,
                double low[3], double high[3]) {
  // An empty brick keeps this inverted range, which no position lies in.
  for (int a = 0; a < 3; a++) {
    low[a] = std::numeric_limits<double>::infinity();
    high[a] = -low[a];
  }
  if (brick.empty()) return;
  // A block samples from one point before its own to two after them; the
  // layer above the brick is sampled too.
  const double margin = double(kernel.support()) + grid.cell;
  for (int a = 0; a < 3; a++) {
    // If blocks were 8 cells wide, a brick from 2 to 4 would sample from point 15 to point 41: one
    // before its first block, and two past the end of the layer at 4, whose own points are 32 to
    // 39.
    const int64_t first = brick.low[a] * kBlockCells - 1;
    const int64_t last = brick.high[a] * kBlockCells + kBlockCells + 1;
    low[a] = grid.origin[a] + double(first) * grid.cell - margin;
    high[a] = grid.origin[a] + double(last) * grid.cell + margin;
  }
}

BrickCut::BrickCut(const CompactGrid& grid, const CompactKernel& kernel, int bricks)
    : bricks_(cutIntoBricks(grid, bricks)) {
  // The same call as in cutIntoBricks(), so the cuts agree with the order of bricks_.
  chooseCuts(grid, bricks, cuts_);
  for (int a = 0; a < 3; a++)
    for (size_t i = 0; i < cuts_[a]; i++) {
      // A brick of this layer and of the first of the others along them.
      BrickRange layer;
      // The other axes are taken whole, as layer 0 of 1, so that an empty layer there cannot make
      // this one look empty. A brick's reach along one axis does not depend on the others, so one
      // interval a layer is enough.
      for (int other = 0; other < 3; other++)
        layerOf(grid, other, other == a ? i : 0, other == a ? cuts_[a] : 1, layer.low[other],
                layer.high[other]);
      double low[3], high[3];
      brickReach(grid, kernel, layer, low, high);
      const double previous =
          high_[a].empty() ? -std::numeric_limits<double>::infinity() : high_[a].back();
      // An empty layer reaches nothing, so its low end is infinite. Its high end repeats the one
      // before, because reachingBricks() bisects high_ and needs it never to fall.
      const bool none = layer.low[a] == layer.high[a];
      low_[a].push_back(none ? std::numeric_limits<double>::infinity() : low[a]);
      high_[a].push_back(none ? previous : high[a]);
    }
}

// Finds a run of layers along each axis, then the bricks where the three runs meet. Reaches
// overlap, so one position can give several bricks; they come in rising order, and `found` is left
// empty if some axis has no layer.
void BrickCut::reachingBricks(const float at[3], std::vector<size_t>& found) const {
  found.clear();
  size_t first[3], last[3];
  for (int a = 0; a < 3; a++) {
    const double v = at[a];
    first[a] = static_cast<size_t>(std::lower_bound(high_[a].begin(), high_[a].end(), v) -
                                   high_[a].begin());
    // Starting at the first layer that ends at or after v, the run goes on while layers begin at
    // or before v. It steps over empty layers, since a later one may still reach v, and then drops
    // those left at its end.
    last[a] = first[a];
    while (last[a] < cuts_[a] && (low_[a][last[a]] <= v || std::isinf(low_[a][last[a]]))) last[a]++;
    while (last[a] > first[a] && std::isinf(low_[a][last[a] - 1])) last[a]--;
    if (first[a] == last[a]) return;
  }
  for (size_t k = first[2]; k < last[2]; k++)
    for (size_t j = first[1]; j < last[1]; j++)
      for (size_t i = first[0]; i < last[0]; i++) {
        const size_t b = (k * cuts_[1] + j) * cuts_[0] + i;
        // Empty layers inside a run are weeded out here, as their infinite low end is above any
        // finite position.
        bool holds = true;
        for (int a = 0; a < 3 && holds; a++) {
          const size_t layer = a == 0 ? i : a == 1 ? j : k;
          holds = low_[a][layer] <= double(at[a]) && double(at[a]) <= high_[a][layer];
        }
        if (holds) found.push_back(b);
      }
}

BrickPiece brickSurface(const CompactField& field, float isovalue, const BrickRange& brick,
                        BlockSurfaceReport* report) {
  BlockBrick blocks;
  for (int a = 0; a < 3; a++) {
    blocks.low[a] = brick.low[a];
    blocks.high[a] = brick.high[a];
  }
  const vtkSmartPointer<vtkPolyData> made = blockSurface(field, isovalue, 0, report, &blocks);
  // Only the points the brick's triangles use, in the order they were made.
  std::vector<vtkIdType> corners = cornersOf(made);
  const auto count = static_cast<size_t>(made->GetNumberOfPoints());
  // First a mark, then a map: -1 is a point no triangle uses, 0 one that is used, and the loop
  // over the points replaces each 0 with the new number. If only points 0, 2 and 4 of five are
  // used, they become 0, 1 and 2.
  std::vector<vtkIdType> renamed(count, -1);
  for (vtkIdType c : corners) renamed[static_cast<size_t>(c)] = 0;
  BrickPiece piece;
  std::vector<float> points, normals;
  // With no points the pointers stay null, and the loop below does not read them.
  const float* xyz = count > 0 ? floatsOf(made->GetPoints()->GetData()) : nullptr;
  const float* unit = count > 0 ? floatsOf(made->GetPointData()->GetNormals()) : nullptr;
  for (size_t p = 0; p < count; p++) {
    if (renamed[p] < 0) continue;
    renamed[p] = static_cast<vtkIdType>(piece.pointEdges.size());
    piece.pointEdges.push_back(blocks.pointEdges[p]);
    points.insert(points.end(), xyz + 3 * p, xyz + 3 * p + 3);
    normals.insert(normals.end(), unit + 3 * p, unit + 3 * p + 3);
  }
  for (vtkIdType& c : corners) c = renamed[static_cast<size_t>(c)];
  piece.surface = triangleSurface(points, normals, corners);
  // Still matches the triangles one for one, as they were renumbered but neither dropped nor
  // moved.
  piece.triangleBlocks = std::move(blocks.triangleBlocks);
  return piece;
}

PieceParts pieceParts(const BrickPiece& piece, const CompactGrid& grid, const BrickRange& brick) {
  PieceParts parts;
  const size_t count = piece.pointEdges.size();
  const float* xyz = count > 0 ? floatsOf(piece.surface->GetPoints()->GetData()) : nullptr;
  const float* unit = count > 0 ? floatsOf(piece.surface->GetPointData()->GetNormals()) : nullptr;
  for (size_t p = 0; p < count; p++) {
    // A point on the border made by the layer above is left to the brick that holds its block, so
    // that joined parts have each edge's point once.
    if (!holds(brick, blockOfEdge(grid, piece.pointEdges[p]))) continue;
    parts.edges.push_back(piece.pointEdges[p]);
    parts.points.insert(parts.points.end(), xyz + 3 * p, xyz + 3 * p + 3);
    parts.normals.insert(parts.normals.end(), unit + 3 * p, unit + 3 * p + 3);
  }
  for (vtkIdType c : cornersOf(piece.surface))
    parts.triangles.push_back(piece.pointEdges[static_cast<size_t>(c)]);
  parts.triangleBlocks = piece.triangleBlocks;
  return parts;
}

vtkSmartPointer<vtkPolyData> joinedPieces(const std::vector<PieceParts>& parts,
                                          const CompactGrid& grid) {
  // Every point and triangle, as (block, part, index): the whole frame's
  // order is its blocks' order, each block's own points and triangles as
  // it made them, and each block lies in one brick.
  struct Item {
    uint64_t block;
    size_t part, index;
  };
  std::vector<Item> points, triangles;
  for (size_t q = 0; q < parts.size(); q++) {
    for (size_t p = 0; p < parts[q].edges.size(); p++)
      points.push_back({keyOf(grid, blockOfEdge(grid, parts[q].edges[p])), q, p});
    for (size_t t = 0; t < parts[q].triangleBlocks.size(); t++)
      triangles.push_back({parts[q].triangleBlocks[t], q, t});
  }
  auto byBlock = [](const Item& a, const Item& b) { return a.block < b.block; };
  // The sort must be stable: a block's items were added from one part in the order they were made,
  // and that order has to survive among equal keys.
  std::stable_sort(points.begin(), points.end(), byBlock);
  std::stable_sort(triangles.begin(), triangles.end(), byBlock);
  std::vector<float> xyz, unit;
  std::vector<std::pair<uint64_t, vtkIdType>> named;  // edge, point
  xyz.reserve(3 * points.size());
  unit.reserve(3 * points.size());
  named.reserve(points.size());
  for (const Item& item : points) {
    const PieceParts& part = parts[item.part];
    // The size before adding is the point's place in xyz, so sorting `named` by edge afterwards
    // still leads to the right point.
    named.emplace_back(part.edges[item.index], static_cast<vtkIdType>(named.size()));
    xyz.insert(xyz.end(), part.points.begin() + 3 * item.index,
               part.points.begin() + 3 * item.index + 3);
    unit.insert(unit.end(), part.normals.begin() + 3 * item.index,
                part.normals.begin() + 3 * item.index + 3);
  }
  std::sort(named.begin(), named.end());
  std::vector<vtkIdType> corners;
  corners.reserve(3 * triangles.size());
  for (const Item& item : triangles)
    for (int v = 0; v < 3; v++) {
      // The edge may have been cut in another part, so the parts of neighbouring bricks have to be
      // joined together; a missing one ends in the exception below.
      const uint64_t edge = parts[item.part].triangles[3 * item.index + v];
      const auto at =
          std::lower_bound(named.begin(), named.end(), std::make_pair(edge, vtkIdType(0)));
      if (at == named.end() || at->first != edge)
        throw std::logic_error("a triangle's edge no brick made");
      corners.push_back(at->second);
    }
  return triangleSurface(xyz, unit, corners);
}
