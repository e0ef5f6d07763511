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

#include "field/compactField.h"

struct BlockSurfaceReport {
  long long reachedBlocks = 0;  // blocks some particle may reach
  long long emptyBlocks = 0;    // none did
  long long culledBlocks = 0;   // bounds kept them wholly below or above
  long long sampledBlocks = 0;
  long long crossedBlocks = 0;  // those the surface crosses, kept
  long long sampledPoints = 0;
  double cellListSeconds = 0, blockSeconds = 0, mergeSeconds = 0;
};

// The surface where `field` crosses `isovalue`, in world coordinates:
// triangles wound facing out of the high side, one point per crossed edge,
// and a unit normal per point from the field's gradient (point data
// "Normals"). Blocks whose bounds keep every point on one side are skipped.
vtkSmartPointer<vtkPolyData> blockSurface(const CompactField& field, float isovalue,
                                          int threads = 0, BlockSurfaceReport* report = nullptr);

#endif
