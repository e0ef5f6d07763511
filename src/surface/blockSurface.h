// The isosurface of a compact field, block by block: each block reached by
// the particles is sampled on its own and its cells triangulated by marching
// cubes; a crossed edge gets one point, made by the block holding its lower
// end and named by every block that meets it (edges are numbered on the
// whole grid), so the mesh is closed and manifold with no seams. Blocks run
// on any number of threads and are put together in their own order: the
// same bytes every time.
#ifndef SURFACE_BLOCKSURFACE_H
#define SURFACE_BLOCKSURFACE_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <vector>

#include "field/compactField.h"

class vtkFloatArray;
class vtkIdTypeArray;

struct BlockSurfaceReport {
  long long reachedBlocks = 0;  // blocks some particle may reach
  long long emptyBlocks = 0;    // none did
  long long culledBlocks = 0;   // bounds kept them wholly below or above
  long long sampledBlocks = 0;
  long long crossedBlocks = 0;  // those the surface crosses, kept
  long long sampledPoints = 0;
  double cellListSeconds = 0, blockSeconds = 0, mergeSeconds = 0;
};

// A brick of the grid's blocks: those from low to high - 1 along each axis
// give their triangles; the layer of blocks just above them is meshed too,
// for the points of the edges they share, but gives none. What comes back
// names each point's edge on the whole grid and each triangle's block, so
// that the bricks' surfaces can be put together as the whole grid's.
struct BlockBrick {
  int64_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  std::vector<uint64_t> pointEdges;      // by point
  std::vector<uint64_t> triangleBlocks;  // by triangle: (z along y + y) along x + x
};

// The surface where `field` crosses `isovalue`, in world coordinates:
// triangles wound facing out of the high side, one point per crossed edge,
// and a unit normal per point from the field's gradient (point data
// "Normals"). Blocks whose bounds keep every point on one side are skipped.
// With `brick`, only its blocks' triangles (and every point the layer above
// them made, used or not).
vtkSmartPointer<vtkPolyData> blockSurface(const CompactField& field, float isovalue,
                                          int threads = 0, BlockSurfaceReport* report = nullptr,
                                          BlockBrick* brick = nullptr);

// A mesh of `xyz` (float points), the cells `offsets` and `connectivity`
// describe and a unit normal a point, `normals` ("Normals").
vtkSmartPointer<vtkPolyData> triangleMesh(vtkFloatArray* xyz, vtkIdTypeArray* offsets,
                                          vtkIdTypeArray* connectivity, vtkFloatArray* normals);

#endif
