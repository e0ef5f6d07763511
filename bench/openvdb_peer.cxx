/*
 * Rasterizes the particles as equal spheres into one level set, meshes its zero surface and counts
 * the triangles; without ISOFOUNTAIN_OPENVDB, stubs keep callers linking.
 */
#include "openvdb_peer.h"

#ifdef ISOFOUNTAIN_OPENVDB

#include <openvdb/openvdb.h>
#include <openvdb/tools/ParticlesToLevelSet.h>
#include <openvdb/tools/VolumeToMesh.h>

namespace {

// The particle list ParticlesToLevelSet reads.
struct Particles {
  using PosType = openvdb::Vec3R;
  // Borrowed, so the vector must outlive the rasterizing.
  const std::vector<float>& xyz;
  size_t size() const { return xyz.size() / 3; }
  void getPos(size_t n, openvdb::Vec3R& p) const {
    p = {xyz[3 * n], xyz[3 * n + 1], xyz[3 * n + 2]};
  }
};

}  // namespace

bool peerBuilt() { return true; }

long long peerSurface(const std::vector<float>& xyz, double radius, double voxel) {
  openvdb::initialize();
  openvdb::FloatGrid::Ptr grid = openvdb::createLevelSet<openvdb::FloatGrid>(voxel, 3.0);
  openvdb::tools::ParticlesToLevelSet<openvdb::FloatGrid> raster(*grid);
  raster.rasterizeSpheres(Particles{xyz}, radius);
  // Must follow the last rasterize call and precede meshing: it completes the grid, and true also
  // prunes it.
  raster.finalize(true);
  std::vector<openvdb::Vec3s> points;
  std::vector<openvdb::Vec3I> triangles;
  std::vector<openvdb::Vec4I> quads;
  // Isovalue 0 is the spheres' surface; adaptivity 0 merges no faces.
  openvdb::tools::volumeToMesh(*grid, points, triangles, quads, 0.0, 0.0);
  return static_cast<long long>(triangles.size() + 2 * quads.size());
}

#else

bool peerBuilt() { return false; }
// -1 cannot be a count, unlike 0 for an empty surface.
long long peerSurface(const std::vector<float>&, double, double) { return -1; }

#endif
