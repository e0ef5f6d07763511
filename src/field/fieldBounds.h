// Bounds of the sampled field over blocks of grid points, and what they tell
// about an isosurface: which blocks lie wholly below the isovalue, which
// wholly at or above it, and which may hold a cell the surface crosses.
#ifndef FIELD_FIELDBOUNDS_H
#define FIELD_FIELDBOUNDS_H

#include <vector>

#include "field/fieldSampler.h"
#include "fountain/partSys.h"

// Cells per block along each axis.
constexpr int kBlockCells = 4;

// The blocks of a box. Block b along an axis holds the cells kBlockCells * b
// to kBlockCells * (b + 1) - 1 and so the points kBlockCells * b to
// kBlockCells * (b + 1), the last block as many as the box has left:
// neighbouring blocks share a face of points, and every cell lies in exactly
// one block.
struct BlockGrid {
  int cells = kBlockCells;  // per block along each axis
  int pointCounts[3] = {0, 0, 0};
  int counts[3] = {0, 0, 0};  // blocks along x, y and z

  BlockGrid() = default;
  explicit BlockGrid(const SamplingBox& box, int blockCells = kBlockCells);
  long long blocks() const { return static_cast<long long>(counts[0]) * counts[1] * counts[2]; }
  long long index(int a, int b, int c) const {
    return a + static_cast<long long>(counts[0]) * (b + static_cast<long long>(counts[1]) * c);
  }
  int firstPoint(int block) const { return cells * block; }
  int lastPoint(int axis, int block) const;  // inclusive
};

// Lower and upper bounds, per block of BlockGrid(box), of the value sampleBox stores at any
// point of the block, bit for bit as it computes it. Without `proved`, the
// pool or the box is one the bounds do not cover (a coordinate or strength
// that is not finite, more records than the error bound allows, an empty
// box) and every point must be sampled. A block a record lies in or next to
// (from the tree: on or next to one of the block's points) is not proved
// either: its upper bound is infinite.
struct FieldBounds {
  bool proved = false;
  bool fromTree = false;  // from a tree over the records rather than a pass over each
  BlockGrid grid;
  std::vector<double> lower, upper;  // by BlockGrid::index; upper is +inf where nothing is proved
};

// Where the bounds come from: a pass over every record per block, or a walk
// of a tree over the records per block (for big pools, or many blocks), or
// whichever costs less.
enum class BoundsFrom : unsigned char { cheaper, records, tree };

// Each computed on the crew (`crew`): the same bounds on any number of threads.
FieldBounds fieldBounds(const partSys& p, const SamplingBox& box,
                        BoundsFrom from = BoundsFrom::cheaper, const Crew& crew = Crew());

// What a block holds for the surface at one isovalue, as marching cubes sees
// it: a point is inside where its value is at least the isovalue. `walled`:
// a block at a wall of a closed box, wholly on the other side of the
// isovalue from the zeros outside the walls, so that the surface crosses
// only the cells between those zeros and its points on the walls.
enum class BlockSide : unsigned char { below, above, crossing, walled };

// Whether the points of a block of side `side` (not crossing) lie at or above
// `isovalue`.
bool sideAbove(BlockSide side, float isovalue);

// Every block of a box classified at `isovalue`, without `proved` all
// crossing. `closedWalls`: the volume gets a layer of zeros outside every
// wall, so a wall block on the other side of the isovalue from zero is
// walled.
//
// With `weighed`, the blocks are classified one by one only where that is
// estimated to cost less than it can save: once the large blocks are
// classified, the blocks inside those that may hold a crossing would cost at
// most their bounds' worst (every record for each, or from the tree every
// cell a block may open), and can spare at most the sampling of the points
// outside them (each point times every record). Where they would cost as
// much, nothing is proved and `costly` says why.
struct BlockSides {
  bool proved = false;
  bool fromTree = false;
  bool costly = false;
  BlockGrid grid;
  std::vector<BlockSide> sides;  // by BlockGrid::index
};

BlockSides blockSides(const partSys& p, const SamplingBox& box, float isovalue, bool closedWalls,
                      BoundsFrom from = BoundsFrom::cheaper, bool weighed = false,
                      const Crew& crew = Crew());

// The points of a box the surface may need exactly: every point of every
// crossing block, as runs of consecutive crossing blocks along x, one range
// per run. Ranges may overlap.
std::vector<PointRange> crossingRanges(const BlockGrid& grid, const std::vector<BlockSide>& sides);

// The points of the walled blocks that lie on the box's walls, `layers`
// deep (clipped to the block), as ranges that may overlap.
std::vector<PointRange> wallRanges(const BlockGrid& grid, const std::vector<BlockSide>& sides,
                                   int layers);

// `sides` with every block next to a crossing one (by a face, an edge or a
// corner) marked crossing as well: a gradient at a corner of a crossing cell
// reads the points one step beyond it, which may lie in the next block.
std::vector<BlockSide> withNeighboursCrossing(const BlockGrid& grid,
                                              const std::vector<BlockSide>& sides);

#endif
