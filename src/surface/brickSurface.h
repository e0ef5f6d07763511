// One frame's compact surface cut into bricks: boxes of the sparse grid's
// blocks, each surfaced on its own from the particles its points can feel,
// the frame's grid shared by all of them. A point on a seam is made from the
// same particles, in the same order, on the same grid point by either brick,
// so the bricks' surfaces welded by position are the whole frame's, triangle
// for triangle, and put together by their edges they are the whole frame's
// surface bit for bit.
#ifndef SURFACE_BRICKSURFACE_H
#define SURFACE_BRICKSURFACE_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <vector>

#include "field/compactField.h"
#include "surface/blockSurface.h"

// The blocks from low to high - 1 along each axis; none when low == high.
struct BrickRange {
  int64_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  bool empty() const;
};

// The grid's blocks cut into `bricks` boxes (1 or more), in order x fastest:
// as many cuts along each axis as make the boxes nearest to cubes of blocks.
// An axis with fewer blocks than cuts leaves some bricks empty.
std::vector<BrickRange> cutIntoBricks(const CompactGrid& grid, int bricks);

// The box, in world coordinates, that holds every particle whose support
// reaches a point `brick` samples (and a cell more on every side): the only
// particles it needs.
void brickReach(const CompactGrid& grid, const CompactKernel& kernel, const BrickRange& brick,
                double low[3], double high[3]);

// The bricks of a frame as cutIntoBricks() cuts them, and which of them a
// particle is felt by: those whose brickReach() holds it, found along each
// axis on its own (the cuts are planes through the whole box).
class BrickCut {
public:
  BrickCut(const CompactGrid& grid, const CompactKernel& kernel, int bricks);
  const std::vector<BrickRange>& bricks() const { return bricks_; }
  // The bricks (by number, ascending) whose reach holds `at`, into `found`.
  void reachingBricks(const float at[3], std::vector<size_t>& found) const;

private:
  std::vector<BrickRange> bricks_;
  size_t cuts_[3] = {1, 1, 1};
  // Along each axis, each layer of bricks' reach; an empty layer's low is
  // infinite, its high the layer before's, so that the highs never fall.
  std::vector<double> low_[3], high_[3];
};

// A brick's share of the surface: its blocks' triangles and the points they
// use, its own and those of the blocks above it that a seam shares (welded
// by position, a neighbour's copy of such a point is the same point), with
// normals from the field's gradient; each point with its edge on the grid,
// each triangle with its block's number.
struct BrickPiece {
  vtkSmartPointer<vtkPolyData> surface;
  std::vector<uint64_t> pointEdges, triangleBlocks;
};

// `field` holds at least the particles brickReach() gives; its grid is the
// frame's.
BrickPiece brickSurface(const CompactField& field, float isovalue, const BrickRange& brick,
                        BlockSurfaceReport* report = nullptr);

// A piece as plain arrays, to be passed between processes: the points the
// brick's own blocks made (with their normals and edges) and its triangles
// as three edges each, with their blocks.
struct PieceParts {
  std::vector<float> points, normals;  // three a point
  std::vector<uint64_t> edges;         // one a point
  std::vector<uint64_t> triangles;     // three edges a triangle
  std::vector<uint64_t> triangleBlocks;
};
PieceParts pieceParts(const BrickPiece& piece, const CompactGrid& grid, const BrickRange& brick);

// The frame's surface from the parts of all its bricks, in any order: what
// blockSurface() gives for the whole frame, bit for bit. Throws
// std::logic_error when a triangle names an edge no part made.
vtkSmartPointer<vtkPolyData> joinedPieces(const std::vector<PieceParts>& parts,
                                          const CompactGrid& grid);

#endif
