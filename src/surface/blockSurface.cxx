/*
 * Turns a field into a triangle mesh in two passes over the blocks its particles reach. In the
 * first, a BlockMesher samples each block and cuts its cells, leaving a BlockMesh in which a
 * corner on a neighbour's edge is stored as that edge's number. Running totals over the blocks
 * then fix where each one's points and triangles go, and the second pass copies them there and
 * turns edge numbers into point ids. Each block's results have slots of their own, so the order of
 * the threads does not show in the mesh, but the totals must be complete before the second pass
 * starts.
 */
#include "surface/blockSurface.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkMarchingCubesTriangleCases.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr int kB = kBlockCells;
// Cells reach one point past the block's own, and the central differences need one more on either
// side: local index 0 is the point before the block, 1 to kB are its own, kB + 1 and kB + 2 the
// two after.
constexpr int kSide = kB + 3;  // points sampled along a block: its own, one before, two after
const int kStride = CompactField::rowStride(kSide);
const size_t kBlockValues = size_t(kStride) * kSide * kSide;
constexpr size_t kBlockEdges = size_t(3) * kB * kB * kB;

// The corners of a cell, as the case table numbers them, and its edges from
// the lower corner to the upper one.
const int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// corner() takes the first of a pair as the point that decides who owns the edge and steps up from
// it, so the pairs must not be turned round; their order must match the edge numbers in VTK's case
// table.
const int kEdge[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                          {7, 6}, {4, 7}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};

// Edge 1 joins corners (1, 0, 0) and (1, 1, 0), which differ in y, so its axis is 1.
int edgeAxis(int e) {
  for (int a = 0; a < 3; a++)
    if (kCorner[kEdge[e][0]][a] != kCorner[kEdge[e][1]][a]) return a;
  return 0;
}

// What one crossed block leaves: the points of the edges it owns (their
// lower end among its own points), with their numbers on the grid, and its
// triangles' corners: an owned point's number in the block, or -1 - the edge
// number of a point another block owns.
struct BlockMesh {
  // Three floats a point, in the order the points were made. Sorting `owned` does not move them,
  // so the number kept in each entry is what leads from an edge to its point.
  std::vector<float> points, normals;
  std::vector<std::pair<uint64_t, uint32_t>> owned;  // sorted by edge number
  std::vector<int64_t> corners;
};

// Meshes one block at a time in buffers kept from block to block, so two threads must not use the
// same mesher at once. It keeps a reference to the field, which must outlive it.
class BlockMesher {
public:
  BlockMesher(const CompactField& field, float isovalue)
      : field_(field),
        grid_(field.grid()),
        isovalue_(isovalue),
        values_(kBlockValues),
        vertexOf_(kBlockEdges, -1) {
    for (int e = 0; e < 12; e++) axis_[e] = edgeAxis(e);
  }

  BlockSample mesh(const BlockIndex& block, BlockMesh& out, long long& sampled) {
    int64_t first[3];
    const int count[3] = {kSide, kSide, kSide};
    for (int a = 0; a < 3; a++) first[a] = block[a] * kB - 1;
    const BlockSample what = field_.sample(first, count, &isovalue_, values_.data(), ranges_);
    if (what != BlockSample::sampled) return what;
    sampled += static_cast<long long>(kBlockValues);
    // A value equal to the isovalue counts as high here, as it does in cut(). The whole buffer is
    // looked at, margin points included, so a block no cell crosses may pass, but a crossed one is
    // not dropped.
    const auto [low, high] = std::minmax_element(values_.begin(), values_.end());
    if (*high < isovalue_ || *low >= isovalue_) return what;
    int cells[3];
    // The last block along an axis may be cut short, as n points bound n - 1 cells: if kB were 8,
    // an axis of 20 points would leave block 2 with 19 - 16 = 3 cells.
    for (int a = 0; a < 3; a++)
      cells[a] = static_cast<int>(std::min<int64_t>(kB, grid_.points[a] - 1 - block[a] * kB));
    for (int i = 1; i <= cells[2]; i++)
      for (int j = 1; j <= cells[1]; j++)
        for (int k = 1; k <= cells[0]; k++) cut(block, k, j, i, out);
    // Only the slots this block filled go back to -1, which saves clearing all kBlockEdges of
    // them. One left set would give the next block a point number of this one.
    for (int v : touched_) vertexOf_[v] = -1;
    touched_.clear();
    std::sort(out.owned.begin(), out.owned.end());
    return what;
  }

private:
  float value(int k, int j, int i) const { return values_[(i * kSide + j) * kStride + k]; }

  // Three edges start at each grid point, so the number is three times the point's index, x
  // running fastest, plus the axis. With 10 points a side, the y edge from (2, 3, 1) is 3 * 132 +
  // 1 = 397. The block's offset is added in, so neighbours get the same number for an edge they
  // share.
  uint64_t edgeNumber(const BlockIndex& block, const int local[3], int axis) const {
    uint64_t point = 0;
    for (int a = 2; a >= 0; a--)
      point = point * static_cast<uint64_t>(grid_.points[a]) +
              static_cast<uint64_t>(block[a] * kB - 1 + local[a]);
    return 3 * point + static_cast<uint64_t>(axis);
  }

  // The gradient at a sampled point by central differences, in grid units.
  void gradient(int k, int j, int i, float g[3]) const {
    g[0] = value(k + 1, j, i) - value(k - 1, j, i);
    g[1] = value(k, j + 1, i) - value(k, j - 1, i);
    g[2] = value(k, j, i + 1) - value(k, j, i - 1);
  }

  // The point on the edge from local point `p` along `axis`, made once.
  int64_t corner(const BlockIndex& block, const int p[3], int axis, BlockMesh& out) {
    const bool owned =
        p[0] >= 1 && p[0] <= kB && p[1] >= 1 && p[1] <= kB && p[2] >= 1 && p[2] <= kB;
    // The edge starts at kB + 1 along some axis, among the next block's points. Subtracting from
    // -1 keeps even edge 0 below zero, apart from the block's own point numbers.
    if (!owned) return -1 - static_cast<int64_t>(edgeNumber(block, p, axis));
    const int slot = 3 * (((p[2] - 1) * kB + (p[1] - 1)) * kB + (p[0] - 1)) + axis;
    if (vertexOf_[slot] >= 0) return vertexOf_[slot];
    int q[3] = {p[0], p[1], p[2]};
    q[axis]++;
    // The case table names only crossed edges, so the ends lie on opposite sides of the isovalue
    // and v1 - v0 is not zero. With v0 = 0.2, v1 = 0.6 and an isovalue of 0.3, t is 0.25.
    const float v0 = value(p[0], p[1], p[2]), v1 = value(q[0], q[1], q[2]);
    // Never quite at a grid point: points of different edges never meet.
    const float t = std::min(255.0f / 256, std::max(1.0f / 256, (isovalue_ - v0) / (v1 - v0)));
    float g0[3], g1[3], n[3];
    gradient(p[0], p[1], p[2], g0);
    gradient(q[0], q[1], q[2], g1);
    double length = 0;
    for (int a = 0; a < 3; a++) {
      const double along = double(block[a] * kB - 1 + p[a]) + (a == axis ? double(t) : 0.0);
      out.points.push_back(static_cast<float>(grid_.origin[a] + along * grid_.cell));
      // The minus sign points the normal towards falling values, the way the triangles face. Grid
      // units are enough, since the length is divided out below.
      n[a] = -(g0[a] + t * (g1[a] - g0[a]));
      length += double(n[a]) * n[a];
    }
    // A zero gradient leaves a zero normal instead of a division by zero.
    const float scale = length > 0 ? static_cast<float>(1 / std::sqrt(length)) : 0.0f;
    for (float c : n) out.normals.push_back(c * scale);
    const auto id = static_cast<int>(out.owned.size());
    out.owned.emplace_back(edgeNumber(block, p, axis), static_cast<uint32_t>(id));
    vertexOf_[slot] = id;
    touched_.push_back(slot);
    return id;
  }

  void cut(const BlockIndex& block, int k, int j, int i, BlockMesh& out) {
    // Bit c is set when corner c is high: corners 0 and 1 alone give 1 + 2 = 3. With no bit or all
    // eight set, no edge is crossed.
    int index = 0;
    for (int c = 0; c < 8; c++)
      if (value(k + kCorner[c][0], j + kCorner[c][1], i + kCorner[c][2]) >= isovalue_)
        index |= 1 << c;
    if (index == 0 || index == 255) return;
    const int* edges = vtkMarchingCubesTriangleCases::GetCases()[index].edges;
    for (; edges[0] > -1; edges += 3) {
      int64_t ids[3];
      for (int v = 0; v < 3; v++) {
        const int* from = kCorner[kEdge[edges[v]][0]];
        const int p[3] = {k + from[0], j + from[1], i + from[2]};
        ids[v] = corner(block, p, axis_[edges[v]], out);
      }
      // The table winds its triangles facing out of the high side.
      out.corners.insert(out.corners.end(), {ids[0], ids[1], ids[2]});
    }
  }

  const CompactField& field_;
  const CompactGrid& grid_;
  float isovalue_;
  std::vector<float> values_;
  std::vector<int> vertexOf_;
  std::vector<int> touched_;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
  int axis_[12];
};

uint64_t blockKey(const CompactGrid& grid, const BlockIndex& b) {
  return static_cast<uint64_t>((b[2] * grid.blocksAlong(1) + b[1]) * grid.blocksAlong(0) + b[0]);
}

// Whether block `b` lies from `low` to `high` (inclusive) along every axis.
bool within(const BlockIndex& b, const int64_t low[3], const int64_t high[3]) {
  for (int a = 0; a < 3; a++)
    if (b[a] < low[a] || b[a] > high[a]) return false;
  return true;
}

}  // namespace

vtkSmartPointer<vtkPolyData> blockSurface(const CompactField& field, float isovalue, int threads,
                                          BlockSurfaceReport* report, BlockBrick* brick) {
  BlockSurfaceReport r;
  const CompactGrid& grid = field.grid();
  Clock::time_point t0 = Clock::now();
  // This order becomes the order of the mesh, and resolve() below searches the blocks' keys by
  // bisection, so the blocks must come in rising blockKey() order. The brick filter keeps them in
  // it.
  std::vector<BlockIndex> blocks = field.reachedBlocks();
  // A brick's blocks give triangles; the layer above them only points.
  std::vector<unsigned char> gives(blocks.size(), 1);
  if (brick != nullptr) {
    // A triangle's edge starts at most one block further up along each axis, so the layer at
    // `high`, corners included, holds the owners the brick needs. That layer's own corners are
    // never resolved, so it needs no further layer.
    const int64_t last[3] = {brick->high[0] - 1, brick->high[1] - 1, brick->high[2] - 1};
    const int64_t layer[3] = {brick->high[0], brick->high[1], brick->high[2]};
    std::vector<BlockIndex> meshed;
    gives.clear();
    for (const BlockIndex& b : blocks)
      if (within(b, brick->low, layer)) {
        meshed.push_back(b);
        gives.push_back(within(b, brick->low, last) ? 1 : 0);
      }
    blocks.swap(meshed);
  }
  r.reachedBlocks = static_cast<long long>(blocks.size());
  std::vector<BlockMesh> meshes(blocks.size());
  std::vector<BlockSample> found(blocks.size());
  std::vector<long long> sampled(blocks.size(), 0);
  // One mesher a thread, handed out to the threads as they come.
  std::mutex crewLock;
  std::vector<std::unique_ptr<BlockMesher>> spare;
  forEachIndex(blocks.size(), threads, [&](size_t b) {
    std::unique_ptr<BlockMesher> mesher;
    {
      std::lock_guard<std::mutex> hold(crewLock);
      if (!spare.empty()) {
        mesher = std::move(spare.back());
        spare.pop_back();
      }
    }
    // Made only when no spare is waiting, so there are no more meshers than calls running at once.
    // The meshing itself runs outside the lock.
    if (!mesher) mesher = std::make_unique<BlockMesher>(field, isovalue);
    found[b] = mesher->mesh(blocks[b], meshes[b], sampled[b]);
    std::lock_guard<std::mutex> hold(crewLock);
    spare.push_back(std::move(mesher));
  });
  r.blockSeconds = secondsSince(t0);
  t0 = Clock::now();
  std::vector<uint64_t> keys(blocks.size());
  // Running totals with one entry extra: blocks of 5, 0 and 7 points start at 0, 5 and 5, and the
  // last entry is 12. A block that gives no triangles still counts its points.
  std::vector<vtkIdType> firstPoint(blocks.size() + 1, 0), firstTriangle(blocks.size() + 1, 0);
  for (size_t b = 0; b < blocks.size(); b++) {
    keys[b] = blockKey(grid, blocks[b]);
    r.emptyBlocks += found[b] == BlockSample::empty;
    r.culledBlocks += found[b] == BlockSample::below || found[b] == BlockSample::above;
    r.sampledBlocks += found[b] == BlockSample::sampled;
    r.crossedBlocks += !meshes[b].corners.empty();
    r.sampledPoints += sampled[b];
    firstPoint[b + 1] = firstPoint[b] + static_cast<vtkIdType>(meshes[b].owned.size());
    firstTriangle[b + 1] =
        firstTriangle[b] + (gives[b] ? static_cast<vtkIdType>(meshes[b].corners.size() / 3) : 0);
  }
  const vtkIdType points = firstPoint.back(), triangles = firstTriangle.back();
  vtkNew<vtkFloatArray> xyz, normals;
  xyz->SetNumberOfComponents(3);
  xyz->SetNumberOfTuples(points);
  normals->SetName("Normals");
  normals->SetNumberOfComponents(3);
  normals->SetNumberOfTuples(points);
  vtkNew<vtkIdTypeArray> offsets, connectivity;
  offsets->SetNumberOfValues(triangles + 1);
  connectivity->SetNumberOfValues(3 * triangles);
  // The point of an edge another block owns: that block's, found by the
  // block of the edge's lower end.
  auto resolve = [&](int64_t corner) -> vtkIdType {
    // Undoes edgeNumber(): remainders by the points along x, y and z in turn give back the lower
    // end, and dividing by kB gives its block.
    const uint64_t edge = static_cast<uint64_t>(-1 - corner);
    uint64_t point = edge / 3;
    BlockIndex owner;
    for (int a = 0; a < 3; a++) {
      owner[a] = static_cast<int64_t>(point % static_cast<uint64_t>(grid.points[a])) / kB;
      point /= static_cast<uint64_t>(grid.points[a]);
    }
    const uint64_t key = blockKey(grid, owner);
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || *at != key) throw std::logic_error("an edge without its block");
    const size_t b = static_cast<size_t>(at - keys.begin());
    const auto& owned = meshes[b].owned;
    // Paired with 0, the key sorts no later than the edge's own entry, so the search lands on that
    // entry if there is one.
    const auto cut = std::lower_bound(owned.begin(), owned.end(), std::make_pair(edge, 0u));
    if (cut == owned.end() || cut->first != edge)
      throw std::logic_error("an edge its block did not cut");
    return firstPoint[b] + static_cast<vtkIdType>(cut->second);
  };
  forEachIndex(blocks.size(), threads, [&](size_t b) {
    const BlockMesh& m = meshes[b];
    if (!m.points.empty()) {
      std::memcpy(xyz->GetPointer(3 * firstPoint[b]), m.points.data(),
                  m.points.size() * sizeof(float));
      std::memcpy(normals->GetPointer(3 * firstPoint[b]), m.normals.data(),
                  m.normals.size() * sizeof(float));
    }
    if (!gives[b]) return;
    vtkIdType* ids = connectivity->GetPointer(3 * firstTriangle[b]);
    for (size_t c = 0; c < m.corners.size(); c++)
      ids[c] = m.corners[c] >= 0 ? firstPoint[b] + m.corners[c] : resolve(m.corners[c]);
    vtkIdType* starts = offsets->GetPointer(firstTriangle[b]);
    for (size_t t = 0; t < m.corners.size() / 3; t++)
      starts[t] = 3 * (firstTriangle[b] + static_cast<vtkIdType>(t));
  });
  // Each block writes only the starts of its own triangles; this closing entry ends the last one,
  // and is 0 in an empty mesh.
  offsets->SetValue(triangles, 3 * triangles);
  if (brick != nullptr) {
    brick->pointEdges.assign(static_cast<size_t>(points), 0);
    brick->triangleBlocks.assign(static_cast<size_t>(triangles), 0);
    for (size_t b = 0; b < blocks.size(); b++) {
      // `owned` is sorted by edge but the points are not, so the entry's number, not its place,
      // says where the edge belongs.
      for (const auto& [edge, id] : meshes[b].owned)
        brick->pointEdges[static_cast<size_t>(firstPoint[b]) + id] = edge;
      std::fill(brick->triangleBlocks.begin() + firstTriangle[b],
                brick->triangleBlocks.begin() + firstTriangle[b + 1], keys[b]);
    }
  }
  meshes.clear();
  vtkSmartPointer<vtkPolyData> surface = triangleMesh(xyz, offsets, connectivity, normals);
  r.mergeSeconds = secondsSince(t0);
  if (report != nullptr) *report = r;
  return surface;
}

// `offsets` needs one entry more than there are triangles, the last being the length of
// `connectivity`. The normals are set as the active ones, which is where brickSurface() and
// pieceParts() look for them.
vtkSmartPointer<vtkPolyData> triangleMesh(vtkFloatArray* xyz, vtkIdTypeArray* offsets,
                                          vtkIdTypeArray* connectivity, vtkFloatArray* normals) {
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> pointSet;
  pointSet->SetData(xyz);
  surface->SetPoints(pointSet);
  vtkNew<vtkCellArray> cells;
  cells->SetData(offsets, connectivity);
  surface->SetPolys(cells);
  surface->GetPointData()->SetNormals(normals);
  return surface;
}
